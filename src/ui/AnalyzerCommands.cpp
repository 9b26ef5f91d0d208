/*
 * Describes and runs the analysis commands and builds the option items of three menus.
 * getAllCommands, getCommandInfo and perform divide the IDs alike: beat grid commands go to the
 * bar lane, the commands named here mostly to Analyzers, and the rest to NoteCommands, so a new
 * command needs a place in all three. The option items change the newTrack flags of the data
 * models and the method numbers in Analyzers; perform passes those for beats and chords on to the
 * analysis. Data models are looked up at each use and may be absent.
 */
#include "ui/AnalyzerCommands.h"

#include "analysis/AnalysisLanes.h"
#include "analysis/Analyzers.h"
#include "app/AppSettings.h"
#include "app/CoreServices.h"
#include "app/DataModelStore.h"
#include "app/Identifiers.h"
#include "app/MainView.h"
#include "app/RemoteCommandState.h"
#include "model/BeatsDataModel.h"
#include "model/ChordsDataModel.h"
#include "model/SectionsDataModel.h"
#include "model/practice/MetronomeDataModel.h"
#include "model/practice/StemsDataModel.h"
#include "model/practice/TransportModel.h"
#include "ui/CommandIDs.h"
#include "ui/NoteCommands.h"
#include "ui/tracks/BarTrack.h"

namespace AnalyzerCommands
{
// A missing transport model counts as no song, so the commands stay disabled until the model
// exists.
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

namespace
{
const char* const kCategory = "Analyzers";

// Null while there are no analysis lanes; callers must handle that, because the commands can be
// queried before then.
juce::ApplicationCommandTarget* barLane()
{
    auto* lanes = coreServices().analysisLanes;
    return lanes != nullptr ? lanes->getBeatGridLane() : nullptr;
}

bool isBeatGridCommand (juce::CommandID id)
{
    return BarTrack::beatGridCommands().contains (id);
}

// Without a beats model the analysis is asked not to make a new track.
bool beatsNewTrack()
{
    auto* beats = DataModelStore::TryGet<BeatsDataModel>();
    return beats != nullptr && beats->newTrack;
}

bool chordsNewTrack()
{
    auto* chords = DataModelStore::TryGet<ChordsDataModel>();
    return chords != nullptr && chords->newTrack;
}

// The chord model the user chose; "Best" without settings.
std::string chordModelSetting()
{
    if (auto* settings = AppSettings::getInstance())
        return settings->getChordModel().toStdString();
    return "Best";
}

bool anyAnalysisRunning()
{
    // These four kinds are the ones that block "Re-run all algorithms"; a further kind of analysis
    // has to be added here to block it too.
    for (int kind : { Analyzers::beatsKind, Analyzers::sectionsKind, Analyzers::chordsKind, Analyzers::keyKind })
        if (Analyzers::isAnalysisRunning (kind))
            return true;
    return false;
}

// runningKind -1: the command waits for every single analysis.
bool setInfo (juce::ApplicationCommandInfo& info, const char* name, int runningKind)
{
    info.setInfo (name, {}, kCategory, 0);
    const bool running = runningKind < 0 ? anyAnalysisRunning() : Analyzers::isAnalysisRunning (runningKind);
    // Must follow setInfo, which overwrites the flags that setActive changes.
    info.setActive (songLoaded() && Analyzers::commandsEnabled && ! running && ! countInRunning());
    return true;
}
} // namespace

void getAllCommands (juce::Array<juce::CommandID>& commands)
{
    commands.addArray ({ CommandIDs::reRunAllAlgorithms, CommandIDs::reanalyseSections, CommandIDs::reanalyseBeats,
                         CommandIDs::reanalyseChords, CommandIDs::reanalyseKey });
    // The grid commands come from BarTrack's own list, which isBeatGridCommand also consults, so a
    // command added there is listed and routed without a change here.
    commands.addArray (BarTrack::beatGridCommands());
    commands.add (CommandIDs::toggleStemActivation);
    NoteCommands::getAllCommands (commands);
}

bool getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info)
{
    if (isBeatGridCommand (id))
    {
        // A living lane knows its current state. Without one, BarTrack still supplies a
        // description, so the command keeps its table entry.
        if (auto* lane = barLane())
            lane->getCommandInfo (id, info);
        else
            BarTrack::describeCommand (id, info);
        return true;
    }
    switch (id)
    {
        case CommandIDs::reanalyseSections:
            return setInfo (info, "Re-Analyze Sections", Analyzers::sectionsKind);
        case CommandIDs::reanalyseBeats:
            return setInfo (info, "Re-Analyze beats", Analyzers::beatsKind);
        case CommandIDs::reanalyseChords:
            return setInfo (info, "Re-Analyze Chords", Analyzers::chordsKind);
        case CommandIDs::reanalyseKey:
            return setInfo (info, "Re-Analyze Key", Analyzers::keyKind);
        case CommandIDs::reRunAllAlgorithms:
            return setInfo (info, "Re-run all algorithms", -1);
        case CommandIDs::toggleStemActivation:
            info.setInfo ("Toggle Stem activation", {}, "Tools", 0);
            // Unlike the commands above, this one does not wait for a running analysis, only for a
            // song and the end of a count-in.
            info.setActive (songLoaded() && ! countInRunning());
            return true;
        default:
            // IDs unknown to this switch are offered to NoteCommands, and its answer becomes the
            // result.
            return NoteCommands::getCommandInfo (id, info);
    }
}

