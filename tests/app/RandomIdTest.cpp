/*
 * Tests three small helpers: random six-character ids, the turning of a ratio into a reduced
 * fraction, and a case-insensitive C string comparison. The id cases look for repeats that a badly
 * seeded generator would produce, while the others compare exact results.
 */
#include "app/RandomId.h"

#include <gtest/gtest.h>

#include <numeric>
#include <set>

TEST (RandomIdTest, SixCharactersStartingWithALetter)
{
    std::set<juce::String> seen;
    for (int i = 0; i < 500; ++i)
    {
        const auto id = makeRandomId();
        ASSERT_EQ (id.length(), 6);
        EXPECT_TRUE (juce::CharacterFunctions::isLetter (id[0])) << id;
        EXPECT_TRUE (id.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")) << id;
        seen.insert (id);
    }
    // Collisions among 500 draws from 52 * 62^5 ids would point at a stuck seed.
    EXPECT_GT (seen.size(), 490u);
}

TEST (RandomIdTest, IdsMadeBackToBackDiffer)
{
    // Made far faster than the clock ticks: a generator reseeded from the clock would repeat ids.
    auto previous = makeRandomId();
    for (int i = 0; i < 2000; ++i)
    {
        auto id = makeRandomId();
        ASSERT_NE (id, previous);
        previous = std::move (id);
    }
}

TEST (RationalApproximationTest, SampleRateRatiosComeOutAsReducedFractions)
{
    struct Case
    {
        double x;
        double numerator;
        double denominator;
    };
    const Case cases[] = {
        { 48000.0 / 44100.0, 160, 147 }, { 44100.0 / 48000.0, 147, 160 }, { 96000.0 / 44100.0, 320, 147 },
        { 2.0, 2, 1 },                   { 1.0, 1, 1 },                   { 0.5, 1, 2 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (rationalApproximation (c.x, 1e-10), (std::vector<double> { c.numerator, c.denominator })) << c.x;

    // Every pair is compared with its exact reduction by the greatest common divisor. For 11025 /
    // 192000 that divisor is 75, giving 147 / 2560.
    const int rates[] = { 8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000, 176400, 192000 };
    for (const int from : rates)
    {
        for (const int to : rates)
        {
            const int divisor = std::gcd (from, to);
            EXPECT_EQ (rationalApproximation (static_cast<double> (from) / to, 1e-10),
                       (std::vector<double> { static_cast<double> (from / divisor), static_cast<double> (to / divisor) }))
                << from << " / " << to;
        }
    }
}

TEST (CompareIgnoringCaseTest, FoldsCase)
{
    EXPECT_EQ (compareIgnoringCase ("Maj7", "maj7"), 0);
    EXPECT_LT (compareIgnoringCase ("a", "b"), 0);
    EXPECT_GT (compareIgnoringCase ("B", "a"), 0);
    // After folding, "min" is a prefix of "min7" and sorts first. By plain character codes "m"
    // comes after "M", and the result would be reversed.
    EXPECT_LT (compareIgnoringCase ("min", "MIN7"), 0);
    EXPECT_EQ (compareIgnoringCase ("", ""), 0);
    // A null pointer compares like an empty string.
    EXPECT_EQ (compareIgnoringCase (nullptr, ""), 0);
    EXPECT_LT (compareIgnoringCase (nullptr, "a"), 0);
}
