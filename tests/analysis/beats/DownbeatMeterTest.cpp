/*
 * Checks how the meter and the first downbeat are found from beat times and chord-change times.
 * detectDownbeats is given a list of candidate meters; it returns the chosen one and hands back
 * the beat indices where bars start, along with the phase, the index of the first of them. The
 * inputs are even or slightly jittered beats with chord changes placed on known beats.
 * nearestBeatIndex, which maps a time to a beat, is tested by itself.
 */
#include "analysis/beats/DownbeatMeter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace
{
std::vector<double> evenBeats (int count, double period, double first = 0.0)
{
    std::vector<double> beats;
    for (int i = 0; i < count; ++i)
        beats.push_back (first + period * i);
    return beats;
}
} // namespace

TEST (DownbeatMeterTest, NearestBeatIndexFollowsTheTieAndRangeRules)
{
    const std::vector<double> beats { 0.0, 1.0, 2.0, 3.0 };
    struct Case
    {
        const char* name;
        int first;
        double t;
        int expected;
    };
    // The search goes forward from first and does not return less: 0.5 is nearer to beats 0 and 1,
    // yet a start at 2 gives 2. A start past the end falls back to the last beat, and NaN, which
    // compares false with everything, gives the start itself.
    static const Case kCases[] = {
        { "exact beat", 0, 2.0, 2 },
        { "half-way goes to the earlier beat", 0, 1.5, 1 },
        { "just past half-way", 0, 1.5001, 2 },
        { "before the search start", 2, 0.5, 2 },
        { "after the last beat", 0, 9.0, 3 },
        { "search start past the end", 4, 1.0, 3 },
        { "not a number", 1, std::nan (""), 1 },
        { "before the first beat", 0, -3.0, 0 },
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (nearestBeatIndex (beats.data(), (int) beats.size(), c.first, c.t), c.expected);
    }
}

TEST (DownbeatMeterTest, ChordChangesEveryFourBeatsFromBeatOneGiveFourFourWithPhaseOne)
{
    const auto beats = evenBeats (16, 1.0);
    int phase = -1;
    std::vector<int> starts;
    // Folded by 4, the changes on beats 1, 5, 9 and 13 all land on position 1. Folded by 3 they
    // land on 1, 2, 0 and 1, so no position stands out. The change at 0.0 must not pull the phase
    // to 0.
    const int meter = detectDownbeats (beats.data(), (int) beats.size(), { 0.0, 1.0, 5.0, 9.0, 13.0 }, {}, { 3, 4 },
                                       &starts, &phase);
    EXPECT_EQ (meter, 4);
    EXPECT_EQ (phase, 1);
    EXPECT_EQ (starts, (std::vector<int> { 1, 5, 9, 13 }));
}

TEST (DownbeatMeterTest, WithoutChordEvidenceTheFirstCandidateWinsAtPhaseZero)
{
    const auto beats = evenBeats (10, 0.5);
    for (const auto& chords : { std::vector<double> {}, std::vector<double> { 2.0 } })
    {
        // The 99 must be gone afterwards, as the list is replaced and not added to. A single chord
        // time counts as no evidence, just like none.
        std::vector<int> starts { 99 };
        EXPECT_EQ (detectDownbeats (beats, chords, {}, { 3, 4 }, starts), 3);
        EXPECT_EQ (starts, (std::vector<int> { 0, 3, 6, 9 }));
    }
}

TEST (DownbeatMeterTest, SectionTimesDoNotChangeTheResult)
{
    const auto beats = evenBeats (24, 0.5);
    const std::vector<double> chords { 1.0, 3.0, 5.0, 7.0, 9.0 };
    std::vector<int> a, b;
    const int m1 = detectDownbeats (beats, chords, {}, { 3, 4 }, a);
    // The chords sit on beats 2, 6, 10, 14 and 18, position 2 of 4. Two of the section times fall
    // on beats 1 and 5, which would favour position 1 if they counted.
    const int m2 = detectDownbeats (beats, chords, { 0.5, 2.5, 7.0 }, { 3, 4 }, b);
    EXPECT_EQ (m1, m2);
    EXPECT_EQ (a, b);
}

