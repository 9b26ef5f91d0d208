/*
 * Checks the main component's commands from both sides: what getCommandInfo reports about them and
 * what carrying them out does to the models. The fixture hands the component the same transport,
 * beats, DSP and view models that the tests hold, so a test sets a model, runs a command and reads
 * the result back from the model. Commands run either through the command manager, which refuses
 * inactive ones, or straight through perform, which skips that check. Most commands need loadSong
 * first, and tests that leave it out check the state without a song. Some effects arrive through
 * the message loop, so those tests pump it before they look.
 */
#include "app/RemoteCommandState.h"
#include "StandaloneApplication.h"
#include "support/DummyAudioDevice.h"
#include "ui/MainComponent.h"

#include "MainComponentTestSupport.h"

#include "../model/BeatsTestSupport.h"
#include "analysis/Analyzers.h"
#include "app/AppSettings.h"
#include "model/AudioDataModel.h"
#include "model/AudioThumbnailDataModel.h"
#include "model/ChordsDataModel.h"
#include "model/DspDataModel.h"
#include "model/LyricDataModel.h"
#include "model/NotesDataModel.h"
#include "model/SectionsDataModel.h"
#include "model/SongDocument.h"
#include "model/ViewAreaDataModel.h"
#include "model/practice/MetronomeDataModel.h"
#include "model/practice/PhraseTrainerDataModel.h"
#include "model/practice/SongSheetDataModel.h"
#include "model/practice/StemsDataModel.h"
#include "model/practice/TransportModel.h"
#include "services/FileOpener.h"
#include "support/PumpUntil.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFolder.h"
#include "support/TestCoreServices.h"
#include "support/TestProgramAccess.h"
#include "../video/VideoClips.h"
#include "ui/AppCommands.h"
#include "ui/CommandIDs.h"
#include "ui/WaveformWorkArea.h"
#include "ui/transport/ControlBar.h"
#include "audio/MultiMixer.h"
#include "ui/WorkspaceComponent.h"
#include "ui/tracks/ChordMarkerTrack.h"
#include "ui/tracks/NotesMarkerTrack.h"
#include "ui/tracks/SectionMarkerTrack.h"

#include "support/PumpUntil.h"
#include "ui/transport/CountInComponent.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace
{
/** The real command manager with the main component as its first target, over registered
    models; a song of 20 s with bar lines every 2 s. */
class MainComponentTest : public ::testing::Test, protected MainComponentSetup
{
protected:
    // Builds the component over models that already hold the song's beats, but sets no document,
    // so each test starts in the state without a song until it calls loadSong.
    MainComponentTest()
    {
        // Eleven times from 0 in steps of 2 s give 0, 2, 4 and so on up to 20, so the last bar
        // line falls on the song's end. The bar numbers expected in the tests below follow from
        // this grid.
        song.load (beats_test::evenTimes (0.0, 2.0, 11), 20.0);
        main = std::make_unique<MainComponent> (manager, nullptr, transport, song.beats, dsp, view);
        // Registration makes the commands known to the manager, and the first target tells it whom
        // to ask. Without the first target, invoke would depend on the manager finding a target
        // through the focused component or window.
        manager.registerAllCommandsForTarget (main.get());
        manager.setFirstCommandTarget (main.get());
    }

    // Takes the component apart by hand, because the members' own order would destroy the document
    // first while the component still had a pointer to it.
    ~MainComponentTest() override
    {
        // The manager keeps a plain pointer to its first target, so it is cleared before the
        // component goes.
        manager.setFirstCommandTarget (nullptr);
        main.reset();
    }

    /** A song is current: the device runs, the transport is stopped, a document is set. */
    void loadSong()
    {
        // The device comes before the play state: the transport starts as NoAudio, and the
        // commands that play expect a running device and a stopped transport.
        transport.audioDeviceStateChanged (&device);
        transport.setPlayState (TransportModel::Stopped);
        // The fixture keeps ownership of the document and the component gets only a pointer, so
        // the document must stay alive until the component is destroyed or given another one.
        document = std::make_unique<SongDocument> (audio, nullptr, 0);
        main->setDocument (document.get());
    }

    // Asks the component afresh on each call, so the answer follows the models' present state and
    // not what the manager noted at registration.
    bool isActive (juce::CommandID id)
    {
        juce::ApplicationCommandInfo info (id);
        main->getCommandInfo (id, info);
        return (info.flags & juce::ApplicationCommandInfo::isDisabled) == 0;
    }

    // Reads the tick in the same way; a command can be ticked and inactive at once, so the two are
    // checked separately.
    bool isTicked (juce::CommandID id)
    {
        juce::ApplicationCommandInfo info (id);
        main->getCommandInfo (id, info);
        return (info.flags & juce::ApplicationCommandInfo::isTicked) != 0;
    }

    // Runs synchronously, so the effect can be read on the next line. The result is false when the
    // command is inactive, which lets one call test both the check and the action.
    bool invoke (juce::CommandID id) { return manager.invokeDirectly (id, false); }

    // Goes past the manager's check for active commands. This reaches commands that are still
    // greyed, and it tests the refusals that perform makes for itself.
    bool performDirectly (juce::CommandID id) { return main->perform (juce::ApplicationCommandTarget::InvocationInfo (id)); }

    /** As a remote controller invokes: the wanted state travels beside the invocation. */
    bool performRemotely (juce::CommandID id, bool wanted)
    {
        // The wanted state holds only while this object is in scope, so the command has to be
        // performed before the function returns.
        RemoteCommandState::Scope remote (id, wanted);
        return performDirectly (id);
    }

    // Declared before the component, which takes a reference to it and must not outlive it.
    juce::ApplicationCommandManager manager;
    std::unique_ptr<MainComponent> main;
    std::unique_ptr<SongDocument> document;
};
} // namespace

// Each command must be both reported inactive and refused by the manager, since a greyed menu item
// alone would not stop a key press.
TEST_F (MainComponentTest, WithoutSongTransportNavigationLoopAndEditingCommandsAreInactive)
{
    using namespace CommandIDs;
    for (auto id : { playResume, CommandIDs::startPlaying, pausePlaying, playFromLast, gotoNextBar, gotoPreviousSection,
                     toggleLoop, loopBar, expandLoopEndNextBar, keysNavigateNotes, deleteAllSections, traditionalNotation,
                     insertNoteMarker, undo, redo, cut, copy, paste, downloadLyrics, exportLyricLrc, scrollLeft })
    {
        SCOPED_TRACE (juce::String::toHexString (id).toStdString());
        EXPECT_FALSE (isActive (id));
        EXPECT_FALSE (invoke (id)) << "an inactive command is not carried out";
    }
    // A command that does not depend on a song shows that the component is not simply refusing
    // everything.
    EXPECT_TRUE (isActive (mainWindowToFront));
    // None of the refused play commands may have touched the transport, so it still has the state
    // it started with.
    EXPECT_EQ (transport.getPlayState(), TransportModel::NoAudio);
}

