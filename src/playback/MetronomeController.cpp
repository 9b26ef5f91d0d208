/*
 * Passes changes in the metronome, DSP, beat and time-signature models on to the click source or,
 * as commands, to the DSP communicator. Construction registers with the four models and pushes the
 * stored volume, subdivisions and sounds once; from then on the callbacks do the work. A speed
 * change takes a detour: it is stored in the metronome model, whose listeners, this object among
 * them, then receive bpmChanged and set the tempo.
 */
#include "playback/MetronomeController.h"

#include "app/CoreServices.h"
#include "app/DataModelStore.h"
#include "audio/DspCommandSink.h"
#include "audio/MetronomeAudioSource.h"

MetronomeController::MetronomeController (MetronomeAudioSource* s)
    : source (s),
      metronome (DataModelStore::Get<MetronomeDataModel>()),
      dsp (DataModelStore::Get<DspDataModel>()),
      beats (DataModelStore::Get<BeatsDataModel>()),
      timeSignatures (DataModelStore::Get<TimeSignatureDataModel>())
{
    jassert (source != nullptr);
    dsp->addListener (this);
    beats->addListener (this);
    timeSignatures->addListener (this);
    metronome->addListener (this);

    source->setVolume (metronome->getVolume());
    source->setSubdivisions (metronome->getSubdivisions());
    // The model numbers its sound slots 1..3, the source 0..2.
    for (int slot = 1; slot <= 3; ++slot)
        source->setSound (slot - 1, metronome->getSound (slot));
}

// The models belong to the store, so they must drop this listener before it is gone.
MetronomeController::~MetronomeController()
{
    dsp->removeListener (this);
    metronome->removeListener (this);
    beats->removeListener (this);
    timeSignatures->removeListener (this);
}

void MetronomeController::runStateChanged (bool running, bool transportStopped)
{
    if (! running)
    {
        source->setRunning (false);
        return;
    }
    // Without a moving transport the click needs its own tempo: 120 BPM at speed 0.5 gives 60.
    // Tempo and follow mode are set before the source starts running.
    if (transportStopped)
        source->setTempo (metronome->getSpeed() * metronome->getBpm());
    source->setFollowTransport (! transportStopped);
    source->setRunning (true);
}

void MetronomeController::bpmChanged (float bpm, float)
{
    // The speed comes from the model, not from the second argument, so it must be stored there
    // before this is called.
    source->setTempo (bpm * metronome->getSpeed());
}

void MetronomeController::timeSignatureChanged (int beatsPerBar, int beatUnit)
{
    source->setTimeSignature (beatsPerBar, beatUnit);
}

void MetronomeController::volumeChanged (float volume)
{
    source->setVolume (volume);
}

void MetronomeController::panChanged (double pan)
{
    source->setPan ((float) pan);
}

void MetronomeController::soundChanged (int slot, int sound)
{
    source->setSound (slot - 1, sound);
}

void MetronomeController::subdivisionsChanged (int subdivisions)
{
    source->setSubdivisions (subdivisions);
}

void MetronomeController::dspPropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (property != IDs::speed)
        return;
    // Has to precede the notification below, since bpmChanged reads the speed back from the model.
    metronome->setSpeed ((float) tree[IDs::speed]);
    const float bpm = metronome->getBpm();
    const float speed = metronome->getSpeed();
    metronome->callListeners ([bpm, speed] (MetronomeDataModel::Listener& l) { l.bpmChanged (bpm, speed); });
}

void MetronomeController::beatTimingsChanged (std::shared_ptr<const BeatTimings> timings, bool barsMoved, bool)
{
    if (auto* communicator = coreServices().dspCommunicator.load())
        communicator->sendMetronomeBeats (std::move (timings), beats->getBeatSamplePositions(), barsMoved);
}

void MetronomeController::timeSignaturesChanged (juce::ValueTree&, void*)
{
    if (auto current = beats->getBeatTimings(); current != nullptr && current->exactGrid != nullptr)
        return; // the exact-grid clicks do not read them

    // The command shares ownership of its own copy of the list, so later edits to the model do not
    // reach it.
    auto signatures = std::make_shared<std::vector<TimeSignatureInfo>> (timeSignatures->getTimeSignatures());
    auto command = DspCommand::makeParameter (DspParameterType::TimeSignatures, 0.0f, 0.0f);
    command->timeSignatures = std::move (signatures);
    if (auto* communicator = coreServices().dspCommunicator.load())
        communicator->sendCommand (command);
}
