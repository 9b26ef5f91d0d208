/*
 * Connects the drum mapping dialog to the program's settings through four callbacks, each of which
 * reads or writes the settings when called, so no copy of the selection is kept here.
 */
#include "ui/drums/DrumMappingSelection.h"

#include "app/AppSettings.h"
#include "ui/drums/DrumMappingDialogs.h"

namespace DrumMidi
{
SelectionSettings selectionFromAppSettings (AppSettings& settings)
{
    SelectionSettings s;
    s.getSelectedId = [&settings] { return toStd (settings.getDrumMidiMappingId()); };
    s.getSelectedName = [&settings] { return toStd (settings.getDrumMidiMappingName()); };
    s.selectMapping = [&settings] (const Mapping& m)
    { return settings.storeDrumMidiMapping (toJuce (m.id), toJuce (m.name)); };
    s.refreshSelectedName = [&settings] (const Mapping& m)
    {
        // A mapping other than the selected one leaves the settings untouched and still reports
        // success, so a skipped refresh does not look like a failed save.
        if (settings.getDrumMidiMappingId() != toJuce (m.id))
            return juce::Result::ok();
        return settings.storeDrumMidiMapping (toJuce (m.id), toJuce (m.name));
    };
    return s;
}

void showProgramMappingDialog (std::unique_ptr<juce::Component>& slot, juce::Component& parent)
{
    if (auto* settings = AppSettings::getInstance())
        showMappingDialog (slot, GetDefaultMappingStore(), selectionFromAppSettings (*settings), parent);
}
} // namespace DrumMidi
