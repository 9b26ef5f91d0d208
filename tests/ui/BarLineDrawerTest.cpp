/*
 * Checks which bar, beat and sub-beat lines are computed for a visible time range and width, and
 * that they reach the screen. Most tests set the range and owner size with show(), then compare
 * the result of computeLines() with positions worked out from a song whose bars last 2 s. Others
 * cover a plain list of bar times, the colours of the bar lane's edit modes and views without a
 * usable scale. The last two paint real images and test single pixels, one with the drawer alone
 * and one through a whole waveform view.
 */
#include "BuildPaths.h"
#include "StandaloneApplication.h"
#include <gtest/gtest.h>

#include "ThemeTestSupport.h"
#include "app/AppSettings.h"
#include "app/Identifiers.h"
#include "model/AudioDataModel.h"
#include "model/AudioThumbnailDataModel.h"
#include "model/BeatsTestSupport.h"
#include "model/ViewAreaDataModel.h"
#include "model/practice/SongModelsTimeline.h"
#include "model/practice/StemsDataModel.h"
#include "model/practice/TransportModel.h"
#include "support/RegisteredModels.h"
#include "support/TempFolder.h"
#include "support/TestSignals.h"
#include "ui/BarLineDrawer.h"
#include "ui/WaveformView.h"
#include "ui/settings/ThemeColours.h"

#include <cmath>
#include <limits>

namespace
{
// Tolerance in pixels for positions on an exact grid. Lines from a plain bar list are compared
// more loosely, to 0.001.
constexpr double kPx = 1.0e-6;
constexpr double kBarSeconds = 2.0; // 4/4 at 120 BPM
constexpr int kNumBars = 100;

using Kind = BarLineDrawer::LineKind;

// Keeps the order of the input, so element 0 of the result is the first line of that kind.
std::vector<BarLineDrawer::Line> linesOf (const std::vector<BarLineDrawer::Line>& lines, Kind kind)
{
    std::vector<BarLineDrawer::Line> out;
    for (const auto& l : lines)
        if (l.kind == kind)
            out.push_back (l);
    return out;
}

/** A bar lane whose modes and labelling the test sets. */
struct FakeBarLane : BarLineDrawer::BarLane
{
    // Carries the colours the drawer looks up for the lane, which the colour test sets on it.
    juce::Component component;
    bool editBarTimes = false, editFixedBpm = false;
    // The defaults label every bar, starting at bar 0.
    int firstLabelled = 0, labelStep = 1;

    juce::Component& getBarLaneComponent() override { return component; }
    bool isEditingBarTimes() const override { return editBarTimes; }
    bool isEditingAsFixedBpm() const override { return editFixedBpm; }
    int getFirstLabelledBar() const override { return firstLabelled; }
    int getLabelStep() const override { return labelStep; }
};

/** A 200-s song with an exact 4/4 grid (bars every 2 s) and a drawer over a bare component. */
class BarLineDrawerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // 100 bars of 4 beats plus 4 more make 404 beats, over a song of 100 * 2 = 200 s.
        song.loadGrid (beats_test::makeGrid (kNumBars * 4 + 4, kNumBars), kNumBars * kBarSeconds);
        song.beats.setGridShown (true); // the drawer hears it, as it hears the song's snapping
        ASSERT_TRUE (drawer.isGridShown());
        viewArea.totalRange = juce::Range<double> (0.0, kNumBars * kBarSeconds);
    }

    // Call this before computeLines() and pass the same width there, because the expected
    // positions are worked out from width / (end - start).
    void show (double start, double end, int width)
    {
        viewArea.setVisibleRange ({ start, end }, nullptr);
        owner.setSize (width, 100);
    }

    // Members are destroyed in reverse order, so the drawer goes first, while the owner, view
    // area, transport and beats it was built on still exist. Keep it last.
    testing_support::ScopedAppLookAndFeel lookAndFeel;
    beats_test::Song song;
    ViewAreaDataModel viewArea { juce::ValueTree (IDs::WaveView) };
    SongModelsTimeline timeline;
    TransportModel transport { juce::ValueTree (IDs::Transport), timeline };
    juce::Component owner;
    BarLineDrawer drawer { owner, nullptr, viewArea, transport, song.beats, 1 };
};
} // namespace

