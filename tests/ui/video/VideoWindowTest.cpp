// The video window, its control strip and its timeline widgets: layout, the picture's fitting
// and target size, the transport buttons' callbacks, scrubbing, the section lane and the loop band.

#include "ui/StandaloneApplication.h"
#include "ui/video/VideoPlayerWindow.h"

#include "app/Identifiers.h"
#include "support/FixedLengthTimeline.h"

#include <gtest/gtest.h>

using namespace video;

namespace
{
/** A player that shows nothing and records the target sizes it is given. */
struct StillPlayer final : NativeVideoPlayer
{
    // The file is never touched, so the tests can open paths that do not exist; the outcome is
    // whatever openResult holds.
    juce::Result open (const juce::File&) override { return openResult; }
    void close() override {}
    void setPlaybackSnapshot (const PlaybackSnapshot& s) override { snapshots.push_back (s); }
    void setPresentationEnabled (bool e) override { presenting = e; }
    // Keeps only the latest size, so a test reads the result of its last resize.
    void setTargetSize (int w, int h) override { target = { w, h }; }
    void setNativePresentationEnabled (bool) override {}
    void attachNativeSurface() override {}
    void update() override {}
    void paint (juce::Graphics& g, juce::Rectangle<int> b) override { g.setColour (juce::Colours::black); g.fillRect (b); }
    juce::Component* getNativeComponent() override { return nullptr; }
    bool isPresentingNatively() const override { return false; }
    double getDuration() const override { return 12.0; }
    double getCurrentVideoTime() const override { return 0.0; }
    bool isReady() const override { return ready; }
    bool hasFailed() const override { return failed; }
    juce::String getBackendDescription() const override { return "still"; }
    juce::String getStatusText() const override { return "status"; }
    VideoPlaybackStats getStatistics() const override { return {}; }
    VideoFormatInfo getFormatInfo() const override { return {}; }
    std::pair<double, double> getDisplaySize() const override { return { 1920.0, 800.0 }; }

    juce::Result openResult = juce::Result::ok();
    // The tests flip ready and failed directly to play the part of a decoder; the window notices
    // when it is next given a snapshot.
    bool presenting = false, ready = false, failed = false;
    juce::Point<int> target;
    std::vector<PlaybackSnapshot> snapshots;
};

/** Everything the window hands out, recorded. */
struct Calls
{
    // The callbacks capture this object, so a Calls must outlive the window or panel that uses
    // them. The tests declare it first, which destroys it last.
    VideoPlayerWindowCallbacks make()
    {
        VideoPlayerWindowCallbacks cb;
        cb.onClosed = [this] { log.add ("closed"); };
        // Returning true marks the key as taken, and the window passes that answer on.
        cb.onKeyPressed = [this] (const juce::KeyPress& k) { log.add ("key " + k.getTextDescription()); return true; };
        cb.setPlaying = [this] (bool p) { log.add (p ? "play" : "pause"); };
        cb.seekTo = [this] (double t) { log.add ("seek " + juce::String (t, 3)); };
        cb.setScrubbing = [this] (bool s) { log.add (s ? "scrub on" : "scrub off"); };
        cb.goToStart = [this] { log.add ("start"); };
        cb.previousSection = [this] { log.add ("previous section"); };
        cb.nextSection = [this] { log.add ("next section"); };
        cb.previousBar = [this] { log.add ("previous bar"); };
        cb.nextBar = [this] { log.add ("next bar"); };
        cb.stepFrames = [this] (int n) { log.add ("step " + juce::String (n)); };
        cb.setSpeed = [this] (double s) { log.add ("speed " + juce::String (s, 2)); };
        // The one callback that logs nothing, so the expected logs hold actions only. It reads the
        // member at each call.
        cb.getFrameDuration = [this] { return frameDuration; };
        return cb;
    }

    juce::StringArray log;
    double frameDuration = 0.04; // 25 frames per second
};

// Builds an event without real input. The position and the press point are both relative to the
// component, and drag distances are worked out from the press point, so all events of one gesture
// must be given the same one. The closing arguments say one click and no drag flagged.
juce::MouseEvent mouseAt (juce::Component& c, float x, float y, juce::ModifierKeys mods, juce::Point<float> down)
{
    auto& source = *juce::Desktop::getInstance().getMouseSource (0);
    return juce::MouseEvent (source, { x, y }, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, juce::Time::getCurrentTime(),
                             down, juce::Time::getCurrentTime(), 1, false);
}
} // namespace

