/*
 * Checks the analysis commands as menus and controllers see them: names, categories, when they are
 * active, and what performing them sets off. Apart from the commands it covers the option items
 * that choose a method or send results to a new lane. No real analysis runs here; states are
 * forced through the static flags of Analyzers, the transport and the count-in, and the full
 * sequence goes to a recorder that only notes how it was started. Because the flags are static,
 * each test has to leave them cleared for the next.
 */
#include "app/RemoteCommandState.h"
#include "ui/AnalyzerCommands.h"
#include "AnalyzerCommandTestSupport.h"

#include "analysis/Analyzers.h"
#include "analysis/NoteExtraction.h"
#include "app/Identifiers.h"
#include "model/AudioDataModel.h"
#include "model/ChordsDataModel.h"
#include "model/SectionsDataModel.h"
#include "model/SongDocument.h"
#include "model/practice/MetronomeDataModel.h"
#include "model/practice/TransportModel.h"
#include "support/DummyAudioDevice.h"
#include "support/RecordingDocumentServices.h"
#include "support/RegisteredModels.h"
#include "support/TestCoreServices.h"
#include "ui/CommandIDs.h"

#include <gtest/gtest.h>

namespace
{
using namespace analyzer_commands_test;

class AnalyzerCommandsTest : public ::testing::Test
{
protected:
    AnalyzerCommandsTest()
    {
        // The enabled state is static, so a value left by another test would otherwise decide
        // whether the commands are active here.
        Analyzers::setCommandsEnabled (true);
        transport.audioDeviceStateChanged (&device);
    }

    ~AnalyzerCommandsTest() override
    {
        // These statics outlive the fixture. The beats flag is not among them, so a test that sets
        // it has to clear it itself.
        Analyzers::sectionMethod = 0;
        Analyzers::chordMethod = 0;
        Analyzers::setCommandsEnabled (true);
        Analyzers::setAnalysisRunning (Analyzers::sectionsKind, false);
        Analyzers::setAnalysisRunning (Analyzers::chordsKind, false);
    }

    testing_support::TestCoreServices core;
    testing_support::DummyAudioDevice device;
    // Has to be declared before the references below, which are bound to its members.
    testing_support::RegisteredModels models;
    TransportModel& transport = models.transport;
    MetronomeDataModel& metronome = models.metronome;
    AudioDataModel& audio = models.audio;
};
} // namespace

TEST_F (AnalyzerCommandsTest, ReAnalyzeSectionsIsRegisteredUnderItsNameInTheAnalyzersCategory)
{
    juce::Array<juce::CommandID> ids;
    AnalyzerCommands::getAllCommands (ids);
    EXPECT_TRUE (ids.contains (CommandIDs::reanalyseSections));

    juce::ApplicationCommandInfo info (CommandIDs::reanalyseSections);
    ASSERT_TRUE (AnalyzerCommands::getCommandInfo (CommandIDs::reanalyseSections, info));
    EXPECT_EQ (info.shortName, "Re-Analyze Sections");
    EXPECT_EQ (info.categoryName, "Analyzers");
    EXPECT_TRUE (info.defaultKeypresses.isEmpty());

    juce::ApplicationCommandInfo other (CommandIDs::reanalyseBeats);
    // A command of another part of the program is declined by both functions, so its caller can go
    // on to the next target.
    EXPECT_FALSE (AnalyzerCommands::getCommandInfo (CommandIDs::toggleMetronome, other));
    EXPECT_FALSE (AnalyzerCommands::perform (juce::ApplicationCommandTarget::InvocationInfo (CommandIDs::toggleMetronome)));
}

