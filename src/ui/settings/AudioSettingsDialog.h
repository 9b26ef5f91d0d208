#pragma once

#include "ui/settings/SettingsDialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The stand-alone audio device dialog ("Change the audio device settings", and the play command
    when the device was lost): the device page alone, closed by Escape. Closing it silences the
    on-screen piano and stores the device state in the settings. Message thread only. */
namespace AudioSettingsDialog
{
/** Opens the dialog (modal, asynchronous) and returns its window, or null without a device
    manager of the program's kind. */
juce::DialogWindow* show (const SettingsDialog::Context& context, const juce::String& title);

/** What closing the dialog does: piano notes off, the device state stored and the settings saved. */
void storeDeviceState (const SettingsDialog::Context& context);

static constexpr int kWidth = 500, kHeight = 450;
}
