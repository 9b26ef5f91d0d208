/*
 * Checks the functions that decide whether tracked beats run at twice the tempo a listener would
 * tap, and which half of them to keep. A Song describes a made-up piece, and track turns it into
 * the spectrogram, tempo output, downbeat output and beat frames that a real run would supply. The
 * tests vary one or more of these traits and compare the halved tempo, the grouping in threes and
 * the beats kept. No network or audio is involved, so the expected values follow from the numbers
 * in each Song.
 */
#include "analysis/beats/TappedTempoLevel.h"

#include "analysis/beats/BeatTempoPrior.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double kFrameRate = 86.1328125;
constexpr double kMinBpm = 50.0;
constexpr int kBands = 81;
constexpr size_t kClasses = 30;

/** What the tracker has of a song whose beats were found at bpm: its spectrogram (a note on
    every beat, and halfway between them where busyBetween), the network's tempo output (sure
    of bpm, or split between bpm and its half) and its downbeat output (bars of barBeats). */
struct Song
{
    double bpm;
    bool busyBetween;
    bool networkSure;
    // The fields from here on have defaults, so many cases stop after networkSure. The cases fill
    // the struct by position, so changing the order of the fields would change their meaning.
    int barBeats = 4;
    int firstDownbeat = 0; ///< the beat found that starts the first bar
    double seconds = 30.0;
};

// The beats are frame indices in rising order. Downbeats hold one value a frame, and tempo holds
// kClasses values a frame, one frame after another.
struct Tracked
{
    Block2d<float> spectrogram;
    std::vector<float> tempo;
    std::vector<float> downbeats;
    std::vector<size_t> beats;
    size_t frames = 0;
};

size_t classOf (double bpm)
{
    // The classes are spaced evenly in log tempo, with index 0 at the first class and kClasses - 1
    // at the last. The tempo passed in has to lie between those two, because a negative index
    // would wrap when cast to size_t.
    const double step = std::log (BeatTempoPrior::kLastClassBpm / BeatTempoPrior::kFirstClassBpm) / (double) (kClasses - 1);
    return (size_t) std::lround (std::log (bpm / BeatTempoPrior::kFirstClassBpm) / step);
}

Tracked track (const Song& song)
{
    Tracked t;
    t.frames = (size_t) (song.seconds * kFrameRate);
    t.spectrogram.resize ((int) t.frames, kBands);
    t.downbeats.assign (t.frames, 0.05f);
    const auto noteAt = [&t] (size_t frame, float level)
    {
        // A note lasts three rows, cut off at the end of the spectrogram. Taking the maximum keeps
        // a weaker note from erasing a stronger one it overlaps.
        for (int r = (int) frame; r < std::min (t.spectrogram.rows, (int) frame + 3); ++r)
            for (int b = 0; b < kBands; ++b)
                t.spectrogram.at (r, b) = std::max (t.spectrogram.at (r, b), level);
    };
    // At 150 BPM the period is 34.45 frames. Positions are computed from the index and then
    // rounded, so the rounding error does not add up along the song.
    const double period = 60.0 * kFrameRate / song.bpm;
    for (size_t i = 0;; ++i)
    {
        const auto frame = (size_t) std::lround (20.0 + (double) i * period);
        // The loop has no other end. Stopping here leaves room for all three rows of the last
        // beat's note.
        if (frame + 2 >= t.frames)
            break;
        t.beats.push_back (frame);
        noteAt (frame, 1.0f);
        if (song.busyBetween)
            noteAt ((size_t) std::lround ((double) frame + period / 2.0), 0.6f);
        if ((int) i % song.barBeats == song.firstDownbeat)
            t.downbeats[frame] = 0.6f;
    }
    t.tempo.assign (t.frames * kClasses, 0.001f);
    for (size_t f = 0; f < t.frames; ++f)
    {
        t.tempo[f * kClasses + classOf (song.bpm)] = song.networkSure ? 0.99f : 0.5f;
        if (! song.networkSure)
            t.tempo[f * kClasses + classOf (song.bpm / 2.0)] = 0.5f;
    }
    return t;
}

// An output can be withheld in the form the function takes for a missing one: a null pointer with
// zero classes for tempo, an empty vector for downbeats.
double halfOf (const Tracked& t, bool withTempo = true, bool withDownbeats = true)
{
    return tapped_level::tappedHalfTempo (t.beats, kFrameRate, t.spectrogram, withTempo ? t.tempo.data() : nullptr,
                                          withTempo ? kClasses : 0, withDownbeats ? t.downbeats : std::vector<float>(),
                                          t.frames, kMinBpm);
}
}

TEST (TappedTempoLevelTest, AnnotatedTempiPeakWhereMostSongsAreTapped)
{
    const double at120 = tapped_level::annotatedTempoLogDensity (120.0);
    for (double bpm : { 40.0, 60.0, 80.0, 170.0, 200.0, 250.0, 320.0 })
        EXPECT_LT (tapped_level::annotatedTempoLogDensity (bpm), at120) << bpm;
    // Twice as likely at 100 as at 200, and beyond the table's ends its ends hold.
    EXPECT_GT (tapped_level::annotatedTempoLogDensity (100.0) - tapped_level::annotatedTempoLogDensity (200.0), std::log (2.0));
    EXPECT_DOUBLE_EQ (tapped_level::annotatedTempoLogDensity (10.0), tapped_level::annotatedTempoLogDensity (30.0));
    EXPECT_DOUBLE_EQ (tapped_level::annotatedTempoLogDensity (1000.0), tapped_level::annotatedTempoLogDensity (340.0));
    // The logarithm of a zero tempo would be minus infinity, so this input has to be caught by the
    // table's lower end.
    EXPECT_TRUE (std::isfinite (tapped_level::annotatedTempoLogDensity (0.0)));
}

