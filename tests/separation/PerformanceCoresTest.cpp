/*
 * Checks how fast processors are picked out, how a processor mask becomes a thread affinity
 * string, how a scoped pin restores the thread, and how a group of workers joins. The detection
 * cases write a small tree into a temporary folder and hand over its root and an affinity mask, so
 * their results do not depend on the machine. The pinning and priority tests work on real threads
 * instead: they read the calling thread's state first and compare it again at the end.
 */
#include "separation/PerformanceCores.h"
#include "support/TempFolder.h"
#include "support/ThreadPriorities.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <array>
#include <atomic>
#include <stdexcept>

namespace
{
// A fake sysfs tree: capacities per processor and optional hybrid core lists.
juce::File makeTree (const testing_support::TempFolder& folder, const std::vector<int>& capacities,
                     const char* coreList = nullptr, const char* atomList = nullptr)
{
    const auto root = folder.get();
    for (size_t cpu = 0; cpu < capacities.size(); ++cpu)
    {
        const auto dir = root.getChildFile ("devices/system/cpu/cpu" + juce::String ((int) cpu));
        dir.createDirectory();
        dir.getChildFile ("cpu_capacity").replaceWithText (juce::String (capacities[cpu]) + "\n");
    }
    // atomList is looked at only when coreList is given, so the two go together. With neither list
    // and no capacities nothing is written, which is the "no information" case.
    if (coreList != nullptr)
    {
        root.getChildFile ("devices/cpu_core").createDirectory();
        root.getChildFile ("devices/cpu_core/cpus").replaceWithText (coreList);
        root.getChildFile ("devices/cpu_atom").createDirectory();
        root.getChildFile ("devices/cpu_atom/cpus").replaceWithText (atomList);
    }
    return root;
}

// One character per processor from 0 to 63, the range a 64-bit mask can name, so two results can
// be compared as plain strings.
std::string currentAffinity()
{
    cpu_set_t set;
    CPU_ZERO (&set);
    pthread_getaffinity_np (pthread_self(), sizeof (set), &set);
    std::string s;
    for (size_t c = 0; c < 64; ++c)
        s += CPU_ISSET (c, &set) ? '1' : '0';
    return s;
}
} // namespace

