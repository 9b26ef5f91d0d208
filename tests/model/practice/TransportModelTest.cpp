/*
 * Drives a TransportModel through seeks, loop edits, playback reports, device changes and loading,
 * then checks its stored values and the events it sends. The fixture joins one model to a fake
 * timeline, which answers questions about the song by plain arithmetic, and to a recorder, which
 * turns listener calls into strings so that tests can compare content and order. Playing is stored
 * only once a device has been announced, so tests that need playback call play() first. The
 * helpers empty the event list when they finish, which leaves later checks with the events caused
 * by the test itself.
 */
#include "support/DummyAudioDevice.h"
#include "model/practice/TransportModel.h"

#include <gtest/gtest.h>

namespace
{
/** Song facts of a 100 s song with 2 s bars of four 0.5 s beats. */
class FakeTimeline : public TransportTimeline
{
public:
    double length = 100.0;
    bool hasGrid = false;
    std::vector<double> beats;
    std::vector<juce::uint32> bars;

    double getAudioModelLength() const override { return length; }
    double getBeatsModelLength() const override { return length; }
    // Rounds to the nearest 0.5 s beat: 3.3 s gives round(6.6) / 2 = 3.5 s.
    float snapTime (double t) const override { return (float) (std::round (t * 2.0) / 2.0); }
    // Both lists are filled even when hasGrid is false, so only the return value tells whether
    // they count. The bars are indices into the beats, not times: with beats every 0.5 s, bar
    // entry 8 means 4.0 s.
    bool getExactGrid (std::vector<double>& t, std::vector<juce::uint32>& b) const override
    {
        t = beats;
        b = bars;
        return hasGrid;
    }
    // From the end of the song on there is no beat, shown by a length of 0.
    float getBeatLengthInBarAt (double t) const override { return t < length ? 0.5f : 0.0f; }
    // Strictly later than t: 12.0 on a bar line gives 14.0, and 13.0 gives 14.0 too.
    double getNextBarStart (double t) const override { return std::floor (t / 2.0) * 2.0 + 2.0; }
    // Strictly earlier than t, but not below 0: 12.0 gives 10.0, 13.0 gives 12.0, and 1.0 gives
    // 0.0.
    double getPreviousBarStart (double t) const override { return juce::jmax (0.0, std::ceil (t / 2.0) * 2.0 - 2.0); }
    int getNumNoteMarkers() const override { return 0; }
    float getNextNoteMarkerStart (double) const override { return 0; }
    float getPrevNoteMarkerStart (double, bool) const override { return 0; }
    // With zero sections a move to the next section has no target, which MoveLoopByModeSteps
    // relies on.
    int getNumSections() const override { return 0; }
    float getNextSectionStart (double) const override { return 0; }
    float getPrevSectionStart (double) const override { return 0; }
};

using DummyDevice = testing_support::DummyAudioDevice;

// Keeps callbacks as short strings in call order. Play states appear as their number, so Playing
// is "state 1", and a true flag on a jump adds " s". Expected lists in the tests depend on this
// exact text.
struct Recorder : TransportModel::Listener
{
    std::vector<juce::String> events;
    void playheadJumped (double t, bool s) override { events.push_back ("jump " + juce::String (t) + (s ? " s" : "")); }
    void loopRestartedAt (double t) override { events.push_back ("restart " + juce::String (t)); }
    void loopPassCompleted() override { events.push_back ("pass"); }
    void playStateChanged (TransportModel::PlayState s) override { events.push_back ("state " + juce::String ((int) s)); }
    void scrubbingChanged (bool b) override { events.push_back (b ? "scrub on" : "scrub off"); }
    void transportStateLoaded (juce::ValueTree) override { events.push_back ("loaded"); }
};

class TransportModelTest : public ::testing::Test
{
protected:
    TransportModelTest()
    {
        model.addListener (&recorder);
    }

    /** A running device lets play states through (no device stores 3). */
    void deviceRuns()
    {
        model.audioDeviceStateChanged (&device);
        // Announcing the device may itself send events, which would otherwise mix with those under
        // test.
        recorder.events.clear();
    }

