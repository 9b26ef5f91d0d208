// Commands of the application object. The song's own commands (save, save a copy, show the video
// window) are the main window's; a listed command this object does not handle is greyed.

#include "program/TheApp.h"

#include "app/AppSettings.h"
#include "app/FileManagerReveal.h"
#include "app/RemoteCommandState.h"
#include "audio/AudioEngine.h"
#include "services/FileOpener.h"
#include "ui/AboutWindow.h"
#include "ui/AnalyzerCommands.h"
#include "ui/AppCommands.h"
#include "ui/CommandIDs.h"
#include "ui/ExternalConnectionsWindow.h"
#include "ui/KeyboardHelpWindow.h"
#include "ui/MainWindow.h"
#include "ui/RemoteControl.h"
#include "ui/WorkspaceComponent.h"
#include "ui/settings/SettingsDialog.h"
#include "ui/transport/MetronomeComponent.h"
#include "ui/transport/StemCommands.h"

// Lists, describes and performs the commands the application object answers for. getAllCommands
// gathers the ids, getCommandInfo has describeCommand fill in the enabled and ticked state, and
// perform carries the command out. Ids outside the application's own table go to the stem
// commands, then the analyzer commands, then the JUCE base class, in the same order for describing
// and performing. The states are read from the models and from pointers that are null until their
// part of the program exists, so most branches test for null. The stem commands are listed only if
// they exist when JUCE asks, so they have to be created before this target is registered.
void TheApp::getAllCommands (juce::Array<juce::CommandID>& commands)
{
    juce::JUCEApplication::getAllCommands (commands);
    for (const auto& entry : AppCommands::getApplicationCommands())
        commands.add (entry.id);
    AnalyzerCommands::getAllCommands (commands);
    if (stemCommands != nullptr)
        stemCommands->getAllCommands (commands);
}

// JUCE asks here both to draw a menu item and to decide whether an invocation may go ahead, so a
// state set inactive here also blocks shortcuts and not only menu clicks.
void TheApp::getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result)
{
    // This has to come first: many branches of describeCommand call setActive themselves and would
    // undo the greying below. The count-in toggle and the base class's quit command are greyed
    // along with the rest.
    describeCommand (commandID, result);

    // Whichever table answered: nothing acts while a count-in runs.
    if (models.metronome.isCountInRunning())
        result.setActive (false);
}

