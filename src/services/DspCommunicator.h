#pragma once

#include "audio/DspCommand.h"
#include "audio/DspCommandSink.h"
#include "model/DspDataModel.h"
#include "model/practice/TransportModel.h"

#include <juce_events/juce_events.h>

#include <deque>
#include <memory>

class AudioDataModel;
class DspProcessor;

/** Carries every playback control change from the message thread to the audio thread.

    Listens to the playback parameters, the song's audio model and the transport, builds one
    DspCommand per change and pushes it into the processor's lock-free command queue. A full queue
    parks commands in an overflow queue (oldest first, never dropped, never overtaken) that the
    timer retries. Metronome beat data are coalesced: at most one beat command in flight and one
    parked. Commands come back through the processor's return queue and are released here, so no
    command (or source it carries) is ever freed on the audio thread. Message thread only.
*/
class DspCommunicator : public DspCommandSink,
                        public DspDataModel::Listener,
                        public TransportModel::Listener,
                        private juce::Timer
{
public:
    DspCommunicator (DspProcessor* processor, AudioDataModel& audioModel, DspDataModel& dspModel,
                     TransportModel& transport);
    ~DspCommunicator() override;

    /** Queues the command behind any waiting ones; true when it went into the processor's queue
        now, false when it waits in the overflow queue. Never fails towards the caller. */
    bool sendCommand (DspCommand::Ptr& command) override;
    using DspCommandSink::sendCommand;

    /** Moves waiting commands into the processor's queue; true when none waits afterwards. */
    bool flushPendingCommands();

    /** Sends the metronome's beat data (type 15); coalesced when asked and the timings carry an
        exact grid. */
    void sendMetronomeBeats (std::shared_ptr<const BeatTimings> beats,
                             std::shared_ptr<const BeatSamplePositions> samplePositions, bool coalesce) override;

    /** Releases returned commands, retries the overflow queue and sends a parked beat command. */
    void timerCallback() override;

    /** Commands waiting in the overflow queue. */
    size_t getNumPendingCommands() const noexcept { return pending.size(); }
    bool hasParkedBeats() const noexcept { return parkedBeats != nullptr; }
    bool hasBeatsInFlight() const noexcept { return beatsInFlight != nullptr; }
    int getTimerPeriod() const noexcept { return getTimerInterval(); }

    // ---- DspDataModel::Listener
    void dspPropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    // ---- TransportModel::Listener
    void playheadJumped (double seconds, bool scrubbing) override;
    /** A loop wrap is no seek: the processor wraps by itself. */
    void loopRestartedAt (double) override {}
    void scrubbingChanged (bool on) override;
    void playStateChanged (TransportModel::PlayState state) override;
    void loopInnerRegionChanged (juce::Range<float> range) override;
    void loopRegionChanged (juce::Range<float> range) override;
    void loopingChanged (bool on) override;

    /** The audio model installed a new source: the processor re-seeks (kind 3). */
    void newAudioInstalled();

private:
    class AudioModelListener;
    void attachToAudioModel();
    void detachFromAudioModel();

    void sendParameter (DspParameterType type, float value, float value2 = 0.0f);
    /** A pitch command that carries a stretcher the processor warmed at the new pitch. */
    void sendPitch (float pitchScale);

    DspProcessor* processor;
    AudioDataModel& audioModel;
    DspDataModel& dspModel;
    TransportModel& transport;
    std::deque<DspCommand::Ptr> pending;
    DspCommand::Ptr parkedBeats;
    DspCommand::Ptr beatsInFlight;
    AudioModelListener* audioListener = nullptr; // owned; made and deleted by attach/detach

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DspCommunicator)
};
