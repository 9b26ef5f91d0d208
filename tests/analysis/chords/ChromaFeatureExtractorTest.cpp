/*
 * Exercises chroma extraction from constructor to written files, with synthetic audio and
 * hand-made vectors in place of recordings. Most tests fill a settings struct, construct an
 * extractor from it and a tuning, call extract on generated sines, then read the extractor's
 * public members. Those members carry the state between steps: the constructor sizes the windows
 * and band lists, and extract fills the spectrogram, then the frame chroma, then the beat chroma.
 * Other tests skip extract and call the vector steps directly, where expected values can be worked
 * out by hand. The tolerance, rate and settings helpers at the top are shared throughout.
 */
#include "analysis/chords/ChromaFeatureExtractor.h"
#include "FixedSpectrogram.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <set>

namespace
{
// With the 1024-sample hop of the chord settings this gives 11025 / 1024 = 10.77 frames a second,
// and half of it, 5512.5 Hz, is the ceiling that the highest frequency is clamped to.
constexpr int kRate = 11025;
constexpr double kPi = 3.14159265358979323846;
constexpr float kTolerance = 1e-5f;

/** The settings stored with the built-in chord models, without console output. */
ChordFeatureSettings chordModelSettings()
{
    // Fields not set here keep the struct's defaults, so a changed default also changes the
    // expectations below. The 4186.009 Hz limit is what makes the highest note 108.
    ChordFeatureSettings s;
    s.cq_maxFreq = 4186.009f; // C8
    s.numSubBands = 5;
    s.beatsyncDoubleBpmIfLessThan = 0;
    s.beatsync_neighborhood = 1.0f;
    s.verbose = false;
    return s;
}

// Offset from 440 Hz in semitones, the unit extract takes its deviation in: 452 Hz gives about
// 0.466 and 430 Hz about -0.398.
double deviationOf (double a4Hz)
{
    return 12.0 * std::log2 (a4Hz / 440.0);
}

/** Equal-amplitude sines (with a softer octave above) on MIDI notes tuned to a4Hz, with
    20 ms ramps at both ends. */
std::vector<double> chordSignal (const std::vector<int>& notes, double a4Hz, double seconds)
{
    const int n = (int) (seconds * kRate);
    // Integer division gives 220 samples at 11025 Hz. Without the fade, the abrupt start and end
    // would spread energy over many bins and disturb the outer frames.
    const int ramp = kRate / 50;
    std::vector<double> s ((size_t) n, 0.0);
    for (int note : notes)
    {
        // Note 69 is A4 and maps to a4Hz itself; note 60 at 440 Hz gives about 261.6 Hz.
        const double f = a4Hz * std::pow (2.0, (note - 69) / 12.0);
        for (int i = 0; i < n; ++i)
        {
            const double t = (double) i / kRate;
            // The second sine runs at 2f. A note peaks at no more than 0.27, so a triad stays
            // below 0.81.
            s[(size_t) i] += 0.2 * std::sin (2.0 * kPi * f * t) + 0.07 * std::sin (4.0 * kPi * f * t);
        }
    }
    // The test against n keeps both indices valid for a signal shorter than the ramp. The gain
    // starts at 0, so the first and last samples become exactly 0.
    for (int i = 0; i < ramp && i < n; ++i)
    {
        const double g = (double) i / ramp;
        s[(size_t) i] *= g;
        s[(size_t) (n - 1 - i)] *= g;
    }
    return s;
}

// Pitch classes of the three largest of 12 values. Returning a set drops their ranking, so a chord
// matches whichever of its tones is loudest. The row must hold at least 12 values.
std::set<int> topThree (const float* row)
{
    std::vector<int> order (12);
    std::iota (order.begin(), order.end(), 0);
    std::partial_sort (order.begin(), order.begin() + 3, order.end(), [row] (int a, int b) { return row[a] > row[b]; });
    return { order[0], order[1], order[2] };
}

/** A spectrogram handed in from elsewhere: bins x frames of zeros, 60 bins per octave. */
} // namespace