TEST (TappedTempoLevelTest, HalvesOnlyWhereAListenerTapsTheHalf)
{
    struct Case
    {
        const char* what;
        Song song;
        bool halved;
    };
    // Apart from the first, each row has something that forbids halving. 90 BPM would become 45,
    // below kMinBpm, and 2.5 s at 150 BPM holds only six beats.
    const Case cases[] = {
        { "a 75 BPM ballad's eighths followed at 150: busy between, network split", { 150.0, true, false }, true },
        { "the same, the network sure of 150", { 150.0, true, true }, false },
        { "the same in bars of three (half of a waltz's beat is no level)", { 150.0, true, false, 3 }, false },
        { "an ordinary 120 BPM beat: its half is seldom tapped", { 120.0, false, false }, false },
        { "faster than any tempo halved", { 190.0, true, false }, false },
        { "half the tempo below the decoder's range", { 90.0, true, false }, false },
        { "too few beats to tell", { 150.0, true, false, 4, 0, 2.5 }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto t = track (c.song);
        const double half = halfOf (t);
        // Beats lie on whole frames, so a period of 34.45 appears as gaps of 34 or 35 frames,
        // which are 152.0 and 147.7 BPM. Their halves, 76.0 and 73.8, are both within 1.5 of 75.
        if (c.halved)
            EXPECT_NEAR (half, c.song.bpm / 2.0, 1.5);
        else
            EXPECT_EQ (half, 0.0);
    }

    // Without the network's tempo or downbeat output nothing tells the level: it stands.
    const auto ballad = track ({ 150.0, true, false });
    EXPECT_EQ (halfOf (ballad, false, true), 0.0);
    EXPECT_EQ (halfOf (ballad, true, false), 0.0);
}

TEST (TappedTempoLevelTest, BarsOfThreeAreToldFromBarsOfFour)
{
    for (int barBeats : { 3, 4, 6, 8 })
        for (int first : { 0, 1, 2 })
        {
            const auto t = track ({ 150.0, false, false, barBeats, first });
            // Bars of six count as threes and bars of eight do not. The starting beat is shifted
            // as well, so the answer cannot depend on the first bar beginning at beat 0.
            EXPECT_EQ (tapped_level::groupsInThrees (t.beats, t.downbeats), barBeats % 3 == 0)
                << barBeats << " beats a bar from beat " << first;
        }
    const auto t = track ({ 150.0, false, false });
    EXPECT_FALSE (tapped_level::groupsInThrees (t.beats, {}));
    EXPECT_FALSE (tapped_level::groupsInThrees ({}, t.downbeats));
}

TEST (TappedTempoLevelTest, KeepsTheHalfWhereBarsStart)
{
    for (int first : { 0, 1, 2, 3 })
    {
        const auto t = track ({ 150.0, true, false, 4, first });
        const auto kept = tapped_level::onBeatHalf (t.beats, t.downbeats);
        std::vector<size_t> expected;
        // Bars of four start on beats of one parity: with the first downbeat on beat 3 the others
        // are 7, 11 and so on, so the odd beats are kept, beginning with beat 1.
        for (size_t i = (size_t) first % 2; i < t.beats.size(); i += 2)
            expected.push_back (t.beats[i]);
        EXPECT_EQ (kept, expected) << "first downbeat on beat " << first;
    }
    // A quiet opening the decoder followed at the slower level keeps its beats; the run of eighths
    // after it is halved on its own phase.
    {
        // Eight beats 40 frames apart (100 to 380) are followed by forty that are 20 apart (400 to
        // 1180), with bars starting at 400, 480 and so on.
        std::vector<size_t> beats;
        std::vector<float> downbeats (4000, 0.05f);
        for (size_t i = 0; i < 8; ++i)
            beats.push_back (100 + 40 * i);
        const size_t runStart = beats.back();
        for (size_t i = 1; i <= 40; ++i)
        {
            beats.push_back (runStart + 20 * i);
            if (i % 4 == 1)
                downbeats[beats.back()] = 0.6f;
        }
        const auto kept = tapped_level::onBeatHalf (beats, downbeats);
        // The beat at 380 is only 20 frames before 400, so it belongs to the fast run and falls
        // off its phase. The first seven stay, then come 400, 440 and every second beat after
        // that.
        std::vector<size_t> expected (beats.begin(), beats.begin() + 7);
        for (size_t i = 8; i < beats.size(); i += 2)
            expected.push_back (beats[i]);
        EXPECT_EQ (kept, expected);
    }

    // Without the downbeat output the first half is kept; too few beats stay as they are.
    const auto t = track ({ 150.0, true, false });
    EXPECT_EQ (tapped_level::onBeatHalf (t.beats, {}).front(), t.beats.front());
    // A single beat has no gap to judge a level by, so it comes back unchanged, and an empty list
    // gives an empty list.
    EXPECT_EQ (tapped_level::onBeatHalf ({ 7 }, t.downbeats), std::vector<size_t> ({ 7 }));
    EXPECT_TRUE (tapped_level::onBeatHalf ({}, t.downbeats).empty());
}
