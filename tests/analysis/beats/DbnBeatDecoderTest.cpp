/*
 * Feeds made-up beat activations, one value per frame, to the decoder and compares the beat times
 * it returns with the known ones. pulseTrain makes the activations and their reference beats
 * together, and fMeasure scores the result, where 1.0 means that no beat is missed and none is
 * added. Other tests look at the observation model, the size of the back-pointer table and input
 * that should give no beats. Most tests share one decoder with tempo weight 0; the last one builds
 * its own to see how a tempo output steers the choice between 70 and 140 BPM.
 */
#include "analysis/beats/DbnBeatDecoder.h"
#include "analysis/beats/RnnBeatTracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double kFrameRate = 86.1328125;
constexpr double kMatchWindowSeconds = 0.07;

/** The tracker's decoder, weighing a tempo output given to it by tempoWeight (0: not at all). */
DbnBeatDecoder makeTrackerDecoder (double tempoWeight = 0.0)
{
    // All other settings keep their defaults, so the numbers expected below, such as periods 17 to
    // 103, depend on those defaults.
    BeatDecoderSettings s;
    s.tempoWeight = tempoWeight;
    return DbnBeatDecoder (s, kFrameRate);
}

const DbnBeatDecoder& sharedDecoder()
{
    // Built on first use and then reused, which spares each test from setting up the state space
    // and transitions again.
    static const DbnBeatDecoder decoder = makeTrackerDecoder();
    return decoder;
}

/** Beat F-measure with a +-70 ms window, each reference beat matched at most once. */
double fMeasure (const std::vector<double>& detected, const std::vector<double>& reference)
{
    // Two empty lists agree fully. If only one is empty, a division by zero would follow below, so
    // the score is set to 0 here.
    if (detected.empty() || reference.empty())
        return detected.empty() && reference.empty() ? 1.0 : 0.0;
    std::vector<bool> used (reference.size(), false);
    int hits = 0;
    // Taking the first free reference within reach is enough, as reference beats here are at least
    // 0.18 s apart and a window spans 0.14 s. For example, 9 hits among 10 detected and 12
    // reference beats give 0.9 and 0.75, and so 0.818.
    for (double d : detected)
        for (size_t r = 0; r < reference.size(); ++r)
            if (! used[r] && std::abs (d - reference[r]) <= kMatchWindowSeconds)
            {
                used[r] = true;
                ++hits;
                break;
            }
    const double precision = (double) hits / (double) detected.size();
    const double recall = (double) hits / (double) reference.size();
    return hits == 0 ? 0.0 : 2.0 * precision * recall / (precision + recall);
}

struct Synthetic
{
    std::vector<float> activations;
    std::vector<double> beats;
};

/** A noisy activation pulse train at the tempo bpmAt (time in seconds). */
template <typename TempoFunction>
Synthetic pulseTrain (TempoFunction bpmAt, double seconds, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> jitter (-0.012, 0.012);
    std::uniform_real_distribution<float> noise (0.0f, 0.04f);

    Synthetic s;
    s.activations.resize ((size_t) (seconds * kFrameRate));
    for (auto& a : s.activations)
        a = 0.01f + noise (random);

    double t = 0.5;
    // Half a second, about 43 frames, stays free at both ends, so frame - 1 and frame + 1 are
    // inside the vector even after 12 ms of jitter.
    while (t < seconds - 0.5)
    {
        const double bpm = bpmAt (t);
        // Jitter moves this beat alone. t goes on by the exact period, so the errors do not add up
        // over the song.
        const double beat = t + jitter (random);
        s.beats.push_back (beat);
        // The reference keeps the unrounded time. Rounding moves the pulse by at most half a
        // frame, 5.8 ms, far less than the match window.
        const auto frame = (size_t) std::lround (beat * kFrameRate);
        s.activations[frame] = 0.85f;
        s.activations[frame - 1] = std::max (s.activations[frame - 1], 0.3f);
        s.activations[frame + 1] = std::max (s.activations[frame + 1], 0.3f);
        t += 60.0 / bpm;
    }
    return s;
}

/** Tempo moving linearly from startBpm to endBpm. */
Synthetic pulseTrain (double startBpm, double endBpm, double seconds, unsigned seed)
{
    return pulseTrain ([=] (double t) { return startBpm + (endBpm - startBpm) * (t / seconds); }, seconds, seed);
}
}

