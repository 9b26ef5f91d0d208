/*
 * Checks the spectrogram laid out for the beat tracker, with one row for each frame and the lowest
 * band first, and the small helpers it relies on. The layout struct carries rate, hop, band
 * spacing and limits into computeLogFrequencySpectrogram, whose result is compared with
 * computeConstantQMagnitudes, where bands are rows and the highest comes first. Further tests
 * cover the float and double inputs, signals too short for a frame, and layouts that must be
 * refused.
 */
#include "analysis/beats/LogFrequencySpectrogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;

// The phase is computed in double and only the finished sample is narrowed to float, so long
// signals do not drift in pitch.
std::vector<float> sine (double frequency, double sampleRate, int count, double amplitude = 0.5)
{
    std::vector<float> samples ((size_t) count);
    for (int i = 0; i < count; ++i)
        samples[(size_t) i] = (float) (amplitude * std::sin (2.0 * kPi * frequency * i / sampleRate));
    return samples;
}

/** The beat tracker's bands (12 per octave from 30 Hz) at the given rate, hop and band limit. */
LogFrequencyLayout layout (double sampleRate, int hop, int maxBands, bool logCompression)
{
    // Designated initialisers must follow the order in which the struct declares its members, so
    // reordering the fields there breaks this line.
    return { .sampleRate = sampleRate,
             .hop = hop,
             .bandsPerOctave = 12,
             .referenceHz = 440.0,
             .minimumHz = 30.0,
             .maxBands = maxBands,
             .logCompression = logCompression };
}
}

TEST (LogFrequencySpectrogramTest, PrevPowerOfTwoRoundsDown)
{
    struct Case
    {
        int n, expected;
    };
    // Powers of two map to themselves, other positive numbers to the next lower power, and zero or
    // negative numbers to 0.
    static const Case kCases[] = { { 512, 512 }, { 1000, 512 }, { 1, 1 }, { 0, 0 }, { -5, 0 }, { 3, 2 } };
    for (const auto& c : kCases)
        EXPECT_EQ (prevPowerOfTwo (c.n), c.expected) << "n " << c.n;
}

TEST (LogFrequencySpectrogramTest, Block2dResizeKeepsValuesInPlace)
{
    Block2d<int> m (2, 3);
    for (int i = 0; i < 6; ++i)
        m.data[(size_t) i] = i + 1;

    // Resizing leaves the flat row-major buffer alone and changes only how it is indexed. The 6 at
    // (1, 2) is now found at (2, 1), since 2 * 2 + 1 = 5 is the same place in the buffer.
    m.resize (3, 2);
    EXPECT_EQ (m.data, (std::vector<int> { 1, 2, 3, 4, 5, 6 }));
    EXPECT_EQ (m.at (2, 1), 6);

    m.resize (2, 3);
    // Growing from six to nine elements appends zeros behind the old values. Here the column count
    // stays at 3, so the old rows also keep their positions.
    m.resize (3, 3);
    EXPECT_EQ (m.data, (std::vector<int> { 1, 2, 3, 4, 5, 6, 0, 0, 0 }));

    const Block2d<float> empty;
    EXPECT_EQ (empty.rows, 0);
    EXPECT_EQ (empty.cols, 0);
    EXPECT_TRUE (empty.data.empty());
}

TEST (LogFrequencySpectrogramTest, LogCompressionMapsZeroToZeroAndPointZeroNineToOne)
{
    // The compression is log10 (1 + 100 * v): 0 gives log10 (1) = 0, and 0.09 gives log10 (10) =
    // 1.
    float values[] = { 0.0f, 0.09f };
    logCompress (values, 2);
    EXPECT_FLOAT_EQ (values[0], 0.0f);
    EXPECT_NEAR (values[1], 1.0f, 1e-6f);
}

TEST (LogFrequencySpectrogramTest, BeatTrackerLayoutHasFrameCountAndBandsItNeeds)
{
    struct Case
    {
        double sampleRate;
        int hop;
    };
    // Hop and rate double together, so each case has the same 86.13 frames per second and must
    // give the same number of frames and the same peak band.
    static const Case kCases[] = { { 11025.0, 128 }, { 22050.0, 256 }, { 44100.0, 512 } };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.sampleRate);
        const auto samples = sine (440.0, c.sampleRate, (int) c.sampleRate);
        // A band limit of 0 means no limit, so this result shows how many bands the scale itself
        // yields.
        const auto all = computeLogFrequencySpectrogram (samples.data(), (int) samples.size(), layout (c.sampleRate, c.hop, 0, false));
        // The shift divides by the hop, which works because each hop is a power of two: 11025 >>
        // 7, 22050 >> 8 and 44100 >> 9 are all 86.
        EXPECT_EQ (all->rows, (int) c.sampleRate >> (int) std::log2 (c.hop)); // 86 frames of one second
        EXPECT_GE (all->cols, 81);

        const auto limited = computeLogFrequencySpectrogram (samples.data(), (int) samples.size(), layout (c.sampleRate, c.hop, 81, true));
        EXPECT_EQ (limited->cols, 81);
        EXPECT_EQ (limited->rows, all->rows);

        // A limit above the available bands is cut down to them and does not pad the rows with
        // empty columns.
        const auto tooMany = computeLogFrequencySpectrogram (samples.data(), (int) samples.size(),
                                                             layout (c.sampleRate, c.hop, 100000, false));
        EXPECT_EQ (tooMany->cols, all->cols);

        // Lowest band first: 440 Hz is 46 semitones above the first band (B0 = 30.87 Hz).
        const int middle = all->rows / 2;
        const float* frame = all->rowPointer (middle);
        const int peak = (int) (std::max_element (frame, frame + all->cols) - frame);
        EXPECT_EQ (peak, 46);
        // Both results come from the same samples, so the compressed value must be the formula
        // applied to the uncompressed one, with the band limit making no difference to the bands
        // kept.
        EXPECT_NEAR (limited->at (middle, 46), std::log10 (1.0 + 100.0 * all->at (middle, 46)), 1e-5);
    }
}