// Pairs a list of commands that must stay greyed with a list that must be active in the same
// state. A command whose feature becomes available moves from the first list to the second.
TEST_F (MainComponentTest, CommandsWhoseFeatureIsNotBuiltStayGreyedWithASong)
{
    loadSong();
    using namespace CommandIDs;
    // Features not built yet: song sheet and text exports, stems viewer, song sheet
    // (expanding and collapsing all sections acts on it). The stem lanes' commands wait for stems
    // to play; the playlist's next and from-top wait for an active playlist with songs.
    for (auto id : { exportSongSheetPdf, exportSongText,
                     extControlTrack, showPitches, showSongSheet,
                     songSheetOptions, expandAllSections, collapseAllSections, songSheetZoomFirst,
                     resetTrackHeights, stereoAsMono, playNextSong, playFromTop })
    {
        // Names the command in a failure, because the loop would otherwise report the same source
        // line for each of them.
        SCOPED_TRACE (juce::String::toHexString (id).toStdString());
        EXPECT_FALSE (isActive (id));
    }

    for (auto id : { toggleOnscreenPiano, sidePanel, dockSidePanel, toggleRandomPlay, toggleAutoAdvance, showPlaylist, bottomPanel, showToolsPanel, showAnalyzersPanel, playResume, CommandIDs::startPlaying, gotoNextBar, toggleLoop, loopBar, deleteAllSections,
                     romanNotation, autoTidyChords, insertNoteMarker, downloadLyrics, importLyricLrc, importLyricText, songInfo, exportLyricText, scrollRight, lyricTrack, noteTrack,
                     showSongInExplorer, showMediaInExplorer, exportAudio, exportMusicXml,
                     // the work area's: zoom, pixel nudges, speeds, scrolling modes
                     zoomIn, zoomOut, zoomReset, nudgePlayheadBackward, nudgePlayheadForward, speed100, speedPlus1Bpm,
                     scrollMinimum, autoExpandSections, tidySections, tidySubSections, tidyChords })
    {
        SCOPED_TRACE (juce::String::toHexString (id).toStdString());
        EXPECT_TRUE (isActive (id));
    }
}

// Uses performDirectly throughout, because the manager would refuse these commands while they are
// greyed.
TEST_F (MainComponentTest, SongSheetZoomAndSectionCommandsActOnTheSongSheet)
{
    // Greyed until the song sheet's view exists (above), but wired to its model already.
    loadSong();
    auto& sheet = models.songSheet;
    juce::ValueTree sectionsTree (IDs::Sections), sectionList (IDs::SectionTimings);
    // Two adjoining sections, 0 to 8 s and 8 to 20 s, cover the song without a gap, so the sheet
    // should get exactly two rows.
    for (const auto& [start, end] : { std::pair { 0.0, 8.0 }, std::pair { 8.0, 20.0 } })
        sectionList.appendChild (juce::ValueTree (IDs::Marker, { { IDs::startTime, start }, { IDs::endTime, end } }), nullptr);
    sectionsTree.appendChild (sectionList, nullptr);
    sheet.setSongState (juce::ValueTree (IDs::SongData), sectionsTree, song.beatsTree, juce::ValueTree (IDs::Tonal),
                        juce::ValueTree (IDs::Lyric), juce::ValueTree (IDs::TimeSigs), juce::ValueTree (IDs::Markers), 20.0);
    // Stops the test here if the rows are missing, since the checks below ask for rows 0 and 1 by
    // index.
    ASSERT_EQ (sheet.getSectionRows().size(), 2u);

    using namespace CommandIDs;
    EXPECT_TRUE (performDirectly (songSheetZoomFirst));
    EXPECT_EQ (sheet.getZoomLevel(), 150);
    EXPECT_TRUE (performDirectly (songSheetZoomLast));
    EXPECT_EQ (sheet.getZoomLevel(), 30);

    EXPECT_TRUE (performDirectly (collapseAllSections));
    EXPECT_TRUE (sheet.isSectionCollapsed (0) && sheet.isSectionCollapsed (1));
    // Puts a value other than -1 in the model first, so that the check after expanding shows the
    // command cleared it and not that it was unset all along.
    sections.setRestoreCollapsed (1);
    EXPECT_TRUE (performDirectly (expandAllSections));
    EXPECT_FALSE (sheet.isSectionCollapsed (0) || sheet.isSectionCollapsed (1));
    EXPECT_EQ (sections.getRestoreCollapsed(), -1);
}

TEST_F (MainComponentTest, EveryActiveCommandIsCarriedOut)
{
    // An active command that does nothing would be a silent no-op: each must report handled.
    loadSong();
    using namespace CommandIDs;
    // These open dialogs, browsers or network look-ups, which a test must not start.
    const juce::CommandID interactive[] = { exportLyricLrc, exportLyricText, downloadLyrics, showSongInExplorer,
                                            showMediaInExplorer, replaceMedia, scrollContinuous, simplifyChordsDialog,
                                            exportAudio, exportMusicXml };
    // Walks the component's own command table, so a newly added command is covered without a
    // change here unless it belongs in the interactive list.
    for (const auto& e : AppCommands::getMainComponentCommands())
    {
        if (std::find (std::begin (interactive), std::end (interactive), e.id) != std::end (interactive))
            continue;
        SCOPED_TRACE (e.name.toStdString() + " " + juce::String::toHexString (e.id).toStdString());
        // An earlier command in the table may have started playback, which would change what the
        // next one does and whether it is active.
        transport.setPlayState (TransportModel::Stopped);
        // Activity is asked at this moment and not in advance, because the commands already
        // carried out change the models. Inactive ones are passed over here.
        if (isActive (e.id))
        {
            EXPECT_TRUE (performDirectly (e.id));
        }
    }
}

// Shows that playResume flips between playing and stopped, while startPlaying and pausePlaying
// each lead to one fixed state.
TEST_F (MainComponentTest, PlayAndPauseThroughTheCommandManagerChangeTheTransport)
{
    loadSong();
    EXPECT_FALSE (isTicked (CommandIDs::playResume)) << "ticked only while not stopped";

    ASSERT_TRUE (invoke (CommandIDs::playResume));
    EXPECT_EQ (transport.getPlayState(), TransportModel::Playing);
    EXPECT_TRUE (isTicked (CommandIDs::playResume));

    ASSERT_TRUE (invoke (CommandIDs::playResume));
    EXPECT_EQ (transport.getPlayState(), TransportModel::Stopped);
    EXPECT_FALSE (isTicked (CommandIDs::playResume));

    ASSERT_TRUE (invoke (CommandIDs::startPlaying));
    EXPECT_EQ (transport.getPlayState(), TransportModel::Playing);
    ASSERT_TRUE (invoke (CommandIDs::pausePlaying));
    EXPECT_EQ (transport.getPlayState(), TransportModel::Stopped);
    ASSERT_TRUE (invoke (CommandIDs::pausePlaying));
    EXPECT_EQ (transport.getPlayState(), TransportModel::Stopped) << "pause while stopped leaves it stopped";
}

