/*
 * Checks the tuning estimate and the sinusoid tracker beneath it on synthesised signals whose
 * detuning is known in advance. risingSine and detunedChords make the samples, the estimators
 * return a deviation in semitones, and the tests compare it with the detuning that went in. Inputs
 * with nothing to measure are checked through the return value and, in places, the exact text on
 * standard error, which captureStdErr collects. The InstantaneousFrequencyTest cases call ifptrack
 * and ifgram directly, so a failure there points at the tracker rather than at the estimate built
 * on it.
 */
#include "analysis/beats/InstantaneousFrequency.h"
#include "analysis/beats/TuningEstimation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr int kSampleRate = 11025;
constexpr double kBinTolerance = 1e-9;          // results are bin centres
constexpr double kMedianErrorCents = 2.0;        // over the detuning table
constexpr double kWorstErrorCents = 5.0;

/** A sine whose amplitude rises steadily from 0.1 to 0.9. */
std::vector<double> risingSine (double frequency, int count)
{
    // The rise makes later frames stronger than earlier ones. With one magnitude throughout, no
    // sinusoid would stand above the median magnitude and there would be no estimate, as the
    // one-window case further down shows.
    std::vector<double> s ((size_t) count);
    for (int i = 0; i < count; ++i)
        s[(size_t) i] = (0.1 + 0.8 * i / count) * std::sin (2.0 * kPi * frequency * i / kSampleRate);
    return s;
}

/** Ten seconds of chords of harmonic tones (fixed seed), every note detuned by cents and by a
    random amount of up to scatterCents either way (as real instruments scatter around a tuning). */
std::vector<double> detunedChords (double cents, unsigned seed, double scatterCents = 0.0)
{
    // The seed fixes the engine's numbers, but the standard leaves the distributions' algorithms
    // open, so another standard library may draw other chords. Limits on the result need some
    // slack for that.
    std::mt19937 random (seed);
    std::uniform_int_distribution<int> note (45, 81);
    std::uniform_real_distribution<double> level (0.3, 1.0);
    std::uniform_real_distribution<double> scatter (-scatterCents, scatterCents);
    // Integer division gives 5512 samples, so 20 whole chords fit into the 110250 samples and the
    // last 10 samples stay silent.
    const int chordLength = kSampleRate / 2;
    std::vector<double> s ((size_t) (10 * kSampleRate), 0.0);

    for (int start = 0; start + chordLength <= (int) s.size(); start += chordLength)
        for (int voice = 0; voice < 3; ++voice)
        {
            // The scatter is drawn only when it is wanted. An extra draw at zero scatter would
            // shift the random sequence and change the notes and levels that follow.
            const double detune = cents + (scatterCents > 0.0 ? scatter (random) : 0.0);
            // Note 69 is 440 Hz and 100 cents make one semitone: note 57 without detuning gives
            // 440 * 2^(-12/12) = 220 Hz.
            const double f0 = 440.0 * std::pow (2.0, (note (random) - 69 + detune / 100.0) / 12.0);
            const double amplitude = level (random) * 0.2;
            for (int h = 1; h <= 5; ++h)
            {
                // Partials stop at 4961 Hz, short of the 5512.5 Hz above which they would alias to
                // false pitches. The top note, 81 (880 Hz), has its fifth partial near 4400 Hz, so
                // raising the note range is what brings this limit into play.
                if (h * f0 > 0.45 * kSampleRate)
                    break;
                for (int i = 0; i < chordLength; ++i)
                {
                    // Each note decays to about 37 % (e^-1) over its half second. Time restarts at
                    // 0 with each chord, so the chords begin with a fresh attack.
                    const double envelope = std::exp (-2.0 * i / kSampleRate);
                    s[(size_t) (start + i)] += amplitude * envelope / h * std::sin (2.0 * kPi * h * f0 * i / kSampleRate);
                }
            }
        }
    return s;
}

std::string captureStdErr (const std::function<void()>& action)
{
    // GoogleTest allows one stderr capture at a time, so the action must not start a capture of
    // its own.
    testing::internal::CaptureStderr();
    action();
    return testing::internal::GetCapturedStderr();
}
}

TEST (TuningEstimationTest, RisingSinesGiveTheirDeviationOnTheCentGrid)
{
    struct Case
    {
        const char* name;
        double frequency;
        double expected;
    };
    // Expected values are in semitones and name the bin, not the exact deviation: 446 Hz is 1200 *
    // log2(446 / 440) = 23.4 cents sharp and must come out as 0.23. The top bin's centre lies just
    // past half a semitone, hence 0.501 for a tone at 0.499.
    static const Case kCases[] = {
        { "A440", 440.0, 0.0 },
        { "446 Hz is 23 cents sharp", 446.0, 0.23 },
        { "20 cents flat", 434.946, -0.2 },
        { "49.9 cents sharp falls into the top bin", 452.867, 0.501 },
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        const auto s = risingSine (c.frequency, 8192);
        const auto d = estimateTuningDeviation (s.data(), (int) s.size(), kSampleRate);
        ASSERT_TRUE (d.has_value());
        EXPECT_NEAR (*d, c.expected, kBinTolerance);
        // The plain-number variant must agree with the optional one whenever there is an estimate.
        EXPECT_NEAR (estimateTuning (s.data(), (int) s.size(), kSampleRate, {}), c.expected, kBinTolerance);
    }
}

