#pragma once

// Small measuring helpers shared by the benchmark programs.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace bench
{
/** The process's peak resident memory so far, in KiB (0 where /proc cannot tell). */
inline long peakResidentKb()
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind ("VmHWM:", 0) == 0)
            return std::stol (line.substr (6));
    return 0;
}

/** Seconds of wall time since start. */
inline double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}
/** Milliseconds of wall time since start. */
inline double msSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

/** Prints one figure: the median and the maximum of the times, and its target. */
inline void reportTimes (const char* what, std::vector<double> ms, double target)
{
    std::sort (ms.begin(), ms.end());
    std::printf ("%-52s median %8.3f ms  max %8.3f ms  (target <= %g ms)\n", what, ms[ms.size() / 2], ms.back(), target);
}
} // namespace bench
