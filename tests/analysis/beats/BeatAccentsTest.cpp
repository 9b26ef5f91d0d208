/*
 * Synthesises short songs whose beat times and notes are known and checks what
 * BeatAccents::measure reads out of them. Bursts are mixed into a sample buffer, the buffer and
 * the beat times go to measure, and the tests look at the strength per beat over the full and low
 * bands and at the ratio that tells three notes per beat from two. The beat times are handed over
 * rather than detected, so a failure here points at the measuring, not at beat tracking.
 */
#include "analysis/beats/BeatAccents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double kRate = 11025.0;
constexpr double kBeat = 0.6; // seconds
constexpr int kBeats = 24;
constexpr double kPi = 3.14159265358979323846;

/** A note at time t: a 10 ms rise, then an exponential decay over 0.15 s. */
void addBurst (std::vector<double>& samples, double t, double hz, double gain)
{
    const auto start = static_cast<size_t> (t * kRate);
    // The second condition cuts a burst off at the end of the buffer, so a note placed late in the
    // song cannot write past it.
    for (size_t i = 0; i < static_cast<size_t> (0.15 * kRate) && start + i < samples.size(); ++i)
    {
        const double s = static_cast<double> (i) / kRate;
        // The rise starts at zero, so a note begins without a jump. By the end of the 0.15 s the
        // decay is down to exp(-4.5), about 0.011, so the cut there is nearly silent.
        const double envelope = std::min (1.0, s / 0.01) * std::exp (-s * 30.0);
        samples[start + i] += gain * envelope * std::sin (2.0 * kPi * hz * s);
    }
}

std::vector<double> beatTimes()
{
    std::vector<double> beats;
    for (int i = 0; i < kBeats; ++i)
        beats.push_back (0.5 + kBeat * i);
    return beats;
}

/** Clicks on every beat, a bass note on every other one, and notes between the beats at the
    given fractions of the beat, over a bed of white noise at the given level. */
std::vector<double> song (const std::vector<double>& fractions, double noise = 0.0)
{
    // The length is 1.0 + 0.6 * 24 = 15.4 s. The last beat is at 14.3 s, which leaves room for its
    // off-beat notes and their decay.
    std::vector<double> samples (static_cast<size_t> ((1.0 + kBeat * kBeats) * kRate), 0.0);
    // The fixed seed gives the same noise on each run, so a case near the threshold cannot pass
    // once and fail the next time.
    std::mt19937 random (7);
    std::uniform_real_distribution<double> uniform (-1.0, 1.0);
    for (auto& x : samples)
        x = noise * uniform (random);
    const auto beats = beatTimes();
    for (size_t i = 0; i < beats.size(); ++i)
    {
        addBurst (samples, beats[i], 1200.0, 0.3);
        if (i % 2 == 0)
            addBurst (samples, beats[i], 80.0, 0.6);
        for (double f : fractions)
            addBurst (samples, beats[i] + f * kBeat, 900.0, 0.2);
    }
    return samples;
}
} // namespace

