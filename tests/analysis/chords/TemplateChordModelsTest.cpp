/*
 * Tests where the chord models come from and whether they recognise chords. The built-in bundle
 * must load as it is, a damaged copy of it must give way to the template models, and a bundle the
 * user names must either load or fail with an error. The template models are then tried on
 * synthetic chroma: five classifiers, one per sub-band, score the same chord, and the weighted sum
 * of their log scores picks the label. That sum runs by label index, so the bands have to list
 * their models in the same order.
 */
#include "analysis/chords/ChordModelFiles.h"
#include "analysis/chords/GmmClassifier.h"
#include "analysis/chords/TemplateChordModels.h"
#include "music/ChordLabels.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>

namespace
{
TEST (TemplateChordModelsTest, EmbeddedBundleIsTrainedAndReadsWithoutFallback)
{
    ChordRecognitionModelData data;
    // Starts with a value the loader would not leave, so the empty string checked below shows that
    // the loader reset it.
    std::string fallback = "unset";
    ASSERT_TRUE (loadBuiltInChordModels (data, builtInChordModelData(), builtInChordModelSize(), &fallback));
    EXPECT_EQ (fallback, "");
    EXPECT_EQ (data.featureSettings.numSubBands, 5);
    ASSERT_EQ (data.modelSets.size(), 5u);

    // Every model is the no-chord model, a quality of the model list or a quality the program
    // knows over one of its own tones ("7/5"), in every band alike: a name the labels cannot carry
    // fails.
    std::vector<std::string> known { "N" };
    for (const auto& q : chordModelQualities())
        known.push_back (q.name);
    // Accepts a name in one of three ways: it is in the known list, it is a quality with known
    // tones, or it is such a quality over a bass that is one of its tones. For "7/5" the part
    // before the slash gives the tones of "7", and parsing "C:7/5" gives root 0 and bass 7. Over C
    // the bass pitch class equals its interval above the root, so it can index the tones directly.
    // Bass 0 is refused, since a root in the bass is no inversion.
    const auto readable = [&known] (const std::string& name)
    {
        if (std::find (known.begin(), known.end(), name) != known.end())
            return true;
        const auto slash = name.find ('/');
        const auto tones = chordQualityTones (name.substr (0, slash));
        if (! tones.has_value())
            return false;
        if (slash == std::string::npos)
            return true;
        int root = -1, bass = 0;
        std::string quality;
        ChordQualityTemplate pitchClasses {};
        parseChordLabel ("C:" + name, root, quality, bass, pitchClasses);
        return root == 0 && bass > 0 && bass < 12 && (*tones)[static_cast<size_t> (bass)];
    };
    // The first band is the reference: the others must match it in size and, index by index, in
    // name.
    const auto& first = *data.modelSets.front();
    EXPECT_EQ (first.front()->name, "N");
    for (const auto& set : data.modelSets)
    {
        ASSERT_EQ (set->size(), first.size());
        for (size_t i = 0; i < set->size(); ++i)
        {
            const auto& m = *(*set)[i];
            EXPECT_EQ (m.name, first[i]->name);
            EXPECT_TRUE (readable (m.name)) << m.name;
            EXPECT_GE (m.numComponents, 1);
            EXPECT_EQ (m.dimension(), 12);
        }
    }
    // The triads and sevenths the evaluation counts are there.
    for (const char* name : { "maj", "min", "7", "maj7", "min7", "maj/3", "maj/5" })
        EXPECT_TRUE (std::any_of (first.begin(), first.end(), [&] (const auto& m) { return m->name == name; })) << name;
}

TEST (TemplateChordModelsTest, UnreadableBuiltInBundleFallsBackToTheTemplateModels)
{
    const auto good = std::vector<char> (static_cast<const char*> (builtInChordModelData()),
                                         static_cast<const char*> (builtInChordModelData()) + builtInChordModelSize());
    auto wrongMagic = good;
    wrongMagic[0] = 'X';
    const std::string header = "ChordModels";
    struct Case
    {
        const char* name;
        std::vector<char> bytes;
    };
    // Four ways to be unreadable: no bytes, the leading text with nothing after it, the first half
    // of a valid bundle, and a whole bundle with its first byte changed.
    const Case cases[] = {
        { "empty", {} },
        { "magic only", std::vector<char> (header.begin(), header.end()) },
        { "cut in half", std::vector<char> (good.begin(), good.begin() + (std::ptrdiff_t) good.size() / 2) },
        { "wrong magic", wrongMagic },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ChordRecognitionModelData data;
        std::string fallback;
        // Keeps what the loader prints out of the test output; the captured text is dropped.
        testing::internal::CaptureStdout();
        const bool loaded = loadBuiltInChordModels (data, c.bytes.data(), c.bytes.size(), &fallback);
        testing::internal::GetCapturedStdout();
        // Falling back still counts as success. The reason in the fallback string tells the caller
        // that other models were loaded.
        ASSERT_TRUE (loaded);
        EXPECT_FALSE (fallback.empty());
        ASSERT_EQ (data.modelSets.size(), 5u);
        EXPECT_EQ (data.modelSets.front()->size(), chordModelQualities().size());
        // The first name tells the two sets apart: the built-in bundle starts with "N", the
        // template models with "7".
        EXPECT_EQ (data.modelSets.front()->front()->name, "7");
    }
}

// Here the template models are loaded directly, and the names at both ends of each set pin the
// order of the quality list.
TEST (TemplateChordModelsTest, TemplateBundleHoldsFiveBandsOfAllQualities)
{
    ChordRecognitionModelData data;
    std::string error;
    ASSERT_TRUE (loadTemplateChordModels (data, &error)) << error;
    EXPECT_EQ (data.featureSettings.numSubBands, 5);
    EXPECT_EQ (data.featureSettings.chromaNormalize, NormalizationType::L2);
    EXPECT_NEAR (data.featureSettings.cq_maxFreq, 4186.009, 0.01);
    EXPECT_EQ (data.featureSettings.beatsyncDoubleBpmIfLessThan, 0);
    ASSERT_EQ (data.modelSets.size(), 5u);
    for (const auto& set : data.modelSets)
    {
        ASSERT_EQ (set->size(), chordModelQualities().size());
        EXPECT_EQ (set->front()->name, "7");
        EXPECT_EQ (set->back()->name, "min13");
        for (const auto& m : *set)
        {
            EXPECT_EQ (m->numComponents, 1);
            EXPECT_EQ (m->dimension(), 12);
        }
    }
}

/** Chroma of one chord in each of the five sub-bands, L2-normalised: the bass note dominates the
    lowest band, the chord tones fill the middle ones, and every band carries some noise. */
std::vector<FeatureMatrix> chordChroma (const std::vector<int>& pitchClasses, int bass, std::mt19937& random)
{
    std::uniform_real_distribution<float> noise (0.0f, 0.15f);
    std::vector<FeatureMatrix> bands;
    for (int b = 0; b < 5; ++b)
    {
        FeatureMatrix m (1, 12);
        for (int pc = 0; pc < 12; ++pc)
            m.at (0, pc) = noise (random);
        // A root-position chord has about 1.8 on its bass against 0.3 on its other tones in band
        // 0, and 1.5 against 1.0 in band 1, before noise and scaling. Bands 2 to 4 get no bass
        // boost, so an inversion differs from the root position in the two lowest bands alone.
        for (int pc : pitchClasses)
            m.at (0, pc) += b == 0 ? 0.3f : 1.0f;
        m.at (0, bass) += b == 0 ? 1.5f : b == 1 ? 0.5f : 0.0f;
        float sum = 0.0f;
        for (float v : m.data)
            sum += v * v;
        // The chord tones were added before this, so the sum is above zero and the division is
        // defined.
        for (float& v : m.data)
            v /= std::sqrt (sum);
        bands.push_back (std::move (m));
    }
    return bands;
}

TEST (TemplateChordModelsTest, TemplateModelsRecogniseNoisyChords)
{
    struct Case
    {
        const char* expected;
        std::vector<int> pitchClasses;
        int bass;
    };
    // The bass is a pitch class, not an interval: "F/3" has bass 9, four semitones above F at 5,
    // and "Eb:m/5" has bass 10, seven above Eb at 3.
    const Case cases[] = {
        { "C", { 0, 4, 7 }, 0 },         { "A:m", { 9, 0, 4 }, 9 },        { "G:7", { 7, 11, 2, 5 }, 7 },
        { "F/3", { 5, 9, 0 }, 9 },       { "D:m7", { 2, 5, 9, 0 }, 2 },    { "Bb:maj7", { 10, 2, 5, 9 }, 10 },
        { "E:sus4", { 4, 9, 11 }, 4 },   { "Db:dim", { 1, 4, 7 }, 1 },      { "Eb:m/5", { 3, 6, 10 }, 10 },
    };

    ChordRecognitionModelData data;
    ASSERT_TRUE (loadTemplateChordModels (data));
    ChordClassifierSettings settings;
    // Leaves the scores unnormalised, so the logs added up below come from the raw score of each
    // band.
    settings.normalizeScores = NormalizationType::None;
    std::vector<GmmClassifier> bands (5, GmmClassifier (settings));
    for (size_t b = 0; b < 5; ++b)
        bands[b].setModels (data.modelSets[b]);

    // A fixed seed gives the same noise on each run, so a failing trial can be repeated. The
    // generator is shared by the cases, so adding or moving one changes the noise of those after
    // it.
    std::mt19937 random (7);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        for (int trial = 0; trial < 5; ++trial)
        {
            const auto chroma = chordChroma (c.pitchClasses, c.bass, random);
            // weighted sum of log scores over the bands, as the chord classifier combines them
            std::vector<double> combined ((size_t) bands[0].getNumLabels(), 0.0);
            for (size_t b = 0; b < 5; ++b)
            {
                ASSERT_TRUE (bands[b].classify (chroma[b], 0.1, {}));
                // The tiny addend bounds the log at about -708 for a score of zero. Without it the
                // log would be minus infinity, and a band weight of zero would turn that into NaN
                // and spoil the maximum.
                for (size_t l = 0; l < combined.size(); ++l)
                    combined[l] += data.featureSettings.bandScoreWeights[b] * std::log (bands[b].scores[0][l] + 2.2250738585072014e-308);
            }
            const auto best = (int) (std::max_element (combined.begin(), combined.end()) - combined.begin());
            EXPECT_EQ (bands[0].getLabel (best), c.expected) << "trial " << trial;
        }
    }
}

