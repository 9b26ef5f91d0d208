/*
 * Checks the numeric helpers beneath the section analysis: running medians, decibel conversion,
 * matrix files, harmonic and percussive separation, and small vector functions. Inputs are
 * hand-made arrays or draws from seeded generators, and results are compared either with worked
 * numbers or with a plainer computation of the same thing. The file tests write through the
 * helpers into a temporary folder and read the bytes back with a separate parser, so an error in
 * the writer cannot be hidden by a matching one in a reader.
 */
#include "analysis/sections/SectionAnalysisHelpers.h"

#include "signal/PaddedSignal.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace
{
// Decoded content of one written matrix file. The defaults double as the failure result: an
// unreadable or too short file leaves the tag empty and the size 0, so the expectations fail
// instead of reading past the buffer.
struct BlokFile
{
    std::string tag;
    std::uint16_t version = 0;
    std::uint8_t type = 0;
    std::int32_t rows = 0, cols = 0, stride = 0;
    std::vector<float> values;
    juce::int64 size = 0;
};

BlokFile readBlok (const juce::File& file)
{
    juce::MemoryBlock block;
    BlokFile result;
    // The fixed header takes 4 + 2 + 1 + 4 + 4 + 4 = 19 bytes; anything shorter cannot be parsed.
    if (! file.loadFileAsData (block) || block.getSize() < 19)
        return result;
    const auto* bytes = static_cast<const char*> (block.getData());
    result.size = (juce::int64) block.getSize();
    result.tag.assign (bytes, 4);
    // Fields are copied out byte by byte because the one-byte type puts the following integers at
    // offsets 7, 11 and 15, which are not aligned for a direct 32-bit read. They are taken in the
    // byte order of the machine running the test.
    std::memcpy (&result.version, bytes + 4, 2);
    std::memcpy (&result.type, bytes + 6, 1);
    std::memcpy (&result.rows, bytes + 7, 4);
    std::memcpy (&result.cols, bytes + 11, 4);
    std::memcpy (&result.stride, bytes + 15, 4);
    result.values.resize ((block.getSize() - 19) / 4);
    std::memcpy (result.values.data(), bytes + 19, result.values.size() * 4);
    return result;
}
} // namespace