// The step doubles until drawn bars are at least 30 px apart: at 7 px per bar, 4 bars give 28 px,
// which is too close, so 8 bars at 56 px are used. Thinned lines count from bar 1, not bar 0,
// giving 1, 9, 17 up to 49 in that case.
TEST_F (BarLineDrawerTest, ThinsBarLinesToPowersOfTwoByPixelSpacing)
{
    struct Case
    {
        const char* name;
        double start, end;
        int width;
        int firstBar, step, count;
    };
    static const Case kCases[] = {
        { "bars 60 px apart: every bar", 10.0, 30.0, 600, 5, 1, 10 },
        { "bars 20 px apart: every second bar from bar 1", 20.0, 80.0, 600, 9, 2, 16 },
        { "bars 8 px apart: every fourth", 0.0, 100.0, 400, 1, 4, 13 },
        { "bars 7 px apart: every eighth (4 would be 28 px)", 0.0, 100.0, 350, 1, 8, 7 },
        { "300 px over 39 bars: at most one per 30 px", 1.0, 79.0, 300, 1, 4, 10 },
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        show (c.start, c.end, c.width);
        const auto lines = drawer.computeLines (c.width);
        ASSERT_EQ ((int) lines.size(), c.count); // snapping "bar": nothing but bar lines
        // In the second case this is 600 / 60 = 10 px per second. Bar 9 starts at 18 s and lands
        // at x = -20, so the first line may lie left of the view.
        const double pps = c.width / (c.end - c.start);
        for (int j = 0; j < c.count; ++j)
        {
            const int bar = c.firstBar + j * c.step;
            EXPECT_EQ (lines[(size_t) j].kind, Kind::bar);
            EXPECT_NEAR (lines[(size_t) j].x, (bar * kBarSeconds - c.start) * pps, kPx) << "bar " << bar;
        }
        // The extra 1 allows for a line at or before the left edge: 300 px permits 11 lines, and
        // the last case has 10.
        EXPECT_LE (c.count, c.width / 30 + 1);
    }
}

// A grid step doubles until its lines are at least 12 px apart. Eighths at 40 px per beat stay at
// 20 px: 5 bars hold 40 lines, of which 5 are bars, 15 beats and 20 sub-beats. Once bars
// themselves are thinned, nothing is drawn between them.
TEST_F (BarLineDrawerTest, GridLinesFollowSnappingAndStayAtLeast12PxApart)
{
    struct Case
    {
        const char* name;
        SnappingValue snapping;
        bool gridShown;
        double start, end;
        int width;
        int bars, beats, subBeats;
        double gridSpacingPx; // between successive lines inside a bar
    };
    static const Case kCases[] = {
        // 1/16 beat at 20 px beats doubles up to whole beats (half beats would be 10 px).
        { "1/16 at 20 px beats", SnappingValue::sixtyFourth, true, 10.0, 30.0, 800, 10, 30, 0, 20.0 },
        { "eighths at 40 px beats", SnappingValue::eighth, true, 10.0, 20.0, 800, 5, 15, 20, 20.0 },
        { "grid hidden: bars only", SnappingValue::eighth, false, 10.0, 20.0, 800, 5, 0, 0, 0.0 },
        { "half notes", SnappingValue::halfNote, true, 10.0, 20.0, 800, 5, 5, 0, 80.0 },
        { "one beat counts as a beat", SnappingValue::oneBeat, true, 10.0, 20.0, 800, 5, 15, 0, 40.0 },
        { "auto takes the default (no grid step)", SnappingValue::autoSnap, true, 10.0, 20.0, 800, 5, 0, 0, 0.0 },
        { "zoomed out (step 2): bars only", SnappingValue::eighth, true, 20.0, 80.0, 600, 16, 0, 0, 0.0 },
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        // Both settings are applied in each case because the drawer is shared and would otherwise
        // keep the hidden grid or the snapping of the case before.
        drawer.showGridChanged (c.gridShown);
        drawer.setSnapping (c.snapping);
        show (c.start, c.end, c.width);
        const auto lines = drawer.computeLines (c.width);
        EXPECT_EQ ((int) linesOf (lines, Kind::bar).size(), c.bars);
        EXPECT_EQ ((int) linesOf (lines, Kind::beat).size(), c.beats);
        EXPECT_EQ ((int) linesOf (lines, Kind::subBeat).size(), c.subBeats);
        // A spacing of 0 marks the cases with bars alone, where there is no grid distance to
        // check.
        for (size_t j = 1; j < lines.size() && c.gridSpacingPx > 0.0; ++j)
            EXPECT_NEAR (lines[j].x - lines[j - 1].x, c.gridSpacingPx, 1.0e-3) << "line " << j;
        for (const auto& l : lines)
            EXPECT_FLOAT_EQ (l.alpha, l.kind == Kind::bar ? 1.0f : (l.kind == Kind::beat ? 0.9f : 0.5f));
    }
}

