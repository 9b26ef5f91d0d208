#pragma once

#include "audio/DspCommand.h"

#include <memory>

class BeatSamplePositions;
class BeatTimings;

/** Where models and the audio side send their playback commands: the model-to-processor command
    bridge (DspCommunicator) implements it, and the program installs that one in CoreServices.
    Declared beside the command so that models and players reach the bridge without the bridge's
    own dependencies (the transport, the audio model). Message thread only. */
class DspCommandSink
{
public:
    virtual ~DspCommandSink() = default;

    /** Queues the command behind any waiting ones; true when it went into the processor's queue
        now, false when it waits to be sent later. Never fails towards the caller. */
    virtual bool sendCommand (DspCommand::Ptr& command) = 0;
    bool sendCommand (DspCommand::Ptr&& command) { auto c = command; return sendCommand (c); }

    /** Sends the metronome's beat data; coalesced when asked and the timings carry an exact grid.
        A sink without a metronome drops them. */
    virtual void sendMetronomeBeats (std::shared_ptr<const BeatTimings> /*beats*/,
                                     std::shared_ptr<const BeatSamplePositions> /*samplePositions*/, bool /*coalesce*/)
    {
    }
};