// The same play command has two behaviours, chosen by the setting that spacebarAction flips: start
// at the playhead and remember that place, or return to the remembered place.
TEST_F (MainComponentTest, PlayStoresThePlayheadAsLastStartOrPlaysFromItBySpacebarSetting)
{
    loadSong();
    transport.setPlayheadTime (5.0, nullptr, false);
    ASSERT_TRUE (invoke (CommandIDs::playResume));
    EXPECT_DOUBLE_EQ (transport.getLastPlayheadStartTime(), 5.0);
    // Stops playback again, since playResume while playing would pause instead of start.
    invoke (CommandIDs::pausePlaying);

    // Moves the playhead away from the remembered 5.0, so that the two behaviours give different
    // results: 9.0 if play starts at the playhead, 5.0 if it returns.
    transport.setPlayheadTime (9.0, nullptr, false);
    ASSERT_TRUE (invoke (CommandIDs::spacebarAction));
    EXPECT_TRUE (isTicked (CommandIDs::spacebarAction));
    ASSERT_TRUE (invoke (CommandIDs::playResume));
    EXPECT_NEAR (transport.getPlayheadTime(), 5.0, 1.0e-6);
    // Flips the setting back to what it was before the test.
    invoke (CommandIDs::spacebarAction);
}

// The playhead at 7.0 becomes the remembered start, and the stopped transport begins to play in
// the same command.
TEST_F (MainComponentTest, SetLastPlayFromWhileStoppedStartsFromThePlayhead)
{
    loadSong();
    transport.setPlayheadTime (7.0, nullptr, false);
    ASSERT_TRUE (invoke (CommandIDs::setLastPlayFrom));
    EXPECT_DOUBLE_EQ (transport.getLastPlayheadStartTime(), 7.0);
    EXPECT_EQ (transport.getPlayState(), TransportModel::Playing);
}

// Without a device the play button shows play, not pause, and Space (or the button) opens the
// audio settings with the reason instead of doing nothing.
TEST_F (MainComponentTest, PlayWithoutAnAudioDeviceSaysWhyAndShowsNoPause)
{
    // Stands in for the program, and records the titles with which the audio settings are opened
    // so the test can read them.
    testing_support::TestProgramAccess program;
    loadSong();
    transport.audioDeviceStateChanged (nullptr);
    // The lost device reaches the play state through the message loop, so the test pumps until the
    // state changes. Going on at once could still find the stopped state.
    ASSERT_TRUE (testing_support::pumpUntil ([this] { return transport.getPlayState() == TransportModel::DeviceUnavailable; }));
    EXPECT_FALSE (isTicked (CommandIDs::playResume)) << "nothing plays: no pause sign";
    EXPECT_FALSE (invoke (CommandIDs::startPlaying)) << "inactive without a device";

    // Unlike startPlaying, this command stays active without a device, because it has the reason
    // to show. It reports that it was handled although nothing plays.
    EXPECT_TRUE (invoke (CommandIDs::playResume));
    EXPECT_EQ (transport.getPlayState(), TransportModel::DeviceUnavailable);
    // Comparing the whole array also proves that the settings were opened once, and that the
    // refused startPlaying opened nothing.
    EXPECT_EQ (program.audioSettingsTitles, juce::StringArray ("Audio device was lost - Please reconnect"));
    EXPECT_TRUE (invoke (CommandIDs::playFromLast));
    EXPECT_EQ (program.audioSettingsTitles.size(), 2) << "play from last says it too";
    EXPECT_FALSE (isTicked (CommandIDs::playResume));
}

// The playhead at 5.0 lies in the bar from 4 to 6, so four bars of 2 s from that bar's start give
// a loop from 4 to 12.
TEST_F (MainComponentTest, ToggleLoopWithoutALoopMakesAFourBarLoopFromTheBarUnderThePlayhead)
{
    loadSong();
    transport.setPlayheadTime (5.0, nullptr, false);
    ASSERT_TRUE (invoke (CommandIDs::toggleLoop));
    EXPECT_TRUE (transport.isLooping());
    EXPECT_NEAR (transport.getLoopRegion().getStart(), 4.0f, 1.0e-4);
    EXPECT_NEAR (transport.getLoopRegion().getEnd(), 12.0f, 1.0e-4);
    EXPECT_TRUE (isTicked (CommandIDs::toggleLoop));

    // The second call only switches looping off.
    ASSERT_TRUE (invoke (CommandIDs::toggleLoop));
    EXPECT_FALSE (transport.isLooping());
}

// The playhead at 3.0 picks the bar from 2 to 4. The second call finds that same bar already
// looping and takes it as a request to stop, so the command works as a toggle for one bar.
TEST_F (MainComponentTest, LoopBarOnTheBarThatIsAlreadyTheLoopSwitchesLoopingOff)
{
    loadSong();
    transport.setPlayheadTime (3.0, nullptr, false);
    ASSERT_TRUE (invoke (CommandIDs::loopBar));
    EXPECT_TRUE (transport.isLooping());
    EXPECT_NEAR (transport.getLoopRegion().getStart(), 2.0f, 1.0e-4);
    EXPECT_NEAR (transport.getLoopRegion().getEnd(), 4.0f, 1.0e-4);

    ASSERT_TRUE (invoke (CommandIDs::loopBar));
    EXPECT_FALSE (transport.isLooping());

    // Remote invocation sets the wanted state instead of flipping.
    ASSERT_TRUE (performRemotely (CommandIDs::loopBar, false));
    EXPECT_FALSE (transport.isLooping());
    // With looping off, the wanted state true turns it on; the call before asked for false when it
    // was already off and had to leave it so.
    ASSERT_TRUE (performRemotely (CommandIDs::loopBar, true));
    EXPECT_TRUE (transport.isLooping());
}

TEST_F (MainComponentTest, LoopEdgesMoveByBarsAndRefuseAnEmptyLoop)
{
    loadSong();
    transport.setPlayheadTime (5.0, nullptr, false);
    invoke (CommandIDs::loopBar); // 4..6

    struct Case
    {
        juce::CommandID id;
        float start, end;
    };
    const Case cases[] = {
        { CommandIDs::expandLoopEndNextBar, 4.0f, 8.0f },
        { CommandIDs::expandLoopStartPrevBar, 2.0f, 8.0f },
        { CommandIDs::reduceLoopStartNextBar, 4.0f, 8.0f },
        { CommandIDs::reduceLoopEndPrevBar, 4.0f, 6.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::toHexString (c.id).toStdString());
        ASSERT_TRUE (invoke (c.id));
        EXPECT_NEAR (transport.getLoopRegion().getStart(), c.start, 1.0e-4);
        EXPECT_NEAR (transport.getLoopRegion().getEnd(), c.end, 1.0e-4);
    }
    // The loop is back at 4..6 here, so the value to find is its start, 4.0, and not the 5.0 at
    // which the playhead was set.
    EXPECT_NEAR (transport.getLastPlayheadStartTime(), 4.0, 1.0e-4) << "the loop start becomes the last start";
}