TEST (TuningEstimationTest, DetunedPolyphonicAudioIsMeasuredWithinTwoCents)
{
    // The table stops at 45 cents either way because a deviation near 50 can come out with the
    // opposite sign, and the error below is a plain difference that does not wrap round.
    const double detunings[] = { -45.0, -33.0, -20.0, -8.0, 0.0, 7.0, 18.0, 31.0, 45.0 };
    std::vector<double> errors;
    unsigned seed = 11;
    for (double cents : detunings)
    {
        SCOPED_TRACE (cents);
        const auto s = detunedChords (cents, seed++);
        const auto d = estimateTuningDeviation (s.data(), (int) s.size(), kSampleRate);
        ASSERT_TRUE (d.has_value());
        const double error = std::abs (*d * 100.0 - cents);
        EXPECT_LE (error, kWorstErrorCents);
        errors.push_back (error);
    }
    // Nine errors put the median at index 4. nth_element places just that element correctly, which
    // is enough here.
    std::nth_element (errors.begin(), errors.begin() + (std::ptrdiff_t) (errors.size() / 2), errors.end());
    EXPECT_LE (errors[errors.size() / 2], kMedianErrorCents);
}

TEST (TuningEstimationTest, ASteadyToneThroughTheSongDoesNotOutvoteTheNotes)
{
    // Mains hum (the third harmonic of 50 Hz, 35 cents sharp of D3) or a synthesiser's fixed
    // partial (1450 Hz, 35 cents flat of F#6) sounds in every frame, louder than most notes.
    struct Case
    {
        const char* name;
        double toneHz;
        double musicCents;
    };
    static const Case kCases[] = {
        { "hum under music in tune", 150.0, 0.0 },
        { "hum under music 20 cents sharp", 150.0, 20.0 },
        { "a fixed partial under music 12 cents flat", 1450.0, -12.0 },
    };
    unsigned seed = 5;
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        auto s = detunedChords (c.musicCents, seed++, 6.0);
        // Note fundamentals start between 0.06 and 0.2 and then decay, while this tone holds 0.15
        // from the first sample to the last.
        for (size_t i = 0; i < s.size(); ++i)
            s[i] += 0.15 * std::sin (2.0 * kPi * c.toneHz * (double) i / kSampleRate);
        const auto d = estimateTuningDeviation (s.data(), (int) s.size(), kSampleRate);
        ASSERT_TRUE (d.has_value());
        EXPECT_LE (std::abs (*d * 100.0 - c.musicCents), kWorstErrorCents);
    }
}

TEST (TuningEstimationTest, NothingToMeasureIsNoEstimateNeverHalfASemitone)
{
    // Shorter than one window: no sinusoid at all.
    const auto shortSignal = risingSine (440.0, 2000);
    auto message = captureStdErr ([&] {
        EXPECT_FALSE (estimateTuningDeviation (shortSignal.data(), (int) shortSignal.size(), kSampleRate).has_value());
    });
    EXPECT_EQ (message, "Estimate tuning didn't find any pitches!\n");
    // The message is captured only to keep it out of the test log. The matching GetCapturedStderr
    // must follow before the next capture starts.
    testing::internal::CaptureStderr();
    // Without an estimate this variant returns 0.0, so a caller that must tell "in tune" from
    // "nothing found" needs estimateTuningDeviation.
    EXPECT_EQ (estimateTuning (shortSignal.data(), (int) shortSignal.size(), kSampleRate, {}), 0.0);
    testing::internal::GetCapturedStderr();

    // An empty signal: only the tracker's message, and no -0.501.
    message = captureStdErr ([] { EXPECT_FALSE (estimateTuningDeviation (nullptr, 0, kSampleRate).has_value()); });
    EXPECT_EQ (message, "Error in ifptrack: the signal size is 0.\n");

    // Exactly one window of a steady sine: one sinusoid, never above its own median.
    const auto oneFrame = risingSine (440.0, 2048);
    EXPECT_FALSE (estimateTuningDeviation (oneFrame.data(), (int) oneFrame.size(), kSampleRate).has_value());

    // Silence: no pitches either.
    const std::vector<double> silence (20000, 0.0);
    testing::internal::CaptureStderr();
    EXPECT_FALSE (estimateTuningDeviation (silence.data(), (int) silence.size(), kSampleRate).has_value());
    testing::internal::GetCapturedStderr();
}

