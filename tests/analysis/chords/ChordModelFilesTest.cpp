/*
 * Checks the binary bundle, single-block and text forms of chord model sets by writing models and
 * reading them back, and by feeding the readers broken input. The damage cases start from one
 * small good bundle, built in memory by testSets and bundleBytes, and overwrite a few bytes at
 * fixed offsets. Those offsets hold only while the bundle keeps its shape, so one test pins the
 * layout they assume. Failing reads are judged by their return value, their error text and the
 * state of the caller's outputs, with standard output captured because the readers print there
 * too.
 */
#include "ChordModelTestData.h"
#include "analysis/chords/ChordModelFiles.h"
#include "analysis/chords/ChordModelQualities.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace chord_model_test;

namespace
{
// Compares doubles exactly, which suits the binary form because it stores their bytes unchanged.
// Not suitable for sets that went through text.
void expectSameModels (const std::vector<std::unique_ptr<GaussianMixtureDiagonal>>& a,
                       const std::vector<std::unique_ptr<GaussianMixtureDiagonal>>& b)
{
    // A failed ASSERT returns from this helper only, and the calling test carries on. The size
    // checks must stay ASSERTs because the loops index both sides with the bounds of a.
    ASSERT_EQ (a.size(), b.size());
    for (size_t m = 0; m < a.size(); ++m)
    {
        SCOPED_TRACE (a[m]->name);
        EXPECT_EQ (a[m]->name, b[m]->name);
        EXPECT_EQ (a[m]->numComponents, b[m]->numComponents);
        EXPECT_EQ (a[m]->weights, b[m]->weights);
        // The mixture layout described by the offsets below has no field for coefficients, so
        // equality here shows that reading derives the same ones again.
        EXPECT_EQ (a[m]->coefficients, b[m]->coefficients);
        ASSERT_EQ (a[m]->components.size(), b[m]->components.size());
        for (size_t c = 0; c < a[m]->components.size(); ++c)
        {
            EXPECT_EQ (a[m]->components[c].dim, b[m]->components[c].dim);
            EXPECT_EQ (a[m]->components[c].mean, b[m]->components[c].mean);
            EXPECT_EQ (a[m]->components[c].variance, b[m]->components[c].variance);
        }
    }
}

// Returns the path so that a call can stand directly as a reader's argument. The stream closes
// when the function returns, so the bytes are in the file before the reader opens it. An existing
// file is replaced.
std::string writeFile (const juce::File& file, const std::string& bytes)
{
    std::ofstream out (file.getFullPathName().toStdString(), std::ios::binary);
    out.write (bytes.data(), (std::streamsize) bytes.size());
    return file.getFullPathName().toStdString();
}

// Offsets in the test bundle: two sub-bands, each with "min7" and "maj/3" of two components.
constexpr size_t kVersionAt = 12;
// A signed 16-bit field, like the version before it: the damage table pokes both as int16_t and
// expects -5 to be reported as -5.
constexpr size_t kSettingsSizeAt = 14;
constexpr size_t kSettingsAt = 16;
constexpr size_t kNumSubBandsAt = kSettingsAt + 80;
// The settings image takes 192 bytes after the 16-byte header, so the first block starts at 208.
constexpr size_t kFirstBlockAt = 16 + 192;
// A block opens with 11 bytes of magic including its NUL, then a 2-byte version, which puts the
// mixture count at 13 and the first mixture at 15.
constexpr size_t kMixtureCountAt = kFirstBlockAt + 13;
constexpr size_t kFirstMixtureAt = kFirstBlockAt + 15;
// Each mixture starts with a 4-byte tag and a 15-byte name field, hence 19.
constexpr size_t kComponentCountAt = kFirstMixtureAt + 19;
constexpr size_t kWeightsAt = kFirstMixtureAt + 23;
constexpr size_t kDimensionAt = kWeightsAt + 2 * 8;
// A component is a 2-byte dimension, 12 means and 12 variances, all doubles. Skipping the
// dimension and the means of the first component leads to its first variance.
constexpr size_t kVariancesAt = kDimensionAt + 2 + 12 * 8;
// With two components this is 23 + 16 + 2 * 194 = 427 bytes.
constexpr size_t kMixtureSize = 23 + 2 * 8 + 2 * (2 + 2 * 12 * 8);
// 208 + 15 + 2 * 427 = 1077. The name lengths play no part because the name field is fixed, but
// another component or mixture count in testSets moves this offset.
constexpr size_t kSecondBlockAt = kFirstBlockAt + 15 + 2 * kMixtureSize;

// Two sets of two mixtures with two components each: the offsets above are worked out for exactly
// this shape, so change both together.
std::vector<GmmModelSet> testSets()
{
    return { makeSet ({ "min7", "maj/3" }, 2), makeSet ({ "min7", "maj/3" }, 2, 3.0) };
}

// Writes the value in the machine's own byte order. T must have the width of the field, which is
// why the table spells out int16_t or int32_t, and at + sizeof (T) must not pass the end of bytes.
// memcpy is needed because fields can be unaligned: the first weight sits at 246, which is no
// multiple of 8.
template <typename T>
void poke (std::string& bytes, size_t at, T value)
{
    std::memcpy (bytes.data() + at, &value, sizeof value);
}

// One way to break a good bundle. The edit is a plain function pointer, so the lambdas in the
// table cannot capture anything.
struct DamageCase
{
    const char* name;
    void (*damage) (std::string&);
    // Searched for as a part of the error text, so a case may give just the field and the
    // offending value.
    const char* message;
};

// Each entry damages its own fresh copy, so entries do not build on each other and their order is
// free. Values are chosen to catch particular shortcuts: 0x10002 is 65538, whose low 16 bits are
// 2, the correct sub-band count, so a reader that narrowed it before checking would accept it.
// Both weights must be zeroed to reach the zero-sum error, as one remaining weight would keep the
// sum positive.
const DamageCase kDamageCases[] = {
    { "bundle magic", [] (std::string& b) { b[0] = 'X'; }, "File is not a Chord Model file" },
    { "version 3", [] (std::string& b) { poke<int16_t> (b, kVersionAt, 3); }, "unrecognized file format" },
    { "settings size 300", [] (std::string& b) { poke<int16_t> (b, kSettingsSizeAt, 300); }, "settings size 300" },
    { "negative settings size", [] (std::string& b) { poke<int16_t> (b, kSettingsSizeAt, -5); }, "settings size -5" },
    { "11 sub-bands", [] (std::string& b) { poke<int32_t> (b, kNumSubBandsAt, 11); }, "sub-band count 11" },
    { "no sub-bands", [] (std::string& b) { poke<int32_t> (b, kNumSubBandsAt, 0); }, "sub-band count 0" },
    { "negative sub-bands", [] (std::string& b) { poke<int32_t> (b, kNumSubBandsAt, -2); }, "sub-band count -2" },
    { "sub-band count beyond 16 bits", [] (std::string& b) { poke<int32_t> (b, kNumSubBandsAt, 0x10002); }, "sub-band count 65538" },
    { "block magic", [] (std::string& b) { b[kFirstBlockAt] = 'X'; }, "File is not a GMM file" },
    { "block version", [] (std::string& b) { poke<int16_t> (b, kFirstBlockAt + 11, 2); }, "GMM Model file has unrecognized file format" },
    { "negative mixture count", [] (std::string& b) { poke<int16_t> (b, kMixtureCountAt, -1); }, "model count -1" },
    { "no mixtures", [] (std::string& b) { poke<int16_t> (b, kMixtureCountAt, 0); }, "model count 0" },
    { "mixture tag", [] (std::string& b) { b[kFirstMixtureAt] = 'X'; }, "File is not a GMM file" },
    { "K = 30000", [] (std::string& b) { poke<int16_t> (b, kComponentCountAt, 30000); }, "component count 30000" },
    { "K = 201", [] (std::string& b) { poke<int16_t> (b, kComponentCountAt, 201); }, "component count 201" },
    { "negative K", [] (std::string& b) { poke<int16_t> (b, kComponentCountAt, -3); }, "component count -3" },
    { "D = 40", [] (std::string& b) { poke<int16_t> (b, kDimensionAt, 40); }, "dimension 40" },
    { "negative D", [] (std::string& b) { poke<int16_t> (b, kDimensionAt, -12); }, "dimension -12" },
    { "weights sum to zero", [] (std::string& b) { poke (b, kWeightsAt, 0.0); poke (b, kWeightsAt + 8, 0.0); }, "weights sum to zero" },
    { "negative weight", [] (std::string& b) { poke (b, kWeightsAt, -0.5); }, "weight is negative" },
    { "NaN weight", [] (std::string& b) { poke (b, kWeightsAt, std::nan ("")); }, "weight is not a finite number" },
    { "zero variance", [] (std::string& b) { poke (b, kVariancesAt, 0.0); }, "variance is not a positive finite number" },
    { "failed second block", [] (std::string& b) { b[kSecondBlockAt] = 'X'; }, "Chord Model block 1: File is not a GMM file" },
    // Settings that would size the chroma extraction from a damaged or hostile number.
    { "2^31 - 1 bins per octave", [] (std::string& b) { poke<int32_t> (b, kSettingsAt + 52, 2147483647); }, "cq_bpo 2147483647 is outside 12 to 120" },
    { "6 bins per octave", [] (std::string& b) { poke<int32_t> (b, kSettingsAt + 52, 6); }, "cq_bpo 6" },
    { "negative hop", [] (std::string& b) { poke<int32_t> (b, kSettingsAt + 40, -1024); }, "cq_nhop -1024" },
    { "hop 0", [] (std::string& b) { poke<int32_t> (b, kSettingsAt + 40, 0); }, "cq_nhop 0 is outside 1 to 65536" },
    { "sample rate 0", [] (std::string& b) { poke<int32_t> (b, kSettingsAt + 36, 0); }, "cq_sampleRate 0" },
    { "huge tuning FFT", [] (std::string& b) { poke<int32_t> (b, kSettingsAt + 8, 1 << 30); }, "tuningFftSize" },
    { "NaN lowest frequency", [] (std::string& b) { poke (b, kSettingsAt + 44, std::nanf ("")); }, "cq_minFreq nan" },
    { "infinite tuning range", [] (std::string& b) { poke (b, kSettingsAt + 24, HUGE_VAL); }, "tuningMaxFrequency inf" },
    { "highest frequency below the lowest", [] (std::string& b) { poke (b, kSettingsAt + 48, 20.0f); }, "cq_maxFreq" },
    { "unknown normalisation", [] (std::string& b) { poke<int32_t> (b, kSettingsAt + 76, 9); }, "chromaNormalize 9" },
    { "negative band weight", [] (std::string& b) { poke (b, kSettingsAt + 88 + 8, -1.0); }, "bandScoreWeights -1" },
    { "NaN neighbourhood", [] (std::string& b) { poke (b, kSettingsAt + 176, std::nanf ("")); }, "beatsync_neighborhood" },
};

TEST (ChordModelFilesTest, BundleRoundTripsThroughAFile)
{
    testing_support::TempFolder temp;
    const auto path = (temp / "models.bin").getFullPathName().toStdString();

    ChordFeatureSettings written;
    // Must equal the number of sets written; the writer refuses a bundle where the two disagree.
    written.numSubBands = 2;
    written.cq_nhop = 512;
    written.beatsync = true;
    written.bandScoreWeights[1] = 0.25;
    const auto sets = testSets();
    ASSERT_TRUE (WriteChordModelsToBinaryFile (path, sets, featureSettingsImage (written)));
    // No partly written neighbour may remain once the write has succeeded.
    EXPECT_FALSE ((temp / "models.bin.part").exists());

    std::vector<GmmModelSet> read;
    ChordFeatureSettings settings;
    ASSERT_TRUE (ReadChordModelsFromBinaryFile (path, read, settings));
    // Comparing the images covers the whole settings block at once, including fields this test
    // does not set.
    EXPECT_EQ (featureSettingsImage (settings), featureSettingsImage (written));
    ASSERT_EQ (read.size(), 2u);
    expectSameModels (*read[0], *sets[0]);
    expectSameModels (*read[1], *sets[1]);
}

TEST (ChordModelFilesTest, TestBundleLayoutIsAsExpected)
{
    // guards the offsets the damage table relies on
    const auto bytes = bundleBytes (testSets());
    // 1077 + 15 + 2 * 427 = 1946 bytes. This is an ASSERT because the checks after it read at
    // offsets that must lie inside the buffer.
    ASSERT_EQ (bytes.size(), kSecondBlockAt + 15 + 2 * kMixtureSize);
    // Building the string from a pointer stops at the first NUL, so this also checks that the
    // magic is terminated where expected.
    EXPECT_EQ (std::string (bytes.data() + kFirstBlockAt), "GMM Models");
    EXPECT_EQ (std::string (bytes.data() + kSecondBlockAt), "GMM Models");
    EXPECT_EQ (std::string (bytes.data() + kFirstMixtureAt + 4), "min7");
}

TEST (ChordModelFilesTest, DamagedBundlesAreRejectedWithAReasonAndChangeNothing)
{
    const auto good = bundleBytes (testSets());
    for (const auto& c : kDamageCases)
    {
        SCOPED_TRACE (c.name);
        auto bytes = good;
        c.damage (bytes);

        // The outputs start with recognisable content, so a reader that cleared or partly filled
        // them before finding the damage would be noticed. That matters most for the damaged
        // second block, where the first one has already been read successfully.
        std::vector<GmmModelSet> sets { makeSet ({ "keep" }, 1) };
        ChordFeatureSettings settings;
        settings.cq_bpo = 36;
        const auto before = featureSettingsImage (settings);
        std::string error;
        // Capturing must be ended by GetCapturedStdout before the next pass starts it again, since
        // googletest allows one capture at a time. Only non-fatal EXPECTs may stand between the
        // two, or a failure would leave the capture open.
        testing::internal::CaptureStdout();
        EXPECT_FALSE (ReadChordModelsFromMemory (bytes.data(), bytes.size(), sets, settings, &error));
        const auto console = testing::internal::GetCapturedStdout();

        EXPECT_NE (error.find (c.message), std::string::npos) << error;
        EXPECT_NE (console.find ("ERROR: "), std::string::npos);
        // Must be fatal, because the next line indexes the set.
        ASSERT_EQ (sets.size(), 1u);
        EXPECT_EQ (sets[0]->front()->name, "keep");
        EXPECT_EQ (featureSettingsImage (settings), before);
    }
}

TEST (ChordModelFilesTest, ABundlePathThatIsNoRegularFileIsRefusedWithoutWaiting)
{
    testing_support::TempFolder temp;
    const auto fifo = (temp / "models.fifo").getFullPathName().toStdString();
    // Opening a FIFO for reading normally blocks until someone opens it for writing. Nobody does
    // here, so a reader that simply opened the path would hang the test instead of failing it.
    ASSERT_EQ (::mkfifo (fifo.c_str(), 0600), 0);
    const auto folder = temp.get().getFullPathName().toStdString();

    for (const auto& path : std::vector<std::string> { fifo, folder })
    {
        SCOPED_TRACE (path);
        std::vector<GmmModelSet> sets;
        ChordFeatureSettings settings;
        std::string error;
        testing::internal::CaptureStdout();
        EXPECT_FALSE (ReadChordModelsFromBinaryFile (path, sets, settings, &error));
        // The text is not needed; the call ends the capture.
        testing::internal::GetCapturedStdout();
        EXPECT_NE (error.find ("could not be read"), std::string::npos) << error;
        EXPECT_TRUE (sets.empty());
    }
}

TEST (ChordModelFilesTest, AHugeOrForeignFileIsRefusedByItsSizeAndHeaderBeforeBeingRead)
{
    // Sparse files: the 2 GiB one takes no disk, and reading it whole would take 2 GiB of memory.
    struct Case
    {
        const char* name;
        // Bytes placed at the start of the file before it is brought to its final size.
        std::string header;
        off_t size;
        std::string error;
    };
    // The NUL is appended separately because a std::string built from a literal stops at the first
    // NUL. The result is the full 12-byte magic.
    const std::string bundleHeader (std::string ("ChordModels") + '\0');
    const Case cases[] = {
        { "2 GiB with a bundle's header", bundleHeader, off_t (2) << 30,
          "Chord Model file is too large (2147483648 bytes; a bundle holds at most 16 MiB)" },
        { "1 MiB of something else", "RIFF....WAVE", off_t (1) << 20, "File is not a Chord Model file" },
        { "shorter than the header", "Chord", 5, "File is not a Chord Model file" },
    };
    testing_support::TempFolder temp;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = temp / "models.bin";
        // All cases share one file name. Writing replaces the previous content, so nothing is left
        // of the 2 GiB file when the next case begins.
        writeFile (file, c.header);
        // Extends the file with a hole that reads as zeros. For the 5-byte case the size already
        // matches and nothing changes.
        ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), c.size), 0);
        std::vector<GmmModelSet> sets;
        ChordFeatureSettings settings;
        std::string error;
        testing::internal::CaptureStdout();
        EXPECT_FALSE (ReadChordModelsFromBinaryFile (file.getFullPathName().toStdString(), sets, settings, &error));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ (error, c.error);
        EXPECT_TRUE (sets.empty());
    }
}

