#pragma once

#include "ui/FloatingToolWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

class AudioStemController;
class MixPanel;
class StemsDataModel;

/** The command face of the stems: "Stems Mixer..." (the mixer window), "Generate Stems...",
    "Save Stems", "Show Stems Folder" and the stem model's own "StemMixer" commands. The
    application object hands it every command it does not handle itself. Message thread only. */
class StemCommands
{
public:
    StemCommands (StemsDataModel& stems, AudioStemController& controller);
    ~StemCommands();

    void getAllCommands (juce::Array<juce::CommandID>& commands) const;
    /** False for a command that is not one of these. */
    bool getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info) const;
    bool perform (const juce::ApplicationCommandTarget::InvocationInfo& info);

    /** Opens (or brings forward) the stems mixer window; returns its panel. */
    MixPanel* showMixerWindow();
    MixPanel* getMixPanel() const;

private:
    StemsDataModel& stems;
    AudioStemController& controller;
    FloatingToolWindow::OwnerSlot mixerWindow;
};