TEST (TuningEstimationTest, EqualCountsPreferTheFlatterBin)
{
    // Two equally strong tones, 10 and 30 cents flat, alternating frame by frame.
    const int segment = 1024;
    std::vector<double> s;
    for (int block = 0; block < 16; ++block)
    {
        // Even blocks are 30 cents flat (432.4 Hz), odd ones 10 cents flat (437.5 Hz), eight of
        // each.
        const double f = 440.0 * std::pow (2.0, (block % 2 == 0 ? -0.30 : -0.10) / 12.0);
        for (int i = 0; i < segment * 2; ++i)
            s.push_back ((0.2 + 0.05 * block) * std::sin (2.0 * kPi * f * i / kSampleRate));
    }
    const auto d = estimateTuningDeviation (s.data(), (int) s.size(), kSampleRate);
    ASSERT_TRUE (d.has_value());
    // The bound admits the bin of either tone and rules out anything sharper than -0.1.
    EXPECT_LE (*d, -0.1 + kBinTolerance);
}

TEST (TuningEstimationTest, AroundVariantPlacesBandOnTheOctaveScale)
{
    const auto s = risingSine (446.0, 8192);
    EXPECT_NEAR (estimateTuningAround (s.data(), (int) s.size(), kSampleRate, 4096, 400.0, 1.0), 0.23, kBinTolerance);
}

TEST (InstantaneousFrequencyTest, SteadySineIsTrackedAtItsFrequencyInEveryFrame)
{
    const auto s = risingSine (440.0, 8192);
    const auto pitches = ifptrack (s.data(), (int) s.size(), 4096, kSampleRate, 100.0, 200.0, 800.0, 1600.0);
    // The result is a flat list of pairs, frequency first and magnitude second, so its length must
    // be even before the loop reads i + 1.
    ASSERT_EQ (pitches.size() % 2, 0u);

    // 7 frames (window 2048, hop 1024): one run at 440 Hz in each, far above anything else.
    int at440 = 0;
    double weakest440 = 1e9, strongestOther = 0.0;
    for (size_t i = 0; i < pitches.size(); i += 2)
    {
        if (std::abs (pitches[i] - 440.0) <= 0.01)
        {
            ++at440;
            weakest440 = std::min (weakest440, pitches[i + 1]);
        }
        else
        {
            strongestOther = std::max (strongestOther, pitches[i + 1]);
        }
    }
    // This count also guards the next check: with no run at 440 Hz, weakest440 would still be 1e9
    // and pass.
    EXPECT_EQ (at440, 7);
    EXPECT_GT (weakest440, 10.0 * strongestOther);
}

TEST (InstantaneousFrequencyTest, FailuresAndShortSignals)
{
    auto message = captureStdErr ([] {
        const auto r = ifptrack (nullptr, 0, 4096, kSampleRate, 100, 200, 800, 1600);
        // An empty signal is reported by this marker pair, whereas a signal that is merely too
        // short gives an empty list and no message.
        EXPECT_EQ (r, (std::vector<double> { 0.0, -99999.0 }));
    });
    EXPECT_EQ (message, "Error in ifptrack: the signal size is 0.\n");

    // One sample short of the 2048-sample window.
    const auto s = risingSine (440.0, 2047);
    message = captureStdErr ([&] { EXPECT_TRUE (ifptrack (s.data(), (int) s.size(), 4096, kSampleRate, 100, 200, 800, 1600).empty()); });
    EXPECT_EQ (message, "");

    double f[4];
    std::complex<double> bins[4];
    // Only fftLength is wrong at first. It is corrected before the second call, so that the null
    // output pointer is then the sole cause of failure.
    IfgramFraming framing { .fftLength = 0, .window = 2048, .hop = 1024, .sampleRate = kSampleRate, .bins = 4 };
    message = captureStdErr ([&] { EXPECT_FALSE (ifgram (s.data(), (int) s.size(), framing, f, bins)); });
    EXPECT_EQ (message, "Error in ifgram: the parameters are not correct.\n");
    framing.fftLength = 4096;
    message = captureStdErr ([&] { EXPECT_FALSE (ifgram (s.data(), (int) s.size(), framing, nullptr, bins)); });
    EXPECT_EQ (message, "Error in ifgram: can not write the output data.\n");

    // Silence: all bins report 0 Hz, one run of magnitude 0, nothing added.
    const std::vector<double> silence (8192, 0.0);
    EXPECT_TRUE (ifptrack (silence.data(), (int) silence.size(), 4096, kSampleRate, 100, 200, 800, 1600).empty());
}
