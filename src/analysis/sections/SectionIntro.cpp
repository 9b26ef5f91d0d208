/*
 * Cuts an intro off the first segment of the coarser levels. For each of them it looks through the
 * finer levels, in a copy taken at the start, for the earliest segment start inside a window
 * measured in bars, then puts a new first segment of a new kind before that point.
 */
#include "analysis/sections/SectionIntro.h"

#include <algorithm>
#include <optional>

namespace
{
bool hasOneKind (const SectionLevel& level)
{
    return std::all_of (level.begin(), level.end(), [&] (const SectionSegment& s) { return s.id == level.front().id; });
}

int newKindOf (const SectionLevel& level)
{
    int highest = 0;
    for (const auto& s : level)
        highest = std::max (highest, s.id);
    return highest + 1;
}
} // namespace

void separateIntros (SectionLevels& levels, const IntroRule& rule)
{
    // The negated comparison also turns away a NaN bar length.
    if (levels.size() < 2 || ! (rule.barSeconds > 0.0f))
        return;
    const SectionLevels before = levels;
    // With the default rule and bars of 2 s the window runs from 5 s to 17 s.
    const float earliest = rule.shortestBars * rule.barSeconds;
    const float latest = rule.longestBars * rule.barSeconds;

    for (size_t index = 0; index + 1 < before.size(); ++index)
    {
        auto& level = levels[index];
        if (level.size() < 2 || hasOneKind (level))
            continue;
        // The second segment's start marks the end of the first: if that is 20 s and a bar 2 s, a
        // cut after 12 s would leave less than four bars.
        const float lastCut = level[1].start - rule.shortestRestBars * rule.barSeconds;

        std::optional<SectionSegment> cut;
        for (size_t finer = index + 1; finer < before.size(); ++finer)
        {
            const auto& segments = before[finer];
            const auto found = std::find_if (segments.begin(), segments.end(), [&] (const SectionSegment& s)
                                             { return s.start > 0.0f && s.start >= earliest && s.start <= latest
                                                      && s.start <= lastCut; });
            if (found != segments.end() && (! cut || found->start < cut->start))
                cut = *found;
        }
        if (! cut)
            continue;

        SectionSegment intro = level.front();
        intro.end = cut->start;
        intro.id = newKindOf (level);
        intro.label = std::to_string (intro.id);
        // start and beatIndex move together; the intro has already copied the old pair.
        level.front().start = cut->start;
        level.front().beatIndex = cut->beatIndex;
        level.insert (level.begin(), intro);
    }
}
