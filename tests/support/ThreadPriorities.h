#pragma once

// The nice values of this process's threads, for tests of which threads yield to the audio callback.

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace test_threads
{
inline int currentThreadId()
{
    return static_cast<int> (::syscall (SYS_gettid));
}

inline int niceOf (int threadId)
{
    return ::getpriority (PRIO_PROCESS, static_cast<id_t> (threadId));
}

/** The nice value a separation helper started from the calling thread should have. */
inline int helperNiceFromHere()
{
    return std::min (19, niceOf (currentThreadId()) + 10);
}

inline std::set<int> processThreadIds()
{
    std::set<int> ids;
    for (const auto& entry : std::filesystem::directory_iterator ("/proc/self/task"))
        ids.insert (std::stoi (entry.path().filename().string()));
    return ids;
}
} // namespace test_threads
