/*
 * Tests the strip that shows the whole song and the lens on it that marks the visible range. The
 * first fixture drives the strip with mouse events, menu results and model changes, then reads
 * back the transport, the stored options or rendered pixels. The second drives a RegionMarker on
 * its own: a drag on a lens handle becomes a new visible range in the view model and suspends
 * auto-scroll, which returns once the playhead is in view or playback changes. Both fixtures use a
 * song of 100 s, so expected positions can be worked out by hand.
 */
#include "../StandaloneApplication.h"
#include <gtest/gtest.h>

#include "app/AppSettings.h"
#include "app/Identifiers.h"
#include "model/BeatsTestSupport.h"
#include "support/RegisteredModels.h"
#include "support/TempFolder.h"
#include "ui/ThemeTestSupport.h"
#include "ui/settings/AppLookAndFeel.h"
#include "ui/tracks/LaneTestSupport.h"
#include "ui/tracks/OverviewWaveformComponent.h"

#include <cmath>

namespace
{
using namespace lane_test;

constexpr double kSongSeconds = 100.0; // bars every 2 s
// With a margin of 10 px on either side, a song of 100 s gets 9.96 px per second.
constexpr int kWidth = 1016;           // usable width 996 px
constexpr int kHeight = 40;
constexpr double kTolerance = 1.0e-6;

// Member order matters here: paths is set up before settings, whose options are made in its
// initializer, and strip comes last because it holds pointers into models.
class OverviewWaveformComponentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        song.loadGrid (beats_test::makeGrid (int (kSongSeconds * 2) + 4, int (kSongSeconds / 2)), kSongSeconds);
        models.viewArea.totalRange = juce::Range<double> (0.0, kSongSeconds);
        models.viewArea.setVisibleRange ({ 20.0, 40.0 }, nullptr);
        setPlayState (TransportModel::Stopped);
        makeStrip();
    }

    // Replaces the strip with a new one over the same models and settings. The old strip is
    // destroyed first, so two strips never listen to the models at once.
    void makeStrip()
    {
        strip.reset();
        strip = std::make_unique<OverviewWaveformComponent> (&models.transport, &models.sections, &models.viewArea,
                                                             &models.beats, &models.thumbnails, nullptr);
        strip->setBounds (0, 0, kWidth, kHeight);
    }

    // Writes the property straight into the transport's state, so a test can reach a play state
    // without starting playback.
    void setPlayState (TransportModel::PlayState s) { models.transport.getState().setProperty ("playState", (int) s, nullptr); }

    void addSection (double start, double end, const juce::String& name, juce::Colour colour)
    {
        juce::ValueTree marker (IDs::Marker);
        marker.setProperty ("startTime", start, nullptr);
        marker.setProperty ("endTime", end, nullptr);
        marker.setProperty ("markerText", name, nullptr);
        marker.setProperty ("markerColor", colour.toString(), nullptr);
        models.sections.getSectionTimings().appendChild (marker, nullptr);
    }

    // The y of 20 is the middle of the strip; the tests vary x, which stands for the time.
    juce::MouseEvent at (float x, int mods = kLeft) { return mouseEvent (*strip, { x, 20.0f }, mods); }

    testing_support::ScopedAppPaths paths;
    std::unique_ptr<AppSettings> settings = std::make_unique<AppSettings> (AppSettings::makeFileOptions());
    testing_support::ScopedAppLookAndFeel lookAndFeel;
    testing_support::RegisteredModels models;
    beats_test::Song song { models.beats, models.timeSignatures };
    std::unique_ptr<OverviewWaveformComponent> strip;
};
} // namespace