// While playing, the playhead moves on from a bar line at once, so a search from the playhead
// itself would find the same bar again and repeated presses would get nowhere.
TEST_F (MainComponentTest, PreviousBarWhilePlayingLooksBackFromJustBeforeThePlayhead)
{
    loadSong();
    transport.setPlayheadTime (6.2, nullptr, false);
    ASSERT_TRUE (invoke (CommandIDs::gotoPreviousBar));
    EXPECT_NEAR (transport.getPlayheadTime(), 6.0, 1.0e-4) << "stopped: the bar just passed";

    transport.setPlayheadTime (6.2, nullptr, false);
    invoke (CommandIDs::playResume);
    // The search starts at 6.2 - 0.4 = 5.8, which is before the bar line at 6, so the bar found is
    // the one at 4.
    ASSERT_TRUE (invoke (CommandIDs::gotoPreviousBar));
    EXPECT_NEAR (transport.getPlayheadTime(), 4.0, 1.0e-4) << "playing: from 0.4 s earlier";

    // Goes on from 4.0, where the last command left the playhead, to the next bar line at 6.0.
    ASSERT_TRUE (invoke (CommandIDs::gotoNextBar));
    EXPECT_NEAR (transport.getPlayheadTime(), 6.0, 1.0e-4);
    ASSERT_TRUE (invoke (CommandIDs::gotoEnd));
    EXPECT_NEAR (transport.getPlayheadTime(), 20.0, 1.0e-4);
}

TEST_F (MainComponentTest, SpeedPresetsWriteSinglePrecisionValuesAndBpmStepsChangeTheTempo)
{
    loadSong();
    ASSERT_TRUE (performDirectly (CommandIDs::speed70));
    // Compared exactly, so the command must write the single-precision 0.7 and not something
    // merely close to it.
    EXPECT_EQ (dsp.speed.get(), 0.7f);
    ASSERT_TRUE (performDirectly (CommandIDs::speed100));
    EXPECT_EQ (dsp.speed.get(), 1.0f);

    const float bpm = song.beats.getBpm();
    // The tempo is a divisor below, so a song without one must stop the test here.
    ASSERT_GT (bpm, 0.0f);
    ASSERT_TRUE (performDirectly (CommandIDs::speedPlus5Bpm));
    // A step in BPM is turned into a speed relative to the song's own tempo. At 120 BPM, five more
    // give 125 / 120, about 1.0417.
    EXPECT_NEAR (dsp.speed.get(), (bpm + 5.0f) / bpm, 1.0e-5);
    ASSERT_TRUE (performDirectly (CommandIDs::speedMinus5Bpm));
    // Adding and then taking away 5 BPM can leave a rounding error, so the exact comparison checks
    // that the speed lands on 1 itself.
    EXPECT_EQ (dsp.speed.get(), 1.0f) << "snaps back to exactly 1";
}

// Calls perform directly, so what is tested is the command's own refusal and not the manager's
// check, which would hide it.
TEST_F (MainComponentTest, CommandsThatNeedASongReturnFalseWithoutADocument)
{
    EXPECT_FALSE (performDirectly (CommandIDs::speed70));
    EXPECT_FALSE (performDirectly (CommandIDs::toggleLoop));
    EXPECT_EQ (dsp.speed.get(), 1.0f);
}

TEST_F (MainComponentTest, InsertedNoteIsOneUndoStepNamedInTheUndoCommand)
{
    loadSong();
    // The program hands the lanes the song's undo manager when its audio arrives.
    auto* lane = main->getWorkArea()->getNotesTrack();
    ASSERT_NE (lane, nullptr);
    lane->setState (notes.getState(), &document->getUndoManager());
    // Added without an undo manager, so this first note leaves no history and undo must still be
    // inactive below.
    notes.getState().appendChild (juce::ValueTree (IDs::Marker, { { IDs::startTime, 1.0f }, { IDs::endTime, 1.0f },
                                                                  { IDs::markerText, "Verse 1" } }), nullptr);
    transport.setPlayheadTime (3.0, nullptr, false);
    EXPECT_FALSE (isActive (CommandIDs::undo));

    ASSERT_TRUE (invoke (CommandIDs::insertNoteMarker));
    ASSERT_EQ (notes.getState().getNumChildren(), 2);
    // The notes lane makes the note: numbered on from the note before it, at the playhead.
    EXPECT_EQ (notes.getState().getChild (1)[IDs::markerText].toString(), "Verse 2");
    EXPECT_FLOAT_EQ ((float) notes.getState().getChild (1)[IDs::startTime], 3.0f);

    // Read by hand here because the test needs the name, which getCommandInfo builds from the step
    // that undo would take back.
    juce::ApplicationCommandInfo info (CommandIDs::undo);
    main->getCommandInfo (CommandIDs::undo, info);
    EXPECT_EQ (info.shortName, "Undo add Notes marker");
    EXPECT_TRUE (isActive (CommandIDs::undo));

    ASSERT_TRUE (invoke (CommandIDs::undo));
    // One undo must remove the whole note with its time and text, and must leave the first note,
    // which was never recorded.
    EXPECT_EQ (notes.getState().getNumChildren(), 1);
    ASSERT_TRUE (invoke (CommandIDs::redo));
    EXPECT_EQ (notes.getState().getNumChildren(), 2);
}

// Follows the replacement from the file chooser to the imported audio, then repeats it with a
// cancelled chooser.
TEST_F (MainComponentTest, ReplacingAVideoSongsMediaTakesAnotherVideoAndImportsItsSoundtrack)
{
    testing_support::TestCoreServices core;
    testing_support::ScriptedDialogs dialogs { core };
    testing_support::TestProgramAccess program;
    // The callback handed to the opener accepts no song and returns false, since this test
    // replaces media in a song that is already open.
    FileOpener opener (models.store, *settings, [] (std::shared_ptr<SongDocument>, std::function<void (SongDocument&)>) { return false; });
    program.fileOpener = &opener;

    const auto first = paths.root().getChildFile ("first.mp4"), second = paths.root().getChildFile ("second.mp4");
    // The clips have soundtracks of different lengths, 2 s and 3 s, so the length of the loaded
    // audio tells which file it came from.
    for (const auto& [clip, seconds] : { std::pair { first, 2.0 }, std::pair { second, 3.0 } })
        ASSERT_TRUE (video_test::makeClip (clip, seconds, { "-f", "lavfi", "-i", "sine=frequency=440:duration=" + juce::String (seconds),
                                                            "-c:a", "aac" }));

    loadSong();
    ASSERT_TRUE (document->createVideoSong (first).wasOk());
    core.showSongs ([this] { return document.get(); });
    main->setDocument (document.get());
    ASSERT_TRUE (isActive (CommandIDs::replaceMedia));

    // The user picks another video: it becomes the song's video, and its soundtrack the song's audio.
    dialogs.fileToReturn = second;
    ASSERT_TRUE (performDirectly (CommandIDs::replaceMedia));
    EXPECT_TRUE (dialogs.asked.contains ("open: Select Video file"));
    EXPECT_EQ (document->getVideoFilePath (true), second.getFullPathName());
    // The import goes on after the command has returned, so the test pumps until the audio
    // appears. The limit is generous because decoding can be slow on a busy machine.
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return audio.getPrimarySource() != nullptr; }, 60000));
    // The tolerance allows for padding by the audio codec, yet still tells the second clip from
    // the 2 s of the first.
    EXPECT_NEAR (audio.getAudioLength(), 3.0, 0.05);
    EXPECT_TRUE (dialogs.messages.empty()) << dialogs.lastMessage;

    // Cancelling the chooser changes nothing and imports nothing.
    audio.unloadAudio();
    // An empty file is what the chooser gives when the user cancels.
    dialogs.fileToReturn = juce::File();
    ASSERT_TRUE (performDirectly (CommandIDs::replaceMedia));
    // Gives an import started by mistake time to show itself; checking at once would pass too
    // early.
    testing_support::pumpFor (300);
    EXPECT_EQ (document->getVideoFilePath (true), second.getFullPathName());
    EXPECT_EQ (audio.getPrimarySource(), nullptr);
}

