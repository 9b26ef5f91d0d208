/*
 * Checks fitExactBeatGrid, which turns beat times, chord starts, candidate meters, time signatures
 * and optional beat accents into a grid of bars. The helpers build chords and accents from the
 * same beat times that are passed to the fit, so a test knows in advance where bar lines must
 * fall. Results are read in two ways: barStarts holds indices into the grid's beats,
 * getBoundaryTime gives seconds. With accents the fit may split beats into eighths, so indices
 * into the input beats need not hold for the grid's exactBeatTimes.
 */
#include "analysis/beats/BarGridFitting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace
{
// One nanosecond: wide enough for the rounding left by repeated addition of a period, and far
// below any distance between beats.
constexpr double kTimeTolerance = 1.0e-9;

TimeSignatureInfo signature (double start, int numerator, int denominator = 4)
{
    TimeSignatureInfo ts;
    ts.startTime = start;
    ts.numerator = numerator;
    ts.denominator = denominator;
    return ts;
}

/** Analysed beats every `period` s from `first` up to the song end, extended both ways. */
std::shared_ptr<const ExactBeatTimes> analysedBeats (double first, double period, double songLength)
{
    // With first 0, period 0.5 and length 20 this gives 40 analysed beats, 0 to 19.5 s.
    // fromBeatTimes adds beats around them, so the first analysed beat is at index
    // firstAnalysedBeat, which need not be 0.
    std::vector<double> t;
    for (double x = first; x < songLength; x += period)
        t.push_back (x);
    return ExactBeatTimes::fromBeatTimes (t, songLength);
}

/** Chord changes on every downbeat of a meter, from analysed beat `phase` on. */
std::vector<double> chordsOnDownbeats (const ExactBeatTimes& beats, int meter, int phase)
{
    // The list opens with a chord at 0, whether or not a downbeat is there, so callers check bar
    // lines only from entry 1. For beats from 0.37 s every 0.5 s, meter 4 and phase 1 give 0,
    // 0.87, 2.87, 4.87 and so on.
    std::vector<double> chords { 0.0 };
    for (size_t i = beats.firstAnalysedBeat + (size_t) phase; i < beats.endAnalysedBeat; i += (size_t) meter)
        chords.push_back (beats.times[i]);
    return chords;
}

// A grid of N bars has N + 1 boundaries. The loop includes index N, so the end of the last bar
// counts as a bar line as well.
bool isBarStartTime (const ExactBeatGrid& grid, double t)
{
    for (size_t b = 0; b <= grid.getNumBars(); ++b)
        if (std::abs (grid.getBoundaryTime (b) - t) < kTimeTolerance)
            return true;
    return false;
}
} // namespace

TEST (BarGridFittingTest, GridStartsBeforeTheSongAndPutsBarLinesOnTheChordDownbeats)
{
    constexpr double kSongLength = 40.0;
    struct Case
    {
        int meter;
        int phase;
    };
    // The phases shift the first downbeat within the bar. With the first beat at 0.37 s, meter 4
    // and phase 3 put it at 1.87 s, so the bar before it starts at -0.13 s and is the first bar of
    // the grid.
    static const Case kCases[] = { { 4, 0 }, { 4, 1 }, { 4, 3 }, { 3, 0 }, { 3, 2 } };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE ("meter " + std::to_string (c.meter) + " phase " + std::to_string (c.phase));
        auto beats = analysedBeats (0.37, 0.5, kSongLength);
        ASSERT_NE (beats, nullptr);
        const auto chords = chordsOnDownbeats (*beats, c.meter, c.phase);
        // The only signature says 4/4, yet the rows with meter 3 expect bars of three: the chords
        // choose among the candidates, and the opening signature does not force its numerator.
        const auto grid = fitExactBeatGrid (beats, chords, {}, { 3, 4 }, { signature (0.0, 4) }, kSongLength);
        ASSERT_NE (grid, nullptr);

        EXPECT_LT (grid->getBoundaryTime (0), 0.0);
        EXPECT_GE (grid->getBoundaryTime (1), 0.0) << "the first bar is the last one that starts before the song";
        EXPECT_GT (grid->getBoundaryTime (grid->getNumBars()), kSongLength);
        for (const auto& bar : grid->bars)
        {
            EXPECT_EQ (bar.numerator, (uint32_t) c.meter);
            EXPECT_EQ (bar.denominator, 4u);
        }
        for (size_t i = 1; i < chords.size(); ++i)
            EXPECT_TRUE (isBarStartTime (*grid, chords[i])) << "chord at " << chords[i];
    }
}