bool perform (const juce::ApplicationCommandTarget::InvocationInfo& info)
{
    if (isBeatGridCommand (info.commandID))
    {
        if (auto* lane = barLane())
        {
            // The lane is asked for its state again right before the call, and a disabled command
            // is dropped. The function still returns true, so the command counts as handled and is
            // not passed on to another target.
            juce::ApplicationCommandInfo state (info.commandID);
            lane->getCommandInfo (info.commandID, state);
            if ((state.flags & juce::ApplicationCommandInfo::isDisabled) == 0)
                lane->perform (info);
        }
        return true;
    }
    switch (info.commandID)
    {
        case CommandIDs::reanalyseSections:
            Analyzers::computeSections (true);
            return true;
        case CommandIDs::reanalyseBeats:
            // The method and the new track flag are read at this moment, so a choice made in the
            // menu applies from the next run.
            Analyzers::computeBeats (Analyzers::beatMethod, beatsNewTrack(), true);
            return true;
        case CommandIDs::reanalyseChords:
            Analyzers::computeChords (Analyzers::chordMethod, chordsNewTrack(), chordModelSetting(), true);
            return true;
        case CommandIDs::reanalyseKey:
            Analyzers::reAnalyzeKey();
            return true;
        case CommandIDs::reRunAllAlgorithms:
            Analyzers::reRunAllAlgorithms (true);
            return true;
        case CommandIDs::toggleStemActivation:
            // A controller sends the state it wants; any other caller flips it.
            if (const auto wanted = RemoteCommandState::requested (info.commandID))
            {
                // Without a stems model the request has no effect but still counts as handled.
                if (auto* stems = DataModelStore::TryGet<StemsDataModel>())
                    stems->setStemsEnabled (*wanted, false, true);
            }
            else
            {
                Analyzers::toggleStems();
            }
            return true;
        default:
            return NoteCommands::perform (info);
    }
}

namespace
{
// Item IDs of the option items, clear of the command IDs and of the menus' own item ranges.
enum OptionItemIds
{
    // performOptionItem recognises items by these numbers alone. The method items add the method
    // to their base, so 0x5a0022 is chord method 2. The bases are 16 apart, so a list of more than
    // 16 section methods would run into the chord items.
    chordsNewLaneItem = 0x5a0001,
    sectionsNewLaneItem,
    beatsNewLaneItem,
    sectionMethodItemBase = 0x5a0010, // + method 0 .. 2
    chordMethodItemBase = 0x5a0020    // + method 0 .. 2
};

struct SectionMethodChoice
{
    int method;
    const char* text;
};
// Drives both the menu and applyOptionItem, so a row added here appears and works in both. The
// tick in addSectionOptionItems is capped at 2 and has to grow with the list.
constexpr SectionMethodChoice kSectionMethods[] {
    { 0, "Hierarchy (cleaned segments)" },
    { 1, "Hierarchy (raw segments)" },
    { 2, "Novelty" },
};

struct ChordMethodChoice
{
    int method;
    const char* text;
};
// The numbers are the chord job's methods (chordMethodFromNumber).
constexpr ChordMethodChoice kChordMethods[] {
    { 0, "Chord Models" },
    { 1, "Chord Models with Bass Notes" },
    { 2, "Chord Templates" },
};
} // namespace

