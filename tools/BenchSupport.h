#pragma once

// Small measuring helpers shared by the benchmark programs.

#include <chrono>
#include <fstream>
#include <string>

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
} // namespace bench