//==============================================================================
TEST (ChromaFeatureExtractorTest, ConstructionCompletesSettingsAndWindows)
{
    {
        SCOPED_TRACE ("built-in chord settings");
        const ChromaFeatureExtractor x (chordModelSettings(), 440.0, 0.0f);
        EXPECT_EQ (x.getMinNote(), 24);
        EXPECT_EQ (x.getMaxNote(), 108);
        // 11025 / 1024, already known after construction, before any audio or sample rate has been
        // passed in.
        EXPECT_NEAR (x.frameRate, 10.7666, 1e-4);
        EXPECT_EQ (x.hammingWindow.size(), 31u);
        // The taps add up to 1, so smoothing a steady value leaves its level unchanged.
        EXPECT_NEAR (std::accumulate (x.hammingWindow.begin(), x.hammingWindow.end(), 0.0), 1.0, kTolerance);
        EXPECT_NEAR (x.settings.bandScoreWeights[0], 0.8 / 5.0, 1e-12);
        EXPECT_NEAR (x.settings.bandScoreWeights[2], 1.2 / 5.0, 1e-12);
        EXPECT_EQ (x.settings.bandScoreWeights[5], 1.0); // beyond numSubBands: untouched
        ASSERT_EQ (x.bandWindows.size(), 5u);
        EXPECT_EQ (x.frameBands.size(), 5u);
        EXPECT_EQ (x.beatBands.size(), 5u);
        // Centres lie an octave apart from note 36. A window starts at the lowest note, 24, so the
        // peak of band 0 sits at index 36 - 24 = 12 and that of band 4 at index 60. The 84 entries
        // cover notes 24 to 107.
        const int centres[] = { 36, 48, 60, 72, 84 };
        for (int b = 0; b < 5; ++b)
        {
            const auto& w = x.bandWindows[(size_t) b];
            ASSERT_EQ (w.size(), 84u);
            EXPECT_EQ (std::max_element (w.begin(), w.end()) - w.begin(), centres[b] - 24) << "band " << b;
            // Five semitones above the centre is one standard deviation, where a Gaussian of peak
            // 1 has fallen to exp (-0.5), about 0.607.
            EXPECT_NEAR (w[(size_t) (centres[b] - 24 + 5)], std::exp (-0.5), kTolerance) << "width 5";
        }
    }
    {
        SCOPED_TRACE ("three bands");
        auto s = chordModelSettings();
        s.numSubBands = 3;
        const ChromaFeatureExtractor x (s, 440.0, 0.0f);
        // Fewer bands lie further apart and are wider: steps of 18 semitones and a width of 8,
        // against 12 and 5 for five bands.
        const int centres[] = { 42, 60, 78 };
        for (int b = 0; b < 3; ++b)
        {
            const auto& w = x.bandWindows[(size_t) b];
            EXPECT_EQ (std::max_element (w.begin(), w.end()) - w.begin(), centres[b] - 24);
            EXPECT_NEAR (w[(size_t) (centres[b] - 24 + 8)], std::exp (-0.5), kTolerance) << "width 8";
        }
    }
    {
        SCOPED_TRACE ("zeros take their defaults");
        // Starts from plain defaults rather than the chord settings, so the sub-band count is the
        // struct's own.
        ChordFeatureSettings s;
        s.cq_nhop = 0;
        s.cq_minFreq = 0.0f;
        s.cq_maxFreq = 0.0f;
        s.cq_bpo = 0;
        const ChromaFeatureExtractor x (s, 440.0, 0.0f);
        EXPECT_EQ (x.settings.cq_nhop, 1103);
        EXPECT_EQ (x.settings.cq_minFreq, 100.0f);
        EXPECT_EQ (x.settings.cq_maxFreq, 5512.5f);
        EXPECT_EQ (x.settings.cq_bpo, 60);
        ASSERT_EQ (x.bandWindows.size(), 1u);
        // A single band has a flat window of ones: it weights the whole note range equally instead
        // of favouring a centre.
        EXPECT_TRUE (std::all_of (x.bandWindows[0].begin(), x.bandWindows[0].end(), [] (float w) { return w == 1.0f; }));
    }
    {
        SCOPED_TRACE ("rising-bin layout");
        auto s = chordModelSettings();
        // This layout counts frames at 22050 / 256 = 86.13 a second and spans notes 21 to 109,
        // which is 88 notes instead of 84.
        s.useBPConstQ = true;
        s.subtractBG = true;
        const ChromaFeatureExtractor x (s, 440.0, 0.0f);
        EXPECT_NEAR (x.frameRate, 86.13, 0.01);
        EXPECT_EQ (x.getMinNote(), 21);
        EXPECT_EQ (x.getMaxNote(), 109);
        EXPECT_EQ (x.hammingWindow.size(), 7u);
        // Background subtraction was requested two lines into the settings, and the constructor
        // switches it off for this layout. Code that reads the flag must use the extractor's copy,
        // not the struct it passed in.
        EXPECT_FALSE (x.settings.subtractBG);
    }
}

