/*
 * Looks up the fastest logical processors in sysfs and pins threads to them. The search uses
 * either the kernel's hybrid core lists or the per-processor capacities, and setFrom cuts the
 * result down to what the affinity mask allows. The resulting 64-bit mask links the parts:
 * buildIntraOpAffinities turns it into text for ONNX Runtime, and ScopedThreadAffinity applies it
 * to the calling thread. Both take a zero mask as "do not pin", so a failed lookup just leaves
 * threads where the scheduler puts them.
 */
#include "separation/PerformanceCores.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

namespace
{
// True means only that the file opened: an empty file gives true with an empty line, which the
// parsing after it has to handle.
bool readFirstLine (const std::string& path, std::string& line)
{
    std::ifstream in (path);
    if (! in)
        return false;
    std::getline (in, line);
    return true;
}

// Skipping repeats keeps count equal to the number of bits in mask. CPUs {0, 1, 2, 70} with
// affinity mask 5 give mask 5 and count 2: 1 is not allowed and 70 has no bit.
PerformanceCoreSet setFrom (const std::vector<int>& cpus, std::uint64_t affinityMask)
{
    PerformanceCoreSet set;
    for (int cpu : cpus)
    {
        // Must come before the shift, which is undefined for negative amounts and for 64 or more.
        if (cpu < 0 || cpu >= 64)
            continue;
        const auto bit = std::uint64_t { 1 } << cpu;
        if ((affinityMask & bit) == 0 || (set.mask & bit) != 0)
            continue;
        set.mask |= bit;
        ++set.count;
    }
    return set;
}
} // namespace

std::vector<int> parseCpuList (const std::string& text)
{
    std::vector<int> cpus;
    std::stringstream stream (text);
    std::string part;
    while (std::getline (stream, part, ','))
    {
        part.erase (std::remove_if (part.begin(), part.end(), [] (unsigned char c) { return std::isspace (c); }),
                    part.end());
        if (part.empty())
            continue;
        const auto dash = part.find ('-');
        try
        {
            size_t used = 0;
            const int first = std::stoi (part.substr (0, dash), &used);
            // stoi stops quietly at the first character it cannot use, so "3x" consumes 1 of 2
            // characters and voids the whole list.
            if (used != (dash == std::string::npos ? part.size() : dash))
                return {};
            int last = first;
            if (dash != std::string::npos)
            {
                const auto tail = part.substr (dash + 1);
                last = std::stoi (tail, &used);
                if (used != tail.size())
                    return {};
            }
            // The upper limit keeps an absurd range from filling memory. A leading minus fails
            // earlier: the text before the dash is empty, so stoi throws.
            if (first < 0 || last < first || last > 4095)
                return {};
            for (int c = first; c <= last; ++c)
                cpus.push_back (c);
        }
        catch (const std::exception&)
        {
            return {};
        }
    }
    std::sort (cpus.begin(), cpus.end());
    cpus.erase (std::unique (cpus.begin(), cpus.end()), cpus.end());
    return cpus;
}

PerformanceCoreSet findPerformanceCoresIn (const std::string& root, std::uint64_t affinityMask)
{
    // A hybrid Intel processor names its two core types; the performance cores are "cpu_core".
    std::string coreList, atomList;
    // Once both lists are there and the atom list is not empty, this result is final, even when
    // the affinity mask leaves nothing of it.
    if (readFirstLine (root + "/devices/cpu_core/cpus", coreList) && readFirstLine (root + "/devices/cpu_atom/cpus", atomList)
        && ! parseCpuList (atomList).empty())
        return setFrom (parseCpuList (coreList), affinityMask);

    // Otherwise (ARM big.LITTLE and friends) the scheduler's capacity per processor.
    std::vector<std::pair<int, long>> capacities;
    for (int cpu = 0; cpu < 64; ++cpu)
    {
        std::string line;
        if (! readFirstLine (root + "/devices/system/cpu/cpu" + std::to_string (cpu) + "/cpu_capacity", line))
            continue;
        try
        {
            capacities.emplace_back (cpu, std::stol (line));
        }
        catch (const std::exception&)
        {
            return {};
        }
    }
    if (capacities.empty())
        return {};
    long lowest = std::numeric_limits<long>::max(), highest = std::numeric_limits<long>::min();
    for (const auto& [cpu, capacity] : capacities)
    {
        lowest = std::min (lowest, capacity);
        highest = std::max (highest, capacity);
    }
    if (lowest >= highest)
        return {}; // all cores alike
    std::vector<int> fastest;
    // Only the top tier counts: capacities 400, 400, 700, 1024 select processor 3 alone, which is
    // mask 8.
    for (const auto& [cpu, capacity] : capacities)
        if (capacity == highest)
            fastest.push_back (cpu);
    return setFrom (fastest, affinityMask);
}

std::uint64_t processAffinityMask()
{
    cpu_set_t set;
    CPU_ZERO (&set);
    if (sched_getaffinity (0, sizeof (set), &set) != 0)
        return 0;
    std::uint64_t mask = 0;
    for (size_t cpu = 0; cpu < 64; ++cpu)
        if (CPU_ISSET (cpu, &set))
            mask |= std::uint64_t { 1 } << cpu;
    return mask;
}

// Counts the full cpu_set_t, so processors above 63, which the 64-bit masks cannot hold, are
// included.
int usableCoreCount()
{
    cpu_set_t set;
    CPU_ZERO (&set);
    if (sched_getaffinity (0, sizeof (set), &set) != 0)
        return 1;
    return std::max (1, CPU_COUNT (&set));
}

PerformanceCoreSet findPerformanceCores()
{
    return findPerformanceCoresIn ("/sys", processAffinityMask());
}

// Mask 5 with 3 threads gives "1,3;1,3": processors 0 and 2 become 1-based, and the thread that
// calls into the runtime is itself one of the 3, so it gets no entry.
std::string buildIntraOpAffinities (std::uint64_t mask, int threads)
{
    if (threads < 2 || mask == 0)
        return {};
    std::string list;
    for (int cpu = 0; cpu < 64; ++cpu)
        if ((mask >> cpu) & 1u)
            list += (list.empty() ? "" : ",") + std::to_string (cpu + 1);
    std::string text;
    for (int i = 0; i < threads - 1; ++i)
        text += (i == 0 ? "" : ";") + list;
    return text;
}

ScopedThreadAffinity::ScopedThreadAffinity (std::uint64_t mask)
{
    if (mask == 0)
        return;
    cpu_set_t previous;
    CPU_ZERO (&previous);
    if (pthread_getaffinity_np (pthread_self(), sizeof (previous), &previous) != 0)
        return;
    cpu_set_t wanted;
    CPU_ZERO (&wanted);
    for (size_t cpu = 0; cpu < 64; ++cpu)
        if ((mask >> cpu) & 1u)
            CPU_SET (cpu, &wanted);
    if (pthread_setaffinity_np (pthread_self(), sizeof (wanted), &wanted) != 0)
        return;
    // Reached only after the pinning worked, so restore() never acts on a mask that was not saved.
    saved.resize (sizeof (previous));
    std::memcpy (saved.data(), &previous, sizeof (previous));
    pinned = true;
}

ScopedThreadAffinity::~ScopedThreadAffinity()
{
    restore();
}

// Must run on the thread that built the object, because pthread_self() decides whose affinity is
// put back.
void ScopedThreadAffinity::restore() noexcept
{
    if (! pinned)
        return;
    cpu_set_t previous;
    std::memcpy (&previous, saved.data(), sizeof (previous));
    pthread_setaffinity_np (pthread_self(), sizeof (previous), &previous);
    pinned = false;
}