// Tries every proper prefix, from no bytes at all to one byte short, so a cut inside any field or
// between two blocks is covered. One capture spans the whole loop since each failure prints.
TEST (ChordModelFilesTest, EveryTruncationIsRejected)
{
    const auto good = bundleBytes (testSets());
    testing::internal::CaptureStdout();
    for (size_t length = 0; length < good.size(); ++length)
    {
        std::vector<GmmModelSet> sets;
        ChordFeatureSettings settings;
        std::string error;
        EXPECT_FALSE (ReadChordModelsFromMemory (good.data(), length, sets, settings, &error)) << length;
        EXPECT_TRUE (sets.empty()) << length;
    }
    testing::internal::GetCapturedStdout();
}

TEST (ChordModelFilesTest, BundleOfTheTrainedModelsShapeHasItsKnownSize)
{
    // five sub-bands of 34 mixtures with 140 components each, 127 for "#11"
    std::vector<GmmModelSet> sets;
    for (int band = 0; band < 5; ++band)
    {
        auto set = makeGmmModelSet();
        for (const auto& q : chordModelQualities())
            set->push_back (makeMixture (q.name, std::string (q.name) == "#11" ? 127 : 140));
        sets.push_back (std::move (set));
    }
    const auto bytes = bundleBytes (sets);
    // A mixture of K components takes 23 + 202 * K bytes. Per band that is 34 * 23 + 202 * (33 *
    // 140 + 127) = 959676, plus 15 for the block header; five bands and the 208 bytes before them
    // give 4798663.
    EXPECT_EQ (bytes.size(), 4798663u);

    memstream in (bytes.data(), bytes.size());
    std::vector<GmmModelSet> read;
    ChordFeatureSettings settings;
    ASSERT_TRUE (ReadChordModelsFromStream (in, settings, read));
    // tellg returns -1 for an unsupported seek without setting the fail bit, so the get below
    // still tests the buffer and not a broken stream.
    EXPECT_EQ (in.tellg(), -1); // seeking is not supported
    EXPECT_EQ (in.get(), std::char_traits<char>::eof()); // everything was consumed
    ASSERT_EQ (read.size(), 5u);
    EXPECT_EQ (read[4]->at (28)->name, "#11");
    EXPECT_EQ (read[4]->at (28)->numComponents, 127);
}

