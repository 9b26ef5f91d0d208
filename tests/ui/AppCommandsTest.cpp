/*
 * Checks the two command tables in AppCommands, one for the main component and one for the
 * application object, and the parts of TheApp that decide how commands act. The table tests read
 * entries directly or through fillFixedInfo and fillApplicationInfo, which fill a JUCE info object
 * and return whether they know the id. Ids and default keys are also compared across both tables,
 * because the commands of both must be able to live side by side. The last tests ask TheApp how an
 * invocation sets a toggle, where its help is found and how a running count-in disables its
 * commands.
 */
#include "app/RemoteCommandState.h"
#include "program/TheApp.h"
#include "model/practice/MetronomeDataModel.h"
#include "ui/AppCommands.h"
#include "ui/CommandIDs.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
using KP = juce::KeyPress;
// commandModifier is Ctrl on Windows and Linux but Cmd on macOS, so expectations written with it
// hold on each platform.
constexpr int ctrl = juce::ModifierKeys::commandModifier;
constexpr int shift = juce::ModifierKeys::shiftModifier;
constexpr int alt = juce::ModifierKeys::altModifier;
constexpr int hidden = juce::ApplicationCommandInfo::hiddenFromKeyEditor;

// The text character stays 0, which JUCE's KeyPress comparison treats as a wildcard. Two presses
// are then equal when their modifiers and key codes agree, whatever text the table entry carries.
KP key (int code, int mods = 0) { return KP (code, juce::ModifierKeys (mods), 0); }

// Uses EXPECT and not ASSERT because the fatal gtest macros return without a value and can't stand
// in a function that returns one. An unknown id therefore marks the test as failed, and the caller
// goes on with an info that holds little but the id.
juce::ApplicationCommandInfo infoFor (juce::CommandID id)
{
    juce::ApplicationCommandInfo info (id);
    EXPECT_TRUE (AppCommands::fillFixedInfo (id, info));
    return info;
}
} // namespace

TEST (AppCommandsTest, TableHoldsOneHundredSixtyDistinctIdsOutsideOtherTargetsIds)
{
    const auto& table = AppCommands::getMainComponentCommands();
    // Adding or removing a main component command means changing this number, and the test's name
    // with it.
    ASSERT_EQ (table.size(), 160u);

    // Serves twice: insert reports a repeated id through its second member, and the finished set
    // is then searched for ids that belong to other targets.
    std::set<juce::CommandID> seen;
    for (const auto& e : table)
    {
        SCOPED_TRACE (e.name.toStdString());
        EXPECT_TRUE (seen.insert (e.id).second) << "duplicate id";
        EXPECT_FALSE (e.name.isEmpty());
        EXPECT_FALSE (e.category.isEmpty());
    }

    // IDs the application object, the main window, the analysis commands and the stem mixer own.
    const juce::CommandID othersIds[] = { 0x1001, 0x100001, 0x100002, 0x100007, 0x200000, 0x200001, 0x200003, 0x20000c,
                                          0x20000f, 0x200010, 0x200011, 0x200013, 0x200019, 0x100003, 0x100004, 0x200080 };
    for (auto id : othersIds)
        EXPECT_EQ (seen.count (id), 0u) << std::hex << id;
    // The three ranges include both ends: 0x300100 to 0x300109 is ten ids, 0x301000 to 0x301026 is
    // 39 and 0x305000 to 0x305025 is 38. A command is looked up by its id alone, so a new entry
    // must stay out of them.
    for (juce::CommandID id = 0x300100; id <= 0x300109; ++id)
        EXPECT_EQ (seen.count (id), 0u) << std::hex << id;
    for (juce::CommandID id = 0x301000; id <= 0x301026; ++id)
        EXPECT_EQ (seen.count (id), 0u) << std::hex << id;
    for (juce::CommandID id = 0x305000; id <= 0x305025; ++id)
        EXPECT_EQ (seen.count (id), 0u) << std::hex << id;
}

TEST (AppCommandsTest, RegistrationOrderFollowsTheTable)
{
    const auto& table = AppCommands::getMainComponentCommands();
    // Only a few anchor positions are pinned, so an entry inserted between them shifts an index
    // and shows up here even when the table's first and last commands are unchanged.
    EXPECT_EQ (table.front().id, CommandIDs::playResume);
    EXPECT_EQ (table[1].id, CommandIDs::startPlaying);
    EXPECT_EQ (table[21].id, CommandIDs::reduceLoopStartNextSection);
    EXPECT_EQ (table.back().id, CommandIDs::paste);
    // Counted from the end: with 160 entries this is index 155, so undo opens the last five and
    // paste closes them.
    EXPECT_EQ (table[table.size() - 5].id, CommandIDs::undo);
}

