/*
 * Stands in front of ALSA's write and close and passes the calls on. A write publishes its PCM in
 * holds.writing and may then wait in hold; a close of that same PCM sets closedUnderWrite and
 * signals closedWhileHeld, which ends an untilClosed wait, and the write returns -EBADFD without
 * touching the PCM.
 */
#include "AlsaWriteHolds.h"

#include <dlfcn.h>

#include <cerrno>

namespace
{
using alsa_write_holds::Hold;
using alsa_write_holds::holds;

void hold (Hold kind, int ms)
{
    holds.holding.signal();
    const auto end = juce::Time::getMillisecondCounterHiRes() + ms;
    switch (kind)
    {
        case Hold::spinning:
            while (juce::Time::getMillisecondCounterHiRes() < end) {}
            break;
        case Hold::sleeping:
            juce::Thread::sleep (ms);
            break;
        case Hold::untilClosed:
            holds.closedWhileHeld.wait (20000);
            break;
        case Hold::none:
            break;
    }
}
}

extern "C" snd_pcm_sframes_t snd_pcm_writei (snd_pcm_t* pcm, const void* buffer, snd_pcm_uframes_t frames)
{
    using Fn = snd_pcm_sframes_t (*) (snd_pcm_t*, const void*, snd_pcm_uframes_t);
    // RTLD_NEXT finds the next definition after this one; calling the function by its name would
    // recurse.
    static const auto real = reinterpret_cast<Fn> (dlsym (RTLD_NEXT, "snd_pcm_writei"));

    // The framework's close sets its handle to null after closing the PCM.
    if (pcm == nullptr)
    {
        holds.wroteToClosedPcm = true;
        return -EBADFD;
    }
    holds.writing = pcm;
    // The exchange takes the request, so it holds up one write only.
    if (const auto kind = holds.next.exchange (Hold::none); kind != Hold::none)
        hold (kind, holds.holdMs.load());

    if (holds.closedUnderWrite.load())
    {
        holds.writing = nullptr;
        return -EBADFD;
    }
    const auto written = real (pcm, buffer, frames);
    holds.writing = nullptr;
    return written;
}

extern "C" int snd_pcm_close (snd_pcm_t* pcm)
{
    using Fn = int (*) (snd_pcm_t*);
    static const auto real = reinterpret_cast<Fn> (dlsym (RTLD_NEXT, "snd_pcm_close"));

    if (pcm != nullptr && pcm == holds.writing.load())
    {
        // The flag is set before the signal, so the woken write already sees it.
        holds.closedUnderWrite = true;
        holds.closedWhileHeld.signal();
    }
    return real (pcm);
}
