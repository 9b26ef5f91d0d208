#pragma once

#include "remote/drums/DrumMappingStore.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class AppSettings;

namespace DrumMidi
{
/** The selected drum mapping as the program's settings keep it ("DrumMidiMappingId" and
    "DrumMidiMappingName"): selecting stores both (and fails, changing nothing, when the settings
    file cannot be saved); refreshing the name stores it only while the stored id is the
    mapping's. The settings must outlive the value. */
SelectionSettings selectionFromAppSettings (AppSettings& settings);

/** The "Drum Mapping" window on the default store and the running program's settings, kept in
    slot (brought to the front when it shows). Nothing without settings. */
void showProgramMappingDialog (std::unique_ptr<juce::Component>& slot, juce::Component& parent);
}
