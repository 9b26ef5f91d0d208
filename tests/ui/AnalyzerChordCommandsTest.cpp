/*
 * Drives the chord and key re-analysis over a synthesised song of known chords and checks the
 * chord list, the key, the undo history and the extra lanes afterwards. Chord runs finish in two
 * stages: the command marks chords as running, and the result is applied on a later dispatch, for
 * which the tests pump. The key command has finished when it returns. Tests first put wrong chords
 * and the key D into the model, so that a result of C shows the analysis at work and an unchanged
 * D shows that it was refused or dropped.
 */
#include "ui/AnalyzerCommands.h"
#include "AnalyzerCommandTestSupport.h"

#include "analysis/Analyzers.h"
#include "analysis/chords/TemplateChordModels.h"
#include "analysis/jobs/ChordEstimatorJob.h"
#include "app/AppPaths.h"
#include "app/AppSettings.h"
#include "app/Identifiers.h"
#include "model/AudioDataModel.h"
#include "model/BeatsDataModel.h"
#include "model/ChordsDataModel.h"
#include "model/SongDocument.h"
#include "model/TimeSignatureDataModel.h"
#include "model/practice/MetronomeDataModel.h"
#include "model/practice/TransportModel.h"
#include "music/KeyNames.h"
#include "support/ChordMarkerList.h"
#include "support/ChordSignals.h"
#include "support/PumpUntil.h"
#include "support/RecordingExtraLane.h"
#include "support/RegisteredModels.h"
#include "support/TempFolder.h"
#include "support/TestCoreServices.h"
#include "ui/CommandIDs.h"

#include <gtest/gtest.h>

using testing_support::pumpFor;
using testing_support::pumpUntil;

namespace
{
using namespace analyzer_commands_test;

constexpr double kSongSeconds = 16.0;

juce::ValueTree chordMarkers (const std::vector<std::pair<double, const char*>>& chords)
{
    // Uses the length that the songLength hook of the fixture also reports, so the expected lists
    // and the model work with the same song end.
    return testing_support::chordMarkerList (chords, kSongSeconds);
}

/** The chord and key commands over registered models and a current song document; the chord
    job runs on the calling thread (no pool), its result arrives with the next dispatch. */
class AnalyzerChordCommandsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { initKeySpellingMap(); }

    AnalyzerChordCommandsTest()
    {
        beats.setTimeSignatureDataModel (&signatures);
        ChordsDataModel::Hooks hooks;
        // Supplies the length as a constant, so the chord model knows it even in the tests that
        // open no audio.
        hooks.songLength = [] { return kSongSeconds; };
        chords.setHooks (hooks);
        core.showSongs ([this] { return current; });
        Analyzers::setCommandsEnabled (true);
    }

    ~AnalyzerChordCommandsTest() override
    {
        // Lets queued results arrive while the models and the document are still alive, before the
        // static flags are cleared and the callback capturing this is removed.
        pumpFor (50);
        chords.newTrack = false;
        for (int kind = 0; kind < 4; ++kind)
            Analyzers::setAnalysisRunning (kind, false);
        core.showSongs ({});
    }

