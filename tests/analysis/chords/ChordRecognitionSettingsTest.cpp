/*
 * Checks how chord settings travel between structs, a fixed byte image and JSON. The feature tests
 * write a struct with the library's own writer, alter single keys and read the result into a
 * second struct, so writer and reader are tested against each other. The evaluation test does the
 * same through a real file that combines the feature and classifier sections with its own keys. A
 * recurring rule is that a refused input returns false and leaves the target as it was, which the
 * tests prove by giving the target recognisable values first.
 */
#include "analysis/chords/ChordRecognitionSettings.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace
{
// Frequencies are compared loosely because they are derived from note names and pass through
// float.
constexpr double kHzTolerance = 0.01;

// Gives a valid document holding the features section, which tests then damage or change one key
// at a time.
nlohmann::json featuresJson (const ChordFeatureSettings& s = {})
{
    nlohmann::json root;
    writeFeatureSettings (root, s);
    return root;
}

TEST (ChordRecognitionSettingsTest, NormalizationNamesAndParsing)
{
    EXPECT_EQ (normalizationName (NormalizationType::MinMax), "MinMax");
    EXPECT_EQ (normalizationName (NormalizationType::Max), "Max");
    // A number without a name gives empty text instead of a failure.
    EXPECT_EQ (normalizationName (static_cast<NormalizationType> (9)), "");
    EXPECT_EQ (parseNormalization ("MinMax"), NormalizationType::MinMax);
    EXPECT_EQ (parseNormalization ("L2"), NormalizationType::L2);
    EXPECT_EQ (parseNormalization ("l2"), NormalizationType::L2);
    // Reading is not the mirror of naming: Max has a name, yet that name reads as None, just like
    // unknown text would leave no normalisation.
    EXPECT_EQ (parseNormalization ("Max"), NormalizationType::None);
    EXPECT_EQ (parseNormalization ("none"), NormalizationType::None);
}

TEST (ChordRecognitionSettingsTest, DefaultsComeFromNoteNames)
{
    const ChordFeatureSettings s;
    // These are C1 and C9 with A4 at 440 Hz: C9 lies 51 semitones above A4, and 440 * 2^(51/12) is
    // about 8372.018.
    EXPECT_NEAR (s.cq_minFreq, 32.7032, kHzTolerance);
    EXPECT_NEAR (s.cq_maxFreq, 8372.018, kHzTolerance);
    EXPECT_EQ (s.numSubBands, 1);
    EXPECT_TRUE (s.verbose);
    const ChordClassifierSettings c;
    EXPECT_EQ (c.normalizeScores, NormalizationType::L1);
    EXPECT_EQ (c.resultsOutputDirectory, "_testOutput");
}

// Pins the offsets of the image, since bundles store these bytes directly. Moving a field would
// still pass a plain round trip but would misread stored bundles.
TEST (ChordRecognitionSettingsTest, ByteImageKeepsTheStoredLayout)
{
    ChordFeatureSettings s;
    s.numSubBands = 5;
    s.writeFeatures = true;
    s.bandScoreWeights[9] = 0.5;
    s.beatsync_neighborhood = 1.0f;
    const auto image = featureSettingsImage (s);

    int32_t bands = 0;
    // The count takes bytes 80 to 83 and the weights start at 88, because doubles are aligned to
    // 8; the tenth weight is therefore at 88 + 72 = 160. Copying with memcpy avoids reading the
    // byte buffer through a pointer of another type.
    std::memcpy (&bands, image.data() + 80, 4);
    EXPECT_EQ (bands, 5);
    double lastWeight = 0.0;
    std::memcpy (&lastWeight, image.data() + 88 + 9 * 8, 8);
    EXPECT_EQ (lastWeight, 0.5);
    float neighborhood = 0.0f;
    std::memcpy (&neighborhood, image.data() + 176, 4);
    EXPECT_EQ (neighborhood, 1.0f);
    EXPECT_EQ (image[182], 1);
    // Joining the bytes with OR gives 0 only if all five are 0. Fixed padding is also what lets
    // two images be compared byte by byte below.
    EXPECT_EQ (image[1] | image[2] | image[3] | image[185] | image[191], 0); // padding stays zero

    ChordFeatureSettings back;
    ASSERT_TRUE (applyFeatureSettingsImage (image.data(), (int) image.size(), back));
    EXPECT_EQ (featureSettingsImage (back), image);
}

TEST (ChordRecognitionSettingsTest, PartialImageOverwritesOnlyItsBytesAndOversizeIsRefused)
{
    ChordFeatureSettings source;
    source.adjustTuning = false;
    source.cq_nhop = 256;
    const auto image = featureSettingsImage (source);

    ChordFeatureSettings s;
    s.verbose = false;
    // The 44 bytes end right after the four of cq_nhop, so fields beyond them keep the target's
    // values: verbose stays false although the source has it true.
    ASSERT_TRUE (applyFeatureSettingsImage (image.data(), 44, s)); // up to cq_nhop
    EXPECT_FALSE (s.adjustTuning);
    EXPECT_EQ (s.cq_nhop, 256);
    EXPECT_FALSE (s.verbose);

    // Had the zeros been copied before the length was checked, cq_nhop would now be 0 and not 256.
    std::vector<uint8_t> big (300, 0);
    EXPECT_FALSE (applyFeatureSettingsImage (big.data(), 300, s));
    EXPECT_FALSE (applyFeatureSettingsImage (image.data(), -1, s));
    EXPECT_EQ (s.cq_nhop, 256);
}

TEST (ChordRecognitionSettingsTest, FeatureSectionRoundTripsThroughJson)
{
    ChordFeatureSettings s;
    s.numSubBands = 3;
    s.bandScoreWeights = { 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0 };
    s.chromaNormalize = NormalizationType::MinMax;
    s.beatsync = true;
    s.verbose = false;
    s.cq_maxFreq = 4186.009f;
    s.featureOutputDirectory = "somewhere";
    const auto json = featuresJson (s);
    // Frequencies are stored as note names, so 4186.009 Hz becomes C8 and is turned back into
    // hertz on reading.
    EXPECT_EQ (json["features"]["cq_maxFreq"], "C8");
    EXPECT_EQ (featuresJson()["features"]["cq_maxFreq"], "C9");

    ChordFeatureSettings back;
    std::string error;
    ASSERT_TRUE (readFeatureSettings (json, back, &error)) << error;
    EXPECT_EQ (back.numSubBands, 3);
    EXPECT_EQ (back.bandScoreWeights[2], 0.3);
    // The fourth weight keeps the target's default 1.0 and does not take the 0.4 of the source.
    EXPECT_EQ (back.bandScoreWeights[3], 1.0); // only numSubBands weights are read
    EXPECT_EQ (back.chromaNormalize, NormalizationType::MinMax);
    EXPECT_TRUE (back.beatsync);
    EXPECT_FALSE (back.verbose);
    EXPECT_NEAR (back.cq_maxFreq, 4186.009, kHzTolerance);
    // The output folder is not restored: the source's "somewhere" comes back as empty text.
    EXPECT_EQ (back.featureOutputDirectory, "");
}

TEST (ChordRecognitionSettingsTest, FlagsReadAsTheirDefaultWhenMissing)
{
    struct Case
    {
        const char* name;
        nlohmann::json verbose; // null: key removed
        bool defaultValue;
        bool expected;
    };
    // Where the key is present, the default is the opposite of the expected value, so a reader
    // that ignored the key would fail. Any non-zero number counts as true, and so does text.
    const Case cases[] = {
        { "missing keeps true", nullptr, true, true },
        { "missing keeps false", nullptr, false, false },
        { "zero", 0, true, false },
        { "two", 2, false, true },
        { "boolean", false, true, false },
        { "text", "yes", false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto json = featuresJson();
        if (c.verbose.is_null())
            json["features"].erase ("verbose");
        else
            json["features"]["verbose"] = c.verbose;
        ChordFeatureSettings s;
        s.verbose = c.defaultValue;
        ASSERT_TRUE (readFeatureSettings (json, s));
        EXPECT_EQ (s.verbose, c.expected);
    }
}

// Each case breaks one thing in a valid section, so the message can be tied to that one change.
TEST (ChordRecognitionSettingsTest, BadFeatureSectionsAreRejectedAndChangeNothing)
{
    struct Case
    {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*edit) (nlohmann::json&);
        const char* message;
    };
    // Ten weights are held, so 11 sub-bands would run past them and 0 would leave nothing to
    // score. The "type must be" texts are worded by the JSON library, so an upgrade that rewords
    // them would fail here.
    const Case cases[] = {
        { "no section", [] (nlohmann::json& j) { j.erase ("features"); }, "key 'features' not found" },
        { "11 sub-bands", [] (nlohmann::json& j) { j["features"]["numSubBands"] = 11; }, "numSubBands" },
        { "no sub-bands", [] (nlohmann::json& j) { j["features"]["numSubBands"] = 0; }, "numSubBands" },
        { "short weights", [] (nlohmann::json& j) { j["features"]["numSubBands"] = 3; j["features"]["bandScoreWeights"] = { 1.0 }; }, "fewer weights" },
        { "weights not an array", [] (nlohmann::json& j) { j["features"]["bandScoreWeights"] = 1.0; }, "type must be array, but is number" },
        { "integer as text", [] (nlohmann::json& j) { j["features"]["cq_bpo"] = "60"; }, "type must be number, but is string" },
        { "hppssAlgo as text", [] (nlohmann::json& j) { j["features"]["hppssAlgo"] = "x"; }, "type must be number, but is string" },
        { "strict boolean", [] (nlohmann::json& j) { j["features"]["applyGaussianFilterChroma"] = 1; }, "type must be boolean, but is number" },
        { "no note name", [] (nlohmann::json& j) { j["features"]["cq_minFreq"] = "low"; }, "not a note name" },
        { "missing number", [] (nlohmann::json& j) { j["features"].erase ("cq_nhop"); }, "cq_nhop" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto json = featuresJson();
        c.edit (json);
        ChordFeatureSettings s;
        // Marks the target: a reader that filled it field by field before meeting the bad key
        // could replace 333.
        s.cq_nhop = 333;
        std::string error;
        EXPECT_FALSE (readFeatureSettings (json, s, &error));
        EXPECT_NE (error.find (c.message), std::string::npos) << error;
        EXPECT_EQ (s.cq_nhop, 333);
    }
}

TEST (ChordRecognitionSettingsTest, IntegersAcceptAnyNumberAndTruncate)
{
    auto json = featuresJson();
    // Tells cutting from rounding, which would give 2049; the unsigned 3 below covers another
    // number type of the JSON library.
    json["features"]["cq_nhop"] = 2048.9;
    json["features"]["hppssAlgo"] = 3u;
    ChordFeatureSettings s;
    ASSERT_TRUE (readFeatureSettings (json, s));
    EXPECT_EQ (s.cq_nhop, 2048);
    EXPECT_EQ (s.hppssAlgo, 3);
}

TEST (ChordRecognitionSettingsTest, ClassifierSectionRoundTripsWithoutOutputFolders)
{
    ChordClassifierSettings c;
    c.normalizeScores = NormalizationType::L2;
    c.uniFormTransitionDiagonal = 0.045;
    c.writeLabFiles = false;
    c.m_gmm_models_filename = "models.gmmtext";
    nlohmann::json root;
    writeClassifierSettings (root, c, "classifier");
    // Put into the document by hand to show that a folder named there is not taken over.
    root["classifier"]["resultsOutputDirectory"] = "out";

    ChordClassifierSettings back;
    ASSERT_TRUE (readClassifierSettings (root, back, "classifier"));
    EXPECT_EQ (back.normalizeScores, NormalizationType::L2);
    EXPECT_EQ (back.uniFormTransitionDiagonal, 0.045);
    EXPECT_FALSE (back.writeLabFiles);
    EXPECT_EQ (back.m_gmm_models_filename, "models.gmmtext");
    // Empty despite both the "out" in the document and the default "_testOutput": reading clears
    // the folder.
    EXPECT_EQ (back.resultsOutputDirectory, "");
    EXPECT_EQ (back.labFileDirectory, "");

    std::string error;
    // The section name is chosen by the caller, so the error has to repeat it to be of use.
    EXPECT_FALSE (readClassifierSettings (root, back, "other", &error));
    EXPECT_NE (error.find ("other"), std::string::npos);
}

// One file goes through four stages: written and completed by hand, read in full, stripped of a
// required key, and finally cut off as broken JSON. The struct read in the second stage stays in
// use, so that later failures can be seen to leave it alone.
TEST (ChordRecognitionSettingsTest, EvaluationFileRoundTripsAndErrorsFail)
{
    testing_support::TempFolder temp;
    const auto path = (temp / "eval.json").getFullPathName().toStdString();

    ChordEvaluationSettings s;
    s.trainAudioList = "train.txt";
    s.startFromScratch = true;
    s.tidyChords = true;
    s.features.numSubBands = 2;
    s.classifier.useHmm = false;
    ASSERT_TRUE (writeEvaluationSettingsFile (path, s));

    // the writer leaves out what is read only: add it as a configuration file would have it
    nlohmann::json json;
    {
        // The stream must be closed by the end of this block, as the same path is rewritten below.
        std::ifstream in (path);
        in >> json;
    }
    json["fixedFeaturesDir"] = "fixed";
    json["baseAudioPath"] = "audio";
    // Nested pairs of a text key and a value become a JSON object, not an array.
    json["gmmTraining"] = { { "pretrain_chords", "maj,min" }, { "num_gmm_components", 140 } };
    std::ofstream (path) << json.dump (4);

    ChordEvaluationSettings back;
    ASSERT_TRUE (readEvaluationSettingsFile (path, back));
    EXPECT_EQ (back.trainAudioList, "train.txt");
    EXPECT_TRUE (back.startFromScratch);
    EXPECT_TRUE (back.tidyChords);
    EXPECT_EQ (back.features.numSubBands, 2);
    EXPECT_FALSE (back.classifier.useHmm);
    EXPECT_EQ (back.num_gmm_components, 140);
    EXPECT_EQ (back.fixedFeaturesDir, "fixed");

    // without "num_gmm_components": a failure that changes nothing
    json["gmmTraining"].erase ("num_gmm_components");
    // Changed together with the missing key: if the reader assigned values as it went,
    // "changed.txt" would reach the struct before the failure.
    json["trainAudioList"] = "changed.txt";
    std::ofstream (path) << json.dump (4);
    // The reader reports this failure on standard output, so the text is captured and searched.
    testing::internal::CaptureStdout();
    EXPECT_FALSE (readEvaluationSettingsFile (path, back));
    EXPECT_NE (testing::internal::GetCapturedStdout().find ("ERROR READING CONFIG"), std::string::npos);
    EXPECT_EQ (back.trainAudioList, "train.txt");

    // Opening for output empties the file first, so nothing of the valid document remains. The
    // parser's error must end as a false result and not as an exception.
    std::ofstream (path) << "{ not json";
    testing::internal::CaptureStdout();
    EXPECT_FALSE (readEvaluationSettingsFile (path, back));
    testing::internal::GetCapturedStdout();

    EXPECT_FALSE (readEvaluationSettingsFile (path + ".missing", back));
    // The parent folders do not exist, so the file cannot be opened for writing.
    EXPECT_FALSE (writeEvaluationSettingsFile ((temp / "no/such/folder.json").getFullPathName().toStdString(), s));
}

TEST (ChordRecognitionSettingsTest, PrintWritesTheFeatureSection)
{
    std::ostringstream out;
    printFeatureSettings (out, ChordFeatureSettings());
    const auto text = out.str();
    // The space after the colon belongs to the indented form; compact output would have none and
    // fail here.
    EXPECT_NE (text.find ("\"features\": {"), std::string::npos);
    EXPECT_EQ (text.back(), '\n');
}
} // namespace