// Follows the order of kChordMethods, where each row's position equals its method number, so an
// index into this list can serve as the method.
juce::StringArray chordMethodNames()
{
    juce::StringArray names;
    for (const auto& choice : kChordMethods)
        names.add (choice.text);
    return names;
}

void addChordOptionItems (juce::PopupMenu& menu)
{
    juce::PopupMenu methods;
    // The methods are greyed out during a chord analysis. The limit applies to the tick only: a
    // stored method of 5 ticks "Chord Templates" without being changed.
    for (const auto& choice : kChordMethods)
        methods.addItem (chordMethodItemBase + choice.method, choice.text, ! Analyzers::chordsRunning,
                         juce::jlimit (0, 2, Analyzers::chordMethod) == choice.method);
    menu.addSubMenu ("Chord Method", methods);
    auto* chords = DataModelStore::TryGet<ChordsDataModel>();
    menu.addItem (chordsNewLaneItem, "Analyze Chords into New Lane", chords != nullptr, chords != nullptr && chords->newTrack);
}

void addBeatOptionItems (juce::PopupMenu& menu)
{
    auto* beats = DataModelStore::TryGet<BeatsDataModel>();
    menu.addItem (beatsNewLaneItem, "Analyze Beats into New Lane", beats != nullptr, beats != nullptr && beats->newTrack);
}

void addSectionOptionItems (juce::PopupMenu& menu)
{
    juce::PopupMenu methods;
    // Only the upper end is capped here, so a method above 2 ticks "Novelty" and a negative one
    // ticks nothing.
    for (const auto& choice : kSectionMethods)
        methods.addItem (sectionMethodItemBase + choice.method, choice.text, ! Analyzers::sectionsRunning,
                         juce::jmin (Analyzers::sectionMethod, 2) == choice.method);
    menu.addSubMenu ("Section Method", methods);
    auto* sections = DataModelStore::TryGet<SectionsDataModel>();
    menu.addItem (sectionsNewLaneItem, "Analyze Sections into New Lane", sections != nullptr,
                  sections != nullptr && sections->newTrack);
}

namespace
{
// Declared ahead because performOptionItem calls it before its definition; both declarations lie
// in the unnamed namespace and mean the same function.
bool applyOptionItem (int itemId);
}

bool performOptionItem (int itemId)
{
    // An item of another menu ends here without a refresh, which lets the caller try other
    // handlers.
    if (! applyOptionItem (itemId))
        return false;
    if (auto* view = coreServices().mainView)
        view->refreshCommandStatus();
    return true;
}

namespace
{
// Returns true as soon as the ID is one of ours, even if the model is missing or a running
// analysis keeps the method from changing. The result tells whose item it was, not whether
// something changed.
bool applyOptionItem (int itemId)
{
    if (itemId == chordsNewLaneItem)
    {
        if (auto* chords = DataModelStore::TryGet<ChordsDataModel>())
            chords->newTrack = ! chords->newTrack;
        return true;
    }
    if (itemId == beatsNewLaneItem)
    {
        if (auto* beats = DataModelStore::TryGet<BeatsDataModel>())
            beats->newTrack = ! beats->newTrack;
        return true;
    }
    if (itemId == sectionsNewLaneItem)
    {
        if (auto* sections = DataModelStore::TryGet<SectionsDataModel>())
            sections->newTrack = ! sections->newTrack;
        return true;
    }
    for (const auto& choice : kChordMethods)
    {
        if (itemId == chordMethodItemBase + choice.method)
        {
            // A running analysis keeps the method it started with.
            if (! Analyzers::chordsRunning)
                Analyzers::chordMethod = choice.method;
            return true;
        }
    }
    for (const auto& choice : kSectionMethods)
    {
        if (itemId == sectionMethodItemBase + choice.method)
        {
            // A running analysis keeps the method it started with.
            if (! Analyzers::sectionsRunning)
                Analyzers::sectionMethod = choice.method;
            return true;
        }
    }
    return false;
}
} // namespace

} // namespace AnalyzerCommands