TEST (DownbeatMeterTest, FindsMeterAndPickUpOfGeneratedSongsWithTempoJitter)
{
    // Chords change on every downbeat, with an occasional extra change on beat 3 of a bar, over
    // beats with a few milliseconds of timing jitter; the chord times carry jitter too.
    constexpr double kJitterSeconds = 0.012;
    struct Case
    {
        int meter;
        int pickUpBeats;
        double bpm;
    };
    static const Case kCases[] = { { 4, 0, 120.0 }, { 4, 1, 96.0 }, { 4, 3, 140.0 }, { 3, 0, 90.0 },
                                   { 3, 2, 160.0 }, { 3, 1, 72.0 } };
    std::mt19937 rng (11);
    std::uniform_real_distribution<double> jitter (-kJitterSeconds, kJitterSeconds);
    for (const auto& c : kCases)
    {
        SCOPED_TRACE ("meter " + std::to_string (c.meter) + " pick-up " + std::to_string (c.pickUpBeats));
        const double period = 60.0 / c.bpm;
        std::vector<double> beats;
        for (int i = 0; i < 120; ++i)
            beats.push_back (0.4 + i * period + jitter (rng));

        std::vector<double> chords { 0.0 };
        // The limit of 118 keeps downbeat + 2 at 119 or less, the last of the 120 beats.
        for (int bar = 0; c.pickUpBeats + bar * c.meter < 118; ++bar)
        {
            const int downbeat = c.pickUpBeats + bar * c.meter;
            chords.push_back (beats[(size_t) downbeat] + jitter (rng));
            // Every third bar in 4/4 also gets a change two beats after its downbeat. That
            // position collects a third as many changes, so the downbeat still has to win.
            if (bar % 3 == 2 && c.meter == 4)
                chords.push_back (beats[(size_t) downbeat + 2] + jitter (rng));
        }

        int phase = -1;
        std::vector<int> starts;
        const int meter = detectDownbeats (beats.data(), (int) beats.size(), chords, {}, { 3, 4 }, &starts, &phase);
        EXPECT_EQ (meter, c.meter);
        EXPECT_EQ (phase, c.pickUpBeats);
        ASSERT_FALSE (starts.empty());
        EXPECT_EQ (starts.front(), c.pickUpBeats);
    }
}

TEST (DownbeatMeterTest, EqualFoldValuesGiveTheLowerPosition)
{
    // Changes two beats apart from beat 1: positions 1 and 3 of the 4-beat fold get equal weight.
    const auto beats = evenBeats (16, 1.0);
    int phase = -1;
    // The list of starts may be null when only the phase is wanted. Folded by 3, beats 1, 3, 5, 7,
    // 9 and 11 spread evenly over 1, 0, 2, 1, 0, 2, which leaves 4 as the meter.
    const int meter = detectDownbeats (beats.data(), 16, { 0.0, 1.0, 3.0, 5.0, 7.0, 9.0, 11.0, 13.0 }, {}, { 3, 4 },
                                       nullptr, &phase);
    EXPECT_EQ (meter, 4);
    EXPECT_EQ (phase, 1);
}

TEST (DownbeatMeterTest, CandidateOfOneNeverWinsOverARealSpread)
{
    const auto beats = evenBeats (16, 1.0);
    int phase = -1;
    // With a meter of 1 every change lands on position 0, so there are no positions to compare. It
    // must lose although it is listed first.
    const int meter = detectDownbeats (beats.data(), 16, { 0.0, 1.0, 5.0, 9.0, 13.0 }, {}, { 1, 4 }, nullptr, &phase);
    EXPECT_EQ (meter, 4);
    EXPECT_EQ (phase, 1);
}