TEST (VideoWindowLayout, TargetSizesAreRoundedUpTo64)
{
    // 961 is one more than 15 * 64 and goes up to 16 * 64 = 1024; an exact multiple stays, and
    // zero or less gives 0. The last row is the largest multiple of 64 an int can hold: adding 63
    // to it gives exactly the int maximum, so rounding up by adding 63 does not overflow.
    const int rows[][2] = { { 961, 1024 }, { 577, 640 }, { 0, 0 }, { -3, 0 }, { 64, 64 }, { 1, 64 }, { 2147483584, 2147483584 } };
    for (const auto& r : rows)
        EXPECT_EQ (roundUpTo64 (r[0]), r[1]) << r[0];
}

TEST (VideoWindowLayout, TheNativeViewIsFittedAndCentredByTheDisplaySize)
{
    struct Row
    {
        juce::Rectangle<int> area;
        std::pair<double, double> display;
        juce::Rectangle<int> expected;
    };
    // The smaller of the two scales wins. For 1920 x 800 the width limits: 800 * 1000 / 1920 =
    // 416.7, so 417 high, and half of the remaining 283 puts the top at 141. For 1080 x 1920 the
    // height limits: 1080 * 700 / 1920 = 393.75, so 394 wide, starting at (1000 - 394) / 2 = 303.
    // An unknown display size fills the area, and an empty area comes back unchanged.
    const Row rows[] = { { { 0, 0, 1000, 700 }, { 1920, 800 }, { 0, 141, 1000, 417 } },
                         { { 0, 0, 1000, 700 }, { 1080, 1920 }, { 303, 0, 394, 700 } },
                         { { 0, 0, 1000, 700 }, { 0, 0 }, { 0, 0, 1000, 700 } },
                         { { 0, 0, 0, 700 }, { 1920, 800 }, { 0, 0, 0, 700 } } };
    for (const auto& r : rows)
        EXPECT_EQ (VideoPlaybackComponent::fitNativeView (r.area, r.display), r.expected);
}

TEST (VideoWindow, ThePanelTakes86PixelsAndThePictureTheRest)
{
    Calls calls;
    VideoPlayerWindow window (std::make_unique<StillPlayer>(), calls.make(), {});
    // Lowers the minimum size so that it cannot hold back the 60-pixel row.
    window.setResizeLimits (1, 1, 8000, 8000);
    auto& picture = window.getPlaybackComponent();
    struct Row
    {
        bool controls;
        int height, pictureHeight;
    };
    // 300 - 86 = 214 with the controls and the full 300 without them. At 60 the panel alone does
    // not fit, and the picture gets 0 rather than a negative height.
    const Row rows[] = { { true, 300, 214 }, { false, 300, 300 }, { true, 60, 0 } };
    for (const auto& r : rows)
    {
        window.setControlsVisible (r.controls);
        window.getContentComponent()->setSize (800, r.height);
        EXPECT_EQ (picture.getHeight(), r.pictureHeight);
        EXPECT_EQ (window.areControlsVisible(), r.controls);
    }

    // A picture area of 961 x 577 asks for 1024 x 640.
    auto* player = dynamic_cast<StillPlayer*> (&picture.getPlayer());
    // With the controls hidden the picture has the whole content area, so the content size is the
    // picture size.
    window.setControlsVisible (false);
    window.getContentComponent()->setSize (961, 577);
    EXPECT_EQ (player->target, juce::Point<int> (1024, 640));
}

TEST (VideoWindow, TheViewStatesFollowTheOpeningAndThePlayer)
{
    Calls calls;
    auto owned = std::make_unique<StillPlayer>();
    // The window takes ownership on the next line; this pointer stays usable for as long as the
    // window keeps the player.
    auto* player = owned.get();
    VideoPlayerWindow window (std::move (owned), calls.make(), {});
    auto& view = window.getPlaybackComponent();
    EXPECT_EQ (view.getPlaybackState(), noVideo);

    EXPECT_TRUE (window.openVideo (juce::File ("/clip.mp4")).wasOk());
    EXPECT_EQ (view.getPlaybackState(), opening);
    // Presenting a snapshot is what makes the view look at the player again. The player is not
    // ready yet, so the state stays at opening.
    view.presentSnapshot ({});
    EXPECT_EQ (view.getPlaybackState(), opening);
    player->ready = true;
    view.presentSnapshot ({});
    EXPECT_EQ (view.getPlaybackState(), ready);
    // The ready flag is still set, so this also shows that a failure takes precedence over being
    // ready.
    player->failed = true;
    view.presentSnapshot ({});
    EXPECT_TRUE (view.hasPlaybackFailed());
    // The player's flags both remain true here, so the state must come from the closing itself.
    view.closePlayback();
    EXPECT_EQ (view.getPlaybackState(), noVideo);

    // A refused opening counts as a failure at once, without a snapshot being presented.
    player->openResult = juce::Result::fail ("no");
    EXPECT_TRUE (window.openVideo (juce::File ("/clip.mp4")).failed());
    EXPECT_TRUE (view.hasPlaybackFailed());
}