//==============================================================================
struct TriadCase
{
    // Reference pitch used both to synthesise the chord and to tune the extractor; the two must
    // agree for the notes to fall on their bins.
    double a4Hz;
    // Index from 0 to 4 into the five bands of the chord settings; it also picks the register,
    // root and mode of the triad.
    int band;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of TriadCase. Without it a failing case would be printed as raw bytes.
void PrintTo (const TriadCase& c, std::ostream* os)
{
    *os << "A4 = " << c.a4Hz << " Hz, band " << c.band;
}

class ChromaTriadTest : public ::testing::TestWithParam<TriadCase>
{
};

// A triad voiced in the register of one sub-band, at a tuning passed in as the chord job does:
// its three pitch classes lead that band's chroma in (nearly) every frame.
TEST_P (ChromaTriadTest, ChordTonesLeadTheirBand)
{
    const auto [a4Hz, band] = GetParam();
    // Same centres as the constructor test expects: 36 for band 0 up to 84 for band 4.
    const int centre = 36 + 12 * band;
    // Band 0 gives 33, an A; band 4 gives 85, a C sharp. Changing the root with the band keeps one
    // fixed pitch class from passing in all of them.
    const int root = centre - 3 + band; // roots A, Bb, B, C, C#
    const bool minor = band % 2 == 1;
    const std::vector<int> notes { root, root + (minor ? 3 : 4), root + 7 };
    // Folds the notes to pitch classes: band 0 plays 33, 37 and 40, which become 9, 1 and 4.
    const std::set<int> expected { notes[0] % 12, notes[1] % 12, notes[2] % 12 };

    const auto deviation = (float) deviationOf (a4Hz);
    ChromaFeatureExtractor x (chordModelSettings(), a4Hz, deviation);
    // The tuning goes to the constructor and again to extract, so both calls must get the same
    // pair of values. The null pointer means no beats, and the empty braces mean no progress
    // callback.
    ASSERT_TRUE (x.extract (chordSignal (notes, a4Hz, 6.0), kRate, "triad", nullptr, (float) a4Hz, deviation, {}));

    const auto& chroma = *x.frameBands[(size_t) band];
    // 66150 samples / 1024 gives 64 whole frames; the remaining part of a hop adds no row.
    ASSERT_EQ (chroma.rows, 6 * kRate / 1024);
    ASSERT_EQ (chroma.cols, 12);
    EXPECT_NEAR (chroma.framePeriod, 1024.0 / kRate, 1e-6);
    int hits = 0;
    for (int t = 0; t < chroma.rows; ++t)
        if (topThree (chroma.rowPointer (t)) == expected)
            ++hits;
    // ceil (0.95 * 64) is 61, which leaves three frames of slack for the faded ends.
    EXPECT_GE (hits, (int) std::ceil (0.95 * chroma.rows)) << hits << " of " << chroma.rows << " frames";
}

// Five bands at three tunings, flat, standard and sharp, so an error in applying the deviation
// shows up in either direction.
INSTANTIATE_TEST_SUITE_P (TuningsAndBands, ChromaTriadTest,
                          ::testing::Values (TriadCase { 430.0, 0 }, TriadCase { 430.0, 1 }, TriadCase { 430.0, 2 },
                                             TriadCase { 430.0, 3 }, TriadCase { 430.0, 4 }, TriadCase { 440.0, 0 },
                                             TriadCase { 440.0, 1 }, TriadCase { 440.0, 2 }, TriadCase { 440.0, 3 },
                                             TriadCase { 440.0, 4 }, TriadCase { 452.0, 0 }, TriadCase { 452.0, 1 },
                                             TriadCase { 452.0, 2 }, TriadCase { 452.0, 3 }, TriadCase { 452.0, 4 }),
                          [] (const ::testing::TestParamInfo<TriadCase>& caseInfo)
                          {
                              // Yields names such as A430Band0. GoogleTest needs names that are
                              // unique and made of letters, digits or underscores; the cast to int
                              // drops fractions, so tunings must differ by whole hertz within a
                              // band.
                              return "A" + std::to_string ((int) caseInfo.param.a4Hz) + "Band"
                                     + std::to_string (caseInfo.param.band);
                          });

// The rising-bin settings describe spectrograms handed in from elsewhere; extract still
// computes our own constant-Q (12 bins per octave here), whose bins fall with frequency.
TEST (ChromaFeatureExtractorTest, RisingLayoutSettingsStillReadOurOwnSpectrogram)
{
    // One band keeps the flat window, so the chroma shows the folded notes without any register
    // weighting.
    auto s = chordModelSettings();
    s.numSubBands = 1;
    s.useBPConstQ = true;
    ChromaFeatureExtractor x (s, 440.0, 0.0f);
    std::vector<double> signal;
    // Two seconds at 22050 Hz, the rate that matches this layout's 256-sample hop. There are no
    // fades here, so the ends of the signal are abrupt.
    for (int i = 0; i < 2 * 22050; ++i)
        signal.push_back (0.3 * std::sin (2.0 * kPi * 440.0 * i / 22050.0)); // A4 alone
    ASSERT_TRUE (x.extract (signal, 22050, "rising", nullptr, 440.0f, 0.0f, {}));
    const auto& chroma = *x.frameBands[0];
    // 44100 samples at a hop of 256 give roughly 172 frames. The lower bound also ensures that the
    // loop below, which skips ten frames at both ends, has frames to check.
    ASSERT_GT (chroma.rows, 100);
    EXPECT_NEAR (chroma.framePeriod, 256.0 / 22050.0, 1e-6);
    // A is pitch class 9, since 69 % 12 = 9. Reading the column in the wrong direction would
    // mirror the note about the middle of the range. The skipped frames are those affected by the
    // abrupt start and end.
    for (int t = 10; t < chroma.rows - 10; ++t)
        ASSERT_EQ (std::max_element (chroma.rowPointer (t), chroma.rowPointer (t) + 12) - chroma.rowPointer (t), 9)
            << "frame " << t;
}

//==============================================================================
TEST (ChromaFeatureExtractorTest, TuningIsIgnoredWhenNotAdjusted)
{
    auto s = chordModelSettings();
    s.adjustTuning = false;
    // Constructor and extract are both given the 452 Hz tuning while the signal is at 440 Hz.
    // After the run the extractor must have fallen back to 440 Hz and a deviation of 0, whichever
    // call supplied the other values.
    ChromaFeatureExtractor x (s, 452.0, 0.466f);
    ASSERT_TRUE (x.extract (chordSignal ({ 57, 61, 64 }, 440.0, 2.0), kRate, "t", nullptr, 452.0f, 0.466f, {}));
    EXPECT_EQ (x.referenceFrequency, 440.0);
    EXPECT_EQ (x.tuningDeviation, 0.0f);
}

TEST (ChromaFeatureExtractorTest, SilenceGivesZeroRowsEverywhere)
{
    auto s = chordModelSettings();
    s.beatsync = true;
    s.writeFeatures = true; // keeps the pitch vectors
    testing_support::TempFolder temp;
    s.featureOutputDirectory = temp.get().getFullPathName().toStdString();
    ChromaFeatureExtractor x (s, 440.0, 0.0f);
    // The beats lie inside the three seconds of audio, so the beat chroma has rows to check.
    auto beats = std::make_shared<std::vector<double>> (std::vector<double> { 0.5, 1.0, 1.5, 2.0, 2.5 });
    ASSERT_TRUE (x.extract (std::vector<double> (3 * kRate, 0.0), kRate, "silence", beats, 440.0f, 0.0f, {}));

    // Silent notes are 1e-13, which the compression log10 (1000 x + 1) turns into 0.
    std::vector<float> pitch;
    // Sized from the spectrogram that extract has just made, so this has to come after the run;
    // before it the pointer is null.
    const std::vector<float> silentColumn ((size_t) x.spectrogram->getNumBands(), 0.0f);
    x.computePitchVector (silentColumn.data(), (int) silentColumn.size(), pitch);
    EXPECT_TRUE (std::all_of (pitch.begin(), pitch.end(), [] (float v) { return v == 1e-13f; }));
    // Compared exactly, not within a tolerance: if silence were normalised like a chord, twelve
    // equal tiny values would come out as 1/12 instead of 0.
    ASSERT_NE (x.pitchMatrix, nullptr);
    for (float v : x.pitchMatrix->data)
        ASSERT_EQ (v, 0.0f);
    // Frame and beat chroma share one check. The row count is asserted first, because an empty
    // matrix would pass the value loop without testing anything.
    for (const auto* bands : { &x.frameBands, &x.beatBands })
        for (const auto& band : *bands)
        {
            ASSERT_NE (band, nullptr);
            ASSERT_GT (band->rows, 0);
            for (float v : band->data)
                ASSERT_EQ (v, 0.0f);
        }
}

TEST (ChromaFeatureExtractorTest, BadInputIsRefusedWithAMessage)
{
    struct Case
    {
        const char* name;
        size_t samples;
        int rate;
        // Edits a fresh copy of the chord settings before the extractor is constructed, so one
        // case can't leak into the next.
        std::function<void (ChordFeatureSettings&)> change;
        bool expectFinished;
        // Start of the expected console text; an empty string matches whatever was printed.
        const char* expectMessage;
        // Last, with a default, so that the one case that needs it can add it and the others leave
        // it out.
        float deviation = 0.0f;
    };
    const auto keep = [] (ChordFeatureSettings&) {};
    // The values sit outside different limits: 5000 Hz exceeds the 4186 Hz maximum, and a
    // one-sample hop over a minute would need 661500 frames. The NaN case matters because
    // comparisons with NaN are false, so a check phrased as "too low or too high" would let it
    // through.
    const Case cases[] = {
        { "no samples: no frames, no rows", 0, kRate, keep, true, "" },
        { "sample rate 0", 1000, 0, keep, false, "ERROR: chroma extraction needs a sample rate from 1 to" },
        { "negative lowest frequency", 1000, kRate, [] (auto& s) { s.cq_minFreq = -5.0f; }, false,
          "ERROR: chroma extraction needs a lowest frequency" },
        { "lowest frequency not a number", 1000, kRate, [] (auto& s) { s.cq_minFreq = std::nanf (""); }, false,
          "ERROR: chroma extraction needs a lowest frequency" },
        { "lowest frequency above the highest", 1000, kRate, [] (auto& s) { s.cq_minFreq = 5000.0f; }, false,
          "ERROR: chroma extraction needs a lowest frequency" },
        { "tuning off by more than an octave", 1000, kRate, keep, false,
          "ERROR: chroma extraction needs a tuning deviation within an octave", 1e9f },
        { "negative hop", 1000, kRate, [] (auto& s) { s.cq_nhop = -4; }, false, "ERROR: chroma extraction needs a hop" },
        { "bins per octave beyond 120", 1000, kRate, [] (auto& s) { s.cq_bpo = 100000; }, false,
          "ERROR: chroma extraction needs 12 to 120 bins per octave" },
        { "one-sample hop on a minute", 60u * kRate, kRate, [] (auto& s) { s.cq_nhop = 1; }, false,
          "ERROR: chroma extraction would need a spectrogram of more than" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = chordModelSettings();
        s.beatsync = true;
        c.change (s);
        // Construction has to accept the bad settings; the refusal is expected from extract, as a
        // false return and a printed message.
        ChromaFeatureExtractor x (s, 440.0, 0.0f);
        ::testing::internal::CaptureStdout();
        const bool finished
            = x.extract (std::vector<double> (c.samples, 0.1), c.rate, "bad", nullptr, 440.0f, c.deviation, {});
        const auto console = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ (finished, c.expectFinished);
        // rfind with position 0 can match at the start alone, which makes this a starts-with test.
        EXPECT_EQ (console.rfind (c.expectMessage, 0), 0u) << console;
        if (c.expectFinished)
        {
            ASSERT_NE (x.frameBands[0], nullptr);
            EXPECT_EQ (x.frameBands[0]->rows, 0);
            // Beat chroma was requested but the beat list is null. The result is an allocated
            // matrix with no rows, not a null pointer, so callers can tell an empty result from a
            // refused run.
            ASSERT_NE (x.beatBands[0], nullptr);
            EXPECT_EQ (x.beatBands[0]->rows, 0);
        }
        else
        {
            // The band list already has its entries from the constructor, so indexing it is valid;
            // a refused run leaves the pointers in it null, and no spectrogram is created.
            EXPECT_EQ (x.frameBands[0], nullptr);
            EXPECT_EQ (x.spectrogram, nullptr);
        }
    }
}

TEST (ChromaFeatureExtractorTest, StopRequestsEndTheRunWhereTheyArrive)
{
    const auto signal = chordSignal ({ 60, 64, 67 }, 440.0, 3.0);
    auto beats = std::make_shared<std::vector<double>> (std::vector<double> { 0.5, 1.0, 1.5, 2.0, 2.5 });
    struct Case
    {
        const char* name;
        // Progress value at which the callback returns true to request a stop; -1 is never
        // reported, so that case runs to its end.
        int stopAt;
        bool expectSpectrogram;
        bool expectFrameBands;
        // Counts the beat matrices that were made, since a stop can fall between two bands.
        int expectBeatBands;
    };
    // The reported values mark finished stages: the spectrogram exists by 20 and the frame chroma
    // by 30, and then each of the five beat bands adds 2. A stop at 34 therefore leaves (34 - 30)
    // / 2 = 2 beat bands.
    const Case cases[] = {
        { "at 5: nothing computed", 5, false, false, 0 },
        { "at 10: nothing computed", 10, false, false, 0 },
        { "at 20: spectrogram only", 20, true, false, 0 },
        { "at 30: frame chroma, no beat chroma", 30, true, true, 0 },
        { "at 34: two of five beat bands", 34, true, true, 2 },
        { "at 40: everything, still stopped", 40, true, true, 5 },
        { "never", -1, true, true, 5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = chordModelSettings();
        s.beatsync = true;
        // Constructed anew for each case; results left from an earlier run would hide a stage that
        // was skipped.
        ChromaFeatureExtractor x (s, 440.0, 0.0f);
        std::vector<int> reported;
        const bool finished = x.extract (signal, kRate, "stop", beats, 440.0f, 0.0f, [&] (int p)
                                         {
                                             reported.push_back (p);
                                             return p == c.stopAt;
                                         });
        // A stop at 40 still returns false although the results are complete, so false doesn't
        // mean that nothing was computed.
        EXPECT_EQ (finished, c.stopAt < 0);
        EXPECT_EQ (x.spectrogram != nullptr, c.expectSpectrogram);
        EXPECT_EQ (x.frameBands[0] != nullptr, c.expectFrameBands);
        const auto beatBands = std::count_if (x.beatBands.begin(), x.beatBands.end(), [] (const auto& b) { return b != nullptr; });
        EXPECT_EQ (beatBands, c.expectBeatBands);
        // In a full run 40 comes twice, once for the fifth beat band and once to close the beat
        // step.
        if (c.stopAt < 0)
            EXPECT_EQ (reported, (std::vector<int> { 5, 10, 20, 30, 32, 34, 36, 38, 40, 40 }));
        else
            EXPECT_EQ (reported.back(), c.stopAt == 34 ? 40 : c.stopAt) << "a stopped beat step still reports 40";
    }
}

TEST (ChromaFeatureExtractorTest, MaxFrequencyIsClampedBeforeTheSpectrogram)
{
    auto s = chordModelSettings();
    // Constructing with this value gives note 120. The sample rate arrives with extract, so the
    // limit can't be applied before then.
    s.cq_maxFreq = 8372.018f; // C9, above half of 11025 Hz
    s.verbose = true;
    ChromaFeatureExtractor x (s, 440.0, 0.0f);
    EXPECT_EQ (x.getMaxNote(), 120);
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE (x.extract (chordSignal ({ 60 }, 440.0, 1.0), kRate, "clamp", nullptr, 440.0f, 0.0f, {}));
    const auto report = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ (x.settings.cq_maxFreq, 5512.5f);
    // 5512.5 Hz lies about 43.8 semitones above A4, so the top note drops from 120 to 113. The
    // note range can thus change during extract, and sizes taken from getMaxNote beforehand become
    // stale.
    EXPECT_EQ (x.getMaxNote(), 113);
    // The printed settings must show the clamped value, not the requested one.
    EXPECT_NE (report.find ("maxFrequency     : 5512.5\n"), std::string::npos) << report;
    // 11025 / 1024 gives 10 whole frames for one second of audio.
    EXPECT_NE (report.find ("chroma : 10 x 12\n"), std::string::npos) << report;
}

TEST (ChromaFeatureExtractorTest, WritesFeatureFilesWhenAsked)
{
    testing_support::TempFolder temp;
    auto s = chordModelSettings();
    // Two bands keep the list of expected files short: one chroma and one beatchroma file per
    // band, numbered from 0 after the song name.
    s.numSubBands = 2;
    s.beatsync = true;
    s.writeFeatures = true;
    s.featureOutputDirectory = (temp / "features").getFullPathName().toStdString();
    ChromaFeatureExtractor x (s, 440.0, 0.0f);
    auto beats = std::make_shared<std::vector<double>> (std::vector<double> { 0.5, 1.0 });
    ASSERT_TRUE (x.extract (chordSignal ({ 60, 64, 67 }, 440.0, 1.5), kRate, "song", beats, 440.0f, 0.0f, {}));
    for (const char* name : { "song.spec", "song.pspec", "song_0.chroma", "song_1.chroma", "song_0.beatchroma",
                              "song_1.beatchroma" })
        EXPECT_TRUE ((temp / "features").getChildFile (name).existsAsFile()) << name;
    ASSERT_NE (x.pitchMatrix, nullptr);
    // 85 columns for 84 notes: the matrix counts both end notes, while a pitch vector leaves out
    // the highest.
    EXPECT_EQ (x.pitchMatrix->cols, 108 - 24 + 1);
    EXPECT_EQ (x.pitchMatrix->at (0, 84), 0.0f) << "the extra column stays 0";
}

//==============================================================================
TEST (ChromaFeatureExtractorTest, PitchVectorsSumEachNotesBins)
{
    // One peak on the centre bin of a note, the rest silent: the note's sum is the peak alone
    // and the L1 normalisation makes it 1. Bins run high to low unless the layout rises.
    auto s = chordModelSettings();
    for (bool rising : { false, true })
    {
        SCOPED_TRACE (rising ? "rising bins" : "falling bins");
        s.useDnnConstQ = rising;
        ChromaFeatureExtractor x (s, 440.0, 0.0f);
        // Falling bins come 60 to the octave, five per semitone, over 84 notes; the rising layout
        // has one bin for each of its 88 notes.
        const int bins = rising ? 88 * 1 : 84 * 5;
        const int binsPerNote = rising ? 1 : 5;
        // Indices count from the extractor's lowest note, not from MIDI 0. Index 0 covers the
        // edge, where there are no bins below the note's centre.
        for (int note : { 0, 1, 30 })
        {
            std::vector<float> column ((size_t) bins, 0.0f);
            const int fromLowest = note * binsPerNote;
            // For note 1 in the falling layout, fromLowest is 5 and the peak goes to 420 - 1 - 5 =
            // 414.
            column[(size_t) (rising ? fromLowest : bins - 1 - fromLowest)] = 1.0f;
            std::vector<float> pitch;
            x.computePitchVector (column.data(), bins, pitch);
            ASSERT_EQ ((int) pitch.size(), x.getMaxNote() - x.getMinNote());
            EXPECT_NEAR (pitch[(size_t) note], 1.0f, kTolerance) << note;
            EXPECT_NEAR (std::accumulate (pitch.begin(), pitch.end(), 0.0), 1.0, kTolerance);
        }
        if (! rising)
        {
            // Each bin belongs to one note, weighted by its distance from the note's centre bin.
            std::vector<float> column ((size_t) bins, 0.0f);
            // Two bins above the centre of note 10, then one below the centre of note 20, then on
            // the centre of note 30. The weights are 1/3, 2/3 and 1, losing a third per bin of
            // distance, so a note reaches two bins to either side.
            column[(size_t) (bins - 1 - (10 * 5 + 2))] = 1.0f;
            column[(size_t) (bins - 1 - (20 * 5 - 1))] = 1.0f;
            column[(size_t) (bins - 1 - (30 * 5))] = 1.0f;
            std::vector<float> pitch;
            x.computePitchVector (column.data(), bins, pitch);
            // Ratios are compared because normalisation divides the vector by its sum; the common
            // divisor cancels out.
            EXPECT_NEAR (pitch[10] / pitch[30], 1.0f / 3.0f, kTolerance);
            EXPECT_NEAR (pitch[20] / pitch[30], 2.0f / 3.0f, kTolerance);
            // Bins aren't shared between neighbours: the energy two bins above note 10 adds
            // nothing to note 11. It is exactly 0, as the 1e-13 value is seen for a wholly silent
            // column.
            EXPECT_EQ (pitch[11], 0.0f);
            EXPECT_EQ (pitch[19], 0.0f);
        }
    }
}

TEST (ChromaFeatureExtractorTest, WhiteningKeepsWhatStandsAboveItsNeighbourhood)
{
    auto s = chordModelSettings();
    s.subMeanStdDevFromBG = true;
    ChromaFeatureExtractor x (s, 440.0, 0.0f);
    // 84 entries, one for each note of the chord settings' range. The single peak at 50 raises the
    // mean and variance around it, while index 2 is too far away to notice.
    std::vector<float> pitch (84, 0.01f);
    pitch[50] = 0.5f;
    x.whitenPitchVector (pitch);
    EXPECT_GT (pitch[50], 1.0f);
    EXPECT_EQ (pitch[49], 0.0f) << "below its local mean";
    EXPECT_EQ (pitch[2], 1e-13f) << "flat neighbourhood: no variance";

    // Every entry equals its surroundings here, so there is no spread to divide by; the small
    // constant stands in for what would be 0 / 0.
    std::vector<float> quiet (84, 1e-6f);
    x.whitenPitchVector (quiet);
    EXPECT_TRUE (std::all_of (quiet.begin(), quiet.end(), [] (float v) { return v == 1e-13f; }));
}

//==============================================================================
TEST (ChromaVectorOpsTest, NormalizeVectorByType)
{
    struct Case
    {
        const char* name;
        std::vector<float> in;
        NormalizationType type;
        float threshold;
        // When the vector is too small to normalise, spreads the unit norm evenly instead of
        // writing fill: four values become 1/4 under L1 and 1/2 under L2.
        bool uniformFill;
        float fill;
        std::vector<float> expected;
    };
    // MinMax maps 5 to (5 - 1) / (6 - 1) = 0.8. Max also subtracts the minimum but divides by the
    // largest magnitude: 4 becomes (4 - 2) / 8 = 0.25, and for -4, -2, 0 the divisor is 4. L1
    // divides by the sum of magnitudes and keeps signs. A flat MinMax vector and an unknown type
    // give 0 whatever the fill settings say.
    const Case cases[] = {
        { "MinMax", { 5, 1, 6 }, NormalizationType::MinMax, 0.001f, false, 0, { 0.8f, 0, 1 } },
        { "Max", { 2, 4, 8 }, NormalizationType::Max, 0.001f, false, 0, { 0, 0.25f, 0.75f } },
        { "Max of negatives uses |min|", { -4, -2, 0 }, NormalizationType::Max, 0.001f, false, 0, { 0, 0.5f, 1 } },
        { "L1", { 1, -3 }, NormalizationType::L1, 0.01f, false, 0, { 0.25f, -0.75f } },
        { "L1 at the threshold fills", { 0.005f, 0.005f }, NormalizationType::L1, 0.01f, false, 7, { 7, 7 } },
        { "L1 uniform fill", { 0, 0, 0, 0 }, NormalizationType::L1, 0.01f, true, 7, { 0.25f, 0.25f, 0.25f, 0.25f } },
        { "L2", { 3, 4 }, NormalizationType::L2, 0.001f, false, 0, { 0.6f, 0.8f } },
        { "L2 uniform fill", { 0, 0, 0, 0 }, NormalizationType::L2, 0.001f, true, 7, { 0.5f, 0.5f, 0.5f, 0.5f } },
        { "MinMax flat fills 0", { 3, 3 }, NormalizationType::MinMax, 0.001f, true, 7, { 0, 0 } },
        { "None leaves", { 3, -4 }, NormalizationType::None, 0.001f, true, 7, { 3, -4 } },
        { "unknown type zeroes", { 3, 4 }, (NormalizationType) 9, 0.001f, false, 7, { 0, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Works on a copy, since normalizeVector overwrites its input and the cases are const.
        auto v = c.in;
        normalizeVector (v.data(), (int) v.size(), c.type, c.threshold, c.uniformFill, c.fill);
        ASSERT_EQ (v.size(), c.expected.size());
        for (size_t i = 0; i < v.size(); ++i)
            EXPECT_NEAR (v[i], c.expected[i], kTolerance) << i;
    }
}

TEST (ChromaVectorOpsTest, WindowsMasksAndSmoothing)
{
    const auto hamming = makeNormalizedHammingWindow (7);
    ASSERT_EQ (hamming.size(), 7u);
    EXPECT_NEAR (hamming[0], hamming[6], kTolerance);
    // A Hamming window ends at 0.54 - 0.46 = 0.08 of its centre; scaling the sum to 1 leaves that
    // ratio intact.
    EXPECT_NEAR (hamming[0] / hamming[3], 0.08f, kTolerance);
    EXPECT_NEAR (std::accumulate (hamming.begin(), hamming.end(), 0.0), 1.0, kTolerance);

    const auto gauss = makeGaussianNoteWindow (60, 5, 58, 66);
    // Notes 58 to 65: the upper limit of 66 is excluded. Index 2 is the centre, 60, and index 7 is
    // one width of 5 above it.
    ASSERT_EQ (gauss.size(), 8u);
    EXPECT_EQ (gauss[2], 1.0f);
    EXPECT_NEAR (gauss[7], std::exp (-0.5f), kTolerance);

    // The mask covers notes 1 to 6, and both upper limits are exclusive, so notes 3 and 4 are set
    // at indices 2 and 3.
    EXPECT_EQ (makeBandMask (3, 5, 1, 7), (std::vector<float> { 0, 0, 1, 1, 0, 0 }));

    // y[i - 1] = x[i - 2] + 2 x[i - 1] + x[i] inside; the ends repeat the nearest inside value.
    EXPECT_EQ (convolveSameHoldEdges ({ 1, 2, 4, 8, 16 }, { 1, 2, 1 }), (std::vector<float> { 9, 9, 18, 36, 36 }));
    // With three taps and two values there is no inside position to repeat, so the result is zeros
    // of the input's length.
    EXPECT_EQ (convolveSameHoldEdges ({ 1, 2 }, { 1, 1, 1 }), (std::vector<float> { 0, 0 })) << "kernel too long";

    std::vector<float> values { 0.0f, 0.999f };
    logCompress (values, 1000.0f);
    EXPECT_NEAR (values[0], 0.0f, kTolerance);
    // log10 (1000 * 0.999 + 1) = log10 (1000) = 3.
    EXPECT_NEAR (values[1], 3.0f, kTolerance);
}

TEST (ChromaFeatureExtractorTest, SteadyLinesAreTurnedDownAndNotesKept)
{
    // 60 bins (12 to the octave, falling with frequency as the chord chroma's do) at 10 frames a
    // second; a noise floor of 1 with a gentle slope, so no two bins are alike. Tones are placed
    // by semitones above the lowest bin.
    constexpr int kBins = 60, kPerOctave = 12, kLong = 400;
    // A second less than the span a line must hold for.
    constexpr int kShort = (int) (10.0 * ChromaFeatureExtractor::kSteadyLineSpanSeconds) - 10;
    // The lowest bin is the last row: semitone 0 is row 59 and semitone 20 is row 39.
    const auto row = [] (int semitone) { return kBins - 1 - semitone; };
    // Stays between 1 and 1.99 and varies with both bin and frame, so a bin that was rewritten
    // can't equal its old value by chance as easily as on a flat floor.
    const auto floorAt = [] (int b, int t) { return 1.0f + 0.01f * (float) b + 0.1f * (float) ((b * 7 + t * 3) % 5); };
    // A partial struck every 0.6 s and decaying: never far below 20 times the floor.
    const auto struck = [] (int t) { return 40.0f * std::exp (-(float) (t % 6) / 5.0f); };
    const auto held = [] (int) { return 30.0f; };
    // A ride's partials (1, 1.48, 1.71, 2.13, 2.76, 3.31 times 20 semitones up): none a
    // harmonic of another.
    const std::vector<int> ride { 20, 27, 29, 33, 38, 40 };

    struct Case
    {
        const char* name;
        std::vector<int> semitones;
        std::function<float (int)> level; // added to the floor at frame t
        int frames;
        // Number of bins, counted from the bottom, that must be left alone. With 41, semitones 0
        // to 40 are protected, which includes the ride's highest partial at 40.
        int lowBinsKept;
        bool turnedDown;
    };
    // Being turned down takes lines that last long enough, lie above the protected bins and don't
    // belong to notes. The last case sounds for 20 frames and rests for 20, two seconds each, so
    // it covers half the recording without holding.
    const Case cases[] = {
        { "a ride's partials struck through a long recording", ride, struck, kLong, 0, true },
        { "the ride through a recording shorter than the span", ride, struck, kShort, 0, false },
        { "the ride below the lowest frequency turned down", ride, struck, kLong, 41, false },
        // Fundamental, octave, twelfth, double octave and third above it: harmonics of one note.
        { "a note held through the recording with its harmonics", { 15, 27, 34, 39, 43 }, held, kLong, 0, false },
        { "a triad held through the recording", { 20, 24, 27 }, held, kLong, 0, false },
        { "a note of every other chord", { 20 }, [] (int t) { return (t / 20) % 2 == 0 ? 30.0f : 0.0f; }, kLong, 0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Block2d<float> spectrum;
        spectrum.resize (kBins, c.frames);
        for (int b = 0; b < kBins; ++b)
            for (int t = 0; t < c.frames; ++t)
                spectrum.at (b, t) = floorAt (b, t);
        for (const int semitone : c.semitones)
            for (int t = 0; t < c.frames; ++t)
                spectrum.at (row (semitone), t) += c.level (t);
        // The suppression works in place, so the input has to be copied first for comparison.
        const auto before = spectrum;

        ChromaFeatureExtractor::suppressSteadyLines (spectrum, kPerOctave, 10.0, false, c.lowBinsKept);

        if (! c.turnedDown)
        {
            // Exact equality over the whole block: when nothing qualifies, the spectrum must not
            // even be rescaled.
            EXPECT_EQ (spectrum.data, before.data);
            continue;
        }
        for (int b = 0; b < kBins; ++b)
        {
            // Translates the semitones to rows before comparing, as b is a row index.
            const bool line = std::find_if (c.semitones.begin(), c.semitones.end(), [&] (int s) { return row (s) == b; }) != c.semitones.end();
            for (int t = 0; t < c.frames; ++t)
            {
                if (line)
                {
                    // Brought to within a few times the floor around it, and never raised.
                    EXPECT_LE (spectrum.at (b, t), 4.0f * 1.6f * 3.0f) << "bin " << b << " frame " << t;
                    // Needed beside the fixed limit of 19.2: at the end of a strike the line has
                    // decayed to about 14.7 plus the floor, which is already under that limit, so
                    // raising it slightly would otherwise go unnoticed.
                    EXPECT_LE (spectrum.at (b, t), before.at (b, t));
                }
                else
                {
                    // Every other bin is left exactly as it was.
                    ASSERT_EQ (spectrum.at (b, t), before.at (b, t)) << "bin " << b << " frame " << t;
                }
            }
        }
    }
}
