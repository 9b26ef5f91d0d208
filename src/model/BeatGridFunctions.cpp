/*
 * Helpers for beat times in seconds: nearest-beat search, bar subdivision and the typical beat
 * interval.
 */
#include "model/BeatGridFunctions.h"

#include <algorithm>

namespace BeatGridFunctions
{
size_t findNearestTimeIndex (const std::vector<double>& times, double t)
{
    if (times.empty())
        return 0;
    // The binary search needs ascending times.
    auto it = std::lower_bound (times.begin(), times.end(), t);
    if (it == times.end())
        return times.size() - 1;
    if (it == times.begin())
        return 0;
    const auto i = size_t (it - times.begin());
    // A tie goes to the later time: 1.5 between 1.0 and 2.0 gives the index of 2.0.
    return (t - times[i - 1] < times[i] - t) ? i - 1 : i;
}

void appendSubdividedBarTimes (BeatTimings::Iterator first, BeatTimings::Iterator closing, int n,
                               std::vector<double>& output)
{
    if (n < 1)
        n = 1;
    // The closing element is read as the last bar's end, so it must be a real element, not end().
    for (auto a = first; a != closing; ++a)
    {
        const auto b = std::next (a);
        const double start = a->time;
        const double end = b->time;
        if (start >= 0.0)
            output.push_back (start);
        for (int i = 1; i < n; ++i)
        {
            // From 10 to 12 with n = 4 this adds 10.5, 11 and 11.5.
            const double t = start + (end - start) / double (n) * double (i);
            if (t > 0.0)
                output.push_back (t);
        }
    }
}

double medianInterval (const std::vector<double>& times)
{
    if (times.size() < 2)
        return 0.0;

    std::vector<double> d;
    d.reserve (times.size() - 1);
    for (size_t i = 1; i < times.size(); ++i)
        d.push_back (times[i] - times[i - 1]);

    const auto mid = d.size() / 2;
    std::nth_element (d.begin(), d.begin() + std::ptrdiff_t (mid), d.end());
    const double upper = d[mid];
    if (d.size() % 2 != 0)
        return upper;
    // nth_element left the smaller half in front, so its maximum is the other middle value.
    const double lower = *std::max_element (d.begin(), d.begin() + std::ptrdiff_t (mid));
    return (upper + lower) * 0.5;
}
}
