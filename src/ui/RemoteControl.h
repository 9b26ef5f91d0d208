#pragma once

#include "remote/ControllersDataModel.h"
#include "remote/osc/OscConnections.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class SongDocument;

/** The program's owner of the remote-control layer: the OSC connections (kept in the settings'
    "ExternalConnections" tree under "OscConnectionDefs", so they are saved with the settings),
    the feedback model with its command receiver, and the door through which the receiver invokes
    the application's commands. Made once the data models exist; shut down before they go.
    Message thread. */
class RemoteControl : private OscCommandInvoker
{
public:
    RemoteControl (juce::ApplicationCommandManager& commandManager, juce::ValueTree externalConnections);
    ~RemoteControl() override;

    /** Finds the models and starts listening on the OSC input when it is switched on. */
    void start();
    /** Stops listening and lets go of the models. */
    void shutdown();

    /** Adopts the song's controller events (none: an empty list) and announces the song. */
    void songChanged (SongDocument* song);

    OscConnectionManager& getOscConnections() noexcept { return *osc; }
    ControllersDataModel& getControllers() noexcept { return controllers; }

    /** Invokes a command as a controller does: later, with the wanted state beside it; nothing
        for an unregistered or disabled command. */
    static void invokeLater (juce::ApplicationCommandManager& manager, int commandID, std::optional<bool> wanted,
                             std::weak_ptr<bool> alive);

private:
    void invoke (int commandID, std::optional<bool> wanted) override;
    bool isModalDialogOpen() const override;

    juce::ApplicationCommandManager& commands;
    std::unique_ptr<OscConnectionManager> osc;
    ControllersDataModel controllers;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    bool started = false;
};