TEST_F (BarLineDrawerTest, SongSettingSnappingResolvesThroughTheBeatsModel)
{
    song.beats.setSnapping (SnappingValue::beat, nullptr);
    // The drawer reports the song's snapping without having been told directly.
    EXPECT_EQ (drawer.getSnapping(), SnappingValue::beat);
    // Choosing the song setting explicitly leads to the same beats: 5 visible bars with 3 inner
    // beats each make 15.
    drawer.setSnapping (SnappingValue::songSetting);
    show (10.0, 20.0, 800);
    EXPECT_EQ (linesOf (drawer.computeLines (800), Kind::beat).size(), 15u);
}

TEST_F (BarLineDrawerTest, BeatLinesLeftOfTheViewAreSkippedButTheBarLineIsKept)
{
    drawer.setSnapping (SnappingValue::beat);
    show (11.2, 21.2, 800); // bar 5 starts at 10 s, its beats at 10.5, 11, 11.5
    const auto lines = drawer.computeLines (800);
    ASSERT_FALSE (lines.empty());
    EXPECT_EQ (lines[0].kind, Kind::bar);
    // At 80 px per second bar 5 lies at x = -96. Its beats at 10.5 and 11 s would fall at -56 and
    // -16 and are dropped, so the next line is the beat at 11.5 s, x = 24.
    EXPECT_NEAR (lines[0].x, (10.0 - 11.2) * 80.0, kPx);
    EXPECT_EQ (lines[1].kind, Kind::beat);
    EXPECT_NEAR (lines[1].x, (11.5 - 11.2) * 80.0, kPx);
    for (const auto& l : lines)
        EXPECT_LT (l.x, 800.0);
}

TEST_F (BarLineDrawerTest, NothingIsDrawnWithoutBeatsOrWidth)
{
    // This song has nothing loaded, while the second check uses the fixture's full song with a
    // width of 0, so each condition is tested separately.
    beats_test::Song empty;
    BarLineDrawer emptyDrawer (owner, nullptr, viewArea, transport, empty.beats, 1);
    show (0.0, 10.0, 500);
    EXPECT_TRUE (emptyDrawer.computeLines (500).empty());
    EXPECT_TRUE (drawer.computeLines (0).empty());
}

TEST_F (BarLineDrawerTest, BarListFollowsTheBarLaneLabellingAndSubdivides)
{
    beats_test::Song plain;
    std::vector<double> bars;
    for (int i = 0; i <= 20; ++i)
        bars.push_back (i * kBarSeconds);
    plain.load (bars, 40.0);
    plain.beats.setGridShown (true);
    // Guards the premise of the test: these timings hold bar times without an exact grid, unlike
    // the fixture's song.
    ASSERT_EQ (plain.beats.getBeatTimings()->exactGrid, nullptr);

    FakeBarLane lane;
    // The drawer keeps a pointer to the lane, so the lane is declared first and outlives it. A
    // changed labelStep takes effect at the next computeLines() call, without any notification.
    BarLineDrawer listDrawer (owner, &lane, viewArea, transport, plain.beats, 1);
    listDrawer.setSnapping (SnappingValue::beat);
    show (10.0, 20.0, 800); // 80 px per second, bars 160 px wide

    // Labels count from the first labelled bar (0), so with step 2 the even bars 6 and 8 are drawn.
    struct Case { const char* name; int labelStep; int bars; int beats; double firstX; };
    static const Case kCases[] = {
        { "every bar labelled: beats follow", 1, 5, 15, 0.25 },
        { "every second bar labelled: no beats", 2, 2, 0, 160.25 },
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        lane.labelStep = c.labelStep;
        const auto lines = listDrawer.computeLines (800);
        const auto barLines = linesOf (lines, Kind::bar);
        ASSERT_EQ ((int) barLines.size(), c.bars);
        // Lines from a bar list sit 0.25 px to the right of the exact time. Bar 5 at 10 s gives
        // 0.25, and bar 6 at 12 s gives 160.25.
        EXPECT_NEAR (barLines[0].x, c.firstX, 1.0e-3);
        EXPECT_NEAR (barLines[1].x, c.firstX + c.labelStep * 160.0, 1.0e-3);
        EXPECT_EQ ((int) linesOf (lines, Kind::beat).size(), c.beats);
    }
}

