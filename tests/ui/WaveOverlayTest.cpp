/*
 * Tests for the overlay drawn across the waveform: its time-to-pixel conversions, playhead, start
 * and drag reference lines, loop shading and repaint areas. The fixture loads a song into shared
 * models and gives them to a bar lane and an overlay, so a test changes a model and then asks the
 * overlay for a line, a painted snapshot or the areas it wants repainted. Painting is checked as
 * lists of pixel columns, which tolerates changes of colour and vertical detail.
 */
#include "StandaloneApplication.h"
#include "WorkAreaTestSupport.h"
#include "ui/BarLineDrawer.h"
#include "ui/WaveOverlay.h"
#include "ui/settings/ThemeColours.h"
#include "ui/tracks/BarTrack.h"

#include <gtest/gtest.h>

namespace
{
using namespace workarea_test;

constexpr int kWidth = 698, kHeight = 384, kBarHeight = 35;

/** Takes the place of a host's cached image to record the areas its children ask to repaint, in the
    host's coordinates. The host is never put on the desktop, so no window-system expose can add to
    what the overlay's own repaint() calls asked for. */
struct RepaintRecorder : juce::CachedComponentImage
{
    explicit RepaintRecorder (juce::Component& c) : host (c) {}
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { return invalidate (host.getLocalBounds()); }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.add (area);
        return false; // nothing to pass on: there is no window
    }
    void releaseResources() override {}

    std::vector<int> columns() const
    {
        // A column counts when a recorded area touches it at any height, so overlapping areas list
        // it once.
        std::vector<int> out;
        for (int x = 0; x < host.getWidth(); ++x)
            if (areas.intersectsRectangle ({ x, 0, 1, host.getHeight() }))
                out.push_back (x);
        return out;
    }

    juce::Component& host;
    juce::RectangleList<int> areas;
};

/** An overlay of 698 x 384 under a 35-px bar lane, over a 20-s song shown whole. */
class WaveOverlayTest : public ::testing::Test, protected Models
{
protected:
    WaveOverlayTest()
    {
        loadSong();
        bar.setSize (kWidth, kBarHeight);
        overlay.setSize (kWidth, kHeight);
    }

    /** Opaque-pixel columns of the overlay painted on a transparent image. */
    std::vector<int> paintedColumns (int fromY)
    {
        // At scale 1 an image column is an overlay x, so the result compares directly with
        // timeToX; faint shading counts too, as alpha above 0 is enough.
        const auto image = overlay.createComponentSnapshot (overlay.getLocalBounds(), true, 1.0f);
        std::vector<int> out;
        for (int x = 0; x < image.getWidth(); ++x)
            for (int y = fromY; y < image.getHeight(); ++y)
                if (image.getPixelAt (x, y).getAlpha() > 0)
                {
                    out.push_back (x);
                    break;
                }
        return out;
    }

    // Built before the overlay, which is given a pointer to it, and so destroyed after it.
    BarTrack bar { &viewArea, &transport, &beats };
    waveOverlay overlay { &bar, &viewArea, &transport };
};

TEST_F (WaveOverlayTest, ConvertsBetweenTimeAndOverlayX)
{
    // 698 pixels for 20 s are 34.9 pixels per second, so 10 s lands on 349.
    EXPECT_EQ (overlay.timeToX (10.0), 349);
    EXPECT_NEAR (overlay.xToTime (349), 10.0, 1.0e-9);
    viewArea.setVisibleRange ({ 5.0, 15.0 }, nullptr);
    EXPECT_EQ (overlay.timeToX (5.0), 0);
    EXPECT_EQ (overlay.timeToX (15.0), kWidth);
    EXPECT_NEAR (overlay.xToTime (1) - overlay.xToTime (0), 10.0 / kWidth, 1.0e-9) << "one pixel's duration";
}

TEST_F (WaveOverlayTest, AnEmptyVisibleRangeOrNoWidthMakesEveryConversionZero)
{
    // A zero-length range has no pixels per second to divide by; the conversions give 0 instead of
    // infinity or NaN.
    viewArea.visibleRange = juce::Range<double> (5.0, 5.0);
    EXPECT_EQ (overlay.timeToX (10.0), 0);
    transport.setPlayheadTime (7.0, nullptr, false);
    EXPECT_EQ (overlay.getPlayheadLine().getX(), 0.0f);

    viewArea.setVisibleRange ({ 0.0, kSongSeconds }, nullptr);
    overlay.setSize (0, kHeight);
    EXPECT_EQ (overlay.xToTime (10), 0.0);
}