    void play()
    {
        // The device has to come first, since without one the request to play is stored as
        // DeviceUnavailable.
        deviceRuns();
        model.setPlayState (TransportModel::Playing);
        recorder.events.clear();
    }

    // Members are built in this order, and the model takes the timeline in its initialiser, so the
    // timeline must stay above it. The model sees later edits of the timeline: one test switches
    // hasGrid on half-way and expects the new grid to be used.
    FakeTimeline timeline;
    DummyDevice device;
    TransportModel model { juce::ValueTree ("Transport"), timeline };
    Recorder recorder;
};
}

TEST_F (TransportModelTest, RangesAreStoredAsTextAndReadBackWithEndAtLeastStart)
{
    EXPECT_EQ (TransportModel::floatRangeToVar ({ 1.5f, 3.25f }).toString(), "1.500000|3.250000");
    // An end before the start is raised to the start, not swapped with it, so "2.5|1.0" becomes an
    // empty range at 2.5. Text without a separator gives a range whose start and end are the same
    // number.
    EXPECT_EQ (TransportModel::rangeFromVar ("2.5|1.0"), juce::Range<float> (2.5f, 2.5f));
    EXPECT_EQ (TransportModel::rangeFromVar ("4.0"), juce::Range<float> (4.0f, 4.0f));
    EXPECT_EQ (TransportModel::rangeFromVar (juce::var()), juce::Range<float>());
}

TEST_F (TransportModelTest, PlayheadIsClampedButTheJumpKeepsTheRequestedTime)
{
    model.setPlayheadTime (-5.0, nullptr, false);
    EXPECT_EQ (model.getPlayheadTime(), 0.0);

    // The song ends at 100 s, so the playhead stops there, while the jump time and the last start
    // time keep the 150 that was asked for.
    model.setPlayheadTime (150.0, nullptr, true);
    EXPECT_EQ (model.getPlayheadTime(), 100.0);
    EXPECT_EQ (model.getPlayheadJumpedToTime(), 150.0);
    EXPECT_EQ (model.getLastPlayheadStartTime(), 150.0);

    recorder.events.clear();
    model.setPlayheadTime (150.0, nullptr, false);
    ASSERT_EQ (recorder.events.size(), 1u) << "a jump to the same time is still announced";
    EXPECT_EQ (recorder.events[0], "jump 150");

    // NaN fails every ordered comparison, so limits alone need not catch it. The expected result
    // is 0, not the 100 that was stored before.
    model.setPlayheadTime (std::numeric_limits<double>::quiet_NaN(), nullptr, false);
    EXPECT_EQ (model.getPlayheadTime(), 0.0);
}

TEST_F (TransportModelTest, SeekPastTheLoopWhilePlayingLoopIsIgnored)
{
    model.setLoopRegion ({ 10.0f, 20.0f }, nullptr);
    model.setLoopInnerRegion ({ 10.0f, 20.0f }, nullptr);
    model.setLooping (true, nullptr);
    play();
    // This seek inside 10..20 gives the playhead a known place, which the ignored seek to 25 must
    // leave untouched.
    model.setPlayheadTime (12.0, nullptr, false);
    model.setPlayheadTime (25.0, nullptr, false);
    EXPECT_EQ (model.getPlayheadTime(), 12.0);
}

TEST_F (TransportModelTest, PlaybackReportsDetectLoopWraps)
{
    model.setLoopRegion ({ 4.0f, 10.0f }, nullptr);
    model.setLooping (true, nullptr);

    struct Case { const char* name; double from; double to; std::vector<juce::String> expected; };
    // The loop ends at 10. A jump to its start counts as a wrap from 9.95, 0.05 s before the end,
    // but not from 9.7, 0.3 s before it, so the accepted distance lies between these two.
    const Case kCases[] = {
        { "wrap near the end", 9.95, 4.0, { "restart 4", "pass" } },
        { "jump back too early", 9.7, 4.0, {} },
        { "same time", 5.0, 5.0, {} },
    };

    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        // The first report only puts the playhead in place. Its own events are dropped so that the
        // second report is judged alone.
        model.updatePlayheadFromPlayback (c.from, nullptr);
        recorder.events.clear();
        model.updatePlayheadFromPlayback (c.to, nullptr);
        EXPECT_EQ (recorder.events, c.expected);
    }

    // The last case left the playhead at 5.0, so a report of 7.0 that got through would show.
    model.setScrubbing (true);
    model.updatePlayheadFromPlayback (7.0, nullptr);
    EXPECT_NE (model.getPlayheadTime(), 7.0) << "reports are ignored while scrubbing";
}