TEST (VideoWindow, EscapeOutsideFullScreenGoesToTheKeyMappings)
{
    Calls calls;
    VideoPlayerWindow window (std::make_unique<StillPlayer>(), calls.make(), {});
    // Outside full screen the window has no use of its own for Escape, so the key reaches
    // onKeyPressed, whose true comes back as the result.
    EXPECT_TRUE (window.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (calls.log.joinIntoString (","), "key escape");

    // Every callback is empty here; calling an empty std::function throws, so the window has to
    // check before each call.
    VideoPlayerWindow quiet (std::make_unique<StillPlayer>(), {}, {});
    EXPECT_FALSE (quiet.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))) << "no key callback: not taken";
    EXPECT_FALSE (quiet.isInterestedInFileDrag ({ "/a.mp4" }));
}

TEST (VideoWindow, TheCloseButtonHidesAndThenReportsIt)
{
    Calls calls;
    VideoPlayerWindow window (std::make_unique<StillPlayer>(), calls.make(), {});
    window.showWindow();
    EXPECT_TRUE (window.isVisible());
    window.closeButtonPressed();
    EXPECT_FALSE (window.isVisible());
    EXPECT_EQ (calls.log.joinIntoString (","), "closed");
    window.hideWindow();
    EXPECT_EQ (calls.log.size(), 1) << "hiding alone does not report a close";
}

TEST (VideoControlPanel, ButtonsCallTheirCallbacks)
{
    Calls calls;
    const auto cb = calls.make();
    VideoControlPanel panel (cb, {});
    VideoTransportState state;
    // Both flags are needed: the frame buttons are enabled separately from the others, and a
    // disabled button ignores a triggered click.
    state.transportEnabled = state.frameStepEnabled = true;
    panel.setTransportState (state);

    // The order of the first two rows matters: the first click asks to play, and the second finds
    // the button switched on and asks to pause.
    const std::pair<const char*, const char*> rows[] = {
        { "Play or pause", "play" },        { "Play or pause", "pause" },       { "Begin", "start" },
        { "Previous section", "previous section" }, { "Next section", "next section" },
        { "Previous bar", "previous bar" }, { "Next bar", "next bar" },         { "-1 frame", "step -1" },
        { "+1 frame", "step 1" },
    };
    for (const auto& [button, call] : rows)
    {
        calls.log.clear();
        ASSERT_NE (panel.findButton (button), nullptr) << button;
        panel.findButton (button)->triggerClick();
        // triggerClick only posts a message, so the loop has to run before the log is read.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        EXPECT_EQ (calls.log.joinIntoString (","), call) << button;
    }

    calls.log.clear();
    panel.getSpeedSlider().setValue (1.25, juce::sendNotificationSync);
    EXPECT_EQ (calls.log.joinIntoString (","), "speed 1.25");
}

