#include "analysis/sections/SectionIntro.h"

#include "analysis/sections/SectionLevelFromStarts.h"

#include <gtest/gtest.h>

namespace
{
constexpr float kSongEnd = 120.0f;

SectionLevel levelOf (std::vector<std::pair<float, int>> starts) { return levelFromStarts (starts, kSongEnd); }

std::vector<float> startsOf (const SectionLevel& level)
{
    std::vector<float> out;
    for (const auto& s : level)
        out.push_back (s.start);
    return out;
}
} // namespace

TEST (SectionIntroTest, TheFirstSectionLosesTheIntroItsFinerLevelsShow)
{
    // 120 BPM in 4/4: a bar lasts 2 s. The coarse level's first section holds a 4-bar intro and
    // the first verse; the song goes on verse, chorus, verse.
    IntroRule rule;
    rule.barSeconds = 2.0f;
    const auto coarse = levelOf ({ { 0.0f, 0 }, { 40.0f, 1 }, { 56.0f, 0 }, { 88.0f, 1 } });
    struct Case
    {
        const char* name;
        SectionLevels levels;
        std::vector<float> firstLevelStarts;
    };
    const Case cases[] = {
        { "a 4-bar intro becomes a section", { coarse, levelOf ({ { 0.0f, 2 }, { 8.0f, 0 }, { 40.0f, 1 } }) },
          { 0.0f, 8.0f, 40.0f, 56.0f, 88.0f } },
        { "one bar is a pickup, not an intro", { coarse, levelOf ({ { 0.0f, 2 }, { 2.0f, 0 }, { 40.0f, 1 } }) },
          { 0.0f, 40.0f, 56.0f, 88.0f } },
        { "twelve bars are a part of the song", { coarse, levelOf ({ { 0.0f, 2 }, { 24.0f, 0 }, { 40.0f, 1 } }) },
          { 0.0f, 40.0f, 56.0f, 88.0f } },
        { "a later start of the finer level counts when its first is too early",
          { coarse, levelOf ({ { 0.0f, 2 }, { 2.0f, 3 }, { 12.0f, 0 }, { 40.0f, 1 } }) },
          { 0.0f, 12.0f, 40.0f, 56.0f, 88.0f } },
        { "the earliest intro end of the finer levels wins",
          { coarse, levelOf ({ { 0.0f, 2 }, { 12.0f, 0 }, { 40.0f, 1 } }), levelOf ({ { 0.0f, 2 }, { 8.0f, 0 }, { 40.0f, 1 } }) },
          { 0.0f, 8.0f, 40.0f, 56.0f, 88.0f } },
        { "what is left must still be a section",
          { levelOf ({ { 0.0f, 0 }, { 14.0f, 1 }, { 56.0f, 0 } }), levelOf ({ { 0.0f, 2 }, { 8.0f, 0 }, { 40.0f, 1 } }) },
          { 0.0f, 14.0f, 56.0f } },
        { "a level of one kind divides nothing and stays so",
          { levelOf ({ { 0.0f, 0 }, { 40.0f, 0 } }), levelOf ({ { 0.0f, 2 }, { 8.0f, 0 }, { 40.0f, 1 } }) },
          { 0.0f, 40.0f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto levels = c.levels;
        separateIntros (levels, rule);
        EXPECT_EQ (startsOf (levels.front()), c.firstLevelStarts);
        EXPECT_EQ (startsOf (levels.back()), startsOf (c.levels.back())) << "the finest level stays as it is";
    }
}

TEST (SectionIntroTest, TheIntroIsAKindOfItsOwnAndTheRestKeepsItsKind)
{
    IntroRule rule;
    rule.barSeconds = 2.0f;
    SectionLevels levels { levelOf ({ { 0.0f, 0 }, { 40.0f, 1 }, { 56.0f, 0 } }),
                           levelOf ({ { 0.0f, 1 }, { 8.0f, 0 }, { 40.0f, 1 } }) };
    separateIntros (levels, rule);
    const auto& first = levels.front();
    ASSERT_EQ (first.size(), 4u);
    EXPECT_EQ (first[0].id, 2);
    EXPECT_EQ (first[0].label, "2");
    EXPECT_FLOAT_EQ (first[0].end, 8.0f);
    EXPECT_EQ (first[1].id, 0);
    EXPECT_FLOAT_EQ (first[1].start, 8.0f);
    EXPECT_EQ (first[1].beatIndex, 16);
}