TEST (BeatAccentsTest, NotesAtThirdsOfTheBeatSayThreeNotesAtHalvesSayTwo)
{
    const auto beats = beatTimes();
    struct Case
    {
        const char* name;
        std::vector<double> fractions;
        // True when subdivisionRatio has to come out above 1, false when it has to be 1 or less.
        bool inThree;
        double noise = 0.0;
    };
    const Case cases[] = {
        { "eighths of 6/8", { 1.0 / 3.0, 2.0 / 3.0 }, true },
        { "eighths of 4/4", { 0.5 }, false },
        { "sixteenths of 4/4", { 0.25, 0.5, 0.75 }, false },
        { "a swung off-beat only", { 0.64 }, false },
        // The bed's flux is everywhere alike: only the notes above it may decide.
        { "eighths of 6/8 over noise", { 1.0 / 3.0, 2.0 / 3.0 }, true, 0.05 },
        { "eighths of 4/4 over noise", { 0.5 }, false, 0.05 },
        { "swung and straight off-beats over noise", { 0.5, 0.64 }, false, 0.05 },
        { "nothing between the beats over noise", {}, false, 0.05 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto samples = song (c.fractions, c.noise);
        const auto accents = BeatAccents::measure (samples.data(), static_cast<int> (samples.size()), kRate,
                                                   beats.data(), kBeats);
        EXPECT_EQ (accents.subdivisionRatio > 1.0f, c.inThree) << accents.subdivisionRatio;
    }
}

// Even beats carry the 80 Hz note and odd ones only the 1200 Hz click, so each even beat must
// exceed its odd neighbour by half in the low band. The sizes are asserted first because the loop
// indexes the results directly.
TEST (BeatAccentsTest, BassNotesMakeTheirBeatsStrongInTheLowBand)
{
    const auto beats = beatTimes();
    const auto samples = song ({ 0.5 });
    const auto accents = BeatAccents::measure (samples.data(), static_cast<int> (samples.size()), kRate, beats.data(),
                                               kBeats);
    ASSERT_EQ (accents.low.size(), static_cast<size_t> (kBeats));
    ASSERT_EQ (accents.full.size(), static_cast<size_t> (kBeats));
    for (int i = 0; i + 1 < kBeats; i += 2)
        EXPECT_GT (accents.low[static_cast<size_t> (i)], 1.5f * accents.low[static_cast<size_t> (i + 1)]) << "beat " << i;
}

TEST (BeatAccentsTest, IdenticalClicksAreEquallyStrongWhereverTheyFallBetweenFrames)
{
    // 120 BPM at 11025 Hz: a beat is 43.07 hops, so the clicks drift across the frame grid; the
    // first falls at the very start of the song, with no frame before it.
    std::vector<double> samples (static_cast<size_t> (30.0 * kRate), 0.0);
    std::vector<double> beats;
    // The last click starts at 29.512 s and lasts 0.05 s, inside the 30 s buffer, so the inner
    // loop needs no bounds check.
    for (double t = 0.012; t < 29.9; t += 0.5)
    {
        beats.push_back (t);
        const auto start = static_cast<size_t> (t * kRate);
        for (size_t i = 0; i < static_cast<size_t> (0.05 * kRate); ++i)
            samples[start + i] = 0.5 * std::sin (2.0 * kPi * 1000.0 * static_cast<double> (i) / kRate);
    }
    const auto accents = BeatAccents::measure (samples.data(), static_cast<int> (samples.size()), kRate, beats.data(),
                                               static_cast<int> (beats.size()));
    ASSERT_EQ (accents.full.size(), beats.size());
    for (size_t i = 0; i < beats.size(); ++i)
    {
        // An accent of 1 is the ordinary strength. Equal clicks must therefore all sit near 1,
        // with 5 % left for where a click falls within a frame.
        EXPECT_NEAR (accents.full[i], 1.0f, 0.05f) << "beat " << i;
        EXPECT_NEAR (accents.low[i], 1.0f, 0.05f) << "beat " << i;
    }
}

TEST (BeatAccentsTest, NoAudioOrTooFewBeatsGiveNoAccents)
{
    const auto beats = beatTimes();
    const std::vector<double> silence (static_cast<size_t> (kRate * 16), 0.0);
    // A single beat gives empty results even though there is audio; the next call has enough beats
    // but no samples.
    EXPECT_TRUE (BeatAccents::measure (silence.data(), static_cast<int> (silence.size()), kRate, beats.data(), 1).full.empty());
    EXPECT_TRUE (BeatAccents::measure (nullptr, 0, kRate, beats.data(), kBeats).full.empty());
    const auto quiet = BeatAccents::measure (silence.data(), static_cast<int> (silence.size()), kRate, beats.data(), kBeats);
    ASSERT_EQ (quiet.full.size(), static_cast<size_t> (kBeats));
    EXPECT_EQ (quiet.subdivisionRatio, 0.0f);
    for (float v : quiet.full)
        EXPECT_EQ (v, 1.0f) << "silence is ordinary, not a division by zero";
}
