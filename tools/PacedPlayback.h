#pragma once

// A playback chain driven the way an audio device drives it, for benchmarks that measure how the
// audio callback fares while other work runs beside it.

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace bench
{
/** Plays a generated song through the program's playback processor (speed 1.5, pitch +3, blocks
    of 512 frames at 44.1 kHz) on a thread of its own at the audio device thread's priority, one
    block per block period, and records what each block's processing cost against that period,
    and why a block took longer than its own work. start() and stop() on one thread; the figures
    are read after stop(). */
class PacedPlayback
{
public:
    PacedPlayback();
    ~PacedPlayback();

    void start();
    void stop();

    struct Figures
    {
        int blocks = 0;
        double budgetMs = 0;                 // one block period: what the device gives a block
        double mean = 0, p99 = 0, worst = 0; // wall time of a block, fractions of the budget
        double worstCpu = 0;                 // the worst block's own CPU time, same unit
        int late = 0;                        // blocks that ended after their deadline
        // Of the blocks over budget: taken off the core (another thread ran), waiting inside the
        // block (a lock, a page-table lock), or touching memory not yet mapped (page faults).
        int overBudget = 0, preempted = 0, waited = 0, faulted = 0;
        int blocksWaited = 0, blocksFaulted = 0; // the same two causes, among all blocks
    };
    Figures figures() const;

private:
    void run();

    struct Block
    {
        double wall = 0, cpu = 0; // seconds
        long involuntarySwitches = 0, voluntarySwitches = 0, pageFaults = 0;
    };

    struct Chain;
    std::unique_ptr<Chain> chain;
    std::atomic<bool> running { false };
    std::thread thread;
    std::vector<Block> blocks;
    int late = 0;
};
} // namespace bench