TEST (BarGridFittingTest, PickUpWithoutRoomForAWholeBarBecomesAShortFirstBar)
{
    // No beats were added before the song: the first downbeat is analysed beat 2.
    std::vector<double> t;
    for (int i = 0; i < 20; ++i)
        t.push_back (0.5 + 0.5 * i);
    // The analysed range covers the entire list, so nothing lies before the first beat at 0.5 s
    // and the grid has no earlier beat on which to start a full bar.
    auto beats = ExactBeatTimes::create (t, 0, t.size());
    ASSERT_NE (beats, nullptr);
    const std::vector<double> chords { 0.0, t[2], t[6], t[10], t[14] };
    const auto grid = fitExactBeatGrid (beats, chords, {}, { 4 }, { signature (0.0, 4) }, 20.0);
    ASSERT_NE (grid, nullptr);
    ASSERT_GE (grid->getNumBars(), 2u);
    EXPECT_EQ (grid->barStarts[0], 0u);
    EXPECT_EQ (grid->barStarts[1], 2u);
    // The short bar holds beats 0 and 1 and counts as the end of a 4/4 bar: two beats are missing
    // in front, so its offset is 2 and the next bar starts at 4 - 2 = 2.
    EXPECT_EQ (grid->bars[0].leadingOffset, 2u);
    EXPECT_EQ (grid->bars[1].leadingOffset, 0u);
    // barStarts carries a closing entry, the index where the last bar ends. Here that is the last
    // beat, 19, although the song length given is longer than the beats.
    EXPECT_EQ (grid->barStarts.back(), (uint32_t) t.size() - 1);
}

TEST (BarGridFittingTest, MeterChangeStartsANewSegmentAndCutsTheRunningBarShort)
{
    constexpr double kSongLength = 30.0;
    auto beats = analysedBeats (0.0, 0.5, kSongLength);
    ASSERT_NE (beats, nullptr);
    const auto chords = chordsOnDownbeats (*beats, 4, 0);
    // 3/4 from the beat at 10.5 s: not a bar start of the 4/4 grid (bars start every 2 s).
    const double change = 10.5;
    // The candidates contain only 4, so the 3/8 bars can come only from the second signature. A
    // signature after the opening one sets the meter from its beat on.
    const auto grid = fitExactBeatGrid (beats, chords, {}, { 4 }, { signature (0.0, 4), signature (change, 3, 8) },
                                        kSongLength);
    ASSERT_NE (grid, nullptr);

    const size_t changeBar = grid->findBarAt (change);
    ASSERT_NEAR (grid->getBoundaryTime (changeBar), change, kTimeTolerance);
    // Keeps `changeBar - 1` below from wrapping round, as the index is unsigned.
    ASSERT_GE (changeBar, 1u);
    const auto& cut = grid->bars[changeBar - 1];
    EXPECT_EQ (cut.numerator, 4u) << "the shortened bar keeps its meter";
    // The change falls on beat 21 after the song start, and the 4/4 bar before it began on beat 20
    // at 10.0 s, so only one beat of it is left.
    EXPECT_EQ (grid->barStarts[changeBar] - grid->barStarts[changeBar - 1], 1u);
    for (size_t b = changeBar; b < grid->getNumBars(); ++b)
    {
        EXPECT_EQ (grid->bars[b].numerator, 3u);
        EXPECT_EQ (grid->bars[b].denominator, 8u);
        // The last bar is left out, as the end of the grid may cut it short.
        if (b + 1 < grid->getNumBars())
        {
            EXPECT_EQ (grid->barStarts[b + 1] - grid->barStarts[b], 3u);
        }
    }
}

