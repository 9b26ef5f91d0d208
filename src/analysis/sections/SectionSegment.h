#pragma once

#include <string>
#include <vector>

/** One labelled section of a song as the section analysis produces it. */
struct SectionSegment
{
    float start = 0.0f;  // seconds
    float end = 0.0f;    // seconds
    std::string label;   // the cluster id in decimal ("0", "1", ...)
    int id = 0;          // the cluster id
    int beatIndex = 0;   // beat interval where the segment starts (see segmentsFromLabels)
};

/** One level of a section hierarchy: segments in time order. */
using SectionLevel = std::vector<SectionSegment>;