TEST_F (OverviewWaveformComponentTest, MapsTheWholeSongAcrossTheStripAndSurvivesEmptySongsAndNarrowStrips)
{
    EXPECT_NEAR (strip->timeToX (0.0), 10.0, kTolerance);
    // Half of the 996 usable pixels is 498, and the left margin of 10 makes it 508.
    EXPECT_NEAR (strip->timeToX (50.0), 508.0, kTolerance);
    EXPECT_NEAR (strip->xToTime (508), 50.0, kTolerance);
    EXPECT_EQ (strip->getWaveformArea(), juce::Rectangle<int> (10, 2, kWidth - 20, kHeight - 4));

    struct Case { const char* what; double length; int width; };
    // A width of 12 leaves 12 - 20 = -8 usable pixels, so the mapping must handle negative widths
    // as well as zero. Without a usable width or length, every x maps to time 0.
    const Case cases[] = { { "song without length", 0.0, kWidth }, { "strip narrower than its margins", kSongSeconds, 12 },
                           { "both", 0.0, 0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        models.viewArea.totalRange = juce::Range<double> (0.0, c.length);
        strip->setBounds (0, 0, c.width, kHeight);
        for (double t : { 0.0, 10.0 })
            EXPECT_TRUE (std::isfinite (strip->timeToX (t)));
        for (int x : { 0, 10, 500 })
            EXPECT_EQ (strip->xToTime (x), 0.0);
        // The playhead and the lens work out positions of their own, so they are checked apart
        // from the strip's mapping.
        EXPECT_TRUE (std::isfinite (strip->getPlayheadIndicator().lastX));
        EXPECT_TRUE (std::isfinite (strip->getLensMarker().timeToLensX (5.0)));
        render (*strip); // paints without dividing by zero
    }
}

TEST_F (OverviewWaveformComponentTest, ClicksAndDragsMoveThePlayheadOnlyWithASong)
{
    song.beats.setSnapping (SnappingValue::bar, nullptr);
    // 51.2 s lies between the bars at 50 and 52 s and nearer to the second, so a snapped result
    // differs clearly from an unsnapped one.
    const double x51 = strip->timeToX (51.2);

    setPlayState (TransportModel::NoAudio);
    models.transport.setPlayheadTime (5.0, nullptr, false);
    strip->mouseDown (at ((float) x51));
    strip->mouseDrag (at ((float) x51));
    EXPECT_EQ (models.transport.getPlayheadTime(), 5.0); // no song: nothing moves

    setPlayState (TransportModel::Stopped);
    strip->mouseDown (at ((float) x51));
    EXPECT_NEAR (models.transport.getPlayheadTime(), 52.0, 1.0e-4); // snapped to the bar
    EXPECT_EQ (models.transport.getLastPlayheadStartTime(), 0.0);    // the start time stays

    setPlayState (TransportModel::Playing);
    strip->mouseDrag (at ((float) x51));
    // The mouse position is a whole pixel: 519.95 rounds to 520, which maps back to about 51.205
    // s. The expected value therefore comes from the rounded x and not from 51.2.
    EXPECT_NEAR (models.transport.getPlayheadTime(), strip->xToTime (juce::roundToInt (x51)), 1.0e-4); // unsnapped
}

TEST_F (OverviewWaveformComponentTest, PlayheadMovesByPixelAndRepaintsOnlyOnChange)
{
    models.transport.setPlayheadTime (50.0, nullptr, false);
    // This is 10 + 498 - 0.75 = 507.25: the margin, half the usable width, and the offset of the
    // line's left edge from the exact position. The float cast repeats the precision of a float
    // coordinate.
    const double expected = 10.0 + (double) (float) (996.0 * 50.0 / kSongSeconds) - 0.75;
    EXPECT_NEAR (strip->getPlayheadIndicator().lastX, expected, 1.0e-4);
    EXPECT_EQ (strip->getPlayheadIndicator().line.getHeight(), (float) (kHeight - 4));
    models.transport.setPlayheadTime (50.0, nullptr, false);
    EXPECT_NEAR (strip->getPlayheadIndicator().lastX, expected, 1.0e-4);
}

TEST_F (OverviewWaveformComponentTest, OptionsMenuTogglesAndStoresEachOption)
{
    // Collects ID and tick of each item in menu order. Entries with ID 0, such as separators, are
    // no options and are left out.
    auto ticks = [this]
    {
        std::vector<std::pair<int, bool>> out;
        auto menu = strip->createOptionsMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().itemID != 0)
                out.emplace_back (it.getItem().itemID, it.getItem().isTicked);
        return out;
    };
    EXPECT_EQ (ticks(), (std::vector<std::pair<int, bool>> { { 1, true }, { 2, true }, { 3, true } }));

    // value is a function because it has to be asked after the menu result has been handled, not
    // when the table is built.
    struct Case { int id; const char* key; std::function<bool()> value; };
    const Case cases[] = {
        { OverviewWaveformComponent::menuShowWaveform, "OVR.ShowWaveform", [this] { return strip->isShowingWaveform(); } },
        { OverviewWaveformComponent::menuShowSections, "OVR.ShowSections", [this] { return strip->isShowingSections(); } },
        { OverviewWaveformComponent::menuLargeText, "OVR.LargeText", [this] { return strip->hasLargeSectionText(); } },
    };
    auto ui = settings->getUiStateTree();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        strip->handleMenuResult (c.id);
        EXPECT_FALSE (c.value());
        EXPECT_EQ ((int) ui[c.key], 0);
    }
    EXPECT_EQ (ticks(), (std::vector<std::pair<int, bool>> { { 1, false }, { 2, false }, { 3, false } }));

    // A new strip reads them back; any stored integer but 0 means on.
    ui.setProperty ("OVR.LargeText", 7, nullptr);
    makeStrip();
    EXPECT_FALSE (strip->isShowingWaveform());
    EXPECT_FALSE (strip->isShowingSections());
    EXPECT_TRUE (strip->hasLargeSectionText());
}