TEST (PerformanceCoresTest, FindsTheFastClassOnlyWhenClassesDiffer)
{
    struct Case
    {
        const char* name;
        std::vector<int> capacities;
        const char* coreList;
        const char* atomList;
        std::uint64_t affinity;
        std::uint64_t expectedMask;
        int expectedCount;
    };
    const std::uint64_t all = ~std::uint64_t { 0 };
    // The expected mask is the fast class cut down to the allowed processors. For "half the P
    // cores", 0-15 is 0xFFFF, and 0xFFFF & 0xFF00FF leaves 0xFF, eight processors. With 0xFF0000
    // nothing is left, so mask and count are both 0.
    const Case cases[] = {
        { "all alike", { 1024, 1024, 1024, 1024 }, nullptr, nullptr, all, 0, 0 },
        { "big.LITTLE", { 512, 512, 1024, 1024 }, nullptr, nullptr, all, 0b1100, 2 },
        { "hybrid 8P(HT)+8E", {}, "0-15", "16-23", all, 0xFFFF, 16 },
        { "hybrid, affinity on the E cores only", {}, "0-15", "16-23", 0xFF0000, 0, 0 },
        { "hybrid, half the P cores allowed", {}, "0-15", "16-23", 0xFF00FF, 0xFF, 8 },
        { "no information", {}, nullptr, nullptr, all, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A folder per case keeps the cpu0 to cpu3 files of one case out of the next, where they
        // would add capacities to a hybrid machine.
        testing_support::TempFolder folder;
        const auto root = makeTree (folder, c.capacities, c.coreList, c.atomList);
        const auto set = findPerformanceCoresIn (root.getFullPathName().toStdString(), c.affinity);
        EXPECT_EQ (set.mask, c.expectedMask);
        EXPECT_EQ (set.count, c.expectedCount);
    }
}

TEST (PerformanceCoresTest, CpuListsAndIntraOpAffinities)
{
    EXPECT_EQ (parseCpuList ("0-3,8,10-11\n"), (std::vector<int> { 0, 1, 2, 3, 8, 10, 11 }));
    // A reversed range or a word gives an empty list rather than an exception.
    EXPECT_TRUE (parseCpuList ("3-1").empty());
    EXPECT_TRUE (parseCpuList ("x").empty());

    // 0b1011 means processors 0, 1 and 3, which the string counts from one: 1,2,4. Three threads
    // give two groups, because ONNX Runtime expects no entry for the calling thread. One thread
    // therefore gives an empty string.
    EXPECT_EQ (buildIntraOpAffinities (0b1011, 3), "1,2,4;1,2,4");
    EXPECT_EQ (buildIntraOpAffinities (0b1011, 1), "");
    std::string sixteen = "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16", expected;
    for (int i = 0; i < 15; ++i)
        expected += (i == 0 ? "" : ";") + sixteen;
    EXPECT_EQ (buildIntraOpAffinities (0xFFFF, 16), expected);
}

TEST (PerformanceCoresTest, PinnedThreadGetsItsAffinityBackEvenOnExceptions)
{
    const auto before = currentAffinity();
    const auto allowed = processAffinityMask();
    ASSERT_NE (allowed, 0u);
    const std::uint64_t first = allowed & (~allowed + 1); // lowest allowed processor
    try
    {
        const ScopedThreadAffinity pin (first);
        EXPECT_TRUE (pin.isPinned());
        // Where a single processor is allowed, pinning to it changes nothing, so a difference can
        // be expected only with more.
        if (allowed != first)
        {
            EXPECT_NE (currentAffinity(), before);
        }
        // Leaves the scope with the pin still alive, so its destructor has to restore the affinity
        // during unwinding.
        throw std::runtime_error ("leave");
    }
    catch (const std::runtime_error&)
    {
    }
    EXPECT_EQ (currentAffinity(), before);

    const ScopedThreadAffinity none (0);
    EXPECT_FALSE (none.isPinned());
}

TEST (PerformanceCoresTest, WorkersAllFinishAndCombineTheirResults)
{
    EXPECT_TRUE (runDspWorkers (1, [] (int i) { return i == 0; }));

    // Worker 2 reports failure long before worker 3 wakes. A count of 4 right after the call shows
    // that a failure neither skips nor abandons the others.
    std::atomic<int> finished { 0 };
    EXPECT_FALSE (runDspWorkers (4, [&] (int i)
    {
        juce::Thread::sleep (i == 3 ? 30 : 1);
        ++finished;
        return i != 2;
    }));
    EXPECT_EQ (finished.load(), 4);

    finished = 0;
    // The exception of worker 1 may reach the caller only after worker 2 has ended: the workers
    // hold references to locals of this test.
    EXPECT_THROW (runDspWorkers (3, [&] (int i)
    {
        juce::Thread::sleep (i == 2 ? 30 : 1);
        ++finished;
        if (i == 1)
            throw std::runtime_error ("worker failed");
        return true;
    }),
                  std::runtime_error);
    EXPECT_EQ (finished.load(), 3);
}

TEST (PerformanceCoresTest, WorkersOfTheirOwnYieldToTheAudioCallback)
{
    const int callerNice = test_threads::niceOf (test_threads::currentThreadId());
    std::array<std::atomic<int>, 3> nice {};
    EXPECT_TRUE (runDspWorkers (3, [&] (int i)
    {
        // Each index writes its own slot. Index 0 runs on the calling thread, the higher ones on
        // helper threads.
        nice[(size_t) i] = test_threads::niceOf (test_threads::currentThreadId());
        return true;
    }));
    EXPECT_EQ (nice[0].load(), callerNice); // the caller's own thread is left as it was
    EXPECT_EQ (nice[1].load(), test_threads::helperNiceFromHere());
    EXPECT_EQ (nice[2].load(), test_threads::helperNiceFromHere());
    EXPECT_EQ (test_threads::niceOf (test_threads::currentThreadId()), callerNice);
}