TEST (AppCommandsTest, CommandsCarryNameCategoryKeysAndFlags)
{
    struct Case
    {
        juce::CommandID id;
        const char* name;
        const char* category;
        // Order counts, since the keys are compared index by index; an empty list means that the
        // command must have no default key at all.
        std::vector<KP> keys;
        int flags;
    };
    // A sample across the categories, not the whole table. Names are compared exactly, so the
    // trailing space in "Redo " is part of the expectation.
    const Case cases[] = {
        { CommandIDs::playResume, "Play/Resume Audio", "Transport", { key (KP::spaceKey), key (KP::playKey) }, 0 },
        { CommandIDs::pausePlaying, "Pause playing", "Transport", { key (KP::stopKey) }, 0 },
        { CommandIDs::playFromLast, "Play from Last", "Transport", { key (',') }, 0 },
        { CommandIDs::setLastPlayFrom, "Set last play from", "Transport", { key ('.') }, 0 },
        { CommandIDs::gotoPreviousBar, "Goto previous bar", "Transport", { key ('z'), key (KP::rewindKey) }, 0 },
        { CommandIDs::reduceLoopStartNextSection, "Reduce loop start to next section", "Looping", { key ('e', ctrl | shift) }, 0 },
        { CommandIDs::expandLoopStartPrevBar, "Expand loop start to previous bar", "Looping", { key ('z', shift) }, 0 },
        { CommandIDs::toggleLoop, "Toggle Loop", "Looping", { key ('l') }, 0 },
        { CommandIDs::zoomIn, "Zoom in", "View", { key (KP::upKey) }, 0 },
        { CommandIDs::sidePanel, "Side panel", "View", { key ('p', alt) }, 0 },
        { CommandIDs::insertNoteMarker, "Insert Note marker", "General", { key ('n') }, 0 },
        { CommandIDs::showWaveform, "Show Waveform", "View", { key (KP::F1Key) }, 0 },
        { CommandIDs::scrollContinuous, "Continuously scroll view", "View", { key ('2', alt) }, 0 },
        { CommandIDs::extControlTrack, "Ext Control track", "View", {}, hidden },
        { CommandIDs::songSheetZoomFirst + 4, "Set Song Sheet Zoom", "View", {}, 0 },
        { CommandIDs::autoPlayChords, "Auto Play Chords", "Tools", { key ('o', alt) }, 0 },
        { CommandIDs::speed100, "Set speed = 1.0", "Tools", { key ('1'), key (KP::numberPad0) }, 0 },
        { CommandIDs::speed70, "Set speed = 0.7", "Tools", { key (KP::numberPad7) }, 0 },
        { CommandIDs::speedMinus5Bpm, "Decrement speed by 5 bpm", "Tools", {}, 0 },
        { CommandIDs::toggleAutoAdvance, "Toggle Auto Advance", "Playlist", {}, 0 },
        { CommandIDs::exportAudio, "Export Audio...", "Export", {}, hidden },
        { CommandIDs::exportMusicXml, "Export Song as MusicXml...", "Export", {}, hidden },
        { CommandIDs::exportLyricLrc, "Export Lyric to LRC...", "Export", {}, 0 },
        { CommandIDs::importLyricText, "Import Lyric Text...", "Import", {}, 0 },
        { CommandIDs::replaceMedia, "Replace Audio/Video...", "General", {}, 0 },
        { CommandIDs::redo, "Redo ", "Editing", { key ('z', ctrl | shift) }, 0 },
        { CommandIDs::cut, "Cut", "Editing", { key ('x', ctrl) }, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto info = infoFor (c.id);
        EXPECT_EQ (info.shortName, c.name);
        EXPECT_EQ (info.categoryName, c.category);
        // Compares the whole flag value, not one bit: a row with 0 also fails if the command
        // arrives disabled or hidden.
        EXPECT_EQ (info.flags, c.flags);
        // The sizes must agree before the loop below indexes both lists. ASSERT leaves the whole
        // test, so a wrong count here also keeps the later rows from being checked.
        ASSERT_EQ (info.defaultKeypresses.size(), (int) c.keys.size());
        for (size_t i = 0; i < c.keys.size(); ++i)
            EXPECT_EQ (info.defaultKeypresses[(int) i], c.keys[i]) << info.defaultKeypresses[(int) i].getTextDescription();
    }
}

TEST (AppCommandsTest, LetterKeysMatchEitherCase)
{
    // JUCE compares key codes below 256 without regard to case, so the upper-case 'E' here must
    // equal the table's key whichever case it is written in.
    const auto info = infoFor (CommandIDs::gotoNextSection);
    ASSERT_EQ (info.defaultKeypresses.size(), 1);
    EXPECT_EQ (info.defaultKeypresses[0], key ('E'));
}

TEST (AppCommandsTest, DeleteAndSelectAllAnswerButNeverActivate)
{
    // These two ids are known to fillFixedInfo but absent from the table, so find returns null for
    // them while their name and category can still be read.
    for (auto id : { CommandIDs::del, CommandIDs::selectAll })
    {
        const auto info = infoFor (id);
        EXPECT_EQ (info.shortName, id == CommandIDs::del ? "Delete" : "Select All");
        EXPECT_EQ (info.categoryName, "Editing");
        EXPECT_TRUE (info.defaultKeypresses.isEmpty());
        // Tests the one bit with a mask, so other flags may be set beside it.
        EXPECT_NE (info.flags & juce::ApplicationCommandInfo::isDisabled, 0);
        EXPECT_EQ (AppCommands::find (id), nullptr) << "not registered by the table";
    }

    // An id that belongs to no command must be refused with false, which is the result infoFor
    // relies on to notice a bad id.
    juce::ApplicationCommandInfo other (0x123456);
    EXPECT_FALSE (AppCommands::fillFixedInfo (0x123456, other));
}

TEST (AppCommandsTest, ApplicationObjectCommandsCarryTheirNamesKeysAndFlags)
{
    const auto& table = AppCommands::getApplicationCommands();
    // Has to be fatal: front and back on an empty vector are undefined.
    ASSERT_EQ (table.size(), 26u);
    EXPECT_EQ (table.front().id, CommandIDs::openAudioFile);
    EXPECT_EQ (table.back().id, 0x390003);

    std::set<juce::CommandID> mainIds;
    for (const auto& e : AppCommands::getMainComponentCommands())
        mainIds.insert (e.id);
    // The two tables must stay disjoint, so that an id leads to one owner only.
    for (const auto& e : table)
        EXPECT_EQ (mainIds.count (e.id), 0u) << e.name;

    struct Case
    {
        juce::CommandID id;
        const char* name;
        const char* category;
        std::vector<KP> keys;
        int flags;
    };
    const Case cases[] = {
        { CommandIDs::openSongFile, "Open song file...", "General", { key ('o', ctrl) }, 0 },
        { CommandIDs::karaokeWindow, "Karaoke Lyrics Window", "View", { key ('K', alt) }, 0 },
        { CommandIDs::showSettings, "Settings...", "General", { key ('s', ctrl | shift) }, 0 },
        { CommandIDs::externalConnections, "External Connections...", "General", {}, hidden },
        { CommandIDs::audioSettings, "Change the audio device settings", "General", {}, 0 },
        { CommandIDs::toggleMetronome, "Toggle Metronome", "Tools", { key ('m') }, 0 },
        { CommandIDs::toggleCountIn, "Toggle Count-in", "Tools", { key ('k') }, 0 },
        { 0x390001, "Set Window 1920x1080", "View", {}, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::ApplicationCommandInfo info (c.id);
        ASSERT_TRUE (AppCommands::fillApplicationInfo (c.id, info));
        EXPECT_EQ (info.shortName, c.name);
        EXPECT_EQ (info.categoryName, c.category);
        EXPECT_EQ (info.flags, c.flags);
        ASSERT_EQ (info.defaultKeypresses.size(), (int) c.keys.size());
        for (size_t i = 0; i < c.keys.size(); ++i)
            EXPECT_EQ (info.defaultKeypresses[(int) i], c.keys[i]);
    }

    // playResume sits in the main component's table, so the application's lookup must turn it down
    // instead of searching both tables.
    juce::ApplicationCommandInfo other (CommandIDs::playResume);
    EXPECT_FALSE (AppCommands::fillApplicationInfo (CommandIDs::playResume, other));
}

TEST (AppCommandsTest, NoTwoCommandsShareADefaultKey)
{
    // Kept outside the lambda, so keys gathered from the first table are still there when the
    // second is checked, and a clash between the two tables is found as well as one within a
    // table.
    std::vector<std::pair<KP, juce::String>> seen;
    auto check = [&seen] (const std::vector<AppCommands::Entry>& table)
    {
        for (const auto& e : table)
            for (const auto& k : e.keys)
            {
                // Each key is compared with those before it and added only afterwards, so it never
                // meets itself. As KeyPress ignores letter case, 'e' and 'E' with the same
                // modifiers count as a clash.
                for (const auto& [other, name] : seen)
                    EXPECT_FALSE (other == k) << k.getTextDescription() << " on " << e.name << " and " << name;
                seen.emplace_back (k, e.name);
            }
    };
    check (AppCommands::getMainComponentCommands());
    check (AppCommands::getApplicationCommands());
    // Guards against an empty pass: if the tables lost their keys, the loops above would find no
    // clash and prove nothing.
    EXPECT_GT (seen.size(), 80u);
}

TEST (AppCommandsTest, RemoteInvocationsSetTheStateTheyNameAndOthersToggle)
{
    // The metronome toggles: a remote controller sets the state it names beside the invocation
    // whatever the current one; any other invocation flips it, also one of another command made
    // while the controller's scope is open.
    juce::ApplicationCommandTarget::InvocationInfo info (CommandIDs::toggleMetronome);
    // All four pairs are needed. With current and wanted both true, a plain toggle would give
    // false, and only a real "set" keeps the state true.
    for (bool current : { false, true })
        for (bool wanted : { false, true })
        {
            // Lives for one pass of the inner loop, so the scope is closed again before the next
            // pair and before the checks after the loops.
            RemoteCommandState::Scope remote (CommandIDs::toggleMetronome, wanted);
            EXPECT_EQ (TheApp::wantedState (info, current), wanted);
            juce::ApplicationCommandTarget::InvocationInfo other (CommandIDs::toggleCountIn);
            EXPECT_EQ (TheApp::wantedState (other, current), ! current);
        }
    // No remote scope is open any more, so the same command now flips: false becomes true and true
    // becomes false.
    info.invocationMethod = juce::ApplicationCommandTarget::InvocationInfo::fromKeyPress;
    EXPECT_TRUE (TheApp::wantedState (info, false));
    EXPECT_FALSE (TheApp::wantedState (info, true));
}

TEST (AppCommandsTest, DocumentationIsTheReadMeUnlessAnAddressIsConfigured)
{
    // The test build configures no web addresses: the read-me stands in for the documentation,
    // and the tutorials entry has nothing to open.
    const juce::File docs (TheApp::getDocumentationAddress());
    EXPECT_TRUE (docs.existsAsFile());
    EXPECT_EQ (docs.getFileName(), "README.md");
    EXPECT_TRUE (TheApp::getVideoTutorialsAddress().isEmpty());
}

/** Reaches the application object's models and builds its stems' commands without starting it. */
struct TheAppTestAccess
{
    // Hands out a reference to the application's own model, not a copy, so a count-in set through
    // it is seen by the commands.
    static MetronomeDataModel& metronome (TheApp& app) { return app.models.metronome; }
    static void createStemCommands (TheApp& app) { app.createStemCommands(); }
};

// Every command the application object answers (its own, the stems', the analysis commands and
// quit) is inactive while a count-in runs, and acts again when it ends.
TEST (AppCommandsTest, EveryCommandOfTheApplicationIsInactiveWhileACountInRuns)
{
    TheApp app;
    // Has to come before the ids are collected, because the list is required to contain the stems'
    // commands.
    TheAppTestAccess::createStemCommands (app);
    juce::Array<juce::CommandID> ids;
    app.getAllCommands (ids);
    // The casts give the list a single element type, as quit comes from a JUCE enum of its own.
    for (auto id : { (int) CommandIDs::showStemsMixer, (int) CommandIDs::generateStems, (int) CommandIDs::saveStems,
                     (int) CommandIDs::openStemsFolder, (int) juce::StandardApplicationCommandIDs::quit })
        ASSERT_TRUE (ids.contains (id)) << std::hex << id;

    // Builds a new info and asks the application again on each call, so the answer reflects the
    // state at that moment and no flag is carried over from an earlier query.
    auto isActive = [&app] (juce::CommandID id)
    {
        juce::ApplicationCommandInfo info (id);
        app.getCommandInfo (id, info);
        return (info.flags & juce::ApplicationCommandInfo::isDisabled) == 0;
    };
    // Some commands are inactive for reasons of their own, such as a missing song. Remembering who
    // was active gives the last loop a fair list: only these must come back.
    std::vector<juce::CommandID> activeBefore;
    for (auto id : ids)
        if (isActive (id))
            activeBefore.push_back (id);
    // Makes sure the baseline isn't empty of the commands that matter, otherwise the final loop
    // could pass without checking them.
    for (auto id : { (int) CommandIDs::showStemsMixer, (int) CommandIDs::openStemsFolder, (int) juce::StandardApplicationCommandIDs::quit })
        EXPECT_NE (std::find (activeBefore.begin(), activeBefore.end(), id), activeBefore.end()) << std::hex << id;
    EXPECT_EQ (std::find (activeBefore.begin(), activeBefore.end(), (int) CommandIDs::generateStems), activeBefore.end())
        << "no song: nothing to separate";

    auto& metronome = TheAppTestAccess::metronome (app);
    metronome.setCountInRunning (true);
    // Runs over the full id list and not just the active ones, so a newly added command is covered
    // without a change here.
    for (auto id : ids)
        EXPECT_FALSE (isActive (id)) << "0x" << std::hex << id << " acts during a count-in";

    metronome.setCountInRunning (false);
    for (auto id : activeBefore)
        EXPECT_TRUE (isActive (id)) << "0x" << std::hex << id << " after the count-in";
}
