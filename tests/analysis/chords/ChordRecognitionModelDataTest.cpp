/*
 * Checks the holder of chord models and HMM parameters: its defaults, its generated transition
 * matrix, and its loading from memory and from files. The block matrix tests come before the
 * transition file test, which relies on the same writer to prepare its input. Bundles are built in
 * memory by the shared helpers and written to a temporary folder where a path is needed. Failed
 * loads are checked twice, for the message and for what the holder still contains afterwards.
 */
#include "ChordModelTestData.h"
#include "analysis/chords/ChordRecognitionModelData.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

using namespace chord_model_test;

namespace
{
constexpr double kTolerance = 1e-12;
// Smallest normalised double. It is added before taking a logarithm, so a zero probability stays
// finite while ordinary probabilities are unchanged.
constexpr double kFloor = 2.2250738585072014e-308;

TEST (ChordRecognitionModelDataTest, NewHolderHasDefaults)
{
    const ChordRecognitionModelData data;
    EXPECT_TRUE (data.modelSets.empty());
    EXPECT_EQ (data.hmm.numStates, 0);
    EXPECT_EQ (data.hmm.probabilityFloor, kFloor);
    EXPECT_EQ (data.hmm.selfTransitionProbability, 0.0);
    EXPECT_EQ (data.featureSettings.numSubBands, 1);
}

TEST (ChordRecognitionModelDataTest, UniformTransitions)
{
    struct Case
    {
        const char* name;
        int n;
        double d;
        double offDiagonal;
    };
    // The off-diagonal value shares what the diagonal leaves among the other states: (1 - 0.9) / 2
    // = 0.05 for three. With one state there is no other cell, so its 0.0 is not compared and the
    // row holds just log 0.7.
    const Case cases[] = {
        { "three states", 3, 0.9, 0.05 },
        { "frame-rate labels", 409, 0.96, 0.04 / 408 },
        { "beat-rate labels", 409, 0.045, 0.955 / 408 },
        { "one state", 1, 0.7, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ChordRecognitionModelData data;
        data.setUniformTransitions (c.n, c.d);
        const auto& hmm = data.hmm;
        EXPECT_EQ (hmm.numStates, c.n);
        EXPECT_EQ (hmm.selfTransitionProbability, c.d);
        ASSERT_EQ (hmm.initialLogProbabilities.size(), (size_t) c.n);
        EXPECT_NEAR (hmm.initialLogProbabilities.back(), std::log (1.0 / c.n), kTolerance);
        ASSERT_EQ (hmm.transitionLogMatrix.rows, c.n);
        ASSERT_EQ (hmm.transitionLogMatrix.cols, c.n);
        // Samples the matrix instead of visiting all of it: 409 states give steps of 58 rows and
        // 81 columns, or 48 cells, where the diagonal is met at (0, 0) alone. Three states give
        // steps of 1, so the full matrix is checked.
        for (int i = 0; i < c.n; i += std::max (1, c.n / 7))
            for (int j = 0; j < c.n; j += std::max (1, c.n / 5))
                EXPECT_NEAR (hmm.transitionLogMatrix.at (i, j), std::log ((i == j ? c.d : c.offDiagonal) + kFloor), kTolerance);
    }
}

TEST (ChordRecognitionModelDataTest, BlockMatrixFileRoundTripsAtItsSize)
{
    testing_support::TempFolder temp;
    const auto path = (temp / "m.blok").getFullPathName().toStdString();
    Block2d<double> m (2, 3);
    for (size_t i = 0; i < m.data.size(); ++i)
        m.data[i] = 0.5 * (double) i - 1.0;
    ASSERT_TRUE (WriteBlockMatrix (path, m));
    // Six doubles take 48 bytes, which leaves 19 for the header; a change of this number means
    // files already stored no longer match.
    EXPECT_EQ ((temp / "m.blok").getSize(), 67);

    Block2d<double> back;
    ASSERT_TRUE (ReadBlockMatrix (path, back));
    EXPECT_EQ (back.rows, 2);
    EXPECT_EQ (back.cols, 3);
    EXPECT_EQ (back.data, m.data);
}

TEST (ChordRecognitionModelDataTest, BadBlockFilesFailWithoutThrowing)
{
    testing_support::TempFolder temp;
    const auto path = (temp / "m.blok").getFullPathName().toStdString();
    Block2d<double> good (2, 2);
    ASSERT_TRUE (WriteBlockMatrix (path, good));
    std::string bytes;
    {
        // The inner block closes the file before the cases below overwrite it.
        std::ifstream in (path, std::ios::binary);
        bytes.assign (std::istreambuf_iterator<char> (in), {});
    }

    struct Case
    {
        const char* name;
        std::string bytes;
        const char* message;
    };
    auto otherType = bytes;
    // Byte 6 of the header holds the element type, and bytes 7 to 10 the row count, lowest byte
    // first.
    otherType[6] = '2';
    auto negative = bytes;
    negative[7] = '\xff', negative[8] = '\xff', negative[9] = '\xff', negative[10] = '\xff';
    auto huge = bytes;
    // Byte 10 is the highest of the row count, so 2 becomes a huge but positive number: the sign
    // check lets it pass, and the file's real length has to expose it.
    huge[10] = 0x7f; // 2 x 0x7f000002 doubles
    const Case cases[] = {
        { "element type '2'", otherType, "data in file is not same as for block!" },
        { "other tag", "blak" + bytes.substr (4), "not a block file" },
        { "negative rows", negative, "negative sizes" },
        { "sizes beyond the file", huge, "truncated" },
        { "truncated values", bytes.substr (0, bytes.size() - 1), "truncated" },
        { "truncated header", bytes.substr (0, 9), "truncated" },
        { "empty", "", "not a block file" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The temporary stream closes at the end of the statement, so the bytes are on disk before
        // the read.
        std::ofstream (path, std::ios::binary | std::ios::trunc) << c.bytes;
        // Starts as 1 x 1 so that a failed read which resized the target would be noticed.
        Block2d<double> m (1, 1);
        std::string error;
        EXPECT_FALSE (ReadBlockMatrix (path, m, &error));
        EXPECT_NE (error.find (c.message), std::string::npos) << error;
        EXPECT_EQ (m.rows, 1);
    }
    Block2d<double> m;
    EXPECT_FALSE (ReadBlockMatrix (path + ".missing", m));
}

TEST (ChordRecognitionModelDataTest, TransitionFileHoldsProbabilities)
{
    testing_support::TempFolder temp;
    const auto path = (temp / "t.blok").getFullPathName().toStdString();
    Block2d<double> p (2, 2);
    p.data = { 0.0, 1.0, 0.25, 0.75 };
    ASSERT_TRUE (WriteBlockMatrix (path, p));

    ChordRecognitionModelData data;
    data.setUniformTransitions (2, 0.9);
    ASSERT_TRUE (data.loadTransitionMatrix (path));
    // Loading replaces the uniform matrix, and the 0.9 that described it is reset too, as the rows
    // of a file need not share one diagonal value.
    EXPECT_EQ (data.hmm.selfTransitionProbability, 0.0);
    EXPECT_NEAR (data.hmm.transitionLogMatrix.at (0, 0), -708.3964185322641, 1e-9); // log of the floor, not -inf
    EXPECT_NEAR (data.hmm.transitionLogMatrix.at (1, 1), std::log (0.75), kTolerance);

    // a matrix of another size than the states already set up would be read out of bounds
    data.setUniformTransitions (3, 0.9);
    std::string error;
    EXPECT_FALSE (data.loadTransitionMatrix (path, &error));
    EXPECT_EQ (data.hmm.transitionLogMatrix.rows, 3);

    ASSERT_TRUE (WriteBlockMatrix (path, Block2d<double> (2, 3)));
    // A new holder has no states yet, so the refusal here comes from the 2 x 3 shape and not from
    // a clash with an earlier state count.
    ChordRecognitionModelData fresh;
    EXPECT_FALSE (fresh.loadTransitionMatrix (path, &error));
    EXPECT_NE (error.find ("not square"), std::string::npos);
}

// Failures differ in what they leave: data that was opened but is no bundle empties the sets,
// while a path without an extension is turned down before the sets are touched.
TEST (ChordRecognitionModelDataTest, LoadersReplaceModelSetsOnlyWithWhatWasRead)
{
    testing_support::TempFolder temp;
    const auto bytes = bundleBytes ({ makeSet ({ "maj", "min" }, 2), makeSet ({ "maj", "min" }, 2) });

    ChordRecognitionModelData data;
    ASSERT_TRUE (data.loadFromMemory (bytes.data(), (int32_t) bytes.size()));
    EXPECT_EQ (data.modelSets.size(), 2u);
    EXPECT_EQ (data.featureSettings.numSubBands, 2);
    EXPECT_EQ (data.firstSetModelCount(), 2);

    // Keeps anything the loader prints out of the test log; the matching call below ends the
    // capture and drops the text.
    testing::internal::CaptureStdout();
    const std::string notABundle = "NotChordModels and more";
    std::string error;
    EXPECT_FALSE (data.loadFromMemory (notABundle.data(), (int32_t) notABundle.size(), &error));
    EXPECT_TRUE (data.modelSets.empty());
    EXPECT_EQ (error, "File is not a Chord Model file");
    testing::internal::GetCapturedStdout();

    // a bundle of version 0 reads without error but leaves nothing to classify with
    const std::string version0 ("ChordModels\0\0\0", 14);
    // The string was given its length, 11 letters and 3 zero bytes, because a plain C string would
    // stop at the first zero.
    EXPECT_FALSE (data.loadFromMemory (version0.data(), (int32_t) version0.size(), &error));
    EXPECT_EQ (error, "Chord Model file holds no model sets");

    // Loads again because the check that follows needs sets that could be lost.
    ASSERT_TRUE (data.loadFromMemory (bytes.data(), (int32_t) bytes.size()));
    EXPECT_FALSE (data.loadFromTextFile ((temp / "models").getFullPathName().toStdString(), 1));
    EXPECT_EQ (data.modelSets.size(), 2u); // no extension: nothing changes

    const auto path = (temp / "models.bin").getFullPathName().toStdString();
    std::ofstream (path, std::ios::binary) << bytes;
    ASSERT_TRUE (data.loadFromBinaryFileWithDiagonal (path, 0.96));
    // Two models become 24 states, 12 for each.
    EXPECT_EQ (data.hmm.numStates, 24);
}
} // namespace