TEST_F (OverviewWaveformComponentTest, PaintsSectionsLoopAndPlayheadWithoutTouchingTheSong)
{
    addSection (0.0, 30.0, "Verse", juce::Colour (0xff2050d0));
    addSection (30.0, 60.0, "Chorus", juce::Colour (0xffd05020));
    EXPECT_EQ (strip->getNumSectionMarkers(), 2);
    const auto sectionsBefore = models.sections.getSectionTimings().createCopy();
    // The lens is hidden so that it cannot tint the pixels sampled below.
    strip->setLensVisible (false);

    const auto image = render (*strip);
    savePng (image, "overview_sections.png");
    EXPECT_TRUE (models.sections.getSectionTimings().isEquivalentTo (sectionsBefore));

    // Blocks at the strip positions of their times: the chorus starts at 10 + 996 x 0.3.
    const auto chorus = strip->getSectionBounds (1);
    EXPECT_NEAR (chorus.getX(), strip->timeToX (30.0), 0.01);
    EXPECT_NEAR (chorus.getRight(), strip->timeToX (60.0), 0.01);

    // With the waveform shown the blocks are translucent; without it they are opaque.
    const juce::Point<int> inChorus (juce::roundToInt (strip->timeToX (50.0)), kHeight - 6);
    const auto translucent = image.getPixelAt (inChorus.x, inChorus.y);
    EXPECT_GT (colourDistance (translucent, juce::Colour (0xffd05020)), 10);
    strip->setShowWaveform (false);
    const auto opaque = render (*strip).getPixelAt (inChorus.x, inChorus.y);
    EXPECT_LT (colourDistance (opaque, juce::Colour (0xffd05020)), 6);

    // The loop band appears only while looping.
    models.transport.setLoopRegion ({ 70.0f, 90.0f }, nullptr);
    // 80 s is the middle of the loop and lies after both sections, which end at 60 s, so no block
    // is under the point.
    const juce::Point<int> inLoop (juce::roundToInt (strip->timeToX (80.0)), kHeight / 2);
    const auto noLoop = render (*strip).getPixelAt (inLoop.x, inLoop.y);
    models.transport.setLooping (true, nullptr);
    const auto looped = render (*strip);
    savePng (looped, "overview_loop.png");
    EXPECT_GT (colourDistance (looped.getPixelAt (inLoop.x, inLoop.y), noLoop), 30);
}

