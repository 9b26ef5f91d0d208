/*
 * Checks trackBars, which groups a row of beats into bars from chord starts, beat accents,
 * candidate bar lengths and optional settings. The tests place chords and accents by beat index on
 * evenly spaced beats, so the tracked barStarts can be compared with those indices directly.
 * barStarts and beatsPerBar run in parallel. A pick-up is a first bar that starts at minus
 * leadingBeats, before beat 0, which makes bar 1 the first whole one. The flag compound stands for
 * beats that divide in three, while sixEighths and eightEighths stand for beats that are
 * themselves eighths.
 */
#include "analysis/beats/BarTracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>

namespace
{
constexpr double kBeat = 0.5; // seconds

std::vector<double> evenBeats (int count)
{
    std::vector<double> beats;
    for (int i = 0; i < count; ++i)
        beats.push_back (kBeat * i);
    return beats;
}

/** Chord starts on the given beats. */
std::vector<double> chordsOn (const std::vector<int>& beatIndices)
{
    // Uses the same product as evenBeats, so a chord time equals its beat time exactly and no
    // tolerance comes into play.
    std::vector<double> times;
    for (int b : beatIndices)
        times.push_back (kBeat * b);
    return times;
}

/** The first beat of each bar of the given lengths (beats per bar), and in `count` the beats of
    them all. */
std::vector<int> barStartsOf (const std::vector<int>& bars, int& count)
{
    // Running sums: {3, 3, 4} gives 0, 3, 6, 10. The last sum is the total number of beats, not
    // the start of a bar, so it goes to `count` and is removed, leaving 0, 3, 6.
    std::vector<int> starts { 0 };
    for (int m : bars)
        starts.push_back (starts.back() + m);
    count = starts.back();
    starts.pop_back();
    return starts;
}

/** Beats from `first` on, every `period` beats, below `end`. */
std::vector<int> every (int period, int first, int end)
{
    // `end` is exclusive: every (3, 1, 48) gives 1, 4, 7 up to 46. A start at or past the end
    // gives an empty list.
    std::vector<int> out;
    for (int b = first; b < end; b += period)
        out.push_back (b);
    return out;
}

/** Ordinary accents, the listed beats struck louder in the bass. */
BeatAccents accentsOf (int count, const std::vector<int>& strongInBass, float subdivisionRatio)
{
    // The listed beats must lie in 0 to count - 1, as they are used as indices directly. Only
    // `full`, `low` and the ratio are filled; tests that need thirds, halves or network downbeats
    // add them afterwards.
    BeatAccents a;
    a.full.assign (static_cast<size_t> (count), 1.0f);
    a.low.assign (static_cast<size_t> (count), 0.8f);
    for (int b : strongInBass)
        a.low[static_cast<size_t> (b)] = 1.8f;
    a.subdivisionRatio = subdivisionRatio;
    return a;
}

// One song as evidence and expected bars. Chord and bass entries are beat indices below kCount,
// and an empty list means that this kind of evidence is absent.
struct Case
{
    std::string name;
    std::vector<int> chordBeats;
    std::vector<int> bassBeats;
    float subdivisionRatio;
    std::set<int> allowedMeters; ///< beats per bar any bar may have
    bool compound;
    std::vector<int> downbeats;   ///< the first bar starts on beats (after a pick-up)
};

const int kCount = 48;

// Bar lengths are counted in tracked beats, so a 6/8 bar of two dotted quarters has the meter 2
// with `compound` set. The march may come out as 2 or 4, since both fit its evidence. The last row
// lists no downbeats because nothing in it tells which beat a bar starts on.
const Case kCases[] = {
    { "6/8: chords every bar, bass on the downbeats, beats in three", every (2, 1, kCount), every (2, 1, kCount), 2.5f,
      { 2 }, true, { 1, 3, 5, 7 } },
    { "6/8 with chords every two bars", every (4, 0, kCount), every (2, 0, kCount), 1.8f, { 2 }, true, { 0, 2, 4, 6 } },
    { "2/4 march: chords every bar, beats in two", every (2, 0, kCount), every (2, 0, kCount), 0.4f, { 2, 4 }, false,
      { 0 } },
    { "3/4 waltz with a one-beat pick-up", every (3, 1, kCount), every (3, 1, kCount), 0.5f, { 3 }, false,
      { 1, 4, 7, 10 } },
    { "4/4 with chords every half bar and the bass on one", every (2, 0, kCount), every (4, 0, kCount), 0.4f, { 4 },
      false, { 0, 4, 8, 12 } },
    { "no chord evidence, even accents: 4 beats", {}, {}, 0.3f, { 4 }, false, { 0, 4, 8 } },
    { "a chord on every beat, even accents: 4 beats", every (1, 0, kCount), {}, 0.3f, { 4 }, false, { 0, 4, 8 } },
    { "no chord evidence, beats in three: 6/8", {}, {}, 3.0f, { 2 }, true, {} },
};

class BarTrackerTest : public ::testing::TestWithParam<Case>
{
};

TEST_P (BarTrackerTest, FindsTheMeterAndTheDownbeats)
{
    const auto& c = GetParam();
    const auto beats = evenBeats (kCount);
    // The candidates are the same for each row, so differences in the result come from chords,
    // bass and subdivision alone.
    const auto tracked = trackBars (beats.data(), kCount, chordsOn (c.chordBeats),
                                    accentsOf (kCount, c.bassBeats, c.subdivisionRatio), { 4, 3, 2 });
    ASSERT_FALSE (tracked.barStarts.empty());
    ASSERT_EQ (tracked.barStarts.size(), tracked.beatsPerBar.size());
    EXPECT_EQ (tracked.compound, c.compound);
    for (int m : tracked.beatsPerBar)
        EXPECT_TRUE (c.allowedMeters.count (m) == 1) << m << " beats in a bar";
    // Bars follow each other without gaps; a pick-up bar starts before beat 0.
    EXPECT_EQ (tracked.barStarts.front(), -tracked.leadingBeats);
    for (size_t b = 0; b + 1 < tracked.barStarts.size(); ++b)
        EXPECT_EQ (tracked.barStarts[b + 1] - tracked.barStarts[b], tracked.beatsPerBar[b]);
    if (c.downbeats.empty())
        return;
    // Skips the pick-up bar, whose start lies before the listed downbeats.
    const size_t firstWhole = tracked.leadingBeats > 0 ? 1 : 0;
    ASSERT_GE (tracked.barStarts.size(), firstWhole + c.downbeats.size());
    // With bars of 2 the second bar starts on beat 2, with bars of 4 on beat 4, so only the first
    // downbeat is the same for both readings.
    if (c.allowedMeters.size() > 1) // 2/4 or 4/4: the downbeats of either are on the listed beats
    {
        EXPECT_EQ (tracked.barStarts[firstWhole], c.downbeats.front());
        return;
    }
    for (size_t i = 0; i < c.downbeats.size(); ++i)
        EXPECT_EQ (tracked.barStarts[firstWhole + i], c.downbeats[i]);
}

INSTANTIATE_TEST_SUITE_P (Songs, BarTrackerTest, ::testing::ValuesIn (kCases),
                          [] (const ::testing::TestParamInfo<Case>& row)
                          {
                              // GoogleTest accepts only letters, digits and underscores in the
                              // name of a parameterised test, so the rest of the row's name is
                              // replaced. The cast is needed because std::isalnum is undefined for
                              // negative char values.
                              std::string name;
                              for (char ch : row.param.name)
                                  name += std::isalnum (static_cast<unsigned char> (ch)) ? ch : '_';
                              return name;
                          });

TEST (BarTrackerTest, AccentsThatBarelyDifferDoNotChooseTheBarsPhase)
{
    // Beats struck alike still measure a little apart; here the small differences all favour
    // beat 1 as the downbeat. Without chords or a real accent the bars start on the first beat.
    auto accents = accentsOf (kCount, {}, 0.3f);
    for (int i = 0; i < kCount; ++i)
    {
        // Beats 1, 5, 9 and so on measure 1.03 and the others 0.99, in the full band and the bass
        // alike. The lean is perfectly regular, so only its small size can keep it from moving the
        // downbeat to beat 1.
        const float lean = i % 4 == 1 ? 0.03f : -0.01f;
        accents.full[static_cast<size_t> (i)] = 1.0f + lean;
        accents.low[static_cast<size_t> (i)] = 1.0f + lean;
    }
    const auto beats = evenBeats (kCount);
    const auto tracked = trackBars (beats.data(), kCount, {}, accents, { 4, 3 });
    ASSERT_FALSE (tracked.barStarts.empty());
    EXPECT_EQ (tracked.leadingBeats, 0);
    EXPECT_EQ (tracked.barStarts.front(), 0);
    EXPECT_EQ (tracked.beatsPerBar.front(), 4);
}

TEST (BarTrackerMeterChangeTest, ChordsAndBassThatMoveToThreeBeatBarsChangeTheMeterThere)
{
    // Eight 4/4 bars, then eight 3/4 bars.
    std::vector<int> downbeats = every (4, 0, 32);
    for (int b = 32; b < 56; b += 3)
        downbeats.push_back (b);
    const int count = 56;
    const auto beats = evenBeats (count);
    const auto tracked = trackBars (beats.data(), count, chordsOn (downbeats), accentsOf (count, downbeats, 0.4f),
                                    { 4, 3, 2 });
    // Equal lists mean that the change is found on beat 32 exactly: 28 is the last start of a 4/4
    // bar, followed by 32, 35, 38.
    EXPECT_EQ (tracked.barStarts, downbeats);
    ASSERT_EQ (tracked.beatsPerBar.size(), downbeats.size());
    for (size_t b = 0; b < downbeats.size(); ++b)
        EXPECT_EQ (tracked.beatsPerBar[b], b < 8 ? 4 : 3) << "bar " << b;
}

TEST (BarTrackerMeterChangeTest, AShortFirstBarOfAnotherMeterIsAPickUpOfTheNextBarsMeter)
{
    // Three beats struck hard from the first beat, then 4/4 from beat 3: the first three beats are
    // a pick-up of a 4/4 bar, not a bar of 3/4.
    const int count = 35;
    // 35 beats are the three opening ones and eight bars of four.
    const auto beats = evenBeats (count);
    auto accents = accentsOf (count, every (4, 3, count), 0.4f);
    // More than twice the 1.8 of the real downbeats, so beat 0 strongly suggests a bar start. Even
    // so, the three beats must not become a bar of their own meter.
    accents.low[0] = 4.0f;
    const auto tracked = trackBars (beats.data(), count, chordsOn (every (4, 3, count)), accents, { 4, 3, 2 });
    ASSERT_GE (tracked.barStarts.size(), 2u);
    EXPECT_EQ (tracked.barStarts[1], 3);
    // The pick-up keeps the full meter of 4 although only three of its beats sound. The missing
    // one is leadingBeats, so the bar starts at -1 and ends at -1 + 4 = 3.
    EXPECT_EQ (tracked.beatsPerBar[0], 4);
    EXPECT_EQ (tracked.leadingBeats, 1);
    EXPECT_EQ (tracked.barStarts[0], -1);
}

// `bars` is what the evidence marks and `expected` what the tracker should make of it. The two
// differ where short opening bars are absorbed into the longer meter that follows.
struct OpeningCase
{
    std::string name;
    std::vector<int> bars;     ///< the bars the chords and bass mark, from beat 0
    int firstStart;            ///< where the tracked bar 0 should start (negative: a pick-up)
    std::vector<int> expected; ///< the tracked bars' beats from there
};

// Spells out runs of equal bars: { { 3, 2 }, { 4, 10 } } means two bars of three beats and then
// ten of four. In each pair the beats come first and the number of bars second.
std::vector<int> repeated (std::initializer_list<std::pair<int, int>> runs)
{
    std::vector<int> out;
    for (const auto& [beats, times] : runs)
        out.insert (out.end(), static_cast<size_t> (times), beats);
    return out;
}

// Two bars of three are 6 beats, read as a pick-up of 2 and a bar of 4, so the first bar starts at
// -2 and 12 bars result. Four bars of three are 12 beats, exactly three bars of four, which gives
// 13 bars from beat 0. Six bars of three are enough to stand as a passage of their own.
const OpeningCase kOpeningCases[] = {
    { "two bars of three before 4/4 are a pick-up and a 4/4 bar", repeated ({ { 3, 2 }, { 4, 10 } }), -2,
      repeated ({ { 4, 12 } }) },
    { "four bars of three before 4/4 likewise", repeated ({ { 3, 4 }, { 4, 10 } }), 0, repeated ({ { 4, 13 } }) },
    { "six bars of three before 4/4 are a 3/4 passage", repeated ({ { 3, 6 }, { 4, 10 } }), 0,
      repeated ({ { 3, 6 }, { 4, 10 } }) },
    { "bars of three before a short 4/4 passage stay", repeated ({ { 3, 2 }, { 4, 4 }, { 3, 8 } }), 0,
      repeated ({ { 3, 2 }, { 4, 4 }, { 3, 8 } }) },
    { "4/4 bars before 3/4 stay", repeated ({ { 4, 2 }, { 3, 12 } }), 0, repeated ({ { 4, 2 }, { 3, 12 } }) },
};

TEST (BarTrackerMeterChangeTest, ShortBarsThatOpenTheSongBeforeLongerOnesArePickUpAndBarsOfThoseOnes)
{
    for (const auto& c : kOpeningCases)
    {
        SCOPED_TRACE (c.name);
        int count = 0;
        const auto downbeats = barStartsOf (c.bars, count);
        const auto beats = evenBeats (count);
        const auto tracked = trackBars (beats.data(), count, chordsOn (downbeats), accentsOf (count, downbeats, 0.4f),
                                        { 4, 3, 2 });
        // The expected starts are summed up from firstStart. The last bar's length is left out of
        // the sum, as no further bar starts after it.
        std::vector<int> starts { c.firstStart };
        for (size_t b = 0; b + 1 < c.expected.size(); ++b)
            starts.push_back (starts.back() + c.expected[b]);
        EXPECT_EQ (tracked.barStarts, starts);
        EXPECT_EQ (tracked.beatsPerBar, c.expected);
        EXPECT_EQ (tracked.leadingBeats, std::max (0, -c.firstStart));
    }
}

TEST (BarTrackerMeterChangeTest, WithoutTwoAmongTheCandidatesBeatsInThreeStaySimple)
{
    const auto beats = evenBeats (kCount);
    // The ratio of 3.0 alone gives compound bars of two in the case table above, where 2 is a
    // candidate. Here 2 is missing, so the beats cannot be grouped as 6/8 and the default of four
    // remains.
    const auto tracked = trackBars (beats.data(), kCount, {}, accentsOf (kCount, {}, 3.0f), { 4, 3 });
    EXPECT_FALSE (tracked.compound);
    for (int m : tracked.beatsPerBar)
        EXPECT_EQ (m, 4);
}

TEST (BarTrackerMeterChangeTest, APassageWhoseBeatsDivideInTwoLeavesTheSixEightBarsOfASongInThree)
{
    // Twelve 6/8 bars of two dotted quarters, then eight 3/4 bars counted in quarters; a song in
    // three all through stays in 6/8.
    const int count = 48;
    const auto beats = evenBeats (count);
    // Beats 0 to 23 hold twelve bars of two, and 24, 27 up to 45 start eight bars of three.
    std::vector<int> downbeats = every (2, 0, 24);
    for (int b = 24; b < count; b += 3)
        downbeats.push_back (b);
    // Chords and bass are the same in both rounds, with starts three beats apart from beat 24 on.
    // Only the division of the beats differs, so it alone decides whether the bars there become
    // 3/4 or stay in 6/8.
    for (bool passageInTwo : { true, false })
    {
        SCOPED_TRACE (passageInTwo ? "a 3/4 passage" : "in three all through");
        auto accents = accentsOf (count, downbeats, 2.0f);
        accents.thirds.assign (count, 1.0f);
        accents.halves.assign (count, 0.0f);
        if (passageInTwo)
        {
            // Exchanges the two kinds of evidence from beat 24 on, so those beats divide in halves
            // and no longer in thirds.
            for (size_t i = 24; i < static_cast<size_t> (count); ++i)
                std::swap (accents.thirds[i], accents.halves[i]);
        }

        const auto tracked = trackBars (beats.data(), count, chordsOn (downbeats), accents, { 4, 3, 2 });
        ASSERT_EQ (tracked.inThree.size(), tracked.barStarts.size());
        // `compound` holds for the song as a whole even when one passage is simple; the bar-by-bar
        // answer is in inThree.
        EXPECT_TRUE (tracked.compound);
        for (size_t b = 0; b < tracked.barStarts.size(); ++b)
        {
            const bool inPassage = passageInTwo && tracked.barStarts[b] >= 24;
            EXPECT_EQ (tracked.inThree[b], ! inPassage) << "bar " << b;
            EXPECT_EQ (tracked.beatsPerBar[b], inPassage ? 3 : 2) << "bar " << b;
        }
        // In the other round the bars after beat 24 have two beats, so their starts cannot match
        // downbeats that are three apart.
        if (passageInTwo)
        {
            EXPECT_EQ (tracked.barStarts, downbeats);
        }
    }
}

/** Fast beats in groups of three, chords on every sixth beat from `chordsFrom`; the bass strikes
    the chord beats `onChord` hard and the beats half-way between them `between`. */
struct HalfBarCase
{
    // A row changes only speed, chord position or the two accent levels, so each failed condition
    // for pairing can be told from the others.
    std::string name;
    double beatSeconds;
    int chordsFrom;
    float onChord;
    float between;
    bool sixEighths;          ///< the bars pair into 6/8 bars on the chord beats
};

// Pairing needs a middle accent that is weaker than the downbeat yet above the rest: 1.6 against
// 2.4 pairs, an equal 2.0 does not, and 0.6 is no more than the level of ordinary beats. The last
// row repeats the first at 0.6 s per beat, and the slower speed alone must prevent the pairing.
const HalfBarCase kHalfBarCases[] = {
    { "6/8 counted in eighths: the second dotted quarter weaker in the bass", 0.3, 0, 2.4f, 1.6f, true },
    { "the same opening on the second dotted quarter: a pick-up", 0.3, 3, 2.4f, 1.6f, true },
    { "3/4 counted in quarters, chords every two bars: every bar struck alike", 0.3, 0, 2.0f, 2.0f, false },
    { "3/4 counted in eighths: the bar's fourth eighth is no beat", 0.3, 0, 2.4f, 0.6f, false },
    { "the 6/8 pattern on beats too slow to be eighths", 0.6, 0, 2.4f, 1.6f, false },
};

TEST (BarTrackerHalfBarTest, ThreeBeatBarsPairIntoSixEighthsWhereEveryOtherIsWeaker)
{
    for (const auto& c : kHalfBarCases)
    {
        SCOPED_TRACE (c.name);
        const int count = 48;
        std::vector<double> beats;
        for (int i = 0; i < count; ++i)
            beats.push_back (c.beatSeconds * i);
        BeatAccents accents;
        accents.full.assign (static_cast<size_t> (count), 1.0f);
        accents.low.assign (static_cast<size_t> (count), 0.6f);
        std::vector<double> chords;
        for (int b = c.chordsFrom; b < count; b += 6)
        {
            chords.push_back (beats[static_cast<size_t> (b)]);
            accents.low[static_cast<size_t> (b)] = c.onChord;
            // The check against `count` guards the end of the vector for the last chord.
            if (b + 3 < count)
                accents.low[static_cast<size_t> (b + 3)] = c.between;
            // For the first chord this sets the accent that comes before it: with chordsFrom 3,
            // beat 0 gets the `between` level. For later chords it writes again what the previous
            // round set at b + 3.
            if (b >= 3)
                accents.low[static_cast<size_t> (b - 3)] = c.between;
        }
        accents.subdivisionRatio = 0.2f;

        const auto tracked = trackBars (beats.data(), count, chords, accents, { 4, 3, 2 });
        ASSERT_FALSE (tracked.barStarts.empty());
        EXPECT_EQ (tracked.sixEighths, c.sixEighths);
        // `compound` would mean beats that split into three. Here the beats are the eighths
        // themselves, so it stays false even when the bars are 6/8.
        EXPECT_FALSE (tracked.compound);
        EXPECT_EQ (tracked.barStarts.front(), -tracked.leadingBeats);
        for (size_t b = 0; b + 1 < tracked.barStarts.size(); ++b)
            EXPECT_EQ (tracked.barStarts[b + 1] - tracked.barStarts[b], tracked.beatsPerBar[b]);
        if (! c.sixEighths)
        {
            // The rows that must not pair are only required to have no bar of six; the exact meter
            // is left open.
            for (int m : tracked.beatsPerBar)
                EXPECT_NE (m, kSixEighths);
            continue;
        }
        for (int m : tracked.beatsPerBar)
            EXPECT_EQ (m, kSixEighths);
        // With the first chord on beat 3, three beats are missing in front and bar 0 starts at -3.
        // The check below accepts this, as (-3 - 3) % 6 is 0 for a negative value too.
        EXPECT_EQ (tracked.leadingBeats, c.chordsFrom == 0 ? 0 : 6 - c.chordsFrom);
        for (int start : tracked.barStarts)
            EXPECT_EQ ((start - c.chordsFrom) % 6, 0) << "a bar starting on beat " << start;
    }
}

/** Fast beats in fours, chords every `chordPeriod` beats from `chordsFrom`; the bass strikes the
    beats every eight from `chordsFrom` `onChord` hard and the beats four after them `between`. */
struct EighthsInFourCase
{
    // The counterpart of HalfBarCase for groups of four, with the chord spacing as a further
    // variable.
    std::string name;
    double beatSeconds;
    int chordsFrom;
    int chordPeriod;        ///< 0: no chords
    float onChord;
    float between;
    bool eightEighths;      ///< the bars pair into 8/8 bars on the chord beats
};

// Pairs are formed only when the evidence agrees: chords every eight beats, a weaker but audible
// middle accent, and beats fast enough to be eighths. Chords on each group of four, or no chords
// at all, leave bars of four even though the bass pattern is the same as in the first row.
const EighthsInFourCase kEighthsInFourCases[] = {
    { "4/4 counted in eighths: the bar's third quarter weaker in the bass", 0.3, 0, 8, 2.4f, 1.2f, true },
    { "the same opening on the third quarter: a pick-up", 0.3, 4, 8, 2.4f, 1.2f, true },
    { "fast 4/4 in quarters, chords every two bars: every bar struck alike", 0.3, 0, 8, 2.0f, 2.0f, false },
    { "chords on every four-beat bar", 0.3, 0, 4, 2.4f, 1.2f, false },
    { "the bass alone, no chords", 0.3, 0, 0, 2.4f, 1.2f, false },
    { "the pattern on beats too slow to be eighths", 0.6, 0, 8, 2.4f, 1.2f, false },
};

TEST (BarTrackerHalfBarTest, FourBeatBarsPairIntoEightEighthsWhereChordsAndBassSaySo)
{
    for (const auto& c : kEighthsInFourCases)
    {
        SCOPED_TRACE (c.name);
        const int count = 96;
        std::vector<double> beats;
        for (int i = 0; i < count; ++i)
            beats.push_back (c.beatSeconds * i);
        BeatAccents accents;
        accents.full.assign (static_cast<size_t> (count), 1.0f);
        accents.low.assign (static_cast<size_t> (count), 0.8f);
        // The remainder brings the first strong beat into the first eight beats, and the loop
        // below does the same for the middle accent. With chordsFrom 4, beats 4, 12, 20 are struck
        // hard and beats 0, 8, 16 less hard.
        for (int b = c.chordsFrom % 8; b < count; b += 8)
            accents.low[static_cast<size_t> (b)] = c.onChord;
        for (int b = (c.chordsFrom + 4) % 8; b < count; b += 8)
            accents.low[static_cast<size_t> (b)] = c.between;
        std::vector<double> chords;
        // The test for a positive period is part of the loop condition: a period of 0 yields no
        // chords, and the loop cannot run on with a step of 0.
        for (int b = c.chordsFrom; c.chordPeriod > 0 && b < count; b += c.chordPeriod)
            chords.push_back (beats[static_cast<size_t> (b)]);
        accents.subdivisionRatio = 0.2f;

        const auto tracked = trackBars (beats.data(), count, chords, accents, { 4, 3, 2 });
        ASSERT_FALSE (tracked.barStarts.empty());
        EXPECT_EQ (tracked.eightEighths, c.eightEighths);
        EXPECT_FALSE (tracked.sixEighths);
        EXPECT_FALSE (tracked.compound);
        for (size_t b = 0; b + 1 < tracked.barStarts.size(); ++b)
            EXPECT_EQ (tracked.barStarts[b + 1] - tracked.barStarts[b], tracked.beatsPerBar[b]);
        if (! c.eightEighths)
        {
            // Unlike the groups of three above, the unpaired result is fixed here: each bar must
            // have exactly four beats.
            for (int m : tracked.beatsPerBar)
                EXPECT_EQ (m, 4);
            continue;
        }
        for (int m : tracked.beatsPerBar)
            EXPECT_EQ (m, kEightEighths);
        // With the first chord on beat 4, the pick-up lacks 8 - 4 = 4 beats, so bar 0 starts at -4
        // and the next one on beat 4.
        EXPECT_EQ (tracked.leadingBeats, c.chordsFrom == 0 ? 0 : 8 - c.chordsFrom);
        for (int start : tracked.barStarts)
            EXPECT_EQ ((start - c.chordsFrom) % 8, 0) << "a bar starting on beat " << start;
    }
}

/** A song whose beats are eighths, bar by bar (beats per bar): chords change and the bass strikes
    hard on every bar's first beat, less hard half-way through a bar of eight. */
struct EvenEighthsCase
{
    // The bars serve both as the plan from which chords and accents are made and as the exact
    // result expected.
    std::string name;
    std::vector<int> bars;
};

// The round brackets in the first row matter: they give fourteen bars of eight, where braces would
// give one bar of 14 and one of 8. In the second row the short bar starts on beat 48 and the next
// on 54, so all later starts are shifted by two from a regular grid of eight.
const EvenEighthsCase kEvenEighthsCases[] = {
    { "8/8 throughout", std::vector<int> (14, 8) },
    { "8/8 with one 3/4 bar of six eighths", { 8, 8, 8, 8, 8, 8, 6, 8, 8, 8, 8, 8, 8 } },
    { "8/8 with two 3/4 bars apart", { 8, 8, 8, 8, 8, 6, 8, 8, 8, 8, 6, 8, 8, 8, 8 } },
};

TEST (BarTrackerHalfBarTest, WhereTheBeatsAreEighthsEveryBarHoldsAnEvenNumberOfThem)
{
    for (const auto& c : kEvenEighthsCases)
    {
        SCOPED_TRACE (c.name);
        int count = 0;
        const auto downbeats = barStartsOf (c.bars, count);
        std::vector<double> beats;
        for (int i = 0; i < count; ++i)
            beats.push_back (0.3 * i);
        BeatAccents accents;
        accents.full.assign (static_cast<size_t> (count), 1.0f);
        accents.low.assign (static_cast<size_t> (count), 0.8f);
        std::vector<double> chords;
        for (size_t b = 0; b < downbeats.size(); ++b)
        {
            chords.push_back (beats[static_cast<size_t> (downbeats[b])]);
            accents.low[static_cast<size_t> (downbeats[b])] = 2.4f;
            // A bar of six gets no middle accent, so its only marks are its own downbeat and the
            // early arrival of the next one.
            if (c.bars[b] == 8)
                accents.low[static_cast<size_t> (downbeats[b] + 4)] = 1.2f;
        }
        accents.subdivisionRatio = 0.2f;

        const auto tracked = trackBars (beats.data(), count, chords, accents, { 4, 3, 2 });
        EXPECT_TRUE (tracked.eightEighths);
        EXPECT_FALSE (tracked.compound);
        EXPECT_EQ (tracked.leadingBeats, 0);
        // Exact equality shows that the short bar is found where it is and that the bars after it
        // stay on their chords. A grid running on in eights would miss each later downbeat by two
        // beats.
        EXPECT_EQ (tracked.barStarts, downbeats);
        EXPECT_EQ (tracked.beatsPerBar, c.bars);
    }
}

/** The beat network's downbeat activation: `on` at the listed beats, `off` elsewhere. */
std::vector<float> networkDownbeats (int count, const std::vector<int>& onBeats, float on = 0.95f, float off = 0.05f)
{
    // Two clear levels, 0.95 and 0.05, imitate a network that is sure of itself. The listed beats
    // must be below `count`.
    std::vector<float> values (static_cast<size_t> (count), off);
    for (int b : onBeats)
        values[static_cast<size_t> (b)] = on;
    return values;
}

// One song with three kinds of evidence that may contradict each other, and the bars that should
// win.
struct NetworkCase
{
    std::string name;
    std::vector<int> chordBeats;
    std::vector<int> bassBeats;
    std::vector<int> networkBeats;
    int networkValues;       ///< how many activations the accents carry (the beats' count, or another)
    float networkWeight;
    float subdivisionRatio;
    int firstDownbeat;       ///< the first whole bar's first beat
    int beatsPerBar;         ///< of every whole bar
    bool compound;
};

// Rows three to five share chords on every eighth beat from 0 and a network that marks beat 2 and
// each fourth after it. Weight 3 moves the first downbeat to 2. Weight 0, or 47 activations for 48
// beats, leaves it at 0, so a list of the wrong length counts as no network evidence.
const NetworkCase kNetworkCases[] = {
    { "without other evidence the network places the bars", {}, {}, every (4, 1, kCount), kCount, 1.0f, 0.3f, 1, 4,
      false },
    { "without other evidence the network tells three beats from four", {}, {}, every (3, 0, kCount), kCount, 1.0f, 0.3f,
      0, 3, false },
    { "a confident network outweighs chords that change every other bar", every (8, 0, kCount), {},
      every (4, 2, kCount), kCount, 3.0f, 0.3f, 2, 4, false },
    { "weight 0 leaves the chords' bars", every (8, 0, kCount), {}, every (4, 2, kCount), kCount, 0.0f, 0.3f, 0, 4,
      false },
    { "activations for other beats than the tracked ones are left out", every (8, 0, kCount), {},
      every (4, 2, kCount), kCount - 1, 3.0f, 0.3f, 0, 4, false },
    // The beats are the dotted quarters of 6/8 bars, struck and subdivided so: a network marking
    // every fourth of them does not outweigh that and make them simple bars of four.
    { "beats in three keep their 6/8 bars", every (2, 1, kCount), every (2, 1, kCount), every (4, 0, kCount), kCount,
      3.0f, 2.5f, 1, 2, true },
};

TEST (BarTrackerNetworkTest, TheNetworksDownbeatsWeighInTheBarsBesideChordsAndAccents)
{
    const auto beats = evenBeats (kCount);
    for (const auto& c : kNetworkCases)
    {
        SCOPED_TRACE (c.name);
        auto accents = accentsOf (kCount, c.bassBeats, c.subdivisionRatio);
        accents.downbeat = networkDownbeats (kCount, c.networkBeats);
        // Leaves the list as it is when the size equals kCount and cuts off the last value for
        // kCount - 1; the fill value would matter only if a row asked for more.
        accents.downbeat.resize (static_cast<size_t> (c.networkValues), 0.05f);
        BarTrackerSettings settings;
        settings.networkWeight = c.networkWeight;
        const auto tracked = trackBars (beats.data(), kCount, chordsOn (c.chordBeats), accents, { 4, 3, 2 }, settings);
        ASSERT_FALSE (tracked.barStarts.empty());
        EXPECT_EQ (tracked.compound, c.compound);
        const size_t firstWhole = tracked.leadingBeats > 0 ? 1 : 0;
        // At least one bar has to follow the first whole one, as otherwise the loop below would
        // check nothing.
        ASSERT_GT (tracked.barStarts.size(), firstWhole + 1);
        EXPECT_EQ (tracked.barStarts[firstWhole], c.firstDownbeat);
        // The loop stops before the last bar, which the end of the song may cut, and starts after
        // a pick-up, so only whole bars are compared.
        for (size_t b = firstWhole; b + 1 < tracked.barStarts.size(); ++b)
            EXPECT_EQ (tracked.beatsPerBar[b], c.beatsPerBar) << "bar " << b;
    }
}

TEST (BarTrackerMeterChangeTest, TooFewBeatsOrNoCandidatesGiveNothing)
{
    const auto beats = evenBeats (4);
    // One beat has no distance to a next one, so there is no bar to measure and the result is
    // empty rather than a single guessed bar.
    EXPECT_TRUE (trackBars (beats.data(), 1, {}, {}, { 4 }).barStarts.empty());
    EXPECT_TRUE (trackBars (beats.data(), 4, {}, {}, {}).barStarts.empty());
    // Four beats and one candidate are enough. Chords and accents are both empty here, so missing
    // evidence is not an error.
    EXPECT_FALSE (trackBars (beats.data(), 4, {}, {}, { 4 }).barStarts.empty()) << "accents may be missing";
}
} // namespace