TEST_F (TransportModelTest, InnerRegionIsClampedAndAnEmptyOneStopsLoopPlayback)
{
    model.setLoopInnerRegion ({ -1.0f, 150.0f }, nullptr);
    EXPECT_EQ (model.getLoopInnerRegion(), juce::Range<float> (0.0f, 100.0f));

    model.setLooping (true, nullptr);
    play();
    // Looping and playback are both on before the region becomes empty, so the stop can be seen as
    // a change from Playing.
    model.setLoopInnerRegion ({ 5.0f, 5.0f }, nullptr);
    EXPECT_EQ (model.getPlayState(), TransportModel::Stopped);
}

TEST_F (TransportModelTest, WithoutDeviceEveryPlayStateBecomesUnavailable)
{
    // play() cannot be used here because it would announce a device first.
    model.setPlayState (TransportModel::Playing);
    EXPECT_EQ (model.getPlayState(), TransportModel::DeviceUnavailable);
}

TEST_F (TransportModelTest, DeviceLossShowsUnavailableOnlyWhenTheMessageArrives)
{
    play();
    model.audioDeviceStateChanged (nullptr);
    EXPECT_EQ (model.getPlayState(), TransportModel::Playing);

    // Dispatches messages for 50 ms so that the pending change is delivered. Until then the state
    // still reads Playing.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (model.getPlayState(), TransportModel::DeviceUnavailable);

    // The device comes back, but no player has a source: no audio.
    model.audioDeviceStateChanged (&device);
    EXPECT_EQ (model.getPlayState(), TransportModel::NoAudio);
}

TEST_F (TransportModelTest, MovingLoopRegionsKeepsLengthAndMargins)
{
    // The outer region reaches 1 s past the inner one on both sides. Moving the inner start to 20
    // must keep the 4 s length and both margins, giving 20..24 inside 19..25.
    model.setLoopInnerRegion ({ 10.0f, 14.0f }, nullptr);
    model.setLoopRegion ({ 9.0f, 15.0f }, nullptr);

    model.moveLoopRegions (20.0f, -1.0f, false, false);
    EXPECT_EQ (model.getLoopInnerRegion(), juce::Range<float> (20.0f, 24.0f));
    EXPECT_EQ (model.getLoopRegion(), juce::Range<float> (19.0f, 25.0f));
    EXPECT_EQ (model.getPlayheadTime(), 19.0) << "the playhead follows a loop it is not inside";
    EXPECT_EQ (model.getLastPlayheadStartTime(), 19.0);

    // Near the end the loop starts 0.2 s before it, keeps its length and is clipped.
    model.moveLoopRegions (99.9f, -1.0f, false, false);
    // The latest start is 100 - 0.2 = 99.8. With its 4 s length the loop would end at 103.8, so
    // the end is cut to 100. The tolerance is needed because 99.8 has no exact float value.
    EXPECT_NEAR (model.getLoopInnerRegion().getStart(), 99.8f, 1e-4);
    EXPECT_NEAR (model.getLoopInnerRegion().getEnd(), 100.0f, 1e-4);
}

