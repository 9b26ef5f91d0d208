#pragma once

#include "analysis/sections/SectionSegment.h"

#include <string>
#include <utility>
#include <vector>

/** A level from (start, id) pairs, beats of 0.5 s: each segment ends where the next starts, the
    last at `songEnd`; labels are the ids. */
inline SectionLevel levelFromStarts (const std::vector<std::pair<float, int>>& starts, float songEnd)
{
    SectionLevel level;
    for (size_t i = 0; i < starts.size(); ++i)
    {
        SectionSegment s;
        s.start = starts[i].first;
        s.end = i + 1 < starts.size() ? starts[i + 1].first : songEnd;
        s.id = starts[i].second;
        s.label = std::to_string (s.id);
        s.beatIndex = (int) (s.start * 2.0f);
        level.push_back (s);
    }
    return level;
}