TEST_F (BarLineDrawerTest, BarColourFollowsTheBarLaneEditMode)
{
    FakeBarLane lane;
    lane.component.setColour (ThemeColours::barLineColor, juce::Colours::white);
    lane.component.setColour (BarLineDrawer::kEditBarTimesColourId, juce::Colours::red);
    lane.component.setColour (BarLineDrawer::kEditFixedBpmColourId, juce::Colours::green);
    BarLineDrawer laneDrawer (owner, &lane, viewArea, transport, song.beats, 1);

    EXPECT_EQ (laneDrawer.getBarColour(), juce::Colours::white);
    lane.editFixedBpm = true;
    EXPECT_EQ (laneDrawer.getBarColour(), juce::Colours::green);
    // The fixed-BPM flag is still set here, so this also shows that editing bar times takes
    // precedence.
    lane.editBarTimes = true;
    EXPECT_EQ (laneDrawer.getBarColour(), juce::Colours::red);

    // The fixture's drawer has no bar lane and takes its bar colour from the owner component
    // instead.
    owner.setColour (ThemeColours::barLineColor, juce::Colours::blue);
    EXPECT_EQ (drawer.getBarColour(), juce::Colours::blue);
}

TEST_F (BarLineDrawerTest, SecondsToPixelsIsZeroForDegenerateViews)
{
    struct Case { const char* name; juce::Range<double> visible; double seconds; int width; double expected; };
    // Plain arithmetic would give infinity for a zero length or infinite seconds; the function has
    // to return 0 there. The ordinary case is 2 s * 500 px / 10 s = 100.
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        { "10 s over 500 px", { 0.0, 10.0 }, 2.0, 500, 100.0 },
        { "zero visible length", { 5.0, 5.0 }, 2.0, 500, 0.0 },
        { "infinite visible length", { 0.0, inf }, 2.0, 500, 0.0 },
        { "infinite seconds", { 0.0, 10.0 }, inf, 500, 0.0 },
        { "zero width", { 0.0, 10.0 }, 2.0, 0, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Assigned straight to the field, so that exactly these ranges, including the degenerate
        // ones, reach the conversion.
        viewArea.visibleRange = c.visible;
        EXPECT_DOUBLE_EQ (secondsToPixels (viewArea, c.seconds, c.width), c.expected);
    }
}

TEST_F (BarLineDrawerTest, DrawPaintsABarLinePixelAtTheBarsX)
{
    owner.setColour (ThemeColours::barLineColor, juce::Colours::white);
    show (10.0, 30.0, 600); // bars at x = 0, 60, 120 ...
    // Same size as the owner set by show(), so image pixels match the drawer's coordinates.
    juce::Image image (juce::Image::RGB, 600, 100, true);
    {
        // The graphics context ends with this block, so drawing is finished before the pixels are
        // read.
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        drawer.draw (g);
    }
    // A 0.5 px line at x = 60 covers half of pixel column 60.
    EXPECT_GT (image.getPixelAt (60, 50).getBrightness(), 0.4f);
    // Column 59 shows that the line does not spread to its left, and column 90 lies midway between
    // two bars. Row 99 below is the last one, so the line must run the full height.
    EXPECT_LT (image.getPixelAt (59, 50).getBrightness(), 0.05f);
    EXPECT_LT (image.getPixelAt (90, 50).getBrightness(), 0.05f);
    EXPECT_GT (image.getPixelAt (120, 99).getBrightness(), 0.4f);
}

