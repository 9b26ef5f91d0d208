#include "ui/RemoteControl.h"

#include "app/Identifiers.h"
#include "app/RemoteCommandState.h"
#include "model/SongDocument.h"

RemoteControl::RemoteControl (juce::ApplicationCommandManager& manager, juce::ValueTree externalConnections)
    : commands (manager),
      osc (std::make_unique<OscConnectionManager> (externalConnections.getOrCreateChildWithName (IDs::OscConnectionDefs, nullptr))),
      controllers (this)
{
    RemoteWarnings::setSink ([] (const juce::String& title, const juce::String& text)
                             {
                                 juce::Logger::writeToLog (title + ": " + text.replaceCharacters ("\r\n", "  "));
                                 juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, text, "OK");
                             });
}

RemoteControl::~RemoteControl()
{
    *alive = false;
    shutdown();
    RemoteWarnings::setSink ({});
}

void RemoteControl::start()
{
    if (started)
        return;
    controllers.initialise();
    controllers.setConnectionManager (osc.get());
    started = true;
}

void RemoteControl::shutdown()
{
    if (! started)
        return;
    started = false;
    controllers.shutdown();
}

void RemoteControl::songChanged (SongDocument* song)
{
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
    juce::MessageManager::callAsync ([&manager, commandID, wanted, alive]
    {
        const auto stillThere = alive.lock();
        if (stillThere == nullptr || ! *stillThere || manager.getCommandForID (commandID) == nullptr)
            return;
        juce::ApplicationCommandInfo info (commandID);
        auto* target = manager.getTargetForCommand (commandID, info);
        if (target == nullptr || (info.flags & juce::ApplicationCommandInfo::isDisabled) != 0)
            return;
        const juce::ApplicationCommandTarget::InvocationInfo invocation (commandID);
        if (wanted.has_value())
        {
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
