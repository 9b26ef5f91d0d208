#pragma once

// The nice values of this process's threads, for tests of which threads yield to the audio callback.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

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

/** The process's threads once those not in `expected` are gone, or after `timeout`. A joined
    thread stays listed for a moment: the join returns when the kernel clears the thread's id, a
    step before the thread leaves the process's list, and on a busy machine that step can wait. */
inline std::set<int> processThreadIdsOnceOnly (const std::set<int>& expected,
                                               std::chrono::milliseconds timeout = std::chrono::seconds (10))
{
    const auto giveUp = std::chrono::steady_clock::now() + timeout;
    auto ids = processThreadIds();
    while (ids != expected && std::chrono::steady_clock::now() < giveUp)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
        ids = processThreadIds();
    }
    return ids;
}
} // namespace test_threads