// 8.25 s is equally far from the beats at 8.0 and 8.5 s. Rounding down would keep the bar lines at
// 8.0 and 10.0 s, where the old 4/4 grid had them, so 8.5 and 10.5 s show that the tie goes up.
TEST (BarGridFittingTest, SignatureHalfWayBetweenBeatsGoesToTheLaterBeat)
{
    auto beats = analysedBeats (0.0, 0.5, 20.0);
    ASSERT_NE (beats, nullptr);
    const auto grid = fitExactBeatGrid (beats, chordsOnDownbeats (*beats, 4, 0), {}, { 4 },
                                        { signature (0.0, 4), signature (8.25, 4) }, 20.0);
    ASSERT_NE (grid, nullptr);
    EXPECT_TRUE (isBarStartTime (*grid, 8.5));
    EXPECT_TRUE (isBarStartTime (*grid, 10.5)) << "the new segment's bars run from 8.5 s";
}

TEST (BarGridFittingTest, RefusesInputItCannotFit)
{
    auto beats = analysedBeats (0.0, 0.5, 20.0);
    ASSERT_NE (beats, nullptr);
    // Four beat times of which only index 1 is analysed, since the end index 2 is exclusive. One
    // beat gives no distance between analysed beats.
    const auto one = ExactBeatTimes::create ({ -1.0, 0.0, 1.0, 2.0 }, 1, 2);
    ASSERT_NE (one, nullptr);
    const std::vector<TimeSignatureInfo> fourFour { signature (0.0, 4) };
    struct Case
    {
        const char* name;
        std::shared_ptr<const ExactBeatTimes> beats;
        std::vector<int> candidates;
        std::vector<TimeSignatureInfo> signatures;
    };
    // Each row spoils one input and leaves the others usable. In the row with two signatures on
    // one beat, 6.0 and 6.1 s both round to the beat at 6.0 s, where only one meter can start. The
    // answer is a null grid for the whole call, not a grid without the bad entry.
    const Case cases[] = {
        { "no beat times", nullptr, { 4 }, fourFour },
        { "no candidates", beats, {}, fourFour },
        { "no time signatures", beats, { 4 }, {} },
        { "candidate 0", beats, { 0, 4 }, fourFour },
        { "candidate 17", beats, { 4, 17 }, fourFour },
        { "5/6 signature", beats, { 4 }, { signature (0.0, 5, 6) } },
        { "numerator 0", beats, { 4 }, { signature (0.0, 0, 4) } },
        { "single analysed beat", one, { 4 }, fourFour },
        { "two signatures on one beat", beats, { 4 }, { signature (0.0, 4), signature (6.0, 3), signature (6.1, 2) } },
        { "signature before the grid start", beats, { 4 }, { signature (0.0, 4), signature (-100.0, 3) } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (fitExactBeatGrid (c.beats, { 0.0, 2.0, 4.0 }, {}, c.candidates, c.signatures, 20.0), nullptr);
    }
}

namespace
{
/** Even accents over the analysed beats, the listed analysed beats struck louder in the bass. */
BeatAccents accentsFor (const ExactBeatTimes& beats, const std::vector<double>& strongTimes, float subdivisionRatio)
{
    // The accent vectors have one entry per analysed beat, so entry 0 belongs to
    // beats.firstAnalysedBeat and not to the first beat of the extended list.
    BeatAccents a;
    const size_t n = beats.endAnalysedBeat - beats.firstAnalysedBeat;
    a.full.assign (n, 1.0f);
    a.low.assign (n, 0.8f);
    // Times are matched to beats within a microsecond. A time on no beat, such as the chord at 0
    // when the first beat is at 0.2 s, changes nothing.
    for (double t : strongTimes)
        for (size_t i = 0; i < n; ++i)
            if (std::abs (beats.times[beats.firstAnalysedBeat + i] - t) < 1.0e-6)
                a.low[i] = 1.8f;
    a.subdivisionRatio = subdivisionRatio;
    return a;
}

/** Every bar of the grid is 6/8 and a bar starts at every chord after the first (at 0). */
void expectSixEightBarsOnTheChords (const ExactBeatGrid& grid, const std::vector<double>& chords)
{
    for (const auto& bar : grid.bars)
    {
        EXPECT_EQ (bar.numerator, 6u);
        EXPECT_EQ (bar.denominator, 8u);
    }
    for (size_t i = 1; i < chords.size(); ++i)
        EXPECT_TRUE (isBarStartTime (grid, chords[i])) << "chord at " << chords[i];
}
} // namespace

// The beats are 0.75 s apart with a subdivision ratio of 2.5 and chords on every second one, so
// they are read as dotted quarters. Two of them make a 6/8 bar, and the grid is rebuilt in
// eighths.
TEST (BarGridFittingTest, BeatsInThreeBecomeSixEightBarsOfEighths)
{
    constexpr double kSongLength = 30.0;
    auto beats = analysedBeats (0.2, 0.75, kSongLength);
    ASSERT_NE (beats, nullptr);
    const auto chords = chordsOnDownbeats (*beats, 2, 1);
    const auto accents = accentsFor (*beats, chords, 2.5f);
    const auto grid = fitExactBeatGrid (beats, chords, {}, { 4, 3, 2 }, { signature (0.0, 4) }, kSongLength, &accents);
    ASSERT_NE (grid, nullptr);

    const auto& eighths = *grid->exactBeatTimes;
    // Each gap between two beats becomes three, and the last beat closes the list: 5 beats have 4
    // gaps and give 13 eighths. An old index i therefore becomes 3 * i, which the next check
    // relies on.
    EXPECT_EQ (eighths.size(), 3 * (beats->size() - 1) + 1);
    EXPECT_EQ (eighths.firstAnalysedBeat, 3 * beats->firstAnalysedBeat);
    EXPECT_NEAR (eighths.times[eighths.firstAnalysedBeat + 1] - eighths.times[eighths.firstAnalysedBeat], 0.25, 1.0e-9);
    expectSixEightBarsOnTheChords (*grid, chords);
    // A bar shortened at the start holds six eighths less its leadingOffset; for the other bars
    // the offset is 0 and the length is the full six.
    for (size_t b = 0; b + 1 < grid->getNumBars(); ++b) // the last bar ends early, at the song end
        EXPECT_EQ (grid->barStarts[b + 1] - grid->barStarts[b], 6u - grid->bars[b].leadingOffset);
}

TEST (BarGridFittingTest, FastBeatsStrongOnEveryThirdAndHardestOnEverySixthAreTheEighthsOfSixEightBars)
{
    constexpr double kSongLength = 30.0;
    auto beats = analysedBeats (0.0, 0.3, kSongLength);
    ASSERT_NE (beats, nullptr);
    const auto chords = chordsOnDownbeats (*beats, 6, 0);
    auto accents = accentsFor (*beats, {}, 0.2f);
    // Three levels over each group of six: beats 0, 6, 12 get 2.4, beats 3, 9, 15 get 1.6 and the
    // rest 0.6. The middle level marks the second dotted quarter, weaker than the downbeat but
    // still a beat.
    for (size_t i = 0; i < accents.low.size(); ++i)
        accents.low[i] = i % 6 == 0 ? 2.4f : i % 3 == 0 ? 1.6f : 0.6f;
    const auto grid = fitExactBeatGrid (beats, chords, {}, { 4, 3, 2 }, { signature (0.0, 4) }, kSongLength, &accents);
    ASSERT_NE (grid, nullptr);

    // Six is not among the candidates: the bar of six comes from pairing two groups of three. The
    // beats must not be divided again, so their number stays the same.
    EXPECT_EQ (grid->exactBeatTimes->size(), beats->size()) << "the beats are already the eighths";
    expectSixEightBarsOnTheChords (*grid, chords);
}

TEST (BarGridFittingTest, FastBeatsWithChordsAndBassOnEveryEighthAreTheEighthsOfEightEightBars)
{
    constexpr double kSongLength = 30.0;
    auto beats = analysedBeats (0.0, 0.3, kSongLength);
    ASSERT_NE (beats, nullptr);
    const auto chords = chordsOnDownbeats (*beats, 8, 0);
    auto accents = accentsFor (*beats, {}, 0.2f);
    // The same idea in fours: 2.4 on every eighth beat, 1.2 half-way between and 0.8 elsewhere.
    // With chords only on the strong beats, two groups of four are joined into one 8/8 bar, though
    // 8 is not a candidate.
    for (size_t i = 0; i < accents.low.size(); ++i)
        accents.low[i] = i % 8 == 0 ? 2.4f : i % 4 == 0 ? 1.2f : 0.8f;
    const auto grid = fitExactBeatGrid (beats, chords, {}, { 4, 3, 2 }, { signature (0.0, 4) }, kSongLength, &accents);
    ASSERT_NE (grid, nullptr);

    EXPECT_EQ (grid->exactBeatTimes->size(), beats->size()) << "the beats are already the eighths";
    for (const auto& bar : grid->bars)
    {
        EXPECT_EQ (bar.numerator, 8u);
        EXPECT_EQ (bar.denominator, 8u);
    }
    for (size_t i = 1; i < chords.size(); ++i)
        EXPECT_TRUE (isBarStartTime (*grid, chords[i])) << "chord at " << chords[i];
}

TEST (BarGridFittingTest, ABarOfThreeQuartersAmongEightEightBarsIsSixEighthsAndTheBarsAfterItStayOnTheChords)
{
    constexpr double kSongLength = 30.0;
    auto beats = analysedBeats (0.0, 0.3, kSongLength);
    ASSERT_NE (beats, nullptr);
    const size_t F = beats->firstAnalysedBeat;
    const size_t analysed = beats->endAnalysedBeat - F;
    // Six bars of eight eighths, one of six, then eight eighths again.
    std::vector<size_t> downbeats;
    for (size_t b = 0; b < analysed; b += downbeats.size() == 6 ? 6 : 8)
        downbeats.push_back (b);
    std::vector<double> chords { 0.0 };
    auto accents = accentsFor (*beats, {}, 0.2f);
    std::fill (accents.low.begin(), accents.low.end(), 0.8f);
    for (size_t k = 0; k < downbeats.size(); ++k)
    {
        chords.push_back (beats->times[F + downbeats[k]]);
        accents.low[downbeats[k]] = 2.4f;
        if (k != 6 && downbeats[k] + 4 < analysed)
            accents.low[downbeats[k] + 4] = 1.2f;
    }
    const auto grid = fitExactBeatGrid (beats, chords, {}, { 4, 3, 2 }, { signature (0.0, 4) }, kSongLength, &accents);
    ASSERT_NE (grid, nullptr);

    int sixEighthBars = 0;
    for (const auto& bar : grid->bars)
    {
        // The shorter bar has to be written in eighths like its neighbours, so the denominator
        // stays 8 and only the numerator may drop to 6.
        EXPECT_EQ (bar.denominator, 8u);
        EXPECT_TRUE (bar.numerator == 8u || bar.numerator == 6u) << bar.numerator;
        sixEighthBars += bar.numerator == 6u ? 1 : 0;
    }
    EXPECT_EQ (sixEighthBars, 1);
    for (size_t i = 1; i < chords.size(); ++i)
        EXPECT_TRUE (isBarStartTime (*grid, chords[i])) << "chord at " << chords[i];
}

TEST (BarGridFittingTest, OnlyTheBeatsOfSixEightBarsDivideInThreeWhereAPassageIsInTwo)
{
    constexpr double kSongLength = 30.0;
    auto beats = analysedBeats (0.0, 0.5, kSongLength);
    ASSERT_NE (beats, nullptr);
    // 6/8 bars of two dotted quarters over the first 24 beats (12 s), then 3/4 to the end.
    const size_t F = beats->firstAnalysedBeat;
    const size_t analysed = beats->endAnalysedBeat - F;
    std::vector<double> downbeats;
    for (size_t i = 0; i < 24; i += 2)
        downbeats.push_back (beats->times[F + i]);
    for (size_t i = 24; i < analysed; i += 3)
        downbeats.push_back (beats->times[F + i]);
    auto accents = accentsFor (*beats, downbeats, 2.0f);
    accents.thirds.assign (analysed, 0.0f);
    accents.halves.assign (analysed, 0.0f);
    // Each beat gets evidence for one kind of division only: thirds for the first 24 beats, halves
    // after them. The song-wide ratio of 2.0 alone could not tell the two passages apart.
    for (size_t i = 0; i < analysed; ++i)
        (i < 24 ? accents.thirds : accents.halves)[i] = 1.0f;
    const auto grid = fitExactBeatGrid (beats, downbeats, {}, { 4, 3, 2 }, { signature (0.0, 4) }, kSongLength, &accents);
    ASSERT_NE (grid, nullptr);

    for (double t : downbeats)
        EXPECT_TRUE (isBarStartTime (*grid, t)) << "downbeat at " << t;
    // The times looked up lie a little past a beat, away from rounding at bar lines: 5.1 s is
    // inside the 6/8 bar from 5.0 to 6.0 s, and 20.1 s inside the 3/4 bar from 19.5 to 21.0 s.
    const auto& early = grid->bars[grid->findBarAt (5.1)];
    EXPECT_EQ (early.numerator, 6u);
    EXPECT_EQ (early.denominator, 8u);
    const auto& late = grid->bars[grid->findBarAt (20.1)];
    EXPECT_EQ (late.numerator, 3u);
    EXPECT_EQ (late.denominator, 4u);
    // Eighths between the dotted quarters of the 6/8 bars, the 3/4 bars' quarters as they were.
    const auto& T = grid->exactBeatTimes->times;
    // Both limits are moved down by the same tiny amount, so a beat that rounding puts just below
    // `from` is still counted and one just below `to` is not.
    const auto count = [&] (double from, double to)
    { return std::count_if (T.begin(), T.end(), [&] (double t) { return t >= from - 1.0e-9 && t < to - 1.0e-9; }); };
    // One 6/8 bar lasts 1 s and holds six eighths; the same second in the 3/4 passage holds the
    // two quarters at 20.0 and 20.5 s.
    EXPECT_EQ (count (2.0, 3.0), 6);
    EXPECT_EQ (count (20.0, 21.0), 2);
}

TEST (BarGridFittingTest, TrackedMeterChangeStartsANewSegmentOnItsDownbeat)
{
    constexpr double kSongLength = 30.0;
    auto beats = analysedBeats (0.0, 0.5, kSongLength);
    ASSERT_NE (beats, nullptr);
    // Eight 4/4 bars from the first beat, then 3/4 to the end.
    std::vector<double> downbeats;
    const size_t F = beats->firstAnalysedBeat;
    for (size_t i = 0; i < 32; i += 4)
        downbeats.push_back (beats->times[F + i]);
    for (size_t i = 32; F + i < beats->endAnalysedBeat; i += 3)
        downbeats.push_back (beats->times[F + i]);
    std::vector<double> chords { downbeats };
    const auto accents = accentsFor (*beats, downbeats, 0.4f);
    // The only signature is 4/4 at the start, so the change to 3/4 has to be found from the chords
    // and the bass. It falls at 32 beats of 0.5 s, which is 16 s.
    const auto grid = fitExactBeatGrid (beats, chords, {}, { 4, 3, 2 }, { signature (0.0, 4) }, kSongLength, &accents);
    ASSERT_NE (grid, nullptr);

    for (double t : downbeats)
        EXPECT_TRUE (isBarStartTime (*grid, t)) << "downbeat at " << t;
    EXPECT_EQ (grid->bars[grid->findBarAt (1.0)].numerator, 4u);
    EXPECT_EQ (grid->bars[grid->findBarAt (20.0)].numerator, 3u);
    EXPECT_EQ (grid->getBoundaryTime (grid->findBarAt (16.1)), 16.0) << "the first 3/4 bar starts on beat 32";
}

TEST (BarGridFittingTest, AccentsOfAnotherBeatCountFallBackToTheChordFold)
{
    constexpr double kSongLength = 20.0;
    auto beats = analysedBeats (0.37, 0.5, kSongLength);
    ASSERT_NE (beats, nullptr);
    const auto chords = chordsOnDownbeats (*beats, 3, 1);
    // Three accent values stand against 40 analysed beats, so they cannot be matched to beats.
    // Their ratio of 3.0 would speak for beats in three, which makes it visible if they were used
    // after all.
    BeatAccents wrongCount;
    wrongCount.full.assign (3, 1.0f);
    wrongCount.low.assign (3, 1.0f);
    wrongCount.subdivisionRatio = 3.0f;
    const auto withAccents = fitExactBeatGrid (beats, chords, {}, { 4, 3 }, { signature (0.0, 4) }, kSongLength,
                                               &wrongCount);
    const auto plain = fitExactBeatGrid (beats, chords, {}, { 4, 3 }, { signature (0.0, 4) }, kSongLength);
    ASSERT_NE (withAccents, nullptr);
    ASSERT_NE (plain, nullptr);
    // The reference is the same call without accents: both bar starts and bar contents must be
    // equal, so ill-fitting accents have no influence at all.
    EXPECT_EQ (withAccents->barStarts, plain->barStarts);
    EXPECT_EQ (withAccents->bars, plain->bars);
}