TEST (ChordModelFilesTest, DuplicateNamesInASetAreRejected)
{
    // The equal names are not neighbours, so comparing each name with the previous one would not
    // be enough.
    const auto bytes = bundleBytes ({ makeSet ({ "maj", "min", "maj" }, 1) });
    std::vector<GmmModelSet> sets;
    ChordFeatureSettings settings;
    std::string error;
    testing::internal::CaptureStdout();
    EXPECT_FALSE (ReadChordModelsFromMemory (bytes.data(), bytes.size(), sets, settings, &error));
    testing::internal::GetCapturedStdout();
    EXPECT_NE (error.find ("\"maj\" appears twice"), std::string::npos) << error;
}

TEST (ChordModelFilesTest, OldVersionsReadWithoutSettings)
{
    const auto set = makeSet ({ "maj", "" }, 1);
    std::ostringstream block;
    ASSERT_TRUE (SaveBinaryModels (block, *set));

    ChordFeatureSettings settings;
    // Deliberately differs from the single set in the version 1 file: the caller's settings must
    // stay as they are, even where they disagree with the file.
    settings.numSubBands = 7;
    const auto before = featureSettingsImage (settings);

    std::string version1 ("ChordModels\0", 12);
    // The explicit length keeps the NUL bytes of the literal. The first two bytes are version 1 in
    // little-endian order, and the block follows directly at offset 16, with no settings in
    // between.
    version1 += std::string ("\x01\x00\x01\x00", 4) + block.str();
    std::vector<GmmModelSet> sets;
    ASSERT_TRUE (ReadChordModelsFromMemory (version1.data(), version1.size(), sets, settings));
    EXPECT_EQ (featureSettingsImage (settings), before);
    ASSERT_EQ (sets.size(), 1u);
    EXPECT_EQ (sets[0]->at (1)->name, "N"); // an empty name means no chord

    // As signed 16-bit numbers these are versions 0 and -1. A file that ends right after such a
    // version counts as a successful read of no sets.
    for (const char* version : { "\x00\x00", "\xff\xff" })
    {
        std::string bytes ("ChordModels\0", 12);
        bytes.append (version, 2);
        std::vector<GmmModelSet> none;
        EXPECT_TRUE (ReadChordModelsFromMemory (bytes.data(), bytes.size(), none, settings));
        EXPECT_TRUE (none.empty());
        EXPECT_EQ (featureSettingsImage (settings), before);
    }
}