TEST_F (AnalyzerCommandsTest, AnalysisCommandsAreActiveOnlyForALoadedSongWithNoAnalysisOrCountInRunning)
{
    struct Case
    {
        const char* name;
        bool songLoaded, commandsEnabled, sectionsRunning, countIn, beatsRunning;
        bool active, reRunAllActive;
    };
    // The last row separates the two expectations: while beats are analysed the sections command
    // stays active, but running all algorithms is not allowed, since that sequence would include
    // the running kind. In the other rows both columns agree.
    static const Case cases[] = {
        { "no song", false, true, false, false, false, false, false },
        { "song loaded", true, true, false, false, false, true, true },
        { "automatic analysis running", true, false, false, false, false, false, false },
        { "sections re-analysis running", true, true, true, false, false, false, false },
        { "count-in running", true, true, false, true, false, false, false },
        { "another kind running", true, true, false, false, true, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each pass sets all five states again, so the order of the rows does not matter.
        transport.setPlayState (c.songLoaded ? TransportModel::Stopped : TransportModel::NoAudio);
        Analyzers::setCommandsEnabled (c.commandsEnabled);
        Analyzers::setAnalysisRunning (Analyzers::sectionsKind, c.sectionsRunning);
        Analyzers::setAnalysisRunning (Analyzers::beatsKind, c.beatsRunning);
        metronome.setCountInRunning (c.countIn);
        EXPECT_EQ (isActive (CommandIDs::reanalyseSections), c.active);
        EXPECT_EQ (isActive (CommandIDs::reRunAllAlgorithms), c.reRunAllActive);
        // Stem playback can be switched whenever a song is loaded and no count-in runs.
        EXPECT_EQ (isActive (CommandIDs::toggleStemActivation), c.songLoaded && ! c.countIn);
        // The note extraction waits for no other analysis.
        EXPECT_EQ (isActive (CommandIDs::extractNotes), c.songLoaded && c.commandsEnabled && ! c.countIn);
    }
    // The last row leaves the beats flag set and the destructor does not clear it, so without this
    // line the following tests would start with a beat analysis marked as running.
    Analyzers::setAnalysisRunning (Analyzers::beatsKind, false);
}

TEST_F (AnalyzerCommandsTest, NoteCommandsSayTheyFollowOneMelodyLineAndExportOnlyExtractedNotes)
{
    juce::Array<juce::CommandID> ids;
    AnalyzerCommands::getAllCommands (ids);
    EXPECT_TRUE (ids.contains (CommandIDs::extractNotes));
    EXPECT_TRUE (ids.contains (CommandIDs::exportNotesMidi));
    juce::ApplicationCommandInfo info (CommandIDs::extractNotes);
    ASSERT_TRUE (AnalyzerCommands::getCommandInfo (CommandIDs::extractNotes, info));
    EXPECT_EQ (info.shortName, "Extract Notes (one melody line)");
    EXPECT_TRUE (info.description.contains ("monophonic"));

    transport.setPlayState (TransportModel::Stopped);
    EXPECT_FALSE (isActive (CommandIDs::exportNotesMidi)) << "no notes in the lane";
    // A marker made by hand, without the property that the extraction puts on its notes. It must
    // not count as something to export.
    models.notes.addMarker (1.0f, "Verse", nullptr);
    EXPECT_FALSE (isActive (CommandIDs::exportNotesMidi)) << "the user's own markers are no extracted notes";
    // The extractedNote property marks the marker as coming from the extraction; 69 is the MIDI
    // number of A4, matching the text. One such marker is enough to enable the export, even next
    // to the user's own.
    models.notes.addMarker (2.0f, "A4", nullptr).setProperty (NoteExtraction::extractedNote, 69, nullptr);
    EXPECT_TRUE (isActive (CommandIDs::exportNotesMidi));
    // The extracted note is still in the lane here, so the command is disabled for want of a song
    // alone.
    transport.setPlayState (TransportModel::NoAudio);
    EXPECT_FALSE (isActive (CommandIDs::exportNotesMidi));
}

TEST_F (AnalyzerCommandsTest, PerformingWithoutSongAudioStartsNothing)
{
    // The transport claims a song is there, but the audio model holds none. The command therefore
    // gets past the play state check and has to notice the missing signal itself.
    transport.setPlayState (TransportModel::Stopped);
    // True means that the command was recognised and handled, not that an analysis began; the
    // running flag tells that.
    EXPECT_TRUE (AnalyzerCommands::perform (juce::ApplicationCommandTarget::InvocationInfo (CommandIDs::reanalyseSections)));
    EXPECT_FALSE (Analyzers::sectionsRunning) << "no analysis signal: nothing to analyse";
}

TEST_F (AnalyzerCommandsTest, ReRunAllAlgorithmsRunsTheWholeSequenceAsOneUndoStep)
{
    transport.setPlayState (TransportModel::Stopped);
    SongDocument document { audio, nullptr, 0 };
    juce::StringArray events;
    // Takes the place of the real analysis sequence and notes the undo manager of each start, so
    // no analysis has to run. The document gets it through its services.
    auto runs = std::make_shared<testing_support::RecordingAnalysisRuns> (events);
    SongDocumentServices services;
    services.analysisRuns = runs;
    document.setServices (services);
    // A reference to the recorder's own list, so it shows later starts without being fetched
    // again.
    const auto& started = runs->startedWith;
    SongDocument* current = nullptr;
    bool& shuttingDown = core.window.shuttingDown;
    // Captures a local variable by reference, so the callback must be removed before the test
    // ends; the last line does that.
    core.showSongs ([&current] { return current; });
    // Performing returns true in every use below, even when the start is refused. Whether a run
    // began can be seen only in the started list.
    const auto invoke = []
    { EXPECT_TRUE (AnalyzerCommands::perform (juce::ApplicationCommandTarget::InvocationInfo (CommandIDs::reRunAllAlgorithms))); };

    invoke();
    EXPECT_TRUE (started.empty()) << "no song document";

    current = &document;
    // Each obstacle is put up alone and taken away again, so each refusal has just one possible
    // cause. The last call, with all of them gone, shows that nothing else was in the way.
    Analyzers::setAnalysisRunning (Analyzers::sectionsKind, true);
    invoke();
    EXPECT_TRUE (started.empty()) << "a sections analysis runs";
    Analyzers::setAnalysisRunning (Analyzers::sectionsKind, false);

    shuttingDown = true;
    invoke();
    EXPECT_TRUE (started.empty()) << "the program shuts down";
    shuttingDown = false;

    invoke();
    ASSERT_EQ (started.size(), 1u);
    // The run gets the document's own undo manager, and its transaction is already named at the
    // start, so what the run records falls under "Run All Algorithms".
    EXPECT_EQ (started[0], &document.getUndoManager());
    EXPECT_EQ (document.getUndoManager().getCurrentTransactionName(), "Run All Algorithms");

    // Without undo the run records nothing to undo.
    Analyzers::reRunAllAlgorithms (false);
    ASSERT_EQ (started.size(), 2u);
    EXPECT_EQ (started[1], nullptr);
    // The callback refers to the local variable current, which ends with this test, while the
    // fixture's members live on.
    core.showSongs ({});
}

namespace
{
/** The items of a menu, submenus flattened: (id, text, enabled, ticked). */
struct Item
{
    int id;
    juce::String text;
    bool enabled, ticked;
};

std::vector<Item> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<Item> items;
    // The second argument makes the iterator descend into submenus, so the tests do not depend on
    // how the items are grouped.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        const auto& item = it.getItem();
        // Items without an id, such as separators, headers and submenu titles, cannot be chosen
        // and are left out. That also keeps id 0 free to mean "not found" in find.
        if (item.itemID != 0)
            items.push_back ({ item.itemID, item.text, item.isEnabled, item.isTicked });
    }
    return items;
}

