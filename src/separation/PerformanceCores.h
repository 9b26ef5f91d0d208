#pragma once

#include "separation/HelperThreadPriority.h"

#include <cstdint>
#include <exception>
#include <future>
#include <string>
#include <vector>

/** The performance-class logical processors the separation pins its heavy threads to: bit i of
    mask is logical processor i (only 0..63). The empty set (mask 0) means the processor has no
    distinct performance cores, which disables every pinning. */
struct PerformanceCoreSet
{
    std::uint64_t mask = 0;
    int count = 0;

    bool isEmpty() const noexcept { return mask == 0; }
};

/** The performance cores of this machine that the process may run on. Linux: a hybrid processor
    lists its performance cores in "/sys/devices/cpu_core/cpus" (beside "cpu_atom"); otherwise
    the cores of the highest "cpu_capacity" count when capacities differ. Every problem gives the
    empty set. Any thread; reads sysfs on every call. */
PerformanceCoreSet findPerformanceCores();

/** findPerformanceCores over another sysfs tree ("<root>/devices/system/cpu/cpuN/cpu_capacity",
    "<root>/devices/cpu_core/cpus", "<root>/devices/cpu_atom/cpus") and the given affinity mask. */
PerformanceCoreSet findPerformanceCoresIn (const std::string& sysfsRoot, std::uint64_t affinityMask);

/** The logical processors of a kernel CPU list such as "0-3,8,10-11" (ascending, no repeats);
    empty for malformed text. */
std::vector<int> parseCpuList (const std::string& text);

/** The process's allowed processors 0..63 as a mask (0 when unknown). */
std::uint64_t processAffinityMask();

/** How many logical processors the process may run on (its affinity mask, as taskset sets
    it), at least 1. Any thread. */
int usableCoreCount();

/** The ONNX Runtime "session.intra_op_thread_affinities" value for threads workers on mask: the
    1-based processor numbers joined by ",", that list repeated threads - 1 times joined by ";".
    Empty for fewer than two threads or an empty mask. */
std::string buildIntraOpAffinities (std::uint64_t mask, int threads);

/** Pins the calling thread to mask for its lifetime and puts the previous affinity back on
    destruction, also when an exception unwinds. A zero mask, or a failing call, pins nothing. */
class ScopedThreadAffinity
{
public:
    explicit ScopedThreadAffinity (std::uint64_t mask);
    ~ScopedThreadAffinity();

    ScopedThreadAffinity (const ScopedThreadAffinity&) = delete;
    ScopedThreadAffinity& operator= (const ScopedThreadAffinity&) = delete;

    /** True when the thread was pinned (and will be restored). */
    bool isPinned() const noexcept { return pinned; }

    /** Restores early; the destructor then does nothing. */
    void restore() noexcept;

private:
    std::vector<unsigned char> saved; // the previous cpu_set_t
    bool pinned = false;
};

/** Runs fn (int workerIndex) -> bool for 0 .. count - 1 in parallel: workers 1.. on threads of
    their own at a helper's priority, worker 0 on the calling thread, each pinned to the
    performance cores (found once per instantiation) while it works. Waits for every worker,
    then returns true only when all returned true; an exception of a worker is rethrown after
    all have finished. */
template <typename WorkerFunction>
bool runDspWorkers (int count, WorkerFunction&& fn)
{
    static const PerformanceCoreSet kept = findPerformanceCores();

    auto runOne = [&fn] (int index)
    {
        if (index > 0) // a thread of its own: std::async starts one per call
            lowerHelperThreadPriority();
        const ScopedThreadAffinity pin (kept.mask);
        return static_cast<bool> (fn (index));
    };

    std::vector<std::future<bool>> futures;
    futures.reserve (static_cast<size_t> (count > 1 ? count - 1 : 0));
    for (int i = 1; i < count; ++i)
        futures.push_back (std::async (std::launch::async, runOne, i));

    std::exception_ptr failure;
    bool ok = false;
    try
    {
        ok = count < 1 || runOne (0);
    }
    catch (...)
    {
        failure = std::current_exception();
    }

    for (auto& f : futures)
    {
        try
        {
            ok = f.get() && ok;
        }
        catch (...)
        {
            if (failure == nullptr)
                failure = std::current_exception();
        }
    }
    if (failure != nullptr)
        std::rethrow_exception (failure);
    return ok;
}