TEST_F (TransportModelTest, MoveLoopByModeSteps)
{
    model.setLoopInnerRegion ({ 10.0f, 12.0f }, nullptr);
    model.setLoopRegion ({ 10.0f, 12.0f }, nullptr);
    // 100 percent of the 2 s loop is a step of 2 s, so 10..12 moves to 12..14. The step by bar
    // then goes to the next bar line after 12, which is 14.
    model.getLooperPercentOfLoopValue() = 100;

    EXPECT_TRUE (model.moveLoopByMode (true, TransportModel::ByPercent));
    EXPECT_EQ (model.getLoopInnerRegion(), juce::Range<float> (12.0f, 14.0f));

    EXPECT_TRUE (model.moveLoopByMode (true, TransportModel::ByBar));
    EXPECT_EQ (model.getLoopInnerRegion(), juce::Range<float> (14.0f, 16.0f));

    // A mode outside the known values is refused with false.
    EXPECT_FALSE (model.moveLoopByMode (true, (TransportModel::LoopMode) 9));
    EXPECT_FALSE (model.moveLoopByMode (true, TransportModel::ToNextSection)) << "no sections";

    // At the last bar boundary of the exact grid the loop cannot move by beats: playback stops.
    timeline.hasGrid = true;
    for (int i = 0; i <= 32; ++i)
        timeline.beats.push_back (i * 0.5);
    // Indices into the 33 beats: the last boundary is beat 16, at 8.0 s, although beats go on to
    // 16 s. A loop that starts at 8.0 therefore has no later boundary to move to.
    timeline.bars = { 0, 4, 8, 12, 16 };
    model.setLoopInnerRegion ({ 8.0f, 10.0f }, nullptr);
    play();
    EXPECT_FALSE (model.moveLoopByMode (true, TransportModel::ByBeats));
    EXPECT_EQ (model.getPlayState(), TransportModel::Stopped);

    model.setLoopInnerRegion ({ 2.0f, 4.0f }, nullptr);
    // Two beats of 0.5 s move the loop by 1 s, from 2..4 to 3..5.
    model.getLooperBeatsToMoveValue() = 2;
    EXPECT_TRUE (model.moveLoopByMode (true, TransportModel::ByBeats));
    EXPECT_EQ (model.getLoopInnerRegion(), juce::Range<float> (3.0f, 5.0f));
}

TEST_F (TransportModelTest, LoadingFillsAMissingRegionFromTheOtherAndAnnouncesEverything)
{
    juce::ValueTree saved ("Transport");
    // Only the inner region is saved, so the outer one has to be taken from it. The looper steps
    // are missing too and are expected to come out as 8 beats and 100 percent.
    saved.setProperty ("loopInnerRegion", "2.000000|6.000000", nullptr);
    saved.setProperty ("playheadTime", 3.3, nullptr);
    saved.setProperty ("playState", 0, nullptr);

    model.loadState (saved, nullptr);
    EXPECT_EQ (model.getLoopRegion(), juce::Range<float> (2.0f, 6.0f));
    EXPECT_EQ (model.getLoopInnerRegion(), juce::Range<float> (2.0f, 6.0f));
    // 3.3 has no exact binary form. The expected value is the double made from 3.3f because the
    // loaded time passes through a float; comparing with plain 3.3 would fail.
    EXPECT_EQ (model.getPlayheadJumpedToTime(), (double) 3.3f);
    EXPECT_EQ (model.getLooperBeatsToMove(), 8);
    EXPECT_EQ (model.getLooperPercentOfLoop(), 100);

    ASSERT_FALSE (recorder.events.empty());
    EXPECT_EQ (recorder.events.front(), "loaded");
    // "loaded" must come first, but the place of the play state among the later events is left
    // open.
    EXPECT_NE (std::find (recorder.events.begin(), recorder.events.end(), "state 0"), recorder.events.end());
}

TEST_F (TransportModelTest, StartingPlaybackClearsScrubbing)
{
    // deviceRuns() is used instead of play(), which would already start playback and drop the
    // events compared below. Scrubbing has to end before the new state is announced.
    deviceRuns();
    model.setScrubbing (true);
    model.setPlayState (TransportModel::Playing);
    EXPECT_FALSE (model.isScrubbing());
    EXPECT_EQ (recorder.events, (std::vector<juce::String> { "scrub on", "scrub off", "state 1" }));
}
