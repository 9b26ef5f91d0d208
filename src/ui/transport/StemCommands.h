#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class AudioStemController;
class MixPanel;
class StemsDataModel;

/** The command face of the stems: "Stems Mixer..." (the bottom panel's stems tab), "Generate Stems...",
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

    /** Brings the stems panel into view (onShowMixer); returns the panel attached to the
        controller, null when none is. */
    MixPanel* showMixer();
    MixPanel* getMixPanel() const;

    /** Shows the stems panel: the application points it at the main window's bottom panel. */
    std::function<void()> onShowMixer;

private:
    StemsDataModel& stems;
    AudioStemController& controller;
};