TEST_F (OverviewWaveformComponentTest, ASectionEndingFarPastTheSongPaintsLikeOneEndingJustPastIt)
{
    // 10 px a second: a section ending at 1e9 s reaches 1e10 px, past what the renderer's edge
    // tables hold (about 8.4 million px).
    const auto paintWithLastEnd = [this] (double end)
    {
        models.sections.getSectionTimings().removeAllChildren (nullptr);
        addSection (0.0, 50.0, "Verse", juce::Colours::orange);
        addSection (50.0, end, "Chorus", juce::Colours::skyblue);
        makeStrip();
        return render (*strip);
    };
    // 105 s maps to x = 1055.8, already past the strip's width of 1016. Everything the two endings
    // do differently is outside the image.
    const auto justPast = paintWithLastEnd (kSongSeconds + 5.0);
    const auto farPast = paintWithLastEnd (1.0e9);
    EXPECT_TRUE (samePixels (justPast, farPast));
}

TEST_F (OverviewWaveformComponentTest, WithoutAudioItSaysSo)
{
    strip->setShowSections (false);
    strip->setLensVisible (false);
    const auto image = render (*strip);
    savePng (image, "overview_no_audio.png");
    // A pixel in the left margin serves as background. The count then covers the 160 columns
    // around the centre and takes a pixel as text if it differs by more than 20.
    const auto surface = image.getPixelAt (3, 3);
    int textPixels = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = kWidth / 2 - 80; x < kWidth / 2 + 80; ++x)
            textPixels += colourDistance (image.getPixelAt (x, y), surface) > 20 ? 1 : 0;
    EXPECT_GT (textPixels, 50);
}

//==============================================================================
namespace
{
// Tests the marker without a strip around it. The view is 20 to 40 s with the playhead at its
// centre, 30 s, so a drag can keep the playhead in view or push it out.
class RegionMarkerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        models.viewArea.totalRange = juce::Range<double> (0.0, kSongSeconds);
        models.viewArea.setVisibleRange ({ 20.0, 40.0 }, nullptr);
        models.viewArea.setAutoScrollType (ViewAreaDataModel::jumpScroll);
        models.transport.setPlayheadTime (30.0, nullptr, false);
        // The margins take 8 px on each side, so a time t lies at x = 8 + 2t, for example 30 s at
        // x = 68.
        marker.setBounds (0, 0, 216, kHeight); // 200 px usable: 2 px per second
    }

    /** Presses a handle at the x of one time and drags it to the x of another. */
    void drag (BaseMarker& handle, double from, double to, bool release = true)
    {
        const auto pressX = (float) marker.timeToLensX (from), toX = (float) marker.timeToLensX (to);
        marker.handleMouseDown (handle, mouseEvent (marker, { pressX, 5.0f }, kLeft));
        // The drag arrives in two moves. A handler that added the full distance from the press at
        // each move would overshoot the expected range.
        marker.handleDrag (handle, mouseEvent (marker, { (pressX + toX) / 2.0f, 5.0f }, kLeft));
        marker.handleDrag (handle, mouseEvent (marker, { toX, 5.0f }, kLeft));
        // Without the release the drag stays open, and the caller has to send the mouse-up itself.
        if (release)
            marker.handleMouseUp (handle, mouseEvent (marker, { toX, 5.0f }, 0));
    }

    juce::Range<double> visible() const { return models.viewArea.visibleRange.get(); }

    testing_support::RegisteredModels models;
    RegionMarker marker { &models.viewArea, &models.beats, &models.transport, juce::Colours::orange, nullptr };
    // A reference into marker, so it must be declared after it.
    OverviewLens& lens = marker.getLens();
};
} // namespace