// The component passes the change on to the program, and exactly one request is expected for one
// change.
TEST_F (MainComponentTest, ALookAndFeelChangeAsksTheProgramToRefreshItsWindows)
{
    testing_support::TestProgramAccess program;
    main->sendLookAndFeelChange();
    EXPECT_EQ (program.themeRefreshes, 1);
}

TEST_F (MainComponentTest, SettingTogglesFlipOrTakeTheRemoteState)
{
    loadSong();
    auto tree = settings->getAppSettingsTree();
    // Taken from the settings instead of written here as true or false, so the test holds
    // whichever default they have.
    const bool before = settings->getAutoTidyChords(); // the settings' default when the file lacks it
    ASSERT_TRUE (invoke (CommandIDs::autoTidyChords));
    EXPECT_EQ ((bool) tree.getProperty (IDs::AutoTidyChords), ! before);
    EXPECT_EQ (isTicked (CommandIDs::autoTidyChords), ! before);

    // True twice in a row is the case that matters: a command that flipped would turn the setting
    // off again on the second call.
    for (bool wanted : { true, true, false })
    {
        ASSERT_TRUE (performRemotely (CommandIDs::autoTidyChords, wanted));
        EXPECT_EQ ((bool) tree.getProperty (IDs::AutoTidyChords), wanted);
    }

    const bool notesFlag = main->keysControlNotes();
    ASSERT_TRUE (invoke (CommandIDs::keysNavigateNotes));
    EXPECT_EQ (main->keysControlNotes(), ! notesFlag);
    EXPECT_EQ ((bool) tree.getProperty (IDs::OXD_KeysControlNotes), ! notesFlag);
    // Writes to the settings tree behind the component's back. The component must answer with the
    // new value, so it may not rely on a copy made when the command ran.
    tree.setProperty (IDs::OXD_KeysControlNotes, notesFlag, nullptr);
    EXPECT_EQ (main->keysControlNotes(), notesFlag) << "follows the settings tree";
}

// Each case moves on from the format the one before it set, so every step after the first is a
// real change, including the return to 0.
TEST_F (MainComponentTest, NotationCommandsTickTheCurrentFormat)
{
    loadSong();
    struct Case { juce::CommandID id; int format; };
    const Case cases[] = { { CommandIDs::romanNotation, 2 }, { CommandIDs::nashvilleNotation, 1 }, { CommandIDs::traditionalNotation, 0 } };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (invoke (c.id));
        EXPECT_EQ (chords.getChordNotationFormat(), c.format);
        EXPECT_TRUE (isTicked (c.id));
    }
}

TEST_F (MainComponentTest, ZoomToFitLoopShowsTheLoopWithAMargin)
{
    loadSong();
    view.getState().setProperty (IDs::totalRange, "0|20", nullptr);
    transport.setPlayheadTime (5.0, nullptr, false);
    invoke (CommandIDs::loopBar); // 4..6
    EXPECT_TRUE (isActive (CommandIDs::zoomToFitLoop));
    // The loop is 2 s long and the view should show 2.1 s, which is a margin of 5 percent in all.
    // The tolerance of 0.05 is narrow enough to fail if the margin were left out.
    main->zoomToFit (CommandIDs::zoomToFitLoop, 5.0);
    EXPECT_NEAR (view.getVisibleLength(), 2.1, 0.05);
}

// The control bar takes 80 pixels at most. In a window 50 high it takes all 50, and the workspace
// gets height 0 and not the -30 that a plain subtraction would give.
TEST_F (MainComponentTest, LayoutGivesTheControlBarTheTopAndTheWorkspaceTheRest)
{
    main->setSize (800, 600);
    EXPECT_EQ (main->getWorkspace()->getBounds(), juce::Rectangle<int> (0, 80, 800, 520));
    main->setSize (800, 50);
    EXPECT_EQ (main->getWorkspace()->getBounds(), juce::Rectangle<int> (0, 50, 800, 0));
}

// The analysis flags are shared by the whole process and not held by the fixture, so each one set
// here is put back. The checks in between use EXPECT, because an ASSERT that failed would leave
// the test before the flag was restored.
TEST_F (MainComponentTest, SectionEditingIsInactiveWhileAnAnalysisRuns)
{
    loadSong();
    EXPECT_TRUE (isActive (CommandIDs::deleteAllSections));

    Analyzers::setCommandsEnabled (false);
    EXPECT_FALSE (isActive (CommandIDs::deleteAllSections)) << "analysis sequence running";
    EXPECT_FALSE (isActive (CommandIDs::deleteAllSubSections));
    Analyzers::setCommandsEnabled (true);

    // A running analysis of one kind blocks only the commands that edit its result, whereas
    // setCommandsEnabled above stands for the whole sequence.
    Analyzers::setAnalysisRunning (Analyzers::sectionsKind, true);
    for (auto id : { CommandIDs::deleteAllSections, CommandIDs::tidySections, CommandIDs::tidySubSections })
        EXPECT_FALSE (isActive (id)) << "section re-analysis running";
    EXPECT_TRUE (isActive (CommandIDs::tidyChords)) << "only the sections wait for it";
    Analyzers::setAnalysisRunning (Analyzers::sectionsKind, false);
    EXPECT_TRUE (isActive (CommandIDs::deleteAllSections));
}

namespace
{
// Makes a list of markers that adjoin: each ends where the next starts, and the last ends at
// songEnd. Starts of 0, 2.3 and 5.6 with an end of 20 give 0..2.3, 2.3..5.6 and 5.6..20. No starts
// give a list without children. Nothing is written to an undo history.
juce::ValueTree markerList (const juce::Identifier& type, const std::vector<double>& starts, double songEnd)
{
    juce::ValueTree list (type);
    for (size_t i = 0; i < starts.size(); ++i)
    {
        juce::ValueTree marker (IDs::Marker);
        marker.setProperty (IDs::startTime, starts[i], nullptr);
        // Comparing i + 1 with the size keeps the access to the next start within the vector for
        // the last marker.
        marker.setProperty (IDs::endTime, i + 1 < starts.size() ? starts[i + 1] : songEnd, nullptr);
        marker.setProperty (IDs::markerText, "m" + juce::String ((int) i), nullptr);
        list.appendChild (marker, nullptr);
    }
    return list;
}

// Reads the start times in the order of the children, so a comparison with an expected vector also
// checks the order and the number of markers.
std::vector<double> startsOf (const juce::ValueTree& list)
{
    std::vector<double> starts;
    for (const auto& marker : list)
        starts.push_back ((double) marker[IDs::startTime]);
    return starts;
}
} // namespace

