/*
 * Checks when metrical_level::chooseLevel drops every second beat because the decoder has followed
 * a doubled tempo. Each song description is turned into artificial activations, a spectrogram with
 * bass notes and a beat list, all on the same frame grid. The expected result is either the beat
 * list unchanged or just its strongly marked beats.
 */
#include "analysis/beats/MetricalLevelChoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double kFrameRate = 86.1328125;
constexpr double kMinBpm = 50.0;
constexpr int kBands = 81;

/** The beats the decoder found, every other one marked more weakly, and where the bass
    starts its notes. */
struct Song
{
    // This is the tempo of the beats as found, so a halved result has half of it.
    double bpm;
    float strongMark, weakMark;
    size_t strongPhase;     // 0: the first beat found is marked strongly
    bool bassOnWeakBeats;   // the bass also on the weakly marked beats
    bool bassBetweenBeats;  // and halfway between the beats found
    double seconds = 30.0;
};

struct Tracked
{
    std::vector<float> activations;
    Block2d<float> spectrogram;
    std::vector<size_t> beats;
};

// Activations lie at 0.02 between beats and the spectrogram starts at zero, so the marks and bass
// notes added below are the only events.
Tracked track (const Song& song)
{
    Tracked t;
    const auto frames = (size_t) (song.seconds * kFrameRate);
    t.activations.assign (frames, 0.02f);
    t.spectrogram.resize ((int) frames, kBands);
    // A note fills the 12 lowest bands for four frames. The row limit cuts off notes near the end,
    // including one placed between beats that would start after the last frame.
    const auto bassNoteAt = [&t] (size_t frame)
    {
        for (int r = (int) frame; r < std::min (t.spectrogram.rows, (int) frame + 4); ++r)
            for (int b = 0; b < 12; ++b)
                t.spectrogram.at (r, b) = 1.0f;
    };
    const double period = 60.0 * kFrameRate / song.bpm;
    for (size_t i = 0;; ++i)
    {
        // Each position is calculated from the start and not from the previous beat, so rounding
        // errors do not add up. At 150 BPM the period is 34.45 frames and the beats fall on 20,
        // 54, 89.
        const auto frame = (size_t) std::lround (20.0 + (double) i * period);
        // Leaves room for the neighbour at frame + 1 that is written below. The start at frame 20
        // does the same for frame - 1.
        if (frame + 2 >= frames)
            break;
        t.beats.push_back (frame);
        const bool strong = i % 2 == song.strongPhase;
        t.activations[frame] = strong ? song.strongMark : song.weakMark;
        t.activations[frame - 1] = t.activations[frame + 1] = 0.3f;
        if (strong || song.bassOnWeakBeats)
            bassNoteAt (frame);
        if (song.bassBetweenBeats)
            bassNoteAt ((size_t) std::lround ((double) frame + period / 2.0));
    }
    return t;
}
}

TEST (MetricalLevelChoiceTest, KeepsEveryOtherBeatOnlyUnderADoubledBeat)
{
    struct Case
    {
        const char* what;
        Song song;
        bool halved;
    };
    // The unchanged cases each take away a reason to halve: marks that are nearly even, bass on or
    // between the weak beats, a half tempo of 45 below the minimum of 50, or too short a song.
    // Three seconds at 150 BPM hold just 7 beats.
    const Case cases[] = {
        { "slow beat under busy eighths, followed at 150: kept at 75", { 150.0, 0.85f, 0.6f, 0, false, false }, true },
        { "the same with the second beat found on the beat", { 150.0, 0.85f, 0.6f, 1, false, false }, true },
        { "fast drumless beat marked evenly, bass on every beat: kept fast", { 180.0, 0.85f, 0.8f, 0, true, false }, false },
        { "fast beat with the bass on every other beat, marked evenly: kept fast", { 180.0, 0.85f, 0.82f, 0, false, false }, false },
        { "ordinary beat, bass on one and three: unchanged", { 120.0, 0.85f, 0.85f, 0, false, false }, false },
        { "syncopated bass between the beats: unchanged", { 120.0, 0.85f, 0.5f, 0, false, true }, false },
        { "half the tempo below the decoder's range: unchanged", { 90.0, 0.85f, 0.6f, 0, false, false }, false },
        { "too few beats to tell: unchanged", { 150.0, 0.85f, 0.6f, 0, false, false, 3.0 }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto t = track (c.song);
        const auto chosen = metrical_level::chooseLevel (t.activations, t.spectrogram, t.beats, kFrameRate, kMinBpm);
        if (! c.halved)
        {
            EXPECT_EQ (chosen, t.beats);
            continue;
        }
        std::vector<size_t> strongBeats;
        // The kept beats start at the strong phase, so with phase 1 the first beat found is
        // dropped as well.
        for (size_t i = c.song.strongPhase; i < t.beats.size(); i += 2)
            strongBeats.push_back (t.beats[i]);
        EXPECT_EQ (chosen, strongBeats);
    }
}

TEST (MetricalLevelChoiceTest, ActivationsAndSpectrogramOfOtherLengthsLeaveTheBeats)
{
    auto t = track ({ 150.0, 0.85f, 0.6f, 0, false, false });
    // One frame fewer than the activations. The same song is halved in the test above, so an
    // unchanged list here is due to the mismatch in length.
    t.spectrogram.resize (t.spectrogram.rows - 1, kBands);
    EXPECT_EQ (metrical_level::chooseLevel (t.activations, t.spectrogram, t.beats, kFrameRate, kMinBpm), t.beats);
}
