#pragma once

#include "remote/ControllersDataModel.h"
#include "remote/midi/MidiConnections.h"
#include "remote/midi/MidiToCommandMapper.h"
#include "remote/osc/OscConnections.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class SongDocument;

/** The program's owner of the remote-control layer: the OSC connections and the MIDI connections
    (kept in the settings' "ExternalConnections" tree under "OscConnectionDefs" and
    "MidiConnectionsDefs", so they are saved with the settings), the MIDI-to-command map (under
    "MidiToCommandMap"), the feedback model with its command receiver, and the door through which
    controllers invoke the application's commands. Made once the data models exist; shut down
    before they go. Message thread. */
class RemoteControl : private OscCommandInvoker, private MidiCommandInvoker
{
public:
    /** `midiDevices`: the system's MIDI devices (none given: no devices at all). */
    RemoteControl (juce::ApplicationCommandManager& commandManager, juce::ValueTree externalConnections,
                   std::unique_ptr<MidiDevices> midiDevices = nullptr);
    ~RemoteControl() override;

    /** Finds the models and starts listening on the OSC input when it is switched on. */
    void start();
    /** Stops listening and lets go of the models. */
    void shutdown();

    /** Adopts the song's controller events (none: an empty list) and announces the song. */
    void songChanged (SongDocument* song);

    OscConnectionManager& getOscConnections() noexcept { return *osc; }
    MidiConnectionManager& getMidiConnections() noexcept { return *midi; }
    MidiToCommandMapper& getMidiCommandMap() noexcept { return *mapper; }
    MidiDevices& getMidiDevices() noexcept { return *midiDevices; }
    juce::ApplicationCommandManager& getCommandManager() noexcept { return commands; }
    ControllersDataModel& getControllers() noexcept { return controllers; }

    /** Invokes a command as a controller does: later, with the wanted state beside it; nothing
        for an unregistered or disabled command. */
    static void invokeLater (juce::ApplicationCommandManager& manager, int commandID, std::optional<bool> wanted,
                             std::weak_ptr<bool> alive);

private:
    void invoke (int commandID, std::optional<bool> wanted) override;
    bool isModalDialogOpen() const override;
    bool isKnownCommand (int commandID) const override;
    bool canInvoke (int commandID) const override;
    void invokeLater (int commandID) override { invoke (commandID, std::nullopt); }

    juce::ApplicationCommandManager& commands;
    std::unique_ptr<OscConnectionManager> osc;
    std::unique_ptr<MidiDevices> midiDevices;
    std::unique_ptr<MidiConnectionManager> midi;
    std::unique_ptr<MidiToCommandMapper> mapper;
    ControllersDataModel controllers;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    bool started = false;
};