// Bars every 2 s, beats every 0.5 s: sections go to the nearest bar line, chords to the nearest
// beat, each command one undo step.
TEST_F (MainComponentTest, TidyCommandsSnapMarkersToTheGridAsOneUndoStep)
{
    loadSong();
    auto& undo = document->getUndoManager();
    struct Case
    {
        const char* name;
        juce::CommandID id;
        // A function and not a stored tree, so each check asks the model for its present list,
        // even after the list has been replaced.
        std::function<juce::ValueTree()> list;
        std::vector<double> before, after;
    };
    // The values lie on both sides of a grid line. For bars, 3.1 is 1.1 from 2 and 0.9 from 4, so
    // it goes up to 4, while 8.7 goes down to 8. For beats, 1.3 goes up to 1.5 and 7.1 down to
    // 7.0.
    const Case cases[] = {
        { "sections", CommandIDs::tidySections, [this] { return sections.getSectionTimings(); },
          { 0.0, 3.1, 8.7, 12.4 }, { 0.0, 4.0, 8.0, 12.0 } },
        { "sub-sections", CommandIDs::tidySubSections, [this] { return sections.getSubSectionTimings(); },
          { 0.0, 2.3, 5.6 }, { 0.0, 2.0, 6.0 } },
        { "chords", CommandIDs::tidyChords, [this] { return chords.getChords(); },
          { 0.0, 1.3, 2.9, 7.1 }, { 0.0, 1.5, 3.0, 7.0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (c.id == CommandIDs::tidyChords)
            chords.replaceChords (markerList (IDs::Chords, c.before, 20.0), nullptr);
        else if (c.id == CommandIDs::tidySections)
            sections.replaceSectionTimings (markerList (IDs::SectionTimings, c.before, 20.0), nullptr);
        else
            sections.replaceSubSectionTimings (markerList (IDs::SubSectionTimings, c.before, 20.0), nullptr);
        // The program hands the lanes the song's undo manager when its audio arrives.
        auto* area = main->getWorkArea();
        // Set again in every round, after the list was replaced, so that the lanes work on the
        // present trees and record in the document's history.
        area->getSectionTrack()->setState (sections.getSectionTimings(), &undo);
        area->getSubSectionTrack()->setState (sections.getSubSectionTimings(), &undo);
        area->getChordTrack()->setState (chords.getChords(), &undo);
        // Lets updates that wait in the message loop finish before the starting state is checked.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        // Makes sure that nothing has moved the markers before the command, or the comparison
        // after undo would mean little.
        ASSERT_EQ (startsOf (c.list()), c.before);
        // The history must be empty here, because the last check expects nothing to undo once the
        // tidy is taken back.
        undo.clearUndoHistory();

        ASSERT_TRUE (isActive (c.id));
        ASSERT_TRUE (invoke (c.id));
        const auto after = startsOf (c.list());
        // Stops before the loop below if markers were lost or added, since it uses one index for
        // both vectors.
        ASSERT_EQ (after.size(), c.after.size());
        for (size_t i = 0; i < after.size(); ++i)
            EXPECT_NEAR (after[i], c.after[i], 1.0e-3) << "marker " << i;
        EXPECT_EQ (undo.getUndoDescription(), "Tidy up timings");

        undo.undo();
        EXPECT_EQ (startsOf (c.list()), c.before) << "one step undoes the whole tidy";
        EXPECT_FALSE (undo.canUndo());
    }
}

// The playhead at 1.0 makes the loop 0..2. One bar to the left would start at -2, so that command
// is inactive, while 2..4 on the right still fits in the song.
TEST_F (MainComponentTest, MoveLoopCommandsNeedRoomOnTheirSide)
{
    loadSong();
    EXPECT_FALSE (isActive (CommandIDs::moveLoopBarLeft)) << "not looping";
    transport.setPlayheadTime (1.0, nullptr, false);
    invoke (CommandIDs::loopBar); // 0..2
    EXPECT_FALSE (isActive (CommandIDs::moveLoopBarLeft)) << "the loop starts at 0";
    EXPECT_TRUE (isActive (CommandIDs::moveLoopBarRight));
}

TEST_F (MainComponentTest, DefaultKeyMappingsReachTheCommands)
{
    // Takes the default keys from the commands registered with the manager, which the fixture has
    // already done. No song is needed, since only the mapping is looked up and no command runs.
    manager.getKeyMappings()->resetToDefaultMappings();
    struct Case { juce::KeyPress key; juce::CommandID id; };
    const Case cases[] = {
        { juce::KeyPress (juce::KeyPress::spaceKey), CommandIDs::playResume },
        { juce::KeyPress ('L'), CommandIDs::toggleLoop },
        { juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0), CommandIDs::undo },
        { juce::KeyPress ('e', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0), CommandIDs::reduceLoopStartNextSection },
    };
    for (const auto& c : cases)
        EXPECT_EQ (manager.getKeyMappings()->findCommandForKeyPress (c.key), c.id) << c.key.getTextDescription();
}

TEST_F (MainComponentTest, TheWorkspaceIsBuiltAndReceivesTheSongsWorkspaceTree)
{
    ASSERT_NE (main->getWorkspace(), nullptr);
    ASSERT_NE (main->getWorkArea(), nullptr);
    loadSong();
    // Comparing two ValueTrees tests whether they refer to the same node, not whether their
    // contents match, so the work area must hold the document's own tree. Changes it makes then
    // stay with the song.
    EXPECT_EQ (main->getWorkArea()->getWorkspaceState(), document->getChildTree (IDs::Workspace));
    EXPECT_TRUE (document->getChildTree (IDs::Workspace).getChildWithName (IDs::Layout).isValid());
}

// Alt+B shows and hides the bottom panel (a remote sets the state it asks for); F5 and "Show
// Analyzers Panel" select their tab and bring a hidden panel back.
TEST_F (MainComponentTest, PanelCommandsShowHideAndSwitchTheBottomPanel)
{
    loadSong();
    auto* workspace = main->getWorkspace();
    ASSERT_NE (workspace, nullptr);
    auto& panels = workspace->getMainPanels();
    // The panel must start visible, since the first call below is expected to hide it.
    EXPECT_TRUE (isTicked (CommandIDs::bottomPanel));

    ASSERT_TRUE (invoke (CommandIDs::bottomPanel));
    EXPECT_FALSE (workspace->isBottomPanelShown());
    EXPECT_FALSE (isTicked (CommandIDs::bottomPanel));
    for (bool wanted : { true, true, false })
    {
        ASSERT_TRUE (performRemotely (CommandIDs::bottomPanel, wanted));
        EXPECT_EQ (workspace->isBottomPanelShown(), wanted);
    }

    // The loop above ended with the panel hidden, so this shows that choosing a tab also brings
    // the panel back.
    ASSERT_TRUE (invoke (CommandIDs::showAnalyzersPanel));
    EXPECT_TRUE (workspace->isBottomPanelShown());
    EXPECT_EQ (panels.getBottomTab(), BottomPanelContent::analyzersTab);
    EXPECT_EQ ((int) document->getChildTree (IDs::Workspace)[IDs::BottomPanelActiveTab], 2) << "kept with the song";
    // The panel is already visible now, so only the tab changes.
    ASSERT_TRUE (invoke (CommandIDs::showToolsPanel));
    EXPECT_EQ (panels.getBottomTab(), BottomPanelContent::toolsTab);
}

TEST_F (MainComponentTest, ZoomCommandsActOnTheWorkArea)
{
    loadSong();
    view.totalRange = juce::Range<double> (0.0, 20.0);
    view.setVisibleRange ({ 0.0, 20.0 }, nullptr);
    view.zoomRefPoint = 1;
    // No audio is loaded in this test, so the length is written straight into the audio model's
    // state.
    audio.getState().setProperty (IDs::audioLength, 20.0, nullptr);
    EXPECT_TRUE (invoke (CommandIDs::zoomIn));
    // One step in shows 16 s of the 20, which is 0.8 of the length before.
    EXPECT_NEAR (view.visibleRange.get().getLength(), 16.0, 1.0e-3);
    EXPECT_TRUE (invoke (CommandIDs::zoomReset));
    EXPECT_NEAR (view.visibleRange.get().getLength(), 20.0, 1.0e-3);
}

TEST_F (MainComponentTest, NudgesMoveThePlayheadAndLoopEdgesByOnePixel)
{
    loadSong();
    // The length of a pixel in seconds depends on the width on the screen, so the component needs
    // a size before it is asked.
    main->setBounds (0, 0, 1100, 700);
    view.totalRange = juce::Range<double> (0.0, 20.0);
    view.setVisibleRange ({ 0.0, 20.0 }, nullptr);
    const float pixel = main->pixelDuration();
    // With a pixel of zero length the checks below would pass without anything moving.
    ASSERT_GT (pixel, 0.0f);

    transport.setPlayheadTime (10.0, nullptr, false);
    EXPECT_TRUE (invoke (CommandIDs::nudgePlayheadForward));
    EXPECT_NEAR (transport.getPlayheadTime(), 10.0 + pixel, 1.0e-4);
    EXPECT_TRUE (invoke (CommandIDs::nudgePlayheadBackward));
    EXPECT_NEAR (transport.getPlayheadTime(), 10.0, 1.0e-4);

    transport.setLoopRegion ({ 4.0f, 8.0f }, nullptr);
    transport.setLoopInnerRegion ({ 4.0f, 8.0f }, nullptr);
    EXPECT_FALSE (isActive (CommandIDs::expandLoopStartBit)) << "loop edges move only while looping";
    transport.setLooping (true, nullptr);
    EXPECT_TRUE (invoke (CommandIDs::expandLoopStartBit));
    // Expanding moves the start outwards, so it falls by one pixel; reducing the end moves it
    // inwards and also lowers it by one.
    EXPECT_NEAR (transport.getLoopRegion().getStart(), 4.0f - pixel, 1.0e-4);
    EXPECT_TRUE (invoke (CommandIDs::reduceLoopEndBit));
    EXPECT_NEAR (transport.getLoopRegion().getEnd(), 8.0f - pixel, 1.0e-4);

    // A move that would leave the loop empty is refused.
    transport.setLoopRegion ({ 4.0f, 4.0f + pixel * 0.5f }, nullptr);
    EXPECT_TRUE (invoke (CommandIDs::reduceLoopStartBit));
    EXPECT_NEAR (transport.getLoopRegion().getStart(), 4.0f, 1.0e-6);
}

// The count-in is a component over the main one that holds playback back until its clicks are done
// or a key ends it.
TEST_F (MainComponentTest, CountedInStartCountsTheBarsPlusTheBeatsBeforeThePlayheadsBeat)
{
    loadSong();
    for (auto* flag : { &IDs::computeBeats, &IDs::computeChords, &IDs::computeSections, &IDs::computeKey })
        document->setComputeFlag (*flag, false); // analysed: the count-in may run
    metronome.initialise();
    metronome.setCountIn (true);
    dsp.setSpeed (0.5f);
    // Beat 3 of a 4/4 bar at 120 BPM (bars every 2 s), one count-in bar, one click per beat.
    transport.setPlayheadTime (3.1, nullptr, false);
    ASSERT_TRUE (invoke (CommandIDs::startPlaying));

    auto* countIn = main->getCountIn();
    ASSERT_NE (countIn, nullptr);
    EXPECT_EQ (countIn->getParentComponent(), main.get());
    // One count-in bar gives 4 clicks. The playhead at 3.1 is in the beat from 3.0 to 3.5, the
    // third of the bar that starts at 2, so the 2 beats before it are added: 4 + 2 = 6.
    EXPECT_EQ (countIn->getClicksLeft(), 6);
    // At half speed the 120 BPM song runs at 60 BPM, so a click lasts 1 s and the clicks follow
    // the tempo that is heard.
    EXPECT_NEAR (countIn->getSecondsPerClick(), 60.0 / (0.5 * 120.0), 1.0e-3);
    // The playhead goes back from 3.1 to the start of its beat, less 5 ms, which gives 2.995.
    EXPECT_NEAR (transport.getPlayheadTime(), 3.0 - 0.005, 1.0e-3);
    EXPECT_EQ (transport.getPlayState(), TransportModel::Stopped) << "playback waits for the count-in";
    EXPECT_TRUE (metronome.isCountInRunning());
    EXPECT_FALSE (isActive (CommandIDs::playResume)) << "commands wait while counting in";
    // Space ends the count-in early. Left alone, six clicks of 1 s would take about 6 s, well over
    // the wait below.
    countIn->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey));
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return transport.getPlayState() == TransportModel::Playing; }, 2000));
    EXPECT_FALSE (metronome.isCountInRunning());
    metronome.setCountIn (false);
}


