#include "ui/AnalyzerCommands.h"

#include "analysis/Analyzers.h"
#include "app/DataModelStore.h"
#include "model/practice/MetronomeDataModel.h"
#include "model/practice/TransportModel.h"
#include "ui/CommandIDs.h"

namespace AnalyzerCommands
{
namespace
{
const char* const kCategory = "Analyzers";

bool songLoaded()
{
    auto* transport = DataModelStore::TryGet<TransportModel>();
    return transport != nullptr && transport->getPlayState() != TransportModel::NoAudio;
}

bool countInRunning()
{
    auto* metronome = DataModelStore::TryGet<MetronomeDataModel>();
    return metronome != nullptr && metronome->isCountInRunning();
}
} // namespace

void getAllCommands (juce::Array<juce::CommandID>& commands)
{
    commands.add (CommandIDs::reanalyseSections);
}

bool getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info)
{
    switch (id)
    {
        case CommandIDs::reanalyseSections:
            info.setInfo ("Re-Analyze Sections", {}, kCategory, 0);
            info.setActive (songLoaded() && Analyzers::commandsEnabled && ! Analyzers::sectionsRunning
                            && ! countInRunning());
            return true;
        default:
            return false;
    }
}

bool perform (const juce::ApplicationCommandTarget::InvocationInfo& info)
{
    switch (info.commandID)
    {
        case CommandIDs::reanalyseSections:
            Analyzers::computeSections (true);
            return true;
        default:
            return false;
    }
}
} // namespace AnalyzerCommands