TEST (LogFrequencySpectrogramTest, ColumnsAreTheBandMatrixRowsFromFloatsOrDoubles)
{
    auto samples = sine (220.0, 11025.0, 30000);
    // The clicks put energy into bands far from the 220 Hz tone, so that the exact comparison
    // below is not made on near-silent bands alone.
    for (size_t i = 0; i < samples.size(); i += 1500)
        samples[i] += 0.8f;
    // Doubles that are no floats, and the float copy of them the spectrogram must equal.
    std::vector<double> doubles (samples.size());
    // The factors differ from 1 by at most 2e-9, well below the relative precision of a float at
    // about 6e-8. If the double input were processed without narrowing it first, the results could
    // differ in their last digits.
    for (size_t i = 0; i < samples.size(); ++i)
        doubles[i] = (double) samples[i] * (1.0 + 1e-9 * (double) (i % 3));
    samples.assign (doubles.begin(), doubles.end());

    const auto bands = computeConstantQMagnitudes (samples.data(), (int) samples.size(), 11025.0, 128, 12, 440.0, 30.0);
    // No limit, the beat tracker's 81 bands and a very small limit. The limit must cut off the
    // high bands, as the lowest come first.
    for (int maxBands : { 0, 81, 5 })
    {
        SCOPED_TRACE (maxBands);
        const auto fromFloats = computeLogFrequencySpectrogram (samples.data(), (int) samples.size(),
                                                                layout (11025.0, 128, maxBands, false));
        const auto fromDoubles = computeLogFrequencySpectrogram (doubles.data(), (int) doubles.size(),
                                                                 layout (11025.0, 128, maxBands, false));
        ASSERT_EQ (fromFloats->rows, bands->cols);
        ASSERT_EQ (fromFloats->cols, maxBands > 0 ? maxBands : bands->rows);
        // Exact equality is intended: frame t and band k are the value at row rows - 1 - k and
        // column t of the band matrix, turned round but not recalculated.
        for (int t = 0; t < fromFloats->rows; ++t)
            for (int k = 0; k < fromFloats->cols; ++k)
                ASSERT_EQ (fromFloats->at (t, k), bands->at (bands->rows - 1 - k, t)) << t << " " << k;
        EXPECT_EQ (fromDoubles->data, fromFloats->data);
    }
}

TEST (LogFrequencySpectrogramTest, SectionLayoutReachesSevenOctaves)
{
    // Note 24 is 45 semitones below A4, about 32.703 Hz. The detour through float gives a value
    // slightly off the exact pitch, and the layout must still deliver its full number of bands
    // from there.
    const double c1 = (double) (float) (440.0 * std::pow (2.0, (24 - 69) / 12.0));
    const auto samples = sine (261.63, 11025.0, 4096);
    const auto m = computeLogFrequencySpectrogram (samples.data(), (int) samples.size(),
                                                   { .sampleRate = 11025.0,
                                                     .hop = 256,
                                                     .bandsPerOctave = 36,
                                                     .referenceHz = 440.0,
                                                     .minimumHz = c1,
                                                     .maxBands = 252,
                                                     .logCompression = false });
    // 7 octaves of 36 bands are 252. They reach up to about 32.7 * 128 = 4186 Hz, which is below
    // half the sample rate of 5512.5 Hz.
    EXPECT_EQ (m->cols, 252);
    EXPECT_EQ (m->rows, 16);
}

TEST (LogFrequencySpectrogramTest, SignalShorterThanOneHopGivesNoFrames)
{
    // 100 samples are less than one hop of 128, so 100 >> 7 = 0 frames. This is an empty result
    // and not an error.
    const auto samples = sine (440.0, 11025.0, 100);
    const auto m = computeLogFrequencySpectrogram (samples.data(), (int) samples.size(), layout (11025.0, 128, 81, true));
    EXPECT_EQ (m->rows, 0);
    EXPECT_TRUE (m->data.empty());
}

TEST (LogFrequencySpectrogramTest, InvalidRateIsAnError)
{
    const auto samples = sine (440.0, 11025.0, 1000);
    EXPECT_THROW (computeConstantQMagnitudes (samples.data(), 1000, 0.0, 128, 12, 440.0, 30.0), std::invalid_argument);
    EXPECT_THROW (computeConstantQMagnitudes (samples.data(), 1000, 11025.0, 128, 12, 440.0, -1.0), std::invalid_argument);
    EXPECT_THROW (computeLogFrequencySpectrogram (samples.data(), 1000, layout (0.0, 128, 81, true)),
                  std::invalid_argument);
    // A layout that sets nothing but the sample rate is refused as well, so the defaults of the
    // other fields do not stand for a usable layout.
    EXPECT_THROW (computeLogFrequencySpectrogram (samples.data(), 1000, { .sampleRate = 11025.0 }), std::invalid_argument);
}