TEST (ChordModelFilesTest, WriterRefusesWhatCannotBeReadBack)
{
    ChordFeatureSettings settings;
    // testSets yields two sets, so the settings contradict the models.
    settings.numSubBands = 3;
    std::ostringstream out;
    EXPECT_FALSE (WriteChordModelsToStream (out, testSets(), featureSettingsImage (settings)));

    // Fifteen characters fill the 15-byte name field and leave no room for the terminating NUL;
    // fourteen is the longest name that fits.
    auto longName = makeSet ({ "a-fifteen-chars" }, 1);
    EXPECT_FALSE (SaveBinaryModels (out, *longName));
    // Both refused writes used this stream, so each must have made its checks before writing its
    // first byte.
    EXPECT_TRUE (out.str().empty());
}

TEST (ChordModelFilesTest, SingleBlockFileRoundTripsAndReportsAMissingFile)
{
    testing_support::TempFolder temp;
    const auto path = (temp / "set.gmm").getFullPathName().toStdString();
    const auto set = makeSet ({ "maj", "min", "7" }, 3);
    ASSERT_TRUE (WriteGmmModelsToBinaryFile (path, *set));
    const auto read = ReadGmmModelsFromBinaryFile (path);
    // Fatal, because the pointer is dereferenced next.
    ASSERT_NE (read, nullptr);
    expectSameModels (*read, *set);

    testing::internal::CaptureStdout();
    EXPECT_EQ (ReadGmmModelsFromBinaryFile (path + ".missing"), nullptr);
    EXPECT_NE (testing::internal::GetCapturedStdout().find ("ERROR: ReadGmmModelsFromBinaryFile file not found: "),
               std::string::npos);
}

