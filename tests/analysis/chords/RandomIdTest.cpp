#include "analysis/chords/RandomId.h"

#include <gtest/gtest.h>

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