// Fills in the static description first and then the state that depends on the program. Only ids
// found in the application table reach the switch; the other tables set their own state.
void TheApp::describeCommand (juce::CommandID commandID, juce::ApplicationCommandInfo& result)
{
    if (! AppCommands::fillApplicationInfo (commandID, result))
    {
        // A true result means the stem commands knew the id and have filled in the result, so no
        // other table may touch it.
        if (stemCommands != nullptr && stemCommands->getCommandInfo (commandID, result))
            return;
        if (! AnalyzerCommands::getCommandInfo (commandID, result))
            juce::JUCEApplication::getCommandInfo (commandID, result);
        return;
    }

    switch (commandID)
    {
        case CommandIDs::openSongFile:
        case CommandIDs::openAudioFile:
        case CommandIDs::showAbout:
        case CommandIDs::showKeyboardHelp:
            // The two open commands need the file opener, which is created after this target is
            // registered. The about and help windows need nothing and stay active.
            result.setActive (fileOpener != nullptr || commandID == CommandIDs::showAbout
                              || commandID == CommandIDs::showKeyboardHelp);
            break;
        case CommandIDs::toggleMetronome:
            result.setActive (isSongReady());
            result.setTicked (models.metronome.isEnabled());
            break;
        case CommandIDs::toggleCountIn:
            result.setActive (isSongReady());
            result.setTicked (models.metronome.isCountInEnabled());
            break;
        case CommandIDs::metronomeOnPlay:
            result.setActive (isSongReady());
            result.setTicked (models.metronome.isAutoOnPlay());
            break;
        case CommandIDs::metronomeOptions:
            result.setActive (isSongReady());
            break;
        case CommandIDs::togglePhraseTrainer:
            // The trainers work on a loop, so without one the toggle is greyed, though its tick
            // still shows whether the trainer is on.
            result.setActive (models.transport.isLooping());
            result.setTicked (models.phraseTrainer.isEnabled());
            break;
        case CommandIDs::toggleKeyTrainer:
            result.setActive (models.transport.isLooping());
            result.setTicked (models.keyTrainer.isEnabled());
            break;
        case CommandIDs::phraseTrainerPreviousTempo:
        case CommandIDs::phraseTrainerNextTempo:
            // Stepping needs both a loop and an enabled trainer: with the trainer on but looping
            // off, the step commands are grey.
            result.setActive (models.transport.isLooping() && models.phraseTrainer.isEnabled());
            break;
        case CommandIDs::keyTrainerPreviousKey:
        case CommandIDs::keyTrainerNextKey:
            result.setActive (models.transport.isLooping() && models.keyTrainer.isEnabled());
            break;
        case CommandIDs::showSettings:
            result.setActive (appSettings != nullptr && appTheme != nullptr);
            break;
        case CommandIDs::externalConnections:
            // These are the same two pointers perform() tests before it opens the editor, so the
            // command is not offered when it would do nothing.
            result.setActive (remoteControl != nullptr && appSettings != nullptr);
            break;
        case CommandIDs::audioSettings:
            result.setActive (audioEngine != nullptr);
            break;
        case CommandIDs::checkForNewVersion:
            break;
        case CommandIDs::karaokeWindow:
            // The tick follows the window itself: a non-null pointer counts as shown. perform()
            // compares against the same test.
            result.setTicked (karaokeWindow != nullptr);
            break;
        case CommandIDs::clearRecentFiles:
            result.setActive (appSettings != nullptr && appSettings->getRecentFiles().getNumFiles() > 0);
            break;
        case CommandIDs::showDocumentation:
            result.setActive (getDocumentationAddress().isNotEmpty());
            break;
        case CommandIDs::videoTutorials:
            result.setActive (getVideoTutorialsAddress().isNotEmpty());
            break;
        case 0x390000: case 0x390001: case 0x390002: case 0x390003:
            result.setActive (mainWindow != nullptr);
            break;
        // An id can be in the application table and yet have no case here. It ends up greyed
        // instead of looking usable.
        default:
            result.setActive (false);
            break;
    }
}

// Three things must hold: audio is present, the beat timings exist, and there is at least one of
// them. Audio whose beat list is still empty therefore gives false, and the metronome commands
// stay grey.
bool TheApp::isSongReady() const
{
    const auto timings = models.beats.getBeatTimings();
    return models.transport.getPlayState() != TransportModel::NoAudio && timings != nullptr && ! timings->empty();
}

// The callers pass the present state and then set the result instead of flipping it, so a request
// for a state that already holds changes nothing.
bool TheApp::wantedState (const InvocationInfo& info, bool current)
{
    // A remote controller names the state it wants beside the invocation.
    return RemoteCommandState::wantedState (info.commandID, current);
}