//==============================================================================
namespace
{
constexpr double kRate = 44100.0;
constexpr double kSongSeconds = 10.0;

/** 10 s of stereo 220 Hz sine at amplitude 0.5. */
std::shared_ptr<juce::AudioBuffer<float>> makeSine()
{
    // Two channels of 44100 * 10 = 441000 samples each.
    return std::make_shared<juce::AudioBuffer<float>> (
        testing_support::makeSine (2, (int) (kRate * kSongSeconds), kRate, 220.0, 0.5f));
}

// Sums the differences of red, green and blue, from 0 for equal colours to 765 for black against
// white. Alpha is ignored. The 8-bit channels are promoted to int before subtracting, so negative
// differences do not wrap.
int colourDistance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen())
           + std::abs (a.getBlue() - b.getBlue());
}
} // namespace

TEST (BarLineDrawerWaveformTest, WaveformViewDrawsBarAndBeatLinesOverTheWaveform)
{
    testing_support::ScopedAppPaths paths;
    auto settings = std::make_unique<AppSettings> (AppSettings::makeFileOptions());
    testing_support::ScopedAppLookAndFeel lookAndFeel;
    testing_support::RegisteredModels models;
    ViewAreaDataModel& viewArea = models.viewArea;
    TransportModel& transport = models.transport;
    AudioThumbnailDataModel& thumbnails = models.thumbnails;
    // Built on the registered beats and time signatures, so the grid loaded below is in the same
    // models the rest of the application objects use.
    beats_test::Song song { models.beats, models.timeSignatures };
    AudioDataModel& audio = models.audio;
    StemsDataModel& stems = models.stems;
    audio.attachAudioThumbnailDataModel();

    song.loadGrid (beats_test::makeGrid (24, 5), kSongSeconds); // bars every 2 s, beats every 0.5 s
    song.beats.setGridShown (true);

    WaveformView view (juce::ValueTree ("WorkArea"), viewArea, nullptr, transport, thumbnails, song.beats, audio, stems);
    view.setBounds (0, 0, 1000, 200);
    // The view has no caller-made drawer; it must be created before its snapping can be set to
    // show beats.
    view.createBarLineDrawer (nullptr);
    ASSERT_NE (view.getBarLineDrawer(), nullptr);
    view.getBarLineDrawer()->setSnapping (SnappingValue::beat);

    ASSERT_TRUE (audio.loadExtractedVideoAudio ("generated.wav", makeSine(), kRate).wasOk());
    // The waveform is filled in while messages are dispatched. The wait ends as soon as all
    // samples are in, or after 40 rounds of 20 ms, 0.8 s in all.
    for (int i = 0; i < 40 && audio.getSongWaveform()->getSamplesAdded() < audio.getSongWaveform()->getNumSamples(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    // Calls the player's callback directly through the listener interface, so the view takes up
    // the new source without playback being started.
    static_cast<SongAudioPlayer::Listener&> (view).audioSourceChanged (audio.getPrimarySource(), false);
    viewArea.totalRange = juce::Range<double> (0.0, kSongSeconds);
    viewArea.setVisibleRange ({ 0.0, kSongSeconds }, nullptr);

    // A scale of 1 keeps image pixels equal to view coordinates, which the positions checked below
    // rely on.
    const auto image = view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
    const auto file = juce::File (LYROVANT_BUILD_DIR).getChildFile ("screenshots").getChildFile ("waveform_bar_lines.png");
    file.getParentDirectory().createDirectory();
    // A JUCE file stream appends to an existing file, so the picture of an earlier run has to be
    // removed first.
    file.deleteFile();
    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }

    // 100 px per second: bar lines at 200, 400 ..., beat lines 50 px apart; row 5 is above the
    // waveform of the upper lane (amplitude 0.5 of a 50 px half-height).
    const auto background = image.getPixelAt (225, 5);
    // Column 225 lies midway between the bar line at 200 and the beat line at 250. It must match
    // the theme's background before it can serve as the reference for the other checks.
    EXPECT_LT (colourDistance (background, view.findColour (ThemeColours::audioWaveformBg)), 30);
    EXPECT_GT (colourDistance (image.getPixelAt (200, 5), background), 60);
    // Row 195 is near the bottom of the view, so the bar line has to cross the lower lane too.
    EXPECT_GT (colourDistance (image.getPixelAt (400, 195), background), 60);
    EXPECT_GT (colourDistance (image.getPixelAt (250, 5), background), 40);
    // Midway between the beats at 250 and 300, the background has to show again. Beat lines need a
    // distance of just 40 instead of 60, as they are drawn slightly transparent.
    EXPECT_LT (colourDistance (image.getPixelAt (275, 5), background), 30);
}
