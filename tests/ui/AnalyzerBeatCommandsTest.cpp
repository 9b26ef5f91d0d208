/*
 * Runs the beat re-analysis command from start to result on a generated click track and checks
 * what happens to the song's grid. The song opens with a deliberately wrong grid (beats 0.75 s
 * apart), so a successful run is visible as a change to the clicks' 0.5 s. Invoking the command
 * sets a running flag in Analyzers, and the result is applied only when messages are dispatched,
 * so the tests pump until the flag clears. Between the two steps a test can still swap the current
 * song or look at the disabled command.
 */
#include "ui/AnalyzerCommands.h"
#include "AnalyzerCommandTestSupport.h"

#include "analysis/AnalysisServices.h"
#include "analysis/Analyzers.h"
#include "model/AudioDataModel.h"
#include "model/BeatsDataModel.h"
#include "model/SongDocument.h"
#include "model/TimeSignatureDataModel.h"
#include "model/practice/MetronomeDataModel.h"
#include "model/practice/TransportModel.h"
#include "support/DummyAudioDevice.h"
#include "support/PumpUntil.h"
#include "support/RecordingExtraLane.h"
#include "support/RegisteredModels.h"
#include "support/TempFolder.h"
#include "support/TestCoreServices.h"
#include "support/TestSignals.h"
#include "ui/CommandIDs.h"
#include "ui/tracks/BarTrack.h"

#include <gtest/gtest.h>

#include <algorithm>

using testing_support::pumpFor;
using testing_support::pumpUntil;

namespace
{
using namespace analyzer_commands_test;

constexpr double kSongSeconds = 16.0;
constexpr double kClickSeconds = 0.5; // 120 BPM
// Four beats in 3 s are 0.75 s each, and 60 / 0.75 = 80 BPM.
constexpr double kOldBarSeconds = 3.0; // the grid the song starts with: 80 BPM in 4/4

/** "Re-Analyze beats" over registered models and a current song document: a song of noise clicks
    every half second whose grid is set to 80 BPM. The bar detection runs on the calling thread
    (no pool); its result arrives with the next dispatch. */
class AnalyzerBeatCommandsTest : public ::testing::Test
{
protected:
    AnalyzerBeatCommandsTest()
    {
        beats.setTimeSignatureDataModel (&signatures);
        // The exact bar-grid fitter the program installs at start-up.
        addAnalysisServices (core);
        // The lambda reads the member on each call, so a test changes the current song just by
        // assigning to current.
        core.showSongs ([this] { return current; });
        Analyzers::setCommandsEnabled (true);
        transport.audioDeviceStateChanged (&device);
    }

    ~AnalyzerBeatCommandsTest() override
    {
        // Gives results that are still queued a chance to arrive while the models and the document
        // exist. It has to come before the flags are reset, since a late result could change them
        // again.
        pumpFor (50);
        beats.newTrack = false;
        Analyzers::beatMethod = 0;
        // The running flags, the method and the enabled state are static in Analyzers and outlive
        // the fixture; left set, they would disable commands in the next test.
        for (int kind = 0; kind < 4; ++kind)
            Analyzers::setAnalysisRunning (kind, false);
        Analyzers::setCommandsEnabled (true);
        metronome.setCountInRunning (false);
        // Removes the callback that captured this before the fixture goes away.
        core.showSongs ({});
    }

    void openClickSong()
    {
        // The clicks run from 0.5 s to 15.5 s. The bars ignore them: b runs from 0 to 5, giving
        // bar starts at 0, 3, 6, 9, 12 and 15 s, the last at sample 15 * 44100 = 661500.
        const int rate = 44100;
        const testing_support::ClickTrack track { .seconds = kSongSeconds, .firstSeconds = kClickSeconds,
                                                  .intervalSeconds = kClickSeconds, .endSeconds = kSongSeconds - 0.5,
                                                  .seed = 7 };
        auto buffer = testing_support::makeClickTrackBuffer (2, track);
        std::vector<BarBeatEntry> bars;
        for (int b = 0; b * kOldBarSeconds < kSongSeconds; ++b)
            bars.push_back ({ (float) (kOldBarSeconds * b), b + 1, 1, (int) (b * kOldBarSeconds * rate) });
        openSongWithBars (models, folder.get().getChildFile ("clicks.mp4"), buffer, rate, std::move (bars));
    }

