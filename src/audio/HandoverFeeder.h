#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <vector>

class StretcherPool;
namespace RubberBand { class RubberBandStretcher; }

/** Feeds the stretcher coming in at a pitch handover on a thread of its own while its warm-up
    silence passes, so that the audio thread does not run two stretchers for the whole handover
    (that doubled the cost of some seven blocks per pitch change).

    The audio thread attaches the incoming stretcher and pushes the input meant for it into a
    single-producer single-consumer queue; the feeding thread passes that input to process() and
    discards the stretcher's first silenceFrames frames of output. While attached, only the
    feeding thread calls the stretcher. When the audio thread needs the stretcher's audio, it takes
    it back: that succeeds unless the feeding thread is inside a call at this moment (then try again
    next block), and the audio thread feeds whatever input is still queued itself. A stretcher no
    longer wanted is released: its slot is retired to the pool at once, or by the feeding thread
    the moment it lets go, so the message thread can warm it again without waiting for a block.
    Nothing is freed or allocated after construction.

    Threads: construction, start(), stop(), releaseAndWait() and destruction on set-up (not while
    processing); wake() on the message thread; the ...RealTime calls, isIdle() and the counters on
    the audio thread, which never waits, allocates or locks in them.
*/
class HandoverFeeder : private juce::Thread
{
public:
    /** Room in the queue, in frames: over half a second of input at speed 8. */
    static constexpr int kQueueFrames = 1 << 15;

    /** Feeds stretchers of the pool, which must outlive the feeder. */
    explicit HandoverFeeder (StretcherPool& pool);
    ~HandoverFeeder() override;

    // ---- set-up
    /** Starts the feeding thread (no-op when running). */
    void start();
    /** Stops the feeding thread; a stretcher still attached is the caller's again. */
    void stop();
    bool isRunning() const { return isThreadRunning(); }
    /** Releases any stretcher and waits until the feeding thread has let go of it. */
    void releaseAndWait();

    // ---- message thread
    /** A handover is on its way: the feeding thread looks for work every millisecond for a while
        instead of every 20 ms. */
    void wake();

    // ---- audio thread
    /** Hands the pool's slot over; false when the feeder still holds another one. */
    bool attachRealTime (int slot, int silenceFrames) noexcept;
    /** Queues n frames of two channels for the attached stretcher; false when the queue is full. */
    bool pushRealTime (const float* const* channels, int n) noexcept;
    /** Takes the attached stretcher back and feeds it what is still queued; false while the
        feeding thread is inside a call, which then stops after its chunk and feeds no more, so
        that the next call succeeds. silenceLeft: the warm-up output frames still to discard. */
    bool takeBackRealTime (int& silenceLeft) noexcept;
    /** Gives up the attached stretcher with whatever is queued and retires its slot (now, or on
        the feeding thread when it lets go). */
    void releaseRealTime() noexcept;
    /** True when no stretcher is attached and the feeding thread holds none. */
    bool isIdle() const noexcept { return state.load (std::memory_order_acquire) == Idle; }

    /** Frames the feeding thread passed to stretchers, and frames the audio thread fed itself on
        taking one back (any thread; for figures and tests). */
    juce::int64 getFramesFedInBackground() const noexcept { return fedInBackground.load (std::memory_order_relaxed); }
    juce::int64 getFramesLeftToTheAudioThread() const noexcept { return fedOnTakeBack.load (std::memory_order_relaxed); }

private:
    // Idle: the audio thread's; Attached: the feeding thread may take it into Feeding and back;
    // Releasing: the audio thread gave it up during Feeding, the feeding thread sets Idle.
    enum State : int { Idle = 0, Attached, Feeding, Releasing };

    void run() override;
    /** Called by whichever thread owns the stretcher: feeds everything queued, dropping warm-up
        silence; stops early when stopOnRelease and the audio thread released it. Returns frames fed. */
    int feedQueued (bool stopOnRelease) noexcept;
    void dropSilence() noexcept;

    StretcherPool& pool;
    std::atomic<int> state { Idle };
    // Written by the audio thread before Attached is stored, read by the owner.
    RubberBand::RubberBandStretcher* stretcher = nullptr;
    int slot = -1;
    int silence = 0; // the owner's
    std::vector<float> queue[2];
    std::atomic<juce::int64> written { 0 }, read { 0 };
    std::atomic<bool> recalled { false }; // the audio thread wants it back: feed no more
    std::vector<float> sink[2]; // discarded warm-up output
    std::atomic<juce::int64> fedInBackground { 0 }, fedOnTakeBack { 0 };
    std::atomic<juce::uint32> busyUntilMs { 0 };
    juce::WaitableEvent wakeEvent;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HandoverFeeder)
};