TEST (DbnBeatDecoderTest, ObservationModelMarks369BeatWindowStates)
{
    const auto& decoder = sharedDecoder();
    const auto& space = decoder.getStateSpace();
    const auto& index = decoder.getObservationModel().observationIndex;

    int inWindow = 0;
    // Entries are 1 inside the beat window and 0 outside, so their sum counts the window states.
    for (int v : index)
        inWindow += v;
    // Periods 17 (300 BPM) to 103 frames (50 BPM), the first sixteenth of each.
    EXPECT_EQ (inWindow, 369);

    auto windowOf = [&] (size_t periodIndex)
    {
        int n = 0;
        for (int s = space.beatStartStates[periodIndex]; s <= space.beatEndStates[periodIndex]; ++s)
            n += index[(size_t) s];
        return n;
    };
    // A period has ceil(period / 16) window states: positions 0 and 1 for 17, as 2/17 is past
    // 1/16, and 0 to 6 for 103. Over all periods that is 32 + 48 + 64 + 80 + 96 + 49 = 369.
    EXPECT_EQ (windowOf (0), 2);   // period 17
    EXPECT_EQ (windowOf (86), 7);  // period 103
}

TEST (DbnBeatDecoderTest, LogDensitiesStayFiniteForCertainActivations)
{
    const auto& model = sharedDecoder().getObservationModel();
    // Column 1 is the log of the activation, column 0 the log of the remainder divided by 16 - 1 =
    // 15. A plain log would be minus infinity in column 1 for 0 and in column 0 for 1.
    const auto d = model.logDensities ({ 0.0f, 1.0f, 0.5f });
    for (size_t t = 0; t < 3; ++t)
    {
        EXPECT_TRUE (std::isfinite (d (t, 0))) << t;
        EXPECT_TRUE (std::isfinite (d (t, 1))) << t;
    }
    EXPECT_NEAR (d (2, 0), std::log (0.5 / 15.0), 1e-12);
    EXPECT_NEAR (d (2, 1), std::log (0.5), 1e-7);
}

TEST (DbnBeatDecoderTest, PulseTrainsAcrossTheTempoRangeDecodePerfectly)
{
    struct Case
    {
        const char* name;
        double startBpm, endBpm;
    };
    static const Case kCases[] = {
        { "52 BPM", 52.0, 52.0 },     { "72 BPM", 72.0, 72.0 },    { "97 BPM", 97.0, 97.0 },
        { "120 BPM", 120.0, 120.0 },  { "143 BPM", 143.0, 143.0 }, { "180 BPM", 180.0, 180.0 },
        { "214 BPM", 214.0, 214.0 },  { "286 BPM", 286.0, 286.0 }, { "accelerating 90 to 110", 90.0, 110.0 },
        { "slowing 160 to 135", 160.0, 135.0 },
    };

    unsigned seed = 7;
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        // Seeds count up in table order, so a case inserted in the middle changes the noise of
        // those after it.
        const auto synthetic = pulseTrain (c.startBpm, c.endBpm, 40.0, seed++);
        std::vector<double> beats;
        sharedDecoder().decode (synthetic.activations, beats);
        EXPECT_DOUBLE_EQ (fMeasure (beats, synthetic.beats), 1.0);
    }
}

TEST (DbnBeatDecoderTest, StepTempoChangeDecodesPerfectly)
{
    // The tempo is read at the start of each interval, so the spacing drops from 0.6 s to 0.48 s
    // at once, at the first beat from 20 s on.
    const auto synthetic = pulseTrain ([] (double t) { return t < 20.0 ? 100.0 : 125.0; }, 40.0, 3);
    std::vector<double> beats;
    sharedDecoder().decode (synthetic.activations, beats);
    EXPECT_DOUBLE_EQ (fMeasure (beats, synthetic.beats), 1.0);
}

TEST (DbnBeatDecoderTest, CertainActivationsStillDecode)
{
    // Exactly 0 between beats and exactly 1 on them must not make every path impossible.
    std::vector<float> activations (1000, 0.0f);
    std::vector<double> reference;
    for (size_t f = 20; f < activations.size(); f += 43)
    {
        activations[f] = 1.0f;
        reference.push_back ((double) f / kFrameRate);
    }
    std::vector<double> beats;
    testing::internal::CaptureStdout();
    sharedDecoder().decode (activations, beats);
    EXPECT_EQ (testing::internal::GetCapturedStdout(), "");
    EXPECT_DOUBLE_EQ (fMeasure (beats, reference), 1.0);
}

TEST (DbnBeatDecoderTest, QuietEndsAreTrimmed)
{
    // Frames outside the two peaks are cut off before decoding. Beat times must still count from
    // the start of the whole input, so they lie between frames 100 and 150, not 0 and 50.
    std::vector<float> activations (400, 0.01f);
    activations[100] = 0.5f;
    activations[150] = 0.5f;
    std::vector<double> beats;
    sharedDecoder().decode (activations, beats);
    for (double b : beats)
    {
        EXPECT_GE (b, 100.0 / kFrameRate - 1e-12);
        EXPECT_LE (b, 150.0 / kFrameRate + 1e-12);
    }
}