    std::vector<double> beatTimes()
    {
        // Returns a copy, so a list taken before the analysis stays as it was when the model gets
        // a new grid. A model without beat times gives an empty list.
        auto times = beats.getBeatTimes();
        return times != nullptr ? *times : std::vector<double>();
    }

    static double medianInterval (const std::vector<double>& times)
    {
        // The median ignores a few odd gaps, for instance at the song's ends, which would shift a
        // mean. With an even count the upper of the two middle values is taken: gaps of 0.5, 0.5,
        // 0.75 and 0.75 give index 2, so 0.75. Fewer than two times have no gap and give 0.
        std::vector<double> gaps;
        for (size_t i = 1; i < times.size(); ++i)
            gaps.push_back (times[i] - times[i - 1]);
        if (gaps.empty())
            return 0.0;
        std::nth_element (gaps.begin(), gaps.begin() + (long) gaps.size() / 2, gaps.end());
        return gaps[gaps.size() / 2];
    }

    testing_support::TestCoreServices core;
    testing_support::DummyAudioDevice device;
    testing_support::TempFolder folder;
    // Must stay above the references and the document: members are initialised in the order of
    // declaration, and those below are bound to parts of this object.
    testing_support::RegisteredModels models;
    TransportModel& transport = models.transport;
    MetronomeDataModel& metronome = models.metronome;
    AudioDataModel& audio = models.audio;
    TimeSignatureDataModel& signatures = models.timeSignatures;
    BeatsDataModel& beats = models.beats;
    SongDocument document { audio, nullptr, 0 };
    SongDocument* current = &document;
};
} // namespace