/** The item with that text (a copy; id 0 when there is none). */
Item find (const std::vector<Item>& items, const juce::String& text)
{
    // The first item with exactly this text is returned. Callers check the id before performing
    // it, since a renamed item would come back with id 0.
    for (const auto& item : items)
        if (item.text == text)
            return item;
    return { 0, {}, false, false };
}
} // namespace

TEST_F (AnalyzerCommandsTest, OptionItemsSetTheMethodsAndTheNewLaneFlags)
{
    auto& sections = models.sections;
    auto& chords = models.chords;
    // Builds a new menu on every call, because ticks and enabled states are fixed when the items
    // are added. A list kept from before a change would show the old state.
    const auto sectionItems = [] { juce::PopupMenu m; AnalyzerCommands::addSectionOptionItems (m); return itemsOf (m); };
    const auto chordItems = [] { juce::PopupMenu m; AnalyzerCommands::addChordOptionItems (m); return itemsOf (m); };

    struct Case
    {
        const char* text;
        int method;
    };
    // Starts with a method other than the initial 0, so each choice is a real change, and ends
    // with 0, the value that the refusal checks further down expect.
    for (const Case c : { Case { "Novelty", 2 }, Case { "Hierarchy (raw segments)", 1 }, Case { "Hierarchy (cleaned segments)", 0 } })
    {
        SCOPED_TRACE (c.text);
        const auto item = find (sectionItems(), c.text);
        ASSERT_NE (item.id, 0);
        EXPECT_TRUE (AnalyzerCommands::performOptionItem (item.id));
        EXPECT_EQ (Analyzers::sectionMethod, c.method);
        EXPECT_TRUE (find (sectionItems(), c.text).ticked);
    }

    for (const Case c : { Case { "Chord Templates", 2 }, Case { "Chord Models with Bass Notes", 1 }, Case { "Chord Models", 0 } })
    {
        SCOPED_TRACE (c.text);
        const auto item = find (chordItems(), c.text);
        ASSERT_NE (item.id, 0);
        EXPECT_TRUE (AnalyzerCommands::performOptionItem (item.id));
        EXPECT_EQ (Analyzers::chordMethod, c.method);
        EXPECT_TRUE (find (chordItems(), c.text).ticked);
    }
    EXPECT_EQ (Analyzers::sectionMethod, 0) << "each analysis has its own method";

    // A running analysis keeps the method it started with; the items say so.
    Analyzers::setAnalysisRunning (Analyzers::sectionsKind, true);
    // Being greyed out does not remove the item: it keeps its id, which is performed next as if
    // the choice had come some other way. The method must stay at 0, so the function itself
    // refuses and does not rely on the menu.
    const auto novelty = find (sectionItems(), "Novelty");
    EXPECT_FALSE (novelty.enabled);
    AnalyzerCommands::performOptionItem (novelty.id);
    EXPECT_EQ (Analyzers::sectionMethod, 0);
    Analyzers::setAnalysisRunning (Analyzers::sectionsKind, false);
    // The same check for chords. The sections flag has been cleared just before, so the chord
    // items are disabled by their own analysis only.
    Analyzers::setAnalysisRunning (Analyzers::chordsKind, true);
    const auto templates = find (chordItems(), "Chord Templates");
    EXPECT_FALSE (templates.enabled);
    AnalyzerCommands::performOptionItem (templates.id);
    EXPECT_EQ (Analyzers::chordMethod, 0);
    Analyzers::setAnalysisRunning (Analyzers::chordsKind, false);

    // ASSERT_NE leaves only this lambda, not the test; it keeps id 0 from being performed when the
    // text is not found. The items are passed in fresh for each call.
    const auto toggle = [] (const std::vector<Item>& items, const char* text)
    {
        const auto item = find (items, text);
        ASSERT_NE (item.id, 0);
        EXPECT_TRUE (AnalyzerCommands::performOptionItem (item.id));
    };
    toggle (sectionItems(), "Analyze Sections into New Lane");
    EXPECT_TRUE (sections.newTrack);
    EXPECT_FALSE (chords.newTrack) << "each analysis has its own flag";
    EXPECT_TRUE (find (sectionItems(), "Analyze Sections into New Lane").ticked);
    toggle (chordItems(), "Analyze Chords into New Lane");
    EXPECT_TRUE (chords.newTrack);
    EXPECT_TRUE (find (chordItems(), "Analyze Chords into New Lane").ticked);
    // Choosing the item a second time clears the flag again, so it works as a switch and not as a
    // one-way setting.
    toggle (chordItems(), "Analyze Chords into New Lane");
    EXPECT_FALSE (chords.newTrack);
    const auto beatItems = [] { juce::PopupMenu m; AnalyzerCommands::addBeatOptionItems (m); return itemsOf (m); };
    toggle (beatItems(), "Analyze Beats into New Lane");
    EXPECT_TRUE (models.beats.newTrack);
    EXPECT_TRUE (find (beatItems(), "Analyze Beats into New Lane").ticked);
    toggle (beatItems(), "Analyze Beats into New Lane");
    EXPECT_FALSE (models.beats.newTrack);
    // An unknown id gives false, so a menu that mixes these items with others can tell which
    // results are left for it to handle.
    EXPECT_FALSE (AnalyzerCommands::performOptionItem (1234)) << "not an option item";
}

