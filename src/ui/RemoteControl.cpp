/*
 * Links OSC and MIDI controllers with the application's commands. The constructor builds the
 * connections and the command map on children of the settings tree it is given; start() ties them
 * to the feedback model, and shutdown() unties them and writes the map back. A controller's
 * command passes through invoke to the message queue and is checked only when it is about to run.
 * A shared flag tells such queued commands whether this object still exists.
 */
#include "ui/RemoteControl.h"

#include "app/Identifiers.h"
#include "app/RemoteCommandState.h"
#include "model/SongDocument.h"
#include "remote/midi/LoopbackMidiDevices.h"

namespace
{
/** A target takes the command now and does not report it disabled. */
bool isEnabledCommand (juce::ApplicationCommandManager& manager, int commandID)
{
    juce::ApplicationCommandInfo info (commandID);
    // The lookup fills info with the target's current flags, so it has to come before the flag
    // test.
    return manager.getTargetForCommand (commandID, info) != nullptr
           && (info.flags & juce::ApplicationCommandInfo::isDisabled) == 0;
}
} // namespace

// Member order matters here: midi takes a reference to the devices and mapper a pointer to midi,
// so each is built after what it uses.
RemoteControl::RemoteControl (juce::ApplicationCommandManager& manager, juce::ValueTree externalConnections,
                              std::unique_ptr<MidiDevices> devices)
    : commands (manager),
      osc (std::make_unique<OscConnectionManager> (externalConnections.getOrCreateChildWithName (IDs::OscConnectionDefs, nullptr))),
      midiDevices (devices != nullptr ? std::move (devices) : std::make_unique<LoopbackMidiDevices>()),
      midi (std::make_unique<MidiConnectionManager> (
          externalConnections.getOrCreateChildWithName (IDs::MidiConnectionsDefs, nullptr), *midiDevices)),
      mapper (std::make_unique<MidiToCommandMapper> (
          externalConnections.getOrCreateChildWithName (IDs::MidiToCommandMap, nullptr), midi.get(),
          static_cast<MidiCommandInvoker*> (this))),
      controllers (this)
{
    RemoteWarnings::setSink ([] (const juce::String& title, const juce::String& text)
                             {
                                 // The replacement string needs as many characters as the set:
                                 // each carriage return or line feed becomes one space, which
                                 // keeps the log entry on one line.
                                 juce::Logger::writeToLog (title + ": " + text.replaceCharacters ("\r\n", "  "));
                                 juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, text, "OK");
                             });
}

RemoteControl::~RemoteControl()
{
    *alive = false;
    shutdown(); // detaches and saves the map; the members then go map first, connections after
    RemoteWarnings::setSink ({});
}

void RemoteControl::start()
{
    if (started)
        return;
    controllers.initialise();
    controllers.setConnectionManagers (midi.get(), osc.get());
    midi->setMapper (mapper.get());
    started = true;
}

void RemoteControl::shutdown()
{
    // Without a start() there is nothing to undo, and the map is not saved either. The flag also
    // makes a second call harmless, such as the destructor's after an explicit shutdown.
    if (! started)
        return;
    started = false;
    midi->setMapper (nullptr);
    mapper->saveToTree();
    controllers.shutdown();
}

bool RemoteControl::isKnownCommand (int commandID) const
{
    return commands.getCommandForID (commandID) != nullptr;
}

bool RemoteControl::canInvoke (int commandID) const
{
    return isEnabledCommand (commands, commandID);
}

void RemoteControl::songChanged (SongDocument* song)
{
    // With no song the model gets an invalid tree and a null song. With one, the state is set
    // before the song is announced.
    controllers.setState (song != nullptr ? song->getChildTree (IDs::ControllerData) : juce::ValueTree(), song);
    if (song != nullptr)
        controllers.songLoaded (song, 0.0);
}

void RemoteControl::invoke (int commandID, std::optional<bool> wanted)
{
    invokeLater (commands, commandID, wanted, alive);
}

void RemoteControl::invokeLater (juce::ApplicationCommandManager& manager, int commandID, std::optional<bool> wanted,
                                 std::weak_ptr<bool> alive)
{
    // The checks run inside the callback because things can change while it waits: a command
    // enabled when the controller sent it but disabled by now is dropped. The manager is captured
    // by reference, so the flag is tested before the manager is touched.
    juce::MessageManager::callAsync ([&manager, commandID, wanted, alive]
    {
        const auto stillThere = alive.lock();
        if (stillThere == nullptr || ! *stillThere || manager.getCommandForID (commandID) == nullptr
            || ! isEnabledCommand (manager, commandID))
            return;
        const juce::ApplicationCommandTarget::InvocationInfo invocation (commandID);
        if (wanted.has_value())
        {
            // The scope lives just for this call. Passing false makes invoke synchronous, so the
            // wanted state is still in place while the command runs.
            const RemoteCommandState::Scope remote (commandID, *wanted);
            manager.invoke (invocation, false);
        }
        else
        {
            manager.invoke (invocation, false);
        }
    });
}

bool RemoteControl::isModalDialogOpen() const
{
    return juce::Component::getNumCurrentlyModalComponents() > 0;
}