TEST (SectionAnalysisHelpersTest, RunningMedianWithMirroredEdges)
{
    struct Case
    {
        const char* name;
        std::vector<float> input;
        int width;
        std::vector<float> expected;
    };
    // Edges mirror with the end sample repeated: for width 3 the first window is { 5, 5, 1 },
    // whose median is 5, whereas mirroring without the repeat would give { 1, 5, 1 } and 1. With
    // width 7 over { 3, 1 } the mirror folds several times, and the first window holds four 1s and
    // three 3s, hence 1.
    const Case cases[] = {
        { "width 3", { 5, 1, 9, 3, 7 }, 3, { 5, 5, 3, 7, 7 } },
        { "width 1 is the identity", { 5, 1, 9, 3, 7 }, 1, { 5, 1, 9, 3, 7 } },
        // Even width: window leans left (2 before, 1 after) and takes the upper middle.
        { "width 4", { 1, 2, 3, 4, 5 }, 4, { 2, 2, 3, 4, 5 } },
        { "wider than the signal", { 3, 1 }, 7, { 1, 3 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<float> out (c.input.size());
        medianFilter1d (c.input.data(), (int) c.input.size(), c.width, out.data(), 1);
        EXPECT_EQ (out, c.expected);

        // Input and output may be the same buffer, so the filter must not read back a sample it
        // has already replaced.
        auto inPlace = c.input;
        medianFilter1d (inPlace.data(), (int) inPlace.size(), c.width, inPlace.data(), 1);
        EXPECT_EQ (inPlace, c.expected);
    }
}

TEST (SectionAnalysisHelpersTest, RunningMedianMatchesTheMedianOfEveryWindow)
{
    // Few distinct values, so windows hold many equal ones; widths odd and even, shorter and
    // longer than the signal.
    std::mt19937 random (11);
    // Levels become multiples of 0.5 from -1 to 2, which floats hold exactly, so exact comparison
    // is valid.
    std::uniform_int_distribution<int> level (0, 6);
    for (const int length : { 1, 2, 7, 40, 300 })
        for (const int width : { 1, 2, 3, 4, 9, 41, 350 })
        {
            SCOPED_TRACE (testing::Message() << "length " << length << ", width " << width);
            std::vector<float> input ((size_t) length);
            for (auto& v : input)
                v = (float) level (random) * 0.5f - 1.0f;
            std::vector<float> expected ((size_t) length);
            for (int i = 0; i < length; ++i)
            {
                std::vector<float> window;
                // Reference by brute force: the window has width / 2 samples before i and (width -
                // 1) / 2 after, always width in total. For width 4 that is 2 + 1 + 1, and element
                // 4 / 2 = 2 of the sorted window is the upper middle.
                for (int j = i - width / 2; j <= i + (width - 1) / 2; ++j)
                    window.push_back (input[(size_t) symmetricIndex (j, length)]);
                std::sort (window.begin(), window.end());
                expected[(size_t) i] = window[window.size() / 2];
            }
            auto out = input;
            medianFilter1d (out.data(), length, width, out.data(), 1);
            EXPECT_EQ (out, expected);
        }
}

TEST (SectionAnalysisHelpersTest, RunningMedianOverANaNKeepsTheWindowsAwayFromIt)
{
    // With width 3 the NaN at index 9 falls into the windows of indices 8 and 9 only, so the loop
    // stops at 7. On a rising ramp the median of three neighbours is the middle one, which is why
    // the input itself is the expected value.
    std::vector<float> input { 1, 2, 3, 4, 5, 6, 7, 8, 9, std::nanf ("") };
    std::vector<float> out (input.size());
    medianFilter1d (input.data(), (int) input.size(), 3, out.data(), 1);
    for (size_t i = 1; i < 8; ++i)
        EXPECT_EQ (out[i], input[i]) << i;
}

TEST (SectionAnalysisHelpersTest, MedianFilterRowsAndColumns)
{
    Block2d<float> m (2, 5);
    // Two rows stored one after the other. The last window of the first row must mirror to { 3, 7,
    // 7 } and give 7; running on into the second row would make it { 3, 7, 2 } and give 3.
    m.data = { 5, 1, 9, 3, 7, 2, 2, 8, 2, 2 };
    auto byRows = m;
    byRows.medianFilterRows (3);
    EXPECT_EQ (byRows.data, (std::vector<float> { 5, 5, 3, 7, 7, 2, 2, 2, 2, 2 }));

    Block2d<float> tall (5, 1);
    tall.data = { 5, 1, 9, 3, 7 };
    tall.medianFilterColumns (3);
    EXPECT_EQ (tall.data, (std::vector<float> { 5, 5, 3, 7, 7 }));
}

TEST (SectionAnalysisHelpersTest, AmplitudeToDecibels)
{
    std::vector<float> v { 0.0f, 1.0f };
    amplitudeToDb (v.data(), 2, false);
    EXPECT_FLOAT_EQ (v[0], -100.0f);
    // The offset of 1e-10 is added to the power, not used as a lower clamp: 10 * log10 (1 + 1e-10)
    // is about 4.3e-10, while silence gives 10 * log10 (1e-10) = -100. A float sum would round 1 +
    // 1e-10 to 1 and yield 0.
    EXPECT_NEAR (v[1], 4.3e-10f, 1e-10f);

    std::vector<float> relative { 0.0f, 1.0f, 0.1f };
    // With the last argument true, levels are relative to the largest value, so the maximum lands
    // on 0 dB and a tenth of its amplitude on -20 dB.
    amplitudeToDb (relative.data(), 3, true);
    EXPECT_NEAR (relative[0], -100.0f, 1e-4f);
    EXPECT_FLOAT_EQ (relative[1], 0.0f);
    EXPECT_NEAR (relative[2], -20.0f, 1e-4f);
}

TEST (SectionAnalysisHelpersTest, BlokFilesOfBlocksLabelsAndEigenMatrices)
{
    testing_support::TempFolder temp;
    Block2d<float> m (2, 3);
    m.data = { 1, 2, 3, 4, 5, 6 };
    const auto file = temp / "m.mat";
    writeBlockFile (file.getFullPathName().toStdString(), m);
    const auto blok = readBlok (file);
    // 19 header bytes plus six 4-byte values.
    EXPECT_EQ (blok.size, 43);
    EXPECT_EQ (blok.tag, "blok");
    EXPECT_EQ (blok.version, 1);
    EXPECT_EQ (blok.type, 50);
    EXPECT_EQ (blok.rows, 2);
    EXPECT_EQ (blok.cols, 3);
    EXPECT_EQ (blok.stride, 3);
    EXPECT_EQ (blok.values, m.data);

    Block2d<int> labels (1, 2);
    labels.data = { 7, 1 };
    const auto labelFile = temp / "labels.mat";
    writeBlockFile (labelFile.getFullPathName().toStdString(), labels);
    const auto labelBlok = readBlok (labelFile);
    ASSERT_EQ (labelBlok.values.size(), 2u);
    // The parser stores every payload as floats, so the integer label is recovered by copying its
    // bits back; a numeric conversion would not return 7.
    int first = 0;
    std::memcpy (&first, labelBlok.values.data(), 4);
    EXPECT_EQ (first, 7);

    Eigen::MatrixXf e (2, 3);
    e << 1, 2, 3, 4, 5, 6;
    const auto eigenFile = temp / "e.mat";
    writeEigenMatrixFile (eigenFile.getFullPathName().toStdString(), e);
    const auto eigenBlok = readBlok (eigenFile);
    EXPECT_EQ (eigenBlok.rows, 2);
    EXPECT_EQ (eigenBlok.cols, 3);
    // The comma initialiser fills the matrix row by row, but Eigen stores it by columns unless
    // told otherwise, and the file keeps that storage order. Readers cannot treat these values
    // like those of a Block2d, which are written row after row.
    EXPECT_EQ (eigenBlok.values, (std::vector<float> { 1, 4, 2, 5, 3, 6 }));

    // A missing folder is not created and nothing is thrown.
    const auto nowhere = temp / "missing/m.mat";
    EXPECT_NO_THROW (writeBlockFile (nowhere.getFullPathName().toStdString(), m));
    EXPECT_FALSE (nowhere.exists());
}

TEST (SectionAnalysisHelpersTest, HarmonicPercussiveSeparationOfSilenceAndOfSteadyLines)
{
    // Nothing fills this block: the test relies on a new Block2d holding zeros.
    Block2d<float> silence (6, 5);
    Block2d<float> harmonic, percussive;
    silence.harmonicPercussiveSeparation ({ .harmonicWidth = 3, .percussiveWidth = 3, .harmonicMargin = 8.0f },
                                          harmonic, percussive);
    for (float v : harmonic.data)
        EXPECT_EQ (v, 0.0f);
    // Without applyMasks the outputs are the masks themselves. Where both parts are zero, equal
    // margins share the cell evenly, 0.5 each, while the harmonic margin of 8 above leaves the
    // harmonic mask at 0.
    silence.harmonicPercussiveSeparation ({ .harmonicWidth = 3, .percussiveWidth = 3 }, harmonic, percussive);
    for (float v : harmonic.data)
        EXPECT_NEAR (v, 0.5f, 1e-6f);
    // The outputs still hold 0.5 from the previous call, so this also shows that old contents are
    // overwritten.
    silence.harmonicPercussiveSeparation (
        { .applyMasks = true, .harmonicWidth = 3, .percussiveWidth = 3, .harmonicMargin = 8.0f }, harmonic, percussive);
    for (float v : harmonic.data)
        EXPECT_EQ (v, 0.0f);

    // A steady tone (one band, every frame) is harmonic; a click (one frame, every band)
    // is percussive.
    Block2d<float> spectrum (9, 9);
    for (int t = 0; t < 9; ++t)
        spectrum.at (t, 4) = 1.0f;
    for (int b = 0; b < 9; ++b)
        spectrum.at (2, b) += 1.0f;
    spectrum.harmonicPercussiveSeparation ({ .applyMasks = true, .harmonicWidth = 5, .percussiveWidth = 5 }, harmonic,
                                           percussive);
    // At frame 6, band 4, the five frames around it are all 1 and the five bands are { 0, 0, 1, 0,
    // 0 }, so the medians are 1 along time and 0 across bands: harmonic. At frame 2, band 0, it is
    // the other way round. Cell (2, 4), where tone and click cross, is left out.
    EXPECT_GT (harmonic.at (6, 4), 0.9f);
    EXPECT_LT (percussive.at (6, 4), 0.1f);
    EXPECT_GT (percussive.at (2, 0), 0.9f);
    EXPECT_LT (harmonic.at (2, 0), 0.1f);
}

TEST (SectionAnalysisHelpersTest, InPlaceHarmonicPartEqualsTheWholeSeparation)
{
    struct Case
    {
        const char* name;
        int rows, cols, harmonicWidth, percussiveWidth;
        float harmonicMargin, percussiveMargin;
        bool withNaN;
    };
    const Case cases[] = {
        { "the analysis's widths and margins", 300, 60, 9, 41, 8.0f, 1.0f, false },
        { "no margins", 120, 30, 9, 41, 1.0f, 1.0f, false },
        { "even widths", 80, 25, 4, 6, 2.0f, 3.0f, false },
        { "width 1 along time", 50, 20, 1, 5, 8.0f, 1.0f, false },
        { "fewer frames than the window", 3, 12, 9, 41, 8.0f, 1.0f, false },
        { "one frame", 1, 7, 9, 3, 8.0f, 1.0f, false },
        { "a NaN in one band", 60, 10, 9, 5, 8.0f, 1.0f, true },
    };
    std::mt19937 random (7);
    std::uniform_real_distribution<float> level (0.0f, 1.0f);
    for (const auto& c : cases)
    {
        Block2d<float> magnitudes (c.rows, c.cols);
        // About a fifth of the cells become exact zeros, which brings ties and silent windows into
        // the comparison.
        for (auto& v : magnitudes.data)
            v = level (random) < 0.2f ? 0.0f : level (random);
        if (c.withNaN)
            magnitudes.at (c.rows / 2, 3) = std::numeric_limits<float>::quiet_NaN();

        Block2d<float> harmonic, percussive;
        magnitudes.harmonicPercussiveSeparation ({ .applyMasks = true,
                                                   .harmonicWidth = c.harmonicWidth,
                                                   .percussiveWidth = c.percussiveWidth,
                                                   .harmonicMargin = c.harmonicMargin,
                                                   .percussiveMargin = c.percussiveMargin },
                                                 harmonic, percussive);
        // Overwrites magnitudes with the harmonic part, so the reference separation has to run
        // first. The shape is asserted before the cell loop because the loop indexes both blocks
        // by the size of the reference.
        keepHarmonicPart (magnitudes, c.harmonicWidth, c.percussiveWidth, c.harmonicMargin, c.percussiveMargin);
        ASSERT_EQ (magnitudes.rows, c.rows) << c.name;
        ASSERT_EQ (magnitudes.cols, c.cols) << c.name;
        for (size_t i = 0; i < harmonic.data.size(); ++i)
        {
            // Bit for bit: the analysis after it must not move.
            if (std::isnan (harmonic.data[i]))
                ASSERT_TRUE (std::isnan (magnitudes.data[i])) << c.name << " cell " << i;
            else
                ASSERT_EQ (magnitudes.data[i], harmonic.data[i]) << c.name << " cell " << i;
        }
    }
}

TEST (SectionAnalysisHelpersTest, SmallVectorHelpers)
{
    std::vector<float> v { 1, 2, 4 };
    normalizeByMaxOrL2 (v.data(), v.data() + 3, true);
    EXPECT_EQ (v, (std::vector<float> { 0.25f, 0.5f, 1.0f }));
    std::vector<float> w { 3, 4 };
    normalizeByMaxOrL2 (w.data(), w.data() + 2, false);
    EXPECT_FLOAT_EQ (w[0], 0.6f);
    std::vector<float> s { 3, 4 };
    normalizeByMaxOrScaledL2 (s.data(), s.data() + 2, false);
    // The L2 norm of { 3, 4 } is 5, and the scaled variant divides by a further sqrt (2) for these
    // two values: 5 * sqrt (2) = sqrt (50).
    EXPECT_FLOAT_EQ (s[1], 4.0f / std::sqrt (50.0f));

    EXPECT_EQ (frameRangeFromTime (1.0f, 0.3f, 0.4f, 0, 0), std::make_pair (2, 4));
    EXPECT_EQ (frameRangeFromTime (0.0f, 0.3f, 0.4f, 1, 2), std::make_pair (1, 2));

    const std::complex<float> spectrum[2] = { { -3.0f, 4.0f }, { 3.0f, 4.0f } };
    // The first bin counts by its real part alone, so { -3, 4 } gives 3 and not 5; the second
    // gives sqrt (9 + 16) = 5. The last argument is the exponent applied to these magnitudes.
    EXPECT_EQ (spectrumMagnitude (spectrum, 1, 2, 1.0f).data, (std::vector<float> { 3.0f, 5.0f }));
    EXPECT_EQ (spectrumMagnitude (spectrum, 1, 2, 2.0f).data, (std::vector<float> { 9.0f, 25.0f }));
    EXPECT_NEAR (spectrumPhase (spectrum, 1, 2).data[1], std::atan2 (4.0f, 3.0f), 1e-6f);
}