TEST_F (AnalyzerCommandsTest, ToggleStemActivationIsAToolsCommand)
{
    juce::Array<juce::CommandID> ids;
    AnalyzerCommands::getAllCommands (ids);
    EXPECT_TRUE (ids.contains (CommandIDs::toggleStemActivation));
    juce::ApplicationCommandInfo info (CommandIDs::toggleStemActivation);
    ASSERT_TRUE (AnalyzerCommands::getCommandInfo (CommandIDs::toggleStemActivation, info));
    EXPECT_EQ (info.shortName, "Toggle Stem activation");
    EXPECT_EQ (info.categoryName, "Tools");
    EXPECT_TRUE (info.defaultKeypresses.isEmpty());

    // Without song audio there are no stems to switch on, from a menu or from a controller.
    {
        // The scope lasts for this block only, so the call after it is an ordinary one from a
        // menu. Both must count as handled, and neither may switch stems on.
        RemoteCommandState::Scope remote (CommandIDs::toggleStemActivation, true);
        EXPECT_TRUE (AnalyzerCommands::perform (juce::ApplicationCommandTarget::InvocationInfo (CommandIDs::toggleStemActivation)));
    }
    EXPECT_TRUE (AnalyzerCommands::perform (juce::ApplicationCommandTarget::InvocationInfo (CommandIDs::toggleStemActivation)));
    // Checked once after both calls. Had the calls each flipped the state, they would cancel out,
    // but the controller's call asks for "on" explicitly.
    EXPECT_FALSE (models.stems.isStemsEnabled());
}
