#pragma once

// A playback chain driven the way an audio device drives it, for benchmarks that measure how the
// audio callback fares while other work runs beside it.

#include <atomic>
#include <thread>
#include <vector>

namespace bench
{
/** Plays a generated song through the program's playback processor (speed 1.5, pitch +3, blocks
    of 512 frames at 44.1 kHz) on a thread of its own, one block per block period, and records
    what each block's processing cost as a fraction of that period. start() and stop() on one
    thread; the figures are read after stop(). */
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
        double mean = 0, p99 = 0, worst = 0; // fractions of the block period
        int late = 0;                         // blocks that ended after their deadline
    };
    Figures figures() const;

private:
    void run();

    struct Chain;
    std::unique_ptr<Chain> chain;
    std::atomic<bool> running { false };
    std::thread thread;
    std::vector<double> costs;
    int late = 0;
};
} // namespace bench
