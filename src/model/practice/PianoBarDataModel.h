#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include "model/practice/StateTreeModel.h"

/** The piano bar's state ("PianoBar" tree).

    TODO(lyrovant): its sampler instruments and MIDI input wait for the practice tools issue;
    start-up and shutdown steps are in place.
*/
class PianoBarDataModel : public StateTreeModel
{
public:
    explicit PianoBarDataModel (juce::ValueTree tree) : StateTreeModel (std::move (tree)) {}

    void initialise() {}
    /** The engine's device manager; kept for the sampler instruments. */
    void setAudioDeviceManager (juce::AudioDeviceManager* manager) { deviceManager = manager; }
    /** Stops the piano bar's audio and MIDI input. */
    void shutdown() { deviceManager = nullptr; }
    void allNotesOff() {}

private:
    juce::AudioDeviceManager* deviceManager = nullptr;
};