TEST (DbnBeatDecoderTest, QuietSequenceGivesNoBeatsAndNoMessage)
{
    // The old entry shows that decode empties the list even when it finds no beats.
    std::vector<double> beats { 1.0 };
    testing::internal::CaptureStdout();
    sharedDecoder().decode (std::vector<float> (500, 0.049f), beats);
    EXPECT_EQ (testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE (beats.empty());

    sharedDecoder().decode ({}, beats);
    EXPECT_TRUE (beats.empty());
}

TEST (DbnBeatDecoderTest, SingleFrameAboveThresholdDecodesOneFrame)
{
    std::vector<float> activations (50, 0.0f);
    // Trimming leaves this frame alone, and its time has to include the 30 frames cut off before
    // it.
    activations[30] = 0.9f;
    std::vector<double> beats;
    sharedDecoder().decode (activations, beats);
    ASSERT_LE (beats.size(), 1u);
    for (double b : beats)
        EXPECT_DOUBLE_EQ (b, 30.0 / kFrameRate);
}

TEST (DbnBeatDecoderTest, EarliestOfEqualPeaksIsTheBeat)
{
    // A beat stretch reaching the last frame is closed by the frame count.
    std::vector<float> activations (300, 0.02f);
    std::vector<double> reference;
    for (size_t f = 10; f < 300; f += 43)
    {
        activations[f] = 0.8f;
        activations[f + 1] = 0.8f;
        reference.push_back ((double) f / kFrameRate);
    }
    // Ends the input right after the last pulse: 7 beats give 7 * 43 + 10 - 43 + 2 = 270 frames,
    // so the pair at 268 and 269 has no later frame to end its stretch.
    activations.resize (reference.size() * 43 + 10 - 43 + 2);
    std::vector<double> beats;
    sharedDecoder().decode (activations, beats);
    ASSERT_EQ (beats.size(), reference.size());
    for (size_t i = 0; i < beats.size(); ++i)
        EXPECT_DOUBLE_EQ (beats[i], reference[i]);
}

TEST (DbnBeatDecoderTest, BackPointersForAnHourStaySmall)
{
    const auto& decoder = sharedDecoder();
    // Inside a beat the state before is fixed, so only the 87 beat starts have a choice to record,
    // and an index below 87 fits in one byte. For 310078 frames that makes 26976786 bytes.
    const HiddenMarkovModel hmm (std::make_shared<const BeatTransitionModel> (decoder.getStateSpace(), 100.0),
                                 std::make_shared<const RNNBeatTrackingObservationModel> (decoder.getStateSpace(), 16.0));
    const auto frames = (size_t) (3600.0 * kFrameRate);
    // One byte per tempo and frame: about 26 MiB for 87 tempi, against 4 GB for a full
    // 16-bit table.
    EXPECT_EQ (viterbiBackPointerBytes (hmm, frames), frames * 87);
    EXPECT_LT (viterbiBackPointerBytes (hmm, frames), (size_t) 27 * 1024 * 1024);
}

TEST (DbnBeatDecoderTest, FlatActivationGivesNoBeats)
{
    // What the network gives for a steady tone or silence: a level a little above the
    // threshold, perhaps with a bump where the tone starts and a faint ripple.
    struct Case
    {
        const char* name;
        float level, ripple, onsetBump;
    };
    static const Case kCases[] = {
        { "flat", 0.08f, 0.0f, 0.0f },
        { "flat with ripple", 0.12f, 0.004f, 0.0f },
        { "tone onset then flat", 0.07f, 0.002f, 0.6f },
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        std::mt19937 random (5);
        // With a ripple of 0 both bounds are equal, which the distribution allows; it then adds
        // nothing.
        std::uniform_real_distribution<float> ripple (-c.ripple, c.ripple);
        std::vector<float> activations ((size_t) (30.0 * kFrameRate));
        for (auto& a : activations)
            a = c.level + ripple (random);
        // In the last case this makes one frame of about 0.67, some 0.46 s in. A lone peak must
        // not set off a run of beats.
        activations[40] += c.onsetBump;
        std::vector<double> beats { 1.0 };
        sharedDecoder().decode (activations, beats);
        EXPECT_TRUE (beats.empty()) << beats.size() << " beats";
    }
}

TEST (DbnBeatDecoderTest, SteadyToneAfterTheSongGetsNoBeats)
{
    // 20 s of beats, then 25 s of a tone: at most the tone's start may count as a beat.
    auto synthetic = pulseTrain (120.0, 120.0, 20.0, 9);
    // resize keeps the frames of the song and fills only the new ones, up to 45 s, with 0.09.
    synthetic.activations.resize ((size_t) (45.0 * kFrameRate), 0.09f);
    std::vector<double> beats;
    sharedDecoder().decode (synthetic.activations, beats);
    ASSERT_FALSE (beats.empty());
    EXPECT_LT (beats.back(), 20.1);
    // The last song beat is near 19.0 s, since pulseTrain stops before 19.5 s. Cutting at 19.2 s
    // keeps its match window and leaves out a beat at the start of the tone, which the limit of
    // 20.1 s permits.
    const std::vector<double> songBeats (beats.begin(), std::lower_bound (beats.begin(), beats.end(), 19.2));
    EXPECT_DOUBLE_EQ (fMeasure (songBeats, synthetic.beats), 1.0);
}

TEST (DbnBeatDecoderTest, ShortQuietStretchInsideTheSongKeepsItsBeats)
{
    // Four beats of a held chord: the network marks none, the grid goes on through them.
    auto synthetic = pulseTrain (100.0, 100.0, 30.0, 11);
    const double quietFrom = 12.0, quietTo = 12.0 + 4 * 0.6 - 0.1;
    // The reference still lists the beats whose pulses are wiped out here, so a score of 1.0 needs
    // the decoder to carry the tempo across the gap.
    for (size_t f = (size_t) (quietFrom * kFrameRate); f < (size_t) (quietTo * kFrameRate); ++f)
        synthetic.activations[f] = 0.02f;
    std::vector<double> beats;
    sharedDecoder().decode (synthetic.activations, beats);
    EXPECT_DOUBLE_EQ (fMeasure (beats, synthetic.beats), 1.0);
}

namespace
{
constexpr size_t kTempoClasses = 36;

/** Tempo-class probabilities for every frame, a bump around bpm about a class wide, as the
    network gives them. */
std::vector<float> tempoRowsAt (double bpm, size_t frames)
{
    // Classes are evenly spaced in log tempo, from position 0 at kFirstClassBpm to 35 at
    // kLastClassBpm. The position is not rounded, so a tempo between two classes spreads its
    // weight over both.
    const double position = std::log (bpm / BeatTempoPrior::kFirstClassBpm)
                            / std::log (BeatTempoPrior::kLastClassBpm / BeatTempoPrior::kFirstClassBpm)
                            * (double) (kTempoClasses - 1);
    std::vector<float> row (kTempoClasses);
    float sum = 0.0f;
    for (size_t c = 0; c < kTempoClasses; ++c)
        sum += row[c] = (float) std::exp (-0.5 * std::pow ((double) c - position, 2.0));
    for (auto& p : row)
        p /= sum;
    std::vector<float> rows;
    // The rows lie one after another, kTempoClasses values per frame, which is why decode is also
    // given the row width.
    for (size_t t = 0; t < frames; ++t)
        rows.insert (rows.end(), row.begin(), row.end());
    return rows;
}

}

TEST (DbnBeatDecoderTest, TempoOutputChoosesTheMetricalLevelTheBeatsLeaveOpen)
{
    // Equal pulses at 140 BPM fit 140 and 70 alike; the network's tempo output decides.
    const auto synthetic = pulseTrain (140.0, 140.0, 30.0, 13);
    std::vector<double> evenPulses, oddPulses;
    for (size_t k = 0; k < synthetic.beats.size(); ++k)
        (k % 2 == 0 ? evenPulses : oddPulses).push_back (synthetic.beats[k]);
    const auto decoder = makeTrackerDecoder (0.2);
    const size_t frames = synthetic.activations.size();

    std::vector<double> beats;
    const auto slow = tempoRowsAt (70.0, frames);
    decoder.decode (synthetic.activations, beats, &slow, kTempoClasses);
    // At 70 BPM every second pulse is a beat, but nothing says which half, so either one is
    // accepted.
    EXPECT_DOUBLE_EQ (std::max (fMeasure (beats, evenPulses), fMeasure (beats, oddPulses)), 1.0);

    const auto right = tempoRowsAt (140.0, frames);
    decoder.decode (synthetic.activations, beats, &right, kTempoClasses);
    EXPECT_DOUBLE_EQ (fMeasure (beats, synthetic.beats), 1.0);

    // Rows that do not match the activations, or a weight of 0, leave the beats to decide.
    const std::vector<float> short_ (slow.begin(), slow.begin() + 10 * (std::ptrdiff_t) kTempoClasses);
    decoder.decode (synthetic.activations, beats, &short_, kTempoClasses);
    EXPECT_DOUBLE_EQ (fMeasure (beats, synthetic.beats), 1.0);
    makeTrackerDecoder (0.0).decode (synthetic.activations, beats, &slow, kTempoClasses);
    EXPECT_DOUBLE_EQ (fMeasure (beats, synthetic.beats), 1.0);
}