TEST_F (AnalyzerBeatCommandsTest, ReAnalyzeBeatsIsActiveOnlyWhenABeatAnalysisMayStart)
{
    juce::Array<juce::CommandID> ids;
    AnalyzerCommands::getAllCommands (ids);
    EXPECT_TRUE (ids.contains (CommandIDs::reanalyseBeats));
    juce::ApplicationCommandInfo info (CommandIDs::reanalyseBeats);
    ASSERT_TRUE (AnalyzerCommands::getCommandInfo (CommandIDs::reanalyseBeats, info));
    EXPECT_EQ (info.shortName, "Re-Analyze beats");
    EXPECT_EQ (info.categoryName, "Analyzers");

    struct Case
    {
        const char* name;
        bool song, commandsEnabled, beatsRunning, sectionsRunning, countIn;
        bool active;
    };
    // Of the running analyses only a beat analysis blocks the command; a running sections analysis
    // leaves it active. Every state is set again on each pass, so no case inherits anything from
    // the one before.
    const Case cases[] = {
        { "no song", false, true, false, false, false, false },
        { "song", true, true, false, false, false, true },
        { "analysis sequence running", true, false, false, false, false, false },
        { "beat re-analysis running", true, true, true, false, false, false },
        { "another kind running", true, true, false, true, false, true },
        { "count-in running", true, true, false, false, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        transport.setPlayState (c.song ? TransportModel::Stopped : TransportModel::NoAudio);
        Analyzers::setCommandsEnabled (c.commandsEnabled);
        Analyzers::setAnalysisRunning (Analyzers::beatsKind, c.beatsRunning);
        Analyzers::setAnalysisRunning (Analyzers::sectionsKind, c.sectionsRunning);
        metronome.setCountInRunning (c.countIn);
        EXPECT_EQ (isActive (CommandIDs::reanalyseBeats), c.active);
    }
}

TEST_F (AnalyzerBeatCommandsTest, ReAnalyzingBeatsReplacesTheGridAsOneUndoStep)
{
    openClickSong();
    const auto before = beatTimes();
    // Proves the starting point: the model has divided each 3 s bar into beats 0.75 s apart.
    // Without this check a grid that was right from the start would also pass the later tempo
    // test.
    ASSERT_NEAR (medianInterval (before), kOldBarSeconds / 4.0, 1.0e-3);
    auto& undo = document.getUndoManager();
    // With an empty history the analysis must be the only step, which is what the canUndo check
    // after the single undo relies on.
    undo.clearUndoHistory();

    ASSERT_TRUE (isActive (CommandIDs::reanalyseBeats));
    invoke (CommandIDs::reanalyseBeats);
    // The flag is still set here because the result waits for the next dispatch, and none has
    // taken place since the command was invoked.
    EXPECT_TRUE (Analyzers::beatsRunning);
    EXPECT_FALSE (isActive (CommandIDs::reanalyseBeats)) << "while it runs";
    ASSERT_TRUE (pumpUntil ([] { return ! Analyzers::beatsRunning; }, 60000));
    EXPECT_TRUE (isActive (CommandIDs::reanalyseBeats)) << "enabled again after the result";

    const auto after = beatTimes();
    // The tolerance of 0.03 is far smaller than the 0.25 s between the new and the old spacing, so
    // the old grid cannot pass.
    EXPECT_NEAR (medianInterval (after), kClickSeconds, 0.03) << "the clicks' tempo";
    EXPECT_EQ (undo.getUndoDescription(), "Analyze Beats");

    undo.undo();
    EXPECT_EQ (beatTimes(), before) << "one step brings the old grid back";
    EXPECT_FALSE (undo.canUndo());
}

TEST_F (AnalyzerBeatCommandsTest, ReAnalyzingIntoANewLaneLeavesTheSongsGrid)
{
    testing_support::ExtraLaneRecorder lanes (core);
    openClickSong();
    const auto before = beatTimes();
    // Sends the result to an extra lane instead of the song's own grid. The fixture's destructor
    // clears the flag.
    beats.newTrack = true;

    invoke (CommandIDs::reanalyseBeats);
    ASSERT_TRUE (pumpUntil ([] { return ! Analyzers::beatsRunning; }, 60000));

    ASSERT_EQ (lanes.made.size(), 1u);
    EXPECT_EQ (lanes.made[0]->kind, ExtraLane::Kind::bars);
    EXPECT_TRUE (lanes.removed.empty());
    ASSERT_NE (lanes.made[0]->bars, nullptr);
    // Four clicks of 0.5 s make a 2 s bar, so 16 s hold about eight bars; six leaves room for bars
    // not found at the ends.
    EXPECT_GE (lanes.made[0]->bars->size(), 6u) << "a bar every 2 s of clicks";
    EXPECT_EQ (beatTimes(), before);
    EXPECT_FALSE (document.getUndoManager().canUndo());
}

TEST_F (AnalyzerBeatCommandsTest, AResultForASongThatIsNoLongerCurrentIsDropped)
{
    openClickSong();
    const auto before = beatTimes();
    invoke (CommandIDs::reanalyseBeats);
    // Both documents share the same audio model, so only the document's identity can tell the
    // analysis that its song is gone. The swap happens before any dispatch, hence before the
    // result arrives.
    SongDocument other { audio, nullptr, 0 };
    current = &other;
    ASSERT_TRUE (pumpUntil ([] { return ! Analyzers::beatsRunning; }, 60000));
    EXPECT_EQ (beatTimes(), before);
}

// The bar lane's menu entry re-analyses into the song's own grid even when new lanes are asked for.
TEST_F (AnalyzerBeatCommandsTest, TheBarLanesMenuEntryReplacesTheSongsGrid)
{
    testing_support::ExtraLaneRecorder lanes (core);
    openClickSong();
    beats.newTrack = true;
    BarTrack lane (&models.viewArea, &transport, &beats);

    // Goes through the lane's own menu handler and not through AnalyzerCommands::perform, the way
    // on which newTrack is honoured in the test above.
    lane.handleMenuResult (CommandIDs::reanalyseBeats);
    EXPECT_TRUE (Analyzers::beatsRunning);
    ASSERT_TRUE (pumpUntil ([] { return ! Analyzers::beatsRunning; }, 60000));

    EXPECT_TRUE (lanes.made.empty());
    EXPECT_NEAR (medianInterval (beatTimes()), kClickSeconds, 0.03);
    EXPECT_EQ (document.getUndoManager().getUndoDescription(), "Analyze Beats");

    // The handler itself has to refuse here, because calling it directly skips the disabled state
    // a menu would show.
    transport.setPlayState (TransportModel::NoAudio);
    lane.handleMenuResult (CommandIDs::reanalyseBeats);
    EXPECT_FALSE (Analyzers::beatsRunning) << "no song: nothing starts";
}