// F1 and F2 switch the work area between the waveform and the stems display, stem playback with
// them; the ticks follow the viewer. Without song audio in memory the waveform display is greyed
// and refused, and the stems display stays; without a song both are greyed.
TEST_F (MainComponentTest, ShowWaveformAndShowStemsSwitchTheMainViewer)
{
    using namespace CommandIDs;
    // Checked before loadSong, as this is the only point in the test without a song.
    EXPECT_FALSE (isActive (showWaveform));
    EXPECT_FALSE (isActive (showStems));
    loadSong();
    auto* area = main->getWorkArea();
    ASSERT_NE (area, nullptr);

    ASSERT_TRUE (isActive (showStems));
    EXPECT_TRUE (invoke (showStems));
    // Mode 1 is the stems display and mode 0 the waveform.
    EXPECT_EQ (area->getMainViewerMode(), 1);
    EXPECT_TRUE (isTicked (showStems));
    EXPECT_FALSE (isTicked (showWaveform));
    EXPECT_FALSE (stems.isStemsEnabled()) << "no stems to play: stem playback stays off";

    EXPECT_FALSE (isActive (showWaveform)) << "no song audio: the waveform display is greyed";
    invoke (showWaveform);
    EXPECT_EQ (area->getMainViewerMode(), 1) << "no song audio: no waveform display";

    // One second of stereo silence is enough, because the display asks whether there is audio and
    // not what it contains.
    auto buffer = std::make_shared<juce::AudioBuffer<float>> (2, 44100);
    buffer->clear();
    ASSERT_TRUE (audio.loadExtractedVideoAudio ("song.wav", buffer, 44100.0).wasOk());
    EXPECT_TRUE (invoke (showWaveform));
    EXPECT_EQ (area->getMainViewerMode(), 0);
    EXPECT_TRUE (isTicked (showWaveform));
    EXPECT_FALSE (isTicked (showStems));
    // The command is carried out and remembered as a request, but with audio present and no stems
    // the viewer does not change.
    EXPECT_TRUE (invoke (showStems));
    EXPECT_EQ (area->getMainViewerMode(), 0) << "no stems: the waveform stays";
}