    /** Opens a song of C, G, Am, F (one per 2 s bar at 120 BPM) with even beats. */
    void openChordSong()
    {
        auto buffer = std::make_shared<juce::AudioBuffer<float>> (2, (int) (kSongSeconds * 44100));
        // The buffer covers the full 16 s; where the generated tones end earlier the rest has to
        // be silence, not uninitialised samples.
        buffer->clear();
        const auto tones = testing_support::makeChordSong (testing_support::popProgression (2.0, 2), 44100);
        // Bounded by both lengths, so neither a shorter nor a longer signal is read or written
        // past its end. Both channels get the same samples.
        for (size_t i = 0; i < tones.size() && (int) i < buffer->getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                buffer->setSample (ch, (int) i, (float) tones[i]);
        // Eight bars of 2 s fill the 16 s. Bar b starts at sample b * 88200, which is 2 s at 44100
        // Hz, so the last one starts at 14 s and sample 617400.
        std::vector<BarBeatEntry> bars;
        for (int b = 0; b < 8; ++b)
            bars.push_back ({ 2.0f * (float) b, b + 1, 1, b * 88200 });
        openSongWithBars (models, folder.get().getChildFile ("song.mp4"), buffer, 44100, std::move (bars));
    }

    // Declared first, hence constructed before all the other members and destroyed after them.
    testing_support::ScopedAppPaths paths;
    testing_support::TestCoreServices core;
    testing_support::TempFolder folder;
    // The references below and the document are bound to parts of this object, so it has to be
    // declared before them.
    testing_support::RegisteredModels models;
    TransportModel& transport = models.transport;
    MetronomeDataModel& metronome = models.metronome;
    AudioDataModel& audio = models.audio;
    TimeSignatureDataModel& signatures = models.timeSignatures;
    BeatsDataModel& beats = models.beats;
    ChordsDataModel& chords = models.chords;
    SongDocument document { audio, nullptr, 0 };
    SongDocument* current = &document;
};
} // namespace