// Returning true tells JUCE that the command was dealt with. Branches whose object is missing also
// return true, so the command ends here without effect.
bool TheApp::perform (const InvocationInfo& info)
{
    switch (info.commandID)
    {
        case CommandIDs::openSongFile:
            if (fileOpener != nullptr)
                fileOpener->chooseAndOpenSong();
            return true;
        case CommandIDs::openAudioFile:
            if (fileOpener != nullptr)
                fileOpener->chooseAndOpenAudioOrVideo();
            return true;
        case CommandIDs::showAbout:
            AboutWindow::show (aboutWindow, getApplicationVersion());
            return true;
        case CommandIDs::showKeyboardHelp:
            KeyboardHelpWindow::show (keyboardHelpWindow, &commandManager);
            return true;
        case CommandIDs::karaokeWindow:
            // toggleKaraokeWindow can only flip, so it is called only when wanted and present
            // state differ. With the window open and true wanted, both sides are true and the
            // window stays open.
            if (wantedState (info, karaokeWindow != nullptr) != (karaokeWindow != nullptr))
                toggleKaraokeWindow();
            return true;
        case CommandIDs::toggleMetronome:
            models.metronome.setEnabled (wantedState (info, models.metronome.isEnabled()));
            // Makes the command manager ask for the command states again, so that menu ticks and
            // buttons follow the model.
            commandManager.commandStatusChanged();
            return true;
        case CommandIDs::toggleCountIn:
            models.metronome.setCountIn (wantedState (info, models.metronome.isCountInEnabled()));
            commandManager.commandStatusChanged();
            return true;
        case CommandIDs::metronomeOnPlay:
            models.metronome.setAutoOnPlay (wantedState (info, models.metronome.isAutoOnPlay()));
            commandManager.commandStatusChanged();
            return true;
        case CommandIDs::metronomeOptions:
            // With a workspace the options open from its tools panel. Without one they open in a
            // window of their own, kept in metronomeOptionsWindow.
            if (auto* workspace = getWorkspace())
                workspace->getMainPanels().getBottomPanel().getToolsPanel().showMetronomeOptions();
            else
                MetronomeComponent::showOptionsWindow (models.metronome, metronomeOptionsWindow, nullptr);
            return true;
        case CommandIDs::togglePhraseTrainer:
            models.phraseTrainer.setEnabled (wantedState (info, models.phraseTrainer.isEnabled()));
            commandManager.commandStatusChanged();
            return true;
        case CommandIDs::toggleKeyTrainer:
            models.keyTrainer.setEnabled (wantedState (info, models.keyTrainer.isEnabled()));
            commandManager.commandStatusChanged();
            return true;
        case CommandIDs::phraseTrainerPreviousTempo:
        case CommandIDs::phraseTrainerNextTempo:
        case CommandIDs::keyTrainerPreviousKey:
        case CommandIDs::keyTrainerNextKey:
            // The four ids come down to one direction flag: true for the two next commands, false
            // for the two previous ones. Without a workspace nothing is stepped.
            if (auto* workspace = getWorkspace())
                workspace->getMainPanels().getBottomPanel().getToolsPanel().stepTrainer (
                    info.commandID == CommandIDs::phraseTrainerNextTempo || info.commandID == CommandIDs::keyTrainerNextKey);
            commandManager.commandStatusChanged();
            return true;
        case CommandIDs::showSettings:
            showSettingsDialog();
            return true;
        case CommandIDs::externalConnections:
            if (remoteControl != nullptr && appSettings != nullptr)
            {
                const MidiEditing midi { remoteControl->getMidiConnections(), remoteControl->getMidiCommandMap(), commandManager };
                ExternalConnectionsEditor::show (externalConnectionsWindow, remoteControl->getOscConnections(),
                                                 remoteControl->getControllers().getReceiver(), appSettings->getAppSettingsTree(),
                                                 &midi);
            }
            return true;
        case CommandIDs::audioSettings:
            showAudioSettings ("Audio Settings");
            return true;
        case CommandIDs::checkForNewVersion:
            // True marks a check the user asked for; the automatic check during start-up passes
            // false.
            checkForNewVersion (true);
            return true;
        case CommandIDs::clearRecentFiles:
            clearRecentFiles();
            return true;
        case CommandIDs::showDocumentation:
            openWithDesktop (getDocumentationAddress());
            return true;
        case CommandIDs::videoTutorials:
            openWithDesktop (getVideoTutorialsAddress());
            return true;
        case 0x390000: case 0x390001: case 0x390002: case 0x390003:
            setMainWindowSizeForCommand (info.commandID);
            return true;
        default:
            // The stem commands get the first try, and the command states are refreshed only if
            // they took the command. Otherwise the analyzer commands and then the base class are
            // tried, and their answer is passed on.
            if (stemCommands != nullptr && stemCommands->perform (info))
            {
                commandManager.commandStatusChanged();
                return true;
            }
            return AnalyzerCommands::perform (info) || juce::JUCEApplication::perform (info);
    }
}

void TheApp::showSettingsDialog()
{
    // The start-up tip calls this method directly, without the command's enabled test, so it has
    // its own guards. An open modal window also keeps a second dialog from being stacked on it.
    if (juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0 || appSettings == nullptr)
        return;
    SettingsDialog().showSettings();
}
