#pragma once

#include <string>

/** One chord over a stretch of the song: the recognizer's result and the unit that chord
    simplification rewrites. The chord classifier hands these out as its labelled segments. */
struct LabeledChordSegment
{
    double startTime = 0.0; // seconds
    double endTime = 0.0;   // seconds
    std::string label;      // a chord label, "N" for no chord

    bool operator== (const LabeledChordSegment&) const = default;
};
