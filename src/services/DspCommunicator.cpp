/*
 * Turns listener callbacks into commands and hands them to the processor through its command
 * queue. Each command leaves through sendCommand, which empties the overflow queue first so that
 * order holds, and overflows behind it when there is no room. The timer closes the loop: it pops
 * returned commands, retries the overflow and lets the next parked beat command go. The members
 * are used without a lock, so calls belong on the message thread.
 */
#include "services/DspCommunicator.h"

#include "app/Identifiers.h"
#include "audio/DspProcessor.h"
#include "music/BeatTimings.h"

DspCommunicator::DspCommunicator (DspProcessor* p, AudioDataModel& a, DspDataModel& d, TransportModel& t)
    : processor (p), audioModel (a), dspModel (d), transport (t)
{
    attachToAudioModel();
    dspModel.addListener (this);
    transport.addListener (this);
}

DspCommunicator::~DspCommunicator()
{
    detachFromAudioModel();
    dspModel.removeListener (this);
    transport.removeListener (this);
    parkedBeats = nullptr;
    pending.clear();
    stopTimer();
}

bool DspCommunicator::sendCommand (DspCommand::Ptr& command)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (command == nullptr)
        return false;

    // Beats parked before a source change or resync are dropped here, so that the timer cannot
    // send them after it. A beat command already in flight is not recalled.
    const auto kind = command->getKind();
    if (kind == DspCommandKind::SetSource || kind == DspCommandKind::Resync)
        parkedBeats = nullptr;

    // The first command starts the slow timer; without it nobody would collect returned commands
    // or retry the overflow queue.
    if (! isTimerRunning())
        startTimer (500);

    // Waiting commands go first: if even one stays behind, the new command must queue after it, or
    // it would overtake. Without a processor it waits as well.
    if (flushPendingCommands() && processor != nullptr)
    {
        // The push gets a copy of the pointer, so the command is still there to be parked when the
        // push fails.
        auto attempt = command;
        if (processor->getCommandQueue().push (attempt))
            return true;
    }

    juce::Logger::writeToLog ("DspProcessor command queue is full.");
    pending.push_back (command);
    return false;
}

bool DspCommunicator::flushPendingCommands()
{
    while (! pending.empty())
    {
        if (processor == nullptr)
            return false;
        // The front entry is copied and popped only after a successful push, so a full queue
        // leaves the order as it was.
        auto front = pending.front();
        if (! processor->getCommandQueue().push (front))
            return false;
        pending.pop_front();
    }
    return true;
}

void DspCommunicator::sendMetronomeBeats (std::shared_ptr<const BeatTimings> beats,
                                          std::shared_ptr<const BeatSamplePositions> samplePositions,
                                          bool coalesce)
{
    auto command = DspCommand::makeParameter (DspParameterType::MetronomeBeats, 0.0f);
    const bool hasGrid = beats != nullptr && beats->exactGrid != nullptr;
    command->beatTimings = std::move (beats);
    command->beatSamplePositions = std::move (samplePositions);

    // Three quick calls A, B, C show the effect: A goes out at once, B is parked, C replaces B.
    // When A comes back the timer sends C, and B is never sent.
    if (coalesce && hasGrid)
    {
        parkedBeats = command;
        if (beatsInFlight == nullptr)
        {
            beatsInFlight = parkedBeats;
            parkedBeats = nullptr;
            sendCommand (beatsInFlight);
        }
        // Starting a running timer restarts its countdown, so a steady stream of calls could keep
        // putting the callback off; hence the check.
        if (getTimerInterval() != 16)
            startTimer (16);
        return;
    }

    parkedBeats = nullptr;
    sendCommand (command);
}

void DspCommunicator::timerCallback()
{
    if (processor != nullptr)
    {
        DspCommand::Ptr returned;
        while (processor->getReturnQueue().pop (returned))
        {
            // Only the return of this very command frees the slot, so beatsInFlight must keep its
            // reference until then.
            if (returned == beatsInFlight)
                beatsInFlight = nullptr;
            returned = nullptr; // the last reference dies here, on the message thread
        }
    }

    flushPendingCommands();

    if (beatsInFlight == nullptr && parkedBeats != nullptr)
    {
        beatsInFlight = parkedBeats;
        parkedBeats = nullptr;
        sendCommand (beatsInFlight);
    }

    // The timer runs every 16 ms while beats are parked or in flight, and drops back to 500 ms
    // otherwise.
    startTimer (parkedBeats != nullptr || beatsInFlight != nullptr ? 16 : 500);
}

void DspCommunicator::sendParameter (DspParameterType type, float value, float value2)
{
    auto command = DspCommand::makeParameter (type, value, value2);
    sendCommand (command);
}

void DspCommunicator::sendPitch (float pitchScale)
{
    // The stretcher for the new pitch is warmed here, before the command leaves, so that the audio
    // thread only swaps it in.
    auto command = DspCommand::makeParameter (DspParameterType::PitchScale, pitchScale);
    if (processor != nullptr)
        command->preparedStretcher = processor->prepareStretcherForPitch (pitchScale);
    sendCommand (command);
}

void DspCommunicator::dspPropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    const float v = (float) tree.getProperty (property, 0.0f);

    if (property == IDs::speed)
        sendParameter (DspParameterType::Speed, v);
    else if (property == IDs::pitch_scale)
        sendPitch (v);
    else if (property == IDs::masterVolume)
        sendParameter (DspParameterType::MasterVolume, v);
    else if (property == IDs::songVolume)
        sendParameter (DspParameterType::SongVolume, v);
    else if (property == IDs::songMuted)
        sendParameter (DspParameterType::SongMuted, (bool) tree.getProperty (property) ? 1.0f : 0.0f);
    else if (property == IDs::isoPan)
        sendParameter (DspParameterType::Pan, v);
}

void DspCommunicator::playheadJumped (double seconds, bool scrubbing)
{
    // A jump restarts the stretcher: have a warmed one ready for the audio thread to swap in.
    if (processor != nullptr)
        processor->ensureSpareStretcher();
    sendParameter (DspParameterType::Seek, (float) seconds, scrubbing ? 1.0f : 0.0f);
}

void DspCommunicator::scrubbingChanged (bool on)
{
    sendParameter (DspParameterType::Scrubbing, on ? 1.0f : 0.0f);
}

void DspCommunicator::playStateChanged (TransportModel::PlayState state)
{
    sendParameter (DspParameterType::PlayState, (float) (int) state);
}

void DspCommunicator::loopInnerRegionChanged (juce::Range<float> r)
{
    sendParameter (DspParameterType::InnerLoopRegion, r.getStart(), r.getEnd());
}

void DspCommunicator::loopRegionChanged (juce::Range<float> r)
{
    sendParameter (DspParameterType::LoopRegion, r.getStart(), r.getEnd());
}

void DspCommunicator::loopingChanged (bool on)
{
    sendParameter (DspParameterType::Looping, on ? 1.0f : 0.0f);
}

void DspCommunicator::newAudioInstalled()
{
    if (processor != nullptr)
        processor->ensureSpareStretcher();
    auto command = DspCommand::make (DspCommandKind::Resync);
    sendCommand (command);
}