TEST (VideoControlPanel, TheStateSetsRangeValueButtonsAndEnabling)
{
    Calls calls;
    const auto cb = calls.make();
    VideoControlPanel panel (cb, {});
    auto& scrub = panel.getScrubBar();

    struct Row
    {
        double position, duration;
        // The flags are separate. The first row enables speed alone, and the third enables the
        // transport but neither frame steps nor speed.
        bool playing, transport, frameStep, speed;
        double max, value;
    };
    // The position is held inside the range: 5 s becomes 1 when the range is [0, 1], and -2
    // becomes 0. NAN needs its own care, because every comparison with it is false and a plain
    // clamp would let it through; it counts as 0.
    const Row rows[] = { { 5.0, 0.0, false, false, false, true, 1.0, 1.0 },  // duration unknown: [0, 1]
                         { 5.0, 60.0, true, true, true, true, 60.0, 5.0 },
                         { -2.0, 60.0, false, true, false, false, 60.0, 0.0 },
                         { NAN, 60.0, false, true, true, true, 60.0, 0.0 } };
    for (const auto& r : rows)
    {
        VideoTransportState s;
        s.position = r.position;
        s.duration = r.duration;
        s.isPlaying = r.playing;
        s.transportEnabled = r.transport;
        s.frameStepEnabled = r.frameStep;
        s.speedEnabled = r.speed;
        s.speed = 0.75;
        panel.setTransportState (s);
        EXPECT_EQ (scrub.getMaximum(), r.max);
        EXPECT_EQ (scrub.getValue(), r.value);
        EXPECT_EQ (panel.getPlayButton().getToggleState(), r.playing);
        EXPECT_EQ (scrub.isEnabled(), r.transport);
        EXPECT_EQ (panel.findButton ("Begin")->isEnabled(), r.transport);
        EXPECT_EQ (panel.findButton ("+1 frame")->isEnabled(), r.frameStep);
        EXPECT_EQ (panel.getSpeedSlider().isEnabled(), r.speed);
        EXPECT_EQ (panel.getSpeedSlider().getValue(), 0.75);
    }
    // The state comes from the playback, so if setting it also called back, each refresh could
    // turn into a seek or a speed change.
    EXPECT_TRUE (calls.log.isEmpty()) << "taking a state calls nothing back";

    panel.setFullScreenState (true);
    // The text names what a click will do, not the state the window is in.
    EXPECT_EQ (panel.getFullScreenButton().getButtonText(), "Exit full screen");
    panel.setFullScreenState (false);
    EXPECT_EQ (panel.getFullScreenButton().getButtonText(), "Full screen");
}

TEST (VideoScrubSlider, ShiftDragScrubsOneFramePerPixelAndPausesUntilRelease)
{
    struct Row
    {
        bool withFrameSource, playingBefore;
        double expected;
        const char* calls;
    };
    // 30 px to the right from 10 s.
    const Row rows[] = { { true, true, 11.2, "pause,scrub on,seek 10.400,seek 11.200,seek 11.200,scrub off,play" },
                         { false, false, 11.0, "pause,scrub on,seek 10.333,seek 11.000,seek 11.000,scrub off,pause" } };
    for (const auto& r : rows)
    {
        Calls calls;
        auto cb = calls.make();
        // Assigning nullptr empties the callback, which is how a missing frame source looks to the
        // slider.
        if (! r.withFrameSource)
            cb.getFrameDuration = nullptr;
        VideoControlPanel panel (cb, {});
        panel.setSize (900, VideoControlPanel::kHeight);
        VideoTransportState s;
        s.duration = 60.0;
        s.position = 10.0;
        s.isPlaying = r.playingBefore;
        s.transportEnabled = true;
        panel.setTransportState (s);

        auto& scrub = panel.getScrubBar();
        const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::leftButtonModifier);
        const juce::Point<float> down (100.0f, 20.0f);
        scrub.mouseDown (mouseAt (scrub, 100.0f, 20.0f, shift, down));
        scrub.mouseDrag (mouseAt (scrub, 110.0f, 20.0f, shift, down));
        scrub.mouseDrag (mouseAt (scrub, 130.0f, 20.0f, shift, down));
        // Shift is still held but the left button is up, as in a real release.
        scrub.mouseUp (mouseAt (scrub, 130.0f, 20.0f, juce::ModifierKeys::shiftModifier, down));
        EXPECT_NEAR (scrub.getValue(), r.expected, 1e-9);
        EXPECT_EQ (calls.log.joinIntoString (","), r.calls);
    }
}

TEST (VideoSectionLane, BlocksArePlacedClippedAndLabelledByTheirWidth)
{
    struct Row
    {
        double start, end;
        const char* text;
        juce::Rectangle<int> area;
        bool withText;
    };
    // A 500 px lane, 30 px high, over 100 s.
    const Row rows[] = {
        { 10.0, 10.01, "Verse", { 50, 2, 1, 26 }, false },  // one pixel, no text
        { 10.0, 16.0, "", { 50, 2, 30, 26 }, false },        // 30 px without a text
        { 10.0, 16.0, "Verse", { 50, 2, 30, 26 }, true },
        { 20.0, 15.0, "Back", { 100, 2, 1, 26 }, false },    // an end before its start: 1 px at the start
        { 90.0, 130.0, "Outro", { 450, 2, 50, 26 }, true },  // clipped to the right edge
        { -5.0, 2.0, "Intro", { 0, 2, 10, 26 }, false },
    };
    for (const auto& r : rows)
    {
        const auto placed = VideoSectionLaneRenderer::place ({ r.start, r.end, r.text, juce::Colours::red }, 500, 30, 100.0);
        EXPECT_EQ (placed.area, r.area) << r.start << ".." << r.end;
        EXPECT_EQ (placed.withText, r.withText) << r.start << ".." << r.end;
    }
    // The two margins use up all 4 pixels, so the height is 0 and does not go negative.
    EXPECT_EQ (VideoSectionLaneRenderer::place ({ 1.0, 2.0, "x", juce::Colours::red }, 500, 4, 100.0).area.getHeight(), 0);
}