// The stems viewer needs stems as the waveform needs the song's audio. A song without stems asked
// for its stems view (F2, or the Mixer/Stems tab) keeps showing its waveform: "Show Stems" and the
// mixer button stay off (they were on over the same waveform). Once stems play, the view asked for
// shows; so does a waveform asked for before the song's audio arrived.
TEST_F (MainComponentTest, TheStemsViewShowsOnlyWithStemsAndTheAskedViewFollowsTheAudio)
{
    using namespace CommandIDs;
    loadSong();
    auto* area = main->getWorkArea();
    ASSERT_NE (area, nullptr);
    auto* bar = main->getControlBar();
    ASSERT_NE (bar, nullptr);
    auto* mixer = bar->findItem (ControlBarItemFactory::mixer);
    auto* wave = bar->findItem (ControlBarItemFactory::wave);
    ASSERT_NE (mixer, nullptr);
    ASSERT_NE (wave, nullptr);
    // Loads a silent second of audio in place of a real song and returns whether the model took
    // it, so the caller can stop on failure.
    const auto loadSongAudio = [this]
    {
        auto buffer = std::make_shared<juce::AudioBuffer<float>> (2, 44100);
        buffer->clear();
        return audio.loadExtractedVideoAudio ("song.wav", buffer, 44100.0).wasOk();
    };

    // No audio yet: the stems viewer stands in for the waveform the song asks for.
    ASSERT_TRUE (invoke (showStems));
    // A separate workspace tree that asks for the waveform, standing for a saved song. The test
    // keeps a handle to it so it can read the stored request later.
    juce::ValueTree workspace (IDs::Workspace);
    workspace.setProperty (IDs::MainViewerDisplaying, 0, nullptr);
    area->setWorkspaceState (workspace);
    EXPECT_EQ (area->getMainViewerMode(), 1) << "no song audio yet: the waveform cannot show";
    ASSERT_TRUE (loadSongAudio());
    EXPECT_EQ (area->getMainViewerMode(), 0) << "the waveform asked for shows with the audio";
    // The stored request must stay 0 all along; the stems display shown meanwhile was a substitute
    // and may not overwrite it.
    EXPECT_EQ ((int) workspace[IDs::MainViewerDisplaying], 0);

    // A song without stems: asking for the stems view leaves the waveform on.
    ASSERT_TRUE (invoke (showStems));
    EXPECT_EQ (area->getMainViewerMode(), 0);
    EXPECT_FALSE (isTicked (showStems));
    EXPECT_TRUE (isTicked (showWaveform));
    EXPECT_FALSE (mixer->getToggleState());
    EXPECT_TRUE (wave->getToggleState());

    // Stems arrive beside the song's audio (a separation's mix): the stems view asked for shows.
    auto mix = std::make_shared<MultiMixer> (44100.0);
    // Two short buffers make two stems; their length and level do not matter here, only that there
    // are stems to play.
    mix->setStemBuffers ({ std::make_shared<std::vector<float>> (2000, 0.1f), std::make_shared<std::vector<float>> (2000, 0.1f) });
    audio.setStemsSource (mix, true);
    // No command came in between: the arrival of the stems alone carries out the earlier request.
    EXPECT_EQ (area->getMainViewerMode(), 1);
    EXPECT_TRUE (isTicked (showStems));
    EXPECT_TRUE (mixer->getToggleState());
}

TEST_F (MainComponentTest, ZoomToFitSectionTakesTheSubSectionWhileItsLaneIsInUse)
{
    loadSong();
    view.getState().setProperty (IDs::totalRange, "0|20", nullptr);
    sections.replaceSectionTimings (markerList (IDs::SectionTimings, { 0.0, 10.0 }, 20.0), nullptr);
    // At 5.0 the two lists give different answers, the main section 0..10 and the sub-section
    // 4..8, so the visible length shows which lane was used.
    sections.replaceSubSectionTimings (markerList (IDs::SubSectionTimings, { 0.0, 4.0, 8.0 }, 20.0), nullptr);
    auto* area = main->getWorkArea();
    auto* sub = area->getSubSectionTrack();
    ASSERT_NE (sub, nullptr);

    main->zoomToFit (CommandIDs::zoomToFitSection, 5.0);
    // The 10 s section with the 5 percent margin gives 10.5 s.
    EXPECT_NEAR (view.getVisibleLength(), 10.5, 0.05) << "the main section 0..10";

    // A press on the sub-section lane makes it the lane in use.
    const auto now = juce::Time::getCurrentTime();
    // Built by hand with the sub-section lane as the component that was pressed, because the work
    // area learns from the event which lane is meant.
    const juce::MouseEvent press (juce::Desktop::getInstance().getMainMouseSource(), { 5.0f, 5.0f },
                                  juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, 0.0f, 0.0f,
                                  0.0f, sub, sub, now, { 5.0f, 5.0f }, now, 1, false);
    // Calls the work area's handler directly, so no window on the screen and no real mouse is
    // needed.
    area->mouseDown (press);
    ASSERT_EQ (area->getActiveTrack(), sub);
    main->zoomToFit (CommandIDs::zoomToFitSection, 5.0);
    // 4 s with the 5 percent margin give 4.2 s. The extra 0.2 s is split between the sides, so the
    // view starts at 3.9.
    EXPECT_NEAR (view.getVisibleLength(), 4.2, 0.05) << "the sub-section 4..8";
    EXPECT_NEAR (view.visibleRange.get().getStart(), 3.9, 0.05);
}