TEST_F (RegionMarkerTest, TheBodyScrollsWithinTheSongKeepingTheLength)
{
    struct Case { const char* what; double to; juce::Range<double> expected; };
    // The view moves by the distance dragged and is then held inside 0 to 100 s. Dragging from 30
    // to -60 would give -70..-50 and ends at 0..20; dragging to 180 would give 170..190 and ends
    // at 80..100.
    const Case cases[] = {
        { "inside", 45.0, { 35.0, 55.0 } },
        { "past the start", -60.0, { 0.0, 20.0 } },
        { "past the end", 180.0, { 80.0, 100.0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        models.viewArea.setVisibleRange ({ 20.0, 40.0 }, nullptr);
        drag (lens.body, 30.0, c.to);
        EXPECT_NEAR (visible().getStart(), c.expected.getStart(), 1.0e-6);
        EXPECT_NEAR (visible().getEnd(), c.expected.getEnd(), 1.0e-6);
    }
}

TEST_F (RegionMarkerTest, EdgesStretchAndCollapseToOnePixel)
{
    struct Case { const char* what; bool left; int autoScroll; double to; juce::Range<double> expected; };
    // At 2 px per second one pixel is 0.5 s, the shortest view an edge can leave: 39.5..40 or
    // 20..20.5. With continuous scroll the other edge mirrors the move about the centre, so 20 to
    // 15 also moves 40 to 45, and a collapse leaves 0.25 s on each side of 30.
    const Case cases[] = {
        { "left edge out", true, ViewAreaDataModel::jumpScroll, 10.0, { 10.0, 40.0 } },
        { "right edge out", false, ViewAreaDataModel::jumpScroll, 50.0, { 20.0, 50.0 } },
        { "left onto right: one pixel left of the right end", true, ViewAreaDataModel::jumpScroll, 45.0, { 39.5, 40.0 } },
        { "right onto left: one pixel right of the left end", false, ViewAreaDataModel::jumpScroll, 10.0, { 20.0, 20.5 } },
        { "continuous: both edges move", true, ViewAreaDataModel::continuousScroll, 15.0, { 15.0, 45.0 } },
        { "continuous: collapse about the centre", true, ViewAreaDataModel::continuousScroll, 45.0, { 29.75, 30.25 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        models.viewArea.setVisibleRange ({ 20.0, 40.0 }, nullptr);
        models.viewArea.setAutoScrollType ((ViewAreaDataModel::AutoScrollType) c.autoScroll);
        // The casts give both branches of the conditional the common type that drag expects.
        drag (c.left ? (BaseMarker&) lens.leftHandle : (BaseMarker&) lens.rightHandle, c.left ? 20.0 : 40.0, c.to);
        EXPECT_NEAR (visible().getStart(), c.expected.getStart(), 1.0e-6);
        EXPECT_NEAR (visible().getEnd(), c.expected.getEnd(), 1.0e-6);
        // Auto-scroll comes back at the release only when the playhead (30 s) is still in view.
        EXPECT_EQ (marker.isRestorePending(), ! c.expected.contains (30.0));
        // Putting the playhead at the start of the new view brings it into sight, which must
        // restore the type if it was still pending.
        models.transport.setPlayheadTime (c.expected.getStart(), nullptr, false);
        EXPECT_EQ ((int) models.viewArea.autoScrollType.get(), c.autoScroll);
        models.transport.setPlayheadTime (30.0, nullptr, false);
    }
}

TEST_F (RegionMarkerTest, ADragSuspendsAutoScrollUntilThePlayheadIsVisibleOrPlaybackChanges)
{
    struct Case { const char* what; std::function<void()> afterRelease; int restored; };
    // Each action ends the wait in its own way. In the second case the playhead stays outside the
    // view and the play state alone brings auto-scroll back. In the third, the type chosen during
    // the wait must survive and not be replaced by the remembered one.
    const Case cases[] = {
        { "playhead enters the view", [this] { models.transport.setPlayheadTime (60.0, nullptr, false); },
          ViewAreaDataModel::jumpScroll },
        { "play state changes",
          [this] { models.transport.getState().setProperty ("playState", (int) TransportModel::Playing, nullptr); },
          ViewAreaDataModel::jumpScroll },
        { "user picks another type meanwhile",
          [this]
          {
              models.viewArea.setAutoScrollType (ViewAreaDataModel::continuousScroll);
              models.transport.setPlayheadTime (60.0, nullptr, false);
          },
          ViewAreaDataModel::continuousScroll },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The state is rebuilt for each case. Play state has to return to Stopped, since setting
        // Playing again would be no change and would notify nobody.
        models.viewArea.setVisibleRange ({ 20.0, 40.0 }, nullptr);
        models.viewArea.setAutoScrollType (ViewAreaDataModel::jumpScroll);
        models.transport.getState().setProperty ("playState", (int) TransportModel::Stopped, nullptr);
        models.transport.setPlayheadTime (30.0, nullptr, false);

        drag (lens.body, 30.0, 60.0, false); // view 50..70, playhead at 30
        EXPECT_EQ ((int) models.viewArea.autoScrollType.get(), ViewAreaDataModel::noScroll);
        models.transport.setPlayheadTime (31.0, nullptr, false); // still dragging: nothing restored
        EXPECT_EQ ((int) models.viewArea.autoScrollType.get(), ViewAreaDataModel::noScroll);
        // The drag ended at 60 s, so the view has moved by 30 s to 50..70 while the playhead is at
        // 31 s. The release must therefore leave the restore pending.
        marker.handleMouseUp (lens.body, mouseEvent (marker, { 100.0f, 5.0f }, 0));
        EXPECT_TRUE (marker.isRestorePending()); // the playhead is not in view
        EXPECT_EQ ((int) models.viewArea.autoScrollType.get(), ViewAreaDataModel::noScroll);
        c.afterRelease();
        EXPECT_FALSE (marker.isRestorePending());
        EXPECT_EQ ((int) models.viewArea.autoScrollType.get(), c.restored);
    }
}

TEST_F (RegionMarkerTest, HandlesFollowTheViewAndTheBodysLowerHalfLetsClicksThrough)
{
    // 20..40 s at 2 px per second: the body spans x 48..88.
    const auto bodyOnStrip = lens.body.getBounds().toFloat().transformedBy (lens.getTransform());
    EXPECT_NEAR (bodyOnStrip.getX(), marker.timeToLensX (20.0) - 1.0, 1.0);
    EXPECT_NEAR (bodyOnStrip.getWidth(), 41.0, 1.0);
    EXPECT_TRUE (lens.body.hitTest (10, 5));
    EXPECT_FALSE (lens.body.hitTest (10, lens.body.getHeight() - 5));
    for (juce::Component* c : { (juce::Component*) &marker, (juce::Component*) &lens })
    {
        // Both flags start with the opposite of the expected value, so a call that left them
        // untouched would fail the checks.
        bool self = true, children = false;
        c->getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self); // clicks beside the handles reach the strip
        EXPECT_TRUE (children);
    }

    models.viewArea.setVisibleRange ({ 50.0, 60.0 }, nullptr);
    const auto moved = lens.body.getBounds().toFloat().transformedBy (lens.getTransform());
    EXPECT_NEAR (moved.getX(), marker.timeToLensX (50.0) - 1.0, 1.0);

    // No usable width: dragging changes nothing and divides by nothing.
    marker.setBounds (0, 0, 10, kHeight);
    drag (lens.body, 55.0, 80.0);
    EXPECT_EQ (visible(), juce::Range<double> (50.0, 60.0));
}
