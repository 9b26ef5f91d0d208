#pragma once

#include "music/BeatTimings.h"

#include <vector>

/** Small pure helpers over beat and bar times used by the beats model. */
namespace BeatGridFunctions
{
/** Index of the time nearest to t in a sorted list (ties go to the later); the last index when t
    is after every time, 0 for an empty list. */
size_t findNearestTimeIndex (const std::vector<double>& sortedTimes, double t);

/** For each bar from `first` up to (not including) `closing`: appends the bar's start when it is
    0 or more, then its n - 1 evenly spaced inner times that are above 0. */
void appendSubdividedBarTimes (BeatTimings::Iterator first, BeatTimings::Iterator closing, int n,
                               std::vector<double>& output);

/** Median of the differences between neighbouring times (mean of the two middle ones for an even
    count); 0 for fewer than two times. */
double medianInterval (const std::vector<double>& times);
}
