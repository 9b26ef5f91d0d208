/*
 * Describes and runs the stem commands. Four are handled here; other IDs fall through to the stems
 * model, whose answer also tells the caller whether the command is known. The model's request for
 * the generate dialog comes back through a callback set here, which brings the mixer into view and
 * then asks its panel for the dialog.
 */
#include "ui/transport/StemCommands.h"

#include "app/DataModelStore.h"
#include "model/practice/StemsDataModel.h"
#include "model/practice/TransportModel.h"
#include "ui/CommandIDs.h"
#include "ui/transport/AudioStemController.h"
#include "ui/transport/MixPanel.h"

namespace
{
// A missing transport model counts as no song, so the command is then greyed out instead of
// failing.
bool songLoaded()
{
    auto* transport = DataModelStore::TryGet<TransportModel>();
    return transport != nullptr && transport->getPlayState() != TransportModel::NoAudio;
}
} // namespace

StemCommands::StemCommands (StemsDataModel& s, AudioStemController& c) : stems (s), controller (c)
{
    // The callback captures this, so the destructor must clear it: the model is only referenced
    // here and can live longer. Without an attached panel the request ends after the mixer has
    // been asked for.
    stems.onShowGenerateStemsDialog = [this]
    {
        if (auto* panel = showMixer())
            panel->ShowGenerateStemsDialog();
    };
}

StemCommands::~StemCommands()
{
    stems.onShowGenerateStemsDialog = nullptr;
}

void StemCommands::getAllCommands (juce::Array<juce::CommandID>& commands) const
{
    commands.add (CommandIDs::showStemsMixer, CommandIDs::generateStems, CommandIDs::saveStems, CommandIDs::openStemsFolder);
    // The model's commands are appended to the same list; getCommandInfo and perform reach them
    // through their default cases.
    stems.getAllCommands (commands);
}

bool StemCommands::getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info) const
{
    switch (id)
    {
        case CommandIDs::showStemsMixer:
            info.setInfo ("Stems Mixer...", "Show the stems mixer", "Stems", 0);
            info.addDefaultKeypress ('m', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier);
            return true;
        case CommandIDs::generateStems:
            info.setInfo ("Generate Stems...", "Separate the song into stems", "Stems", 0);
            // Stems come from the song's own audio: none without a song, none over stems opened
            // from outside, none while a separation runs.
            info.setActive (songLoaded() && ! stems.isSeparating() && ! (stems.isMixerActive() && ! stems.getSongHasOwnAudio()));
            return true;
        case CommandIDs::saveStems:
            info.setInfo ("Save Stems", "Write the stems as audio files", "Stems", 0);
            // Saving needs an active mixer with stems not yet saved, and no save already running.
            info.setActive (stems.isMixerActive() && ! stems.areStemsSaved() && ! stems.isSavingStems());
            return true;
        case CommandIDs::openStemsFolder:
            info.setInfo ("Show Stems Folder", "Show the folder of the song's stems", "Stems", 0);
            return true;
        default:
            return stems.getCommandInfo (id, info);
    }
}

bool StemCommands::perform (const juce::ApplicationCommandTarget::InvocationInfo& info)
{
    // The active flags from getCommandInfo are not tested again here; the model gets the request
    // as it comes.
    switch (info.commandID)
    {
        case CommandIDs::showStemsMixer:
            showMixer();
            return true;
        case CommandIDs::generateStems:
            stems.showGenerateStemsDialog();
            return true;
        case CommandIDs::saveStems:
            stems.saveStemFiles();
            return true;
        case CommandIDs::openStemsFolder:
            stems.openStemsFolder();
            return true;
        default:
            return stems.perform (info);
    }
}

MixPanel* StemCommands::showMixer()
{
    // The hook is optional. The panel is looked up after it has run, so a panel that attaches
    // while being shown is found.
    if (onShowMixer)
        onShowMixer();
    return getMixPanel();
}

MixPanel* StemCommands::getMixPanel() const
{
    return controller.getMixPanel();
}
