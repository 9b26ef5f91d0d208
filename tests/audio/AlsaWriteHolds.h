#pragma once

// Interposed snd_pcm_writei and snd_pcm_close for the test program that links
// AlsaWriteHolds.cpp (every ALSA write and close of that program goes through them): the next
// write can be held up on request, and a close of the PCM a write is using, or a write to a
// closed PCM, is recorded. Such a write then returns an error instead of using a freed PCM or
// aborting.

#include <alsa/asoundlib.h>
#include <juce_core/juce_core.h>

#include <atomic>

namespace alsa_write_holds
{
enum class Hold
{
    none,
    spinning,    ///< the write keeps the thread busy
    sleeping,    ///< the write sleeps, as a slow device's
    untilClosed  ///< the write never returns by itself, as on a suspended sound server
};

struct WriteHolds
{
    std::atomic<Hold> next { Hold::none }; ///< what the next write does (then none again)
    std::atomic<int> holdMs { 0 };         ///< how long a spinning or sleeping write is held
    std::atomic<snd_pcm_t*> writing { nullptr };
    std::atomic<bool> closedUnderWrite { false };
    std::atomic<bool> wroteToClosedPcm { false };
    juce::WaitableEvent holding;           ///< signalled when a held write starts
    juce::WaitableEvent closedWhileHeld;

    void reset()
    {
        next = Hold::none;
        closedUnderWrite = false;
        wroteToClosedPcm = false;
        holding.reset();
        closedWhileHeld.reset();
    }
};

/** The one record the interposed calls read and write (any thread). */
inline WriteHolds holds;
}