TEST (ChordModelFilesTest, TextFormRoundTrips)
{
    testing_support::TempFolder temp;
    const auto path = (temp / "m0.gmmtext").getFullPathName().toStdString();
    const auto set = makeSet ({ "maj", "min/b3", "hdim7" }, 2);
    ASSERT_TRUE (WriteGmmModelsToTextFile (path, *set));
    const auto read = ReadGmmModelsFromTextFile (path);
    ASSERT_NE (read, nullptr);
    ASSERT_EQ (read->size(), 3u);
    for (size_t m = 0; m < 3; ++m)
    {
        EXPECT_EQ (read->at (m)->name, set->at (m)->name);
        // EXPECT_DOUBLE_EQ allows a difference of a few units in the last place, where
        // expectSameModels allows none, as these values have passed through decimal text. The loop
        // bounds repeat the two components asked of makeSet and the 12 dimensions.
        for (size_t c = 0; c < 2; ++c)
            for (size_t d = 0; d < 12; ++d)
                EXPECT_DOUBLE_EQ (read->at (m)->components[c].variance[d], set->at (m)->components[c].variance[d]);
    }
}

TEST (ChordModelFilesTest, TextNameWordsAndDamage)
{
    testing_support::TempFolder temp;
    const std::string component = "12 0 0 0 0 0 0 0 0 0 0 0 0 0 1 1 1 1 1 1 1 1 1 1 1 1\n";
    // Writes one mixture: its name word, a component count of 1, the weight 1.0, then the
    // component row, which begins with its dimension.
    const auto body = [&] (const char* nameWord) { return std::string (nameWord) + " 1 1.0\n" + component; };

    // The name is what follows the first colon, or the whole word if there is none. So "gmm:min7"
    // gives "min7", "a:b:c" keeps its second colon as "b:c", and "x:" leaves an empty name, which
    // becomes "N" as in the binary form.
    const auto path = writeFile (temp / "names.gmmtext",
                                 "header line\nmodels 4\n" + body ("gmm:min7") + body ("maj/3") + body ("a:b:c") + body ("x:"));
    const auto set = ReadGmmModelsFromTextFile (path);
    ASSERT_NE (set, nullptr);
    ASSERT_EQ (set->size(), 4u);
    EXPECT_EQ (set->at (0)->name, "min7");
    EXPECT_EQ (set->at (1)->name, "maj/3");
    EXPECT_EQ (set->at (2)->name, "b:c");
    EXPECT_EQ (set->at (3)->name, "N");

    testing::internal::CaptureStdout();
    std::string error;
    // The header promises two models but only one follows.
    EXPECT_EQ (ReadGmmModelsFromTextFile (writeFile (temp / "short.gmmtext", "header\nmodels 2\n" + body ("maj")), &error), nullptr);
    EXPECT_NE (error.find ("truncated"), std::string::npos) << error;
    // The file holds a single weight, yet the error must name the count and not a truncation, so
    // the count has to be checked before the weights are read. The dimension case below works the
    // same way with a row that stops early.
    EXPECT_EQ (ReadGmmModelsFromTextFile (writeFile (temp / "k.gmmtext", "header\nmodels 1\nmaj 30000 1.0\n"), &error), nullptr);
    EXPECT_NE (error.find ("component count 30000"), std::string::npos) << error;
    EXPECT_EQ (ReadGmmModelsFromTextFile (writeFile (temp / "d.gmmtext", "header\nmodels 1\nmaj 1 1.0\n40 0\n"), &error), nullptr);
    EXPECT_NE (error.find ("dimension 40"), std::string::npos) << error;
    testing::internal::GetCapturedStdout();
}

TEST (ChordModelFilesTest, TextSetsReadInOrderAndAMissingOneEmptiesTheList)
{
    testing_support::TempFolder temp;
    const auto base = (temp / "m").getFullPathName().toStdString();
    // Only index 0 is written; the reader builds each path as base + index + ".gmmtext".
    ASSERT_TRUE (WriteGmmModelsToTextFile (base + "0.gmmtext", *makeSet ({ "maj" }, 1)));

    std::vector<GmmModelSet> sets;
    EXPECT_TRUE (ReadChordModelsFromTextFile (base, 1, sets));
    EXPECT_EQ (sets.size(), 1u);

    testing::internal::CaptureStdout();
    // sets still holds the model from the read above. Unlike the binary bundle reader, which
    // leaves the caller's sets alone on failure, this one must hand back an empty list, even
    // though file 0 could be read.
    EXPECT_FALSE (ReadChordModelsFromTextFile (base, 2, sets));
    EXPECT_NE (testing::internal::GetCapturedStdout().find (base + "1.gmmtext"), std::string::npos);
    EXPECT_TRUE (sets.empty());

    // Asking for no sets succeeds, as there is no file to miss.
    EXPECT_TRUE (ReadChordModelsFromTextFile (base, 0, sets));
}
} // namespace