TEST_F (AnalyzerChordCommandsTest, CommandsAreActiveOnlyWhenAnAnalysisMayStart)
{
    EXPECT_FALSE (isActive (CommandIDs::reanalyseChords)) << "no song audio loaded";
    transport.setPlayState (TransportModel::Stopped);

    struct Case
    {
        const char* name;
        bool commandsEnabled, chordsRunning, keyRunning, countIn;
        bool chordsActive, keyActive;
    };
    // A running chord analysis blocks only the chord command and a running key analysis only the
    // key command, while the automatic analysis and a count-in block both.
    const Case cases[] {
        { "idle", true, false, false, false, true, true },
        { "automaticAnalysisRuns", false, false, false, false, false, false },
        { "chordsRun", true, true, false, false, false, true },
        { "keyRuns", true, false, true, false, true, false },
        { "countIn", true, false, false, true, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Analyzers::commandsEnabled = c.commandsEnabled;
        Analyzers::chordsRunning = c.chordsRunning;
        Analyzers::keyRunning = c.keyRunning;
        metronome.setCountInRunning (c.countIn);
        EXPECT_EQ (isActive (CommandIDs::reanalyseChords), c.chordsActive);
        EXPECT_EQ (isActive (CommandIDs::reanalyseKey), c.keyActive);
    }
    metronome.setCountInRunning (false);

    // A command that belongs to another part of the program must be declined by both functions, so
    // that the caller can offer it to the next target.
    juce::ApplicationCommandInfo other (CommandIDs::toggleMetronome);
    EXPECT_FALSE (AnalyzerCommands::getCommandInfo (CommandIDs::toggleMetronome, other));
    EXPECT_FALSE (AnalyzerCommands::perform (juce::ApplicationCommandTarget::InvocationInfo (CommandIDs::toggleMetronome)));
}

TEST_F (AnalyzerChordCommandsTest, ReAnalyzingChordsReplacesChordsAndKeyAsOneUndoStep)
{
    openChordSong();
    // The null undo manager keeps this preparation out of the history. D and A also differ from
    // the chords in the audio, so they cannot be mistaken for a result.
    chords.replaceChords (chordMarkers ({ { 0.0, "D" }, { 8.0, "A" } }), nullptr);
    chords.changeKey ("D", false, false, nullptr);
    auto& undo = document.getUndoManager();
    undo.clearUndoHistory();

    invoke (CommandIDs::reanalyseChords);
    EXPECT_TRUE (Analyzers::chordsRunning);
    ASSERT_TRUE (pumpUntil ([] { return ! Analyzers::chordsRunning; }, 60000));

    // The song has eight bars with a chord change at each, so a good recognition gives at least
    // eight markers; extra ones are allowed.
    EXPECT_GE (chords.getChords().getNumChildren(), 8);
    EXPECT_EQ (chords.getRealKey(), "C");
    EXPECT_NE (chords.getLastRecognizer(), nullptr);
    EXPECT_EQ (undo.getUndoDescription(), "Analyze Chords");

    // A single undo has to restore both the chord list and the key. If they were recorded as
    // separate steps, one of them would still be undoable afterwards.
    ASSERT_TRUE (undo.undo());
    EXPECT_FALSE (undo.canUndo()) << "key and chords were one step";
    EXPECT_TRUE (chords.getChords().isEquivalentTo (chordMarkers ({ { 0.0, "D" }, { 8.0, "A" } })));
    EXPECT_EQ (chords.getRealKey(), "D");
}

TEST_F (AnalyzerChordCommandsTest, ResultForASongThatIsNoLongerCurrentIsDropped)
{
    openChordSong();
    // A ValueTree is a reference to shared data. Without the copy, before would follow changes
    // made to the same tree and the comparison would prove nothing.
    const auto before = chords.getChords().createCopy();
    invoke (CommandIDs::reanalyseChords);
    // Built on the same audio model, so the two documents differ only in identity. The result must
    // reach neither the chords nor the new document's undo history.
    SongDocument other { audio, nullptr, 0 };
    current = &other; // the user opened another song meanwhile
    ASSERT_TRUE (pumpUntil ([] { return ! Analyzers::chordsRunning; }, 60000));
    EXPECT_TRUE (chords.getChords().isEquivalentTo (before));
    EXPECT_FALSE (other.getUndoManager().canUndo());
}

TEST_F (AnalyzerChordCommandsTest, FailedRecognitionChangesNothingAndClearsTheMark)
{
    // No song audio: there is no signal to recognise.
    const auto before = chords.getChords().createCopy();
    // Called directly and not through the command, because without a loaded song the command would
    // be disabled. What matters is that the running mark is cleared on failure too; otherwise the
    // chord command would stay disabled.
    Analyzers::computeChords (0, false, "Best", true);
    ASSERT_TRUE (pumpUntil ([] { return ! Analyzers::chordsRunning; }, 60000));
    EXPECT_TRUE (chords.getChords().isEquivalentTo (before));
    EXPECT_FALSE (document.getUndoManager().canUndo());
}

TEST_F (AnalyzerChordCommandsTest, ReAnalyzingTheKeyNeedsTwoChords)
{
    auto& undo = document.getUndoManager();
    chords.changeKey ("D", false, false, nullptr);
    // An empty list and a single chord are both too little to tell a key from. The key must stay D
    // and no empty undo step may appear.
    for (const auto& list : { chordMarkers ({}), chordMarkers ({ { 0.0, "Am" } }) })
    {
        chords.replaceChords (list, nullptr);
        invoke (CommandIDs::reanalyseKey);
        EXPECT_EQ (chords.getRealKey(), "D");
        EXPECT_FALSE (undo.canUndo());
    }

    chords.replaceChords (chordMarkers ({ { 0.0, "C" }, { 2.0, "F" }, { 4.0, "G" }, { 6.0, "C" } }), nullptr);
    // Set so that its reset can be seen: the new key comes with a transposition of 0, not the 2
    // given here.
    chords.setPitchTranspose (2, nullptr);
    invoke (CommandIDs::reanalyseKey);
    // Checked without pumping, since the key command works on the existing markers and is done
    // when it returns.
    EXPECT_EQ (chords.getRealKey(), "C");
    EXPECT_EQ (chords.getPitchTransposeIfEnabled(), 0);
    EXPECT_EQ (undo.getUndoDescription(), "Analyze Key");
    EXPECT_FALSE (Analyzers::keyRunning);
}

TEST_F (AnalyzerChordCommandsTest, ReAnalyzingIntoANewLaneChangesTheKeyButNotTheChords)
{
    openChordSong();
    testing_support::ExtraLaneRecorder lanes (core);
    const auto songChords = chordMarkers ({ { 0.0, "D" }, { 8.0, "A" } });
    // The model gets its own copy, so the comparison after the run is not one of a tree with
    // itself.
    chords.replaceChords (songChords.createCopy(), nullptr);
    chords.changeKey ("D", false, false, nullptr);
    auto& undo = document.getUndoManager();
    undo.clearUndoHistory();
    // Only the chords go to the new lane. The key belongs to the song and is still replaced, from
    // D to C.
    chords.newTrack = true;

    invoke (CommandIDs::reanalyseChords);
    ASSERT_EQ (lanes.made.size(), 1u) << "the lane is there while the analysis runs";
    EXPECT_EQ (lanes.made[0]->kind, ExtraLane::Kind::chords);
    ASSERT_TRUE (pumpUntil ([] { return ! Analyzers::chordsRunning; }, 60000));

    EXPECT_GE (lanes.made[0]->markers.getNumChildren(), 8);
    // The lane's markers are written with the song's undo manager, so the new lane's content
    // belongs to the same history as the key.
    EXPECT_EQ (lanes.made[0]->lastUndo, &undo);
    EXPECT_TRUE (lanes.removed.empty());
    EXPECT_TRUE (chords.getChords().isEquivalentTo (songChords));
    EXPECT_EQ (chords.getRealKey(), "C");
    EXPECT_EQ (lanes.simplified + lanes.tidied, 0) << "the song's chord lane is not touched";
    EXPECT_EQ (undo.getUndoDescription(), "Analyze Chords");
}

TEST_F (AnalyzerChordCommandsTest, AMissingChordModelFailsTheRunAndRemovesItsLane)
{
    openChordSong();
    testing_support::ExtraLaneRecorder lanes (core);
    const auto before = chords.getChords().createCopy();

    // The second argument asks for a new lane, independent of chords.newTrack, which is not set
    // here. No model of the given name exists, so the run fails after its lane has been made.
    Analyzers::computeChords (0, true, "NotInstalled", true);
    ASSERT_TRUE (pumpUntil ([] { return ! Analyzers::chordsRunning; }, 60000));

    ASSERT_EQ (lanes.made.size(), 1u);
    ASSERT_EQ (lanes.removed.size(), 1u);
    // The lane that is removed must be the very one made for this run, and its marker tree is
    // still invalid because no result was ever put in.
    EXPECT_EQ (lanes.removed[0], lanes.made[0]);
    EXPECT_FALSE (lanes.made[0]->markers.isValid());
    EXPECT_TRUE (chords.getChords().isEquivalentTo (before));
    EXPECT_FALSE (document.getUndoManager().canUndo());
}

TEST_F (AnalyzerChordCommandsTest, ChordModelSettingNamesABundleInTheModelFolders)
{
    const auto user = folder.get().getChildFile ("user");
    const auto installed = folder.get().getChildFile ("installed");
    // File::create also makes the missing parent folders, so the models folders need no step of
    // their own.
    ASSERT_TRUE (installed.getChildFile ("models/Jazz.cm").create().wasOk());
    ASSERT_TRUE (user.getChildFile ("models/Pop 2.cm").create().wasOk());
    ASSERT_TRUE (installed.getChildFile ("models/Pop 2.cm").create().wasOk());
    struct Case
    {
        const char* setting;
        juce::File expected;
    };
    // "Best" and an empty setting name no bundle and give an empty File. "Pop 2" exists in both
    // folders, and the one listed first wins. "Absent" exists in neither but still gives a path in
    // the first folder, so the run fails on a missing file instead of quietly using another model.
    const Case cases[] {
        { "Best", {} },
        { "", {} },
        { "Jazz", installed.getChildFile ("models/Jazz.cm") },
        { "Pop 2", user.getChildFile ("models/Pop 2.cm") },
        { "Absent", user.getChildFile ("models/Absent.cm") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.setting);
        EXPECT_EQ (ChordEstimatorJob::chordModelFileFor (c.setting, { user, installed }), c.expected);
    }
    // Joined as they are, these names would lead elsewhere: "../Jazz" would leave the models
    // folder and "sub/Jazz" would go into a subfolder. The result must lie below the first models
    // folder and name no existing file.
    for (const char* escaping : { "../Jazz", "sub/Jazz", "..", "a\\b" })
    {
        SCOPED_TRACE (escaping);
        const auto file = ChordEstimatorJob::chordModelFileFor (escaping, { user, installed });
        EXPECT_TRUE (file.isAChildOf (user.getChildFile ("models"))) << "never outside the models folders";
        EXPECT_FALSE (file.existsAsFile());
    }
    // With no folders to search there is nothing to find, even for a name that exists on disk.
    EXPECT_FALSE (ChordEstimatorJob::chordModelFileFor ("Jazz", {}).existsAsFile());
}

TEST_F (AnalyzerChordCommandsTest, AnInstalledChordModelIsUsed)
{
    openChordSong();
    const auto modelFolder = AppPaths::getAppDataFolder().getChildFile ("models");
    ASSERT_TRUE (modelFolder.createDirectory().wasOk());
    const auto bundle = modelFolder.getChildFile ("Mine.cm");
    // Writes the built-in model's own data under a new name, so the run can be held to the same
    // result as the built-in one: at least eight chords and the key C.
    ASSERT_TRUE (bundle.replaceWithData (builtInChordModelData(), builtInChordModelSize()));

    Analyzers::computeChords (0, false, "Mine", true);
    ASSERT_TRUE (pumpUntil ([] { return ! Analyzers::chordsRunning; }, 60000));
    EXPECT_GE (chords.getChords().getNumChildren(), 8);
    EXPECT_EQ (chords.getRealKey(), "C");

    // A damaged bundle of that name fails the run instead of falling back to the built-in models.
    ASSERT_TRUE (bundle.replaceWithText ("not a chord model"));
    // Taken after the successful run, whose chords must survive the failed one. The history is
    // cleared because that run left a step in it.
    const auto before = chords.getChords().createCopy();
    document.getUndoManager().clearUndoHistory();
    Analyzers::computeChords (0, false, "Mine", true);
    ASSERT_TRUE (pumpUntil ([] { return ! Analyzers::chordsRunning; }, 60000));
    EXPECT_TRUE (chords.getChords().isEquivalentTo (before));
    EXPECT_FALSE (document.getUndoManager().canUndo());
}

TEST_F (AnalyzerChordCommandsTest, ResultIsSimplifiedAndTidiedAsTheSettingsSay)
{
    AppSettings settings (AppSettings::makeFileOptions());
    openChordSong();
    struct Case
    {
        const char* name;
        int simplifyLevel;
        bool autoTidy;
        int simplified, tidied;
    };
    // Levels 0 and 2 each simplify once; level 3 keeps the chords as recognised, and 7 is treated
    // like 3. Tidying depends only on its own setting, as the last two rows show.
    const Case cases[] {
        { "majorMinorTidy", 0, true, 1, 1 },
        { "seventhsNoTidy", 2, false, 1, 0 },
        { "allTidy", 3, true, 0, 1 },
        { "aboveAllCountsAsAll", 7, false, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        settings.setSetting (IDs::AppSettings, IDs::SimplifyChords, c.simplifyLevel);
        settings.setSetting (IDs::AppSettings, IDs::AutoTidyChords, c.autoTidy);
        // A new recorder on each pass starts its counters at 0, so the expected figures hold for
        // one run.
        testing_support::ExtraLaneRecorder lanes (core);
        bool chordsInPlace = false;
        // Runs at the moment simplification is asked for and notes whether the markers are already
        // in the model. Simplifying before the chords are stored would work on the old list.
        lanes.whenSimplifying = [&] { chordsInPlace = chords.getChords().getNumChildren() >= 8; };
        document.getUndoManager().clearUndoHistory();

        invoke (CommandIDs::reanalyseChords);
        ASSERT_TRUE (pumpUntil ([] { return ! Analyzers::chordsRunning; }, 60000));
        EXPECT_EQ (lanes.simplified, c.simplified);
        EXPECT_EQ (lanes.tidied, c.tidied);
        // The hook above is not called when nothing is simplified, so the flag says something only
        // in the other cases.
        if (c.simplified > 0)
        {
            EXPECT_TRUE (chordsInPlace) << "simplification works on the new chords";
        }
        EXPECT_EQ (document.getUndoManager().getUndoDescription(), "Analyze Chords");
    }
}
