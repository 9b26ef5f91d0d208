#include "ui/AnalyzerCommands.h"

#include "analysis/Analyzers.h"
#include "app/AppSettings.h"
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

// The chord model the user chose; "Best" without settings.
std::string chordModelSetting()
{
    if (auto* settings = AppSettings::getInstance())
        return settings->getChordModel().toStdString();
    return "Best";
}

bool setInfo (juce::ApplicationCommandInfo& info, const char* name, int runningKind)
{
    info.setInfo (name, {}, kCategory, 0);
    info.setActive (songLoaded() && Analyzers::commandsEnabled && ! Analyzers::isAnalysisRunning (runningKind)
                    && ! countInRunning());
    return true;
}
} // namespace

void getAllCommands (juce::Array<juce::CommandID>& commands)
{
    commands.addArray ({ CommandIDs::reanalyseSections, CommandIDs::reanalyseChords, CommandIDs::reanalyseKey });
}

bool getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info)
{
    switch (id)
    {
        case CommandIDs::reanalyseSections:
            return setInfo (info, "Re-Analyze Sections", Analyzers::sectionsKind);
        case CommandIDs::reanalyseChords:
            return setInfo (info, "Re-Analyze Chords", Analyzers::chordsKind);
        case CommandIDs::reanalyseKey:
            return setInfo (info, "Re-Analyze Key", Analyzers::keyKind);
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
        case CommandIDs::reanalyseChords:
            Analyzers::computeChords (0, false, chordModelSetting(), true);
            return true;
        case CommandIDs::reanalyseKey:
            Analyzers::reAnalyzeKey();
            return true;
        default:
            return false;
    }
}
} // namespace AnalyzerCommands