TEST (TemplateChordModelsTest, BundleOnDiskReplacesTheBuiltInModels)
{
    testing_support::TempFolder temp;
    const auto folder = temp.get().getFullPathName().toStdString();
    // An empty path, a folder without a bundle and a missing file all give an empty result, not an
    // error.
    EXPECT_EQ (findChordModelBundle (""), "");
    EXPECT_EQ (findChordModelBundle (folder), "");
    EXPECT_EQ (findChordModelBundle (folder + "/missing.bin"), "");

    auto settings = templateModelFeatureSettings();
    // One band instead of five makes the bundle on disk distinguishable from the built-in models
    // once loaded.
    settings.numSubBands = 1;
    const auto path = folder + "/" + kChordModelBundleFileName;
    ASSERT_TRUE (WriteChordModelsToBinaryFile (path, buildTemplateChordModels (1), featureSettingsImage (settings)));
    // The bundle may be named by its folder or by its own path; both give the same result.
    EXPECT_EQ (findChordModelBundle (folder), path);
    EXPECT_EQ (findChordModelBundle (path), path);

    ChordRecognitionModelData data;
    ASSERT_TRUE (loadChordModels (data, folder));
    EXPECT_EQ (data.modelSets.size(), 1u);
    EXPECT_EQ (data.featureSettings.numSubBands, 1);

    // a broken bundle the user put there is an error, not a silent fall-back
    std::ofstream (path, std::ios::binary | std::ios::trunc) << "ChordModels";
    std::string error;
    testing::internal::CaptureStdout();
    EXPECT_FALSE (loadChordModels (data, folder, &error));
    testing::internal::GetCapturedStdout();
    EXPECT_NE (error.find (path), std::string::npos) << error;
    // The same data object held one model set from the load above, so a failed load must clear it
    // and not leave the old models in use.
    EXPECT_TRUE (data.modelSets.empty());

    // Nor is a FIFO given as the bundle (it read as no file, and the built-in models ran).
    const auto fifo = folder + "/fifo.bin";
    // Opening a FIFO for reading normally blocks until a writer appears, and this one has no
    // writer. The load has to turn it away without waiting, or the test would hang.
    ASSERT_EQ (::mkfifo (fifo.c_str(), 0600), 0);
    EXPECT_EQ (findChordModelBundle (fifo), fifo);
    // Drops the message of the broken bundle, so the text checked next comes from this call.
    error.clear();
    EXPECT_FALSE (loadChordModels (data, fifo, &error));
    EXPECT_NE (error.find ("FIFO"), std::string::npos) << error;
}
} // namespace
