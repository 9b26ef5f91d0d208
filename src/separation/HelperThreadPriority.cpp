#include "separation/HelperThreadPriority.h"

#include <algorithm>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

void lowerHelperThreadPriority()
{
    constexpr int kHelperNice = 10;
    // On Linux the nice value is the thread's own, and threads it starts inherit it.
    const auto tid = static_cast<id_t> (::syscall (SYS_gettid));
    ::setpriority (PRIO_PROCESS, tid, std::min (19, ::getpriority (PRIO_PROCESS, tid) + kHelperNice));
}