TEST_F (WaveOverlayTest, ThePlayheadLineStartsOnePixelBelowTheBarLaneAndFollowsThePlayheadInSongPixels)
{
    const auto line = overlay.getPlayheadLine();
    // With a 35-pixel lane and a height of 384, the line runs from y 36 to 383.
    EXPECT_EQ (line.getY(), kBarHeight + 1.0f);
    EXPECT_EQ (line.getBottom(), (float) (kHeight - 2 + 1));
    EXPECT_EQ (line.getWidth(), 2.0f);

    viewArea.setVisibleRange ({ 10.0, 20.0 }, nullptr);
    transport.setPlayheadTime (12.0, nullptr, false);
    EXPECT_NEAR (overlay.getPlayheadLine().getX(), secondsToPixels (viewArea, 12.0, kWidth), 1.0e-3);
    EXPECT_NEAR (overlay.visibleStartPixels(), secondsToPixels (viewArea, 10.0, kWidth), 1.0e-3);
}

TEST_F (WaveOverlayTest, WithoutSelectionOrLoopOnlyTheStartLineAndThePlayheadArePainted)
{
    transport.getLastPlayheadStartTimeValue() = 5.0;
    transport.setPlayheadTime (10.0, nullptr, false);
    const int start = overlay.timeToX (5.0), play = overlay.timeToX (10.0);
    for (int x : paintedColumns (0))
    {
        SCOPED_TRACE (x);
        EXPECT_TRUE ((x >= start - 1 && x <= start + 3) || (x >= play - 2 && x <= play + 3));
    }
}

TEST_F (WaveOverlayTest, LoopShadingCoversWhatLiesOutsideTheLoopBelowTheBarLane)
{
    // The outer loop of 4 to 12 s and the inner one of 6 to 10 s leave 4 to 6 s as lead-in and 10
    // to 12 s as lead-out, so 8 s is the one sampled time that must stay clear.
    transport.setLoopRegion ({ 4.0f, 12.0f }, nullptr);
    transport.setLoopInnerRegion ({ 6.0f, 10.0f }, nullptr);
    transport.setLooping (true, nullptr);
    transport.setSelectedRange ({}, nullptr);
    const auto columns = paintedColumns (kBarHeight + 1);
    auto painted = [&] (double t) { return std::find (columns.begin(), columns.end(), overlay.timeToX (t)) != columns.end(); };
    EXPECT_TRUE (painted (1.0)) << "before the loop";
    EXPECT_TRUE (painted (16.0)) << "after the loop";
    EXPECT_TRUE (painted (5.0)) << "lead-in";
    EXPECT_TRUE (painted (11.0)) << "lead-out";
    EXPECT_FALSE (painted (8.0)) << "inside the inner loop";
}

TEST_F (WaveOverlayTest, TheDragReferenceLineFollowsTheBarLane)
{
    bar.setDragReferenceTime (10.0);
    bar.setDragReferenceVisible (true);
    EXPECT_TRUE (overlay.isDragReferenceShown());
    EXPECT_NEAR (overlay.getDragReferenceLine().getX(), 349.0, 0.5);
    bar.setDragReferenceVisible (false);
    EXPECT_FALSE (overlay.isDragReferenceShown());
}

TEST_F (WaveOverlayTest, APlayheadMoveRepaintsOnlyThinStripsAndAScrollRepaintsEverything)
{
    // Destroyed at the end of the test, before the overlay; a component detaches its children
    // without deleting them.
    juce::Component host;
    host.setBounds (0, 0, kWidth, kHeight);
    host.addAndMakeVisible (overlay);
    // A component passes repaints to its cached image only while visible, so a hidden host would
    // record nothing.
    host.setVisible (true);
    auto* recorder = new RepaintRecorder (host);
    host.setCachedComponentImage (recorder); // owned by the host from here

    // The overlay repaints as the models notify it, synchronously: nothing to wait for.
    transport.setPlayheadTime (2.0, nullptr, false);
    // The first move puts the playhead at a known place, about column 70; clearing then leaves
    // just the areas of the move to 5 s.
    recorder->areas.clear();
    transport.setPlayheadTime (5.0, nullptr, false);

    const int before = juce::roundToInt (secondsToPixels (viewArea, 2.0, kWidth));
    const int after = juce::roundToInt (secondsToPixels (viewArea, 5.0, kWidth));
    const auto columns = recorder->columns();
    ASSERT_FALSE (columns.empty());
    for (int x : columns)
    {
        SCOPED_TRACE (x);
        EXPECT_TRUE (std::abs (x - before) <= 5 || std::abs (x - after) <= 5);
    }
    // The two windows above would admit 22 columns, 11 each; this caps the strips together at 20.
    EXPECT_LE (columns.size(), 20u);

    recorder->areas.clear();
    viewArea.setVisibleRange ({ 1.0, 11.0 }, nullptr);
    EXPECT_EQ (recorder->columns().size(), (size_t) kWidth);
}
} // namespace