TEST (VideoSectionLane, ColoursAndTextColours)
{
    EXPECT_EQ (VideoSectionLaneRenderer::blockColour (""), juce::Colour (0xff526d82));
    // A fully transparent colour would make the block invisible, so it gets the same default as an
    // empty text.
    EXPECT_EQ (VideoSectionLaneRenderer::blockColour ("00ffffff"), juce::Colour (0xff526d82));
    EXPECT_EQ (VideoSectionLaneRenderer::blockColour ("ff88b04b"), juce::Colour (0xff88b04b));
    // The text colour follows the brightness of the block: dark text on the pale one, light text
    // on the dark one.
    EXPECT_EQ (VideoSectionLaneRenderer::textColourOn (juce::Colour (0xffffff80)), juce::Colours::black.withAlpha (0.9f));
    EXPECT_EQ (VideoSectionLaneRenderer::textColourOn (juce::Colour (0xff202060)), juce::Colours::white.withAlpha (0.9f));
}

TEST (VideoLoopBand, ADragSetsALoopButAClickOrATinyDragDoesNot)
{
    struct Row
    {
        float from, to;
        bool loops;
        juce::Range<float> selection;
    };
    // A 1000 px band over 100 s: 10 px per second.
    const Row rows[] = { { 200.0f, 400.0f, true, { 20.0f, 20.0f } },
                         { 400.0f, 200.0f, true, { 20.0f, 20.0f } },
                         { 300.0f, 300.0f, false, { 30.0f, 30.0f } },
                         { 300.0f, 300.05f, false, { 30.0f, 30.0f } } };
    for (const auto& r : rows)
    {
        testing_support::FixedLengthTimeline timeline { 100.0 };
        // Each row has its own transport, so a loop set by one row cannot make the next one pass.
        // The timeline is declared first because it must outlive the transport built on it.
        TransportModel transport (juce::ValueTree ("Transport"), timeline);
        int edits = 0;
        VideoLoopBandOverlay band (&transport, nullptr, [&edits] { ++edits; });
        band.setSize (1000, 30);
        // The duration and the width together set the scale, so both must be set before the mouse
        // events.
        band.setDuration (100.0);
        const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
        const juce::Point<float> down (r.from, 5.0f);
        band.mouseDown (mouseAt (band, r.from, 5.0f, left, down));
        band.mouseDrag (mouseAt (band, r.to, 5.0f, left, down));
        band.mouseUp (mouseAt (band, r.to, 5.0f, {}, down));
        EXPECT_EQ (transport.isLooping(), r.loops) << r.from << " to " << r.to;
        // One drag is one edit, however many mouse events it consists of, and a gesture that sets
        // no loop reports none.
        EXPECT_EQ (edits, r.loops ? 1 : 0);
        if (r.loops)
        {
            EXPECT_EQ (transport.getLoopRegion(), juce::Range<float> (20.0f, 40.0f));
            EXPECT_EQ (transport.getLoopInnerRegion(), juce::Range<float> (20.0f, 40.0f));
        }
        EXPECT_EQ (transport.getSelectedRange(), r.selection);
    }
}

TEST (VideoLoopBand, OnlyTheTopBandTakesClicks)
{
    // Hit testing has to work without a transport or an edit callback.
    VideoLoopBandOverlay band (nullptr, nullptr, {});
    band.setSize (400, 30);
    EXPECT_TRUE (band.hitTest (10, 0));
    EXPECT_TRUE (band.hitTest (10, VideoLoopBandOverlay::kBandHeight - 1));
    // Rows 0 to kBandHeight - 1 belong to the band. Below them hitTest refuses the point, so JUCE
    // offers the click to whatever lies behind the overlay.
    EXPECT_FALSE (band.hitTest (10, VideoLoopBandOverlay::kBandHeight));
    // The width is 400, so the last column is 399 and x = 400 is already outside.
    EXPECT_FALSE (band.hitTest (400, 2));
    band.setDuration (0.0);
    EXPECT_EQ (band.getDuration(), 1.0) << "an unknown duration counts as 1";
}
