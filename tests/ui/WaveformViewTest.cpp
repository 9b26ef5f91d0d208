/*
 * Checks how the waveform component draws audio and reacts to the mouse, wheel, keyboard, playhead
 * and background jobs, by painting it into images and reading back pixels and model state. The
 * fixture owns the models and the view built over them, so a test changes a model or sends an
 * event and then looks at the view, the transport or the visible range. Tests that need audio call
 * loadSong() first. Gauges need a job pool that is installed before the view is built.
 */
#include "BuildPaths.h"
#include "StandaloneApplication.h"
#include <gtest/gtest.h>

#include "ThemeTestSupport.h"
#include "app/AppSettings.h"
#include "app/Identifiers.h"
#include "app/JobWithTaskMonitoring.h"
#include "app/ProgressMonitoredThreadPool.h"
#include "model/AudioDataModel.h"
#include "model/AudioThumbnailDataModel.h"
#include "model/BeatsDataModel.h"
#include "model/ViewAreaDataModel.h"
#include "model/practice/StemsDataModel.h"
#include "model/practice/TransportModel.h"
#include "model/practice/TransportTimeline.h"
#include "support/RegisteredModels.h"
#include "support/TempFolder.h"
#include "support/TestCoreServices.h"
#include "ui/WaveformView.h"
#include "ui/settings/ThemeColours.h"

#include <cmath>

namespace
{
// The song has 441000 samples, and when it is shown whole across the 1000-pixel view each column
// covers 10 ms, or 441 samples. Many expected values below rest on this.
constexpr double kRate = 44100.0;
constexpr double kSongSeconds = 10.0;

/** 10 s of stereo: the left channel a 220 Hz sine whose amplitude rises from 0.1 to 0.9, the
    right channel silent for the first half and a 0.5 square wave after it. */
std::shared_ptr<juce::AudioBuffer<float>> makeSignal()
{
    const int n = (int) (kRate * kSongSeconds);
    auto buffer = std::make_shared<juce::AudioBuffer<float>> (2, n);
    for (int i = 0; i < n; ++i)
    {
        const double t = i / kRate;
        const double amplitude = 0.1 + 0.8 * t / kSongSeconds;
        buffer->setSample (0, i, (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * 220.0 * t)));
        // A 100 Hz square: t * 100 runs through one cycle in 10 ms, so a single column of the
        // full-song view holds both +0.5 and -0.5.
        buffer->setSample (1, i, t < kSongSeconds / 2 ? 0.0f : (std::fmod (t * 100.0, 1.0) < 0.5 ? 0.5f : -0.5f));
    }
    return buffer;
}

// Runs the message loop for the given time, so that queued messages and timers are handled while a
// test waits. It must be called on the message thread.
void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// Builds a single-click event by hand. The component is both receiver and originator, so both
// points are in its own coordinates, and the event counts as dragged when they differ.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<int> pos, juce::Point<int> downPos, juce::ModifierKeys mods)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (source, pos.toFloat(), mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, downPos.toFloat(),
                             now, 1, pos != downPos);
}

/** A 10-s song with a beat grid as long as the audio (the transport limits loops to it). */
struct TenSecondTimeline : TransportTimeline
{
    double getAudioModelLength() const override { return kSongSeconds; }
    double getBeatsModelLength() const override { return kSongSeconds; }
    // Leaves times unsnapped, so a drag to 4.0 s is expected at 4.0 s and not on a nearby beat.
    float snapTime (double seconds) const override { return (float) seconds; }
    bool getExactGrid (std::vector<double>&, std::vector<juce::uint32>&) const override { return false; }
    float getBeatLengthInBarAt (double) const override { return 0.5f; }
    double getNextBarStart (double s) const override { return s; }
    double getPreviousBarStart (double s) const override { return s; }
    int getNumNoteMarkers() const override { return 0; }
    float getNextNoteMarkerStart (double s) const override { return (float) s; }
    float getPrevNoteMarkerStart (double s, bool) const override { return (float) s; }
    int getNumSections() const override { return 0; }
    float getNextSectionStart (double s) const override { return (float) s; }
    float getPrevSectionStart (double s) const override { return (float) s; }
};

/** The program's registered models, with a view over a 1000 x 300 area. */
class WaveformViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        audio.attachAudioThumbnailDataModel();
        transport.setTimeline (&timeline);
        makeView();
    }

    /** (Re)builds the view over the models; it follows the job pool installed at that moment. */
    void makeView()
    {
        // Destroys the old view before its successor is built. With the assignment alone, both
        // would exist for a moment over the same models.
        view.reset();
        view = std::make_unique<WaveformView> (juce::ValueTree ("WorkArea"), viewArea, nullptr, transport, thumbnails,
                                               beats, audio, stems);
        view->setBounds (0, 0, 1000, 300);
    }

    void TearDown() override
    {
        // The view goes first, while the transport it was built over still has its timeline.
        view.reset();
        transport.setTimeline (nullptr);
    }

    /** Loads the generated song and shows the song display, as the player's switch to it does. */
    void loadSong()
    {
        ASSERT_TRUE (audio.loadExtractedVideoAudio ("generated.wav", makeSignal(), kRate).wasOk());
        // The waveform may still be filling when the load returns, so this waits up to 40 times 20
        // ms, about 0.8 s; the check after it fails if samples are still outstanding.
        for (int i = 0; i < 40 && audio.getSongWaveform()->getSamplesAdded() < audio.getSongWaveform()->getNumSamples(); ++i)
            pump (20);
        ASSERT_EQ (audio.getSongWaveform()->getSamplesAdded(), audio.getSongWaveform()->getNumSamples());
        // Stands in for the player's notification: false picks the song display, true would pick
        // the stems.
        static_cast<SongAudioPlayer::Listener&> (*view).audioSourceChanged (audio.getPrimarySource(), false);
        viewArea.totalRange = juce::Range<double> (0.0, kSongSeconds);
        viewArea.setVisibleRange ({ 0.0, kSongSeconds }, nullptr);
    }

    // Paints at scale 1, so image and component pixels match. Painting also renders the tiles,
    // which the scrolling test relies on.
    juce::Image snapshot() { return view->createComponentSnapshot (view->getLocalBounds(), true, 1.0f); }

    // Members are built from here downwards and destroyed in reverse, so the models exist before
    // the references and the view that use them, and the timeline outlives the models.
    testing_support::ScopedAppPaths paths;
    std::unique_ptr<AppSettings> settings = std::make_unique<AppSettings> (AppSettings::makeFileOptions());
    testing_support::ScopedAppLookAndFeel lookAndFeel;
    TenSecondTimeline timeline;
    testing_support::RegisteredModels models;
    ViewAreaDataModel& viewArea = models.viewArea;
    TransportModel& transport = models.transport;
    AudioThumbnailDataModel& thumbnails = models.thumbnails;
    BeatsDataModel& beats = models.beats;
    AudioDataModel& audio = models.audio;
    StemsDataModel& stems = models.stems;
    std::unique_ptr<WaveformView> view;
};

void writePng (const juce::Image& image, const juce::String& name)
{
    const auto file = juce::File (LYROVANT_BUILD_DIR).getChildFile ("screenshots").getChildFile (name);
    file.getParentDirectory().createDirectory();
    // A juce::FileOutputStream opens an existing file at its end, so an old picture has to go
    // first or the new one would be appended to it.
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}

/** Rows of a column whose colour differs clearly from the background, as (first, last). */
std::pair<int, int> waveformRows (const juce::Image& image, int x, int fromY, int toY, juce::Colour background)
{
    // Both stay at -1 when nothing in the column stands out, which is how tests recognise an empty
    // column.
    int first = -1, last = -1;
    for (int y = fromY; y < toY; ++y)
    {
        const auto c = image.getPixelAt (x, y);
        // Sums the differences of the three colour channels: 25 in each (75 in all) counts as lit,
        // 20 in each (60) does not.
        const int diff = std::abs (c.getRed() - background.getRed()) + std::abs (c.getGreen() - background.getGreen())
                         + std::abs (c.getBlue() - background.getBlue());
        if (diff > 60)
        {
            if (first < 0)
                first = y;
            last = y;
        }
    }
    return { first, last };
}
} // namespace

TEST_F (WaveformViewTest, PaintsEachChannelInItsLaneAndWritesAPicture)
{
    loadSong();
    const auto image = snapshot();

    writePng (image, "waveform_view.png");

    const auto background = view->findColour (ThemeColours::audioWaveformBg);
    // Left lane rows 0..149, middle 75: the sine grows from 0.1 to 0.9 of the half-height.
    struct Case { int x; int lane; double expectedHalfHeight; };
    // A column at x shows t = x / 100 s. For x = 50 that is 0.5 s with amplitude 0.14, so about
    // 10.4 pixels to each side of the lane's middle; x = 950 gives 0.86 and about 64.
    static const Case kCases[] = {
        { 50, 0, (0.1 + 0.8 * 0.05) * 75.0 * 127.0 / 128.0 },
        { 500, 0, (0.1 + 0.8 * 0.5) * 75.0 * 127.0 / 128.0 },
        { 950, 0, (0.1 + 0.8 * 0.95) * 75.0 * 127.0 / 128.0 },
        { 750, 1, 0.5 * 75.0 * 127.0 / 128.0 },
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.x);
        const int top = c.lane * 150;
        const auto rows = waveformRows (image, c.x, top, top + 150, background);
        ASSERT_GE (rows.first, 0);
        // The 10 ms of a column hold 2.2 periods of the sine, so it reaches both peaks and half
        // its lit span is the amplitude.
        EXPECT_NEAR ((rows.second - rows.first) / 2.0, c.expectedHalfHeight, 4.0);
        EXPECT_NEAR ((rows.first + rows.second) / 2.0, top + 75.0, 3.0);
    }

    // The silent first half of the right channel is a thin line around its middle.
    const auto quiet = waveformRows (image, 200, 150, 300, background);
    EXPECT_LE (quiet.second - quiet.first, 3);

    // Zoomed in to 20 ms (about 4.4 periods) the outline follows the samples: at t = 1.0 + x / 50000
    // the left lane is lit up to the sample's value, not to the whole block's range.
    viewArea.setVisibleRange ({ 1.0, 1.02 }, nullptr);
    const auto zoomed = snapshot();
    writePng (zoomed, "waveform_view_zoomed.png");
    const double amplitude = 0.1 + 0.8 * 1.0 / kSongSeconds;
    for (int x : { 57, 170, 283 }) // near a crest, a trough and a crest (1/220 s = 227 px per period)
    {
        SCOPED_TRACE (x);
        const double t = 1.0 + x / 50000.0;
        const double v = amplitude * std::sin (juce::MathConstants<double>::twoPi * 220.0 * t);
        const auto rows = waveformRows (zoomed, x, 0, 150, background);
        ASSERT_GE (rows.first, 0);
        // Rows count downwards, so a positive value is read at the first lit row and a negative
        // one at the last. With amplitude 0.18 a crest lies near row 61.6, a trough near 88.4.
        const double edge = v >= 0 ? rows.first : rows.second;
        EXPECT_NEAR (edge, 75.0 - v * 75.0 * 127.0 / 128.0, 3.0);
        EXPECT_LE (rows.second - rows.first, 6) << "a column spans only its own few samples";
    }
}

// No song is loaded here. The hint is detected by counting columns with something lit in the 40
// rows around the middle; the words themselves are not read.
TEST_F (WaveformViewTest, WithoutAudioShowsTheDropHint)
{
    const auto image = snapshot();
    const auto background = view->findColour (ThemeColours::audioWaveformBg);
    int textPixels = 0;
    for (int x = 0; x < image.getWidth(); ++x)
        textPixels += waveformRows (image, x, 130, 170, background).first >= 0 ? 1 : 0;
    EXPECT_GT (textPixels, 100);
}

TEST_F (WaveformViewTest, ScrollingReusesTilesAndZoomRendersThemAgain)
{
    loadSong();
    viewArea.setVisibleRange ({ 0.0, 2.0 }, nullptr);
    snapshot();
    EXPECT_EQ (view->getTileCache().getLastVisibleTileRange(), juce::Range<int> (0, 2));
    const int tilesAfterFirstPaint = view->getTileCache().getNumTiles();

    viewArea.setVisibleRange ({ 0.5, 2.5 }, nullptr);
    snapshot();
    // The shift of 0.5 s is a quarter of the width at an unchanged scale, so the tile count from
    // the first paint has to hold.
    EXPECT_EQ (view->getTileCache().getNumTiles(), tilesAfterFirstPaint);

    view->setZoom (0.1); // 1 s visible
    EXPECT_NEAR (viewArea.visibleRange.get().getLength(), 1.0, 1e-9);
    snapshot();
    EXPECT_FALSE (view->getTileCache().isDirty());
}

TEST_F (WaveformViewTest, ZoomIsLimitedToTheSongAndATenthOfAPercent)
{
    loadSong();
    struct Case { double fraction; double expectedLength; };
    // The fraction is of the whole 10 s and is held between 0.001 and 1: 5.0 shows all 10 s, while
    // 0.0 and -1.0 both show 0.01 s.
    static const Case kCases[] = { { 5.0, 10.0 }, { 0.5, 5.0 }, { 0.0, 0.01 }, { -1.0, 0.01 } };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.fraction);
        viewArea.setVisibleRange ({ 0.0, kSongSeconds }, nullptr);
        view->setZoom (c.fraction);
        EXPECT_NEAR (viewArea.visibleRange.get().getLength(), c.expectedLength, 1e-9);
        EXPECT_GE (view->getZoom(), 0.001);
        EXPECT_LE (view->getZoom(), 1.0);
    }
}

TEST_F (WaveformViewTest, RangeDragBecomesTheLoopOnlyWhenWideEnough)
{
    loadSong(); // 10 s over 1000 px: 100 px per second
    const juce::ModifierKeys plain (juce::ModifierKeys::leftButtonModifier);
    const juce::ModifierKeys shift (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);

    struct Case { const char* what; int y; int x0, x1; juce::ModifierKeys mods; bool loops; float start, end; };
    // Pixels divided by 100 give seconds, so 100 to 400 loops from 1 to 4 s. The leftwards drag
    // from 600 to 300 has to come out ordered, as 3 to 6 s. Twenty pixels, or 0.2 s, is too short
    // for a loop.
    const Case kCases[] = {
        { "lower-quarter drag", 280, 100, 400, plain, true, 1.0f, 4.0f },
        { "shift-drag anywhere", 20, 500, 800, shift, true, 5.0f, 8.0f },
        { "dragged leftwards", 280, 600, 300, plain, true, 3.0f, 6.0f },
        { "too narrow", 280, 100, 120, plain, false, 0, 0 },
        { "plain drag above the zone", 100, 100, 400, plain, false, 0, 0 },
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.what);
        // Clears the loop left by the case before, which a case that expects no loop would
        // otherwise find still switched on.
        transport.setLooping (false, nullptr);
        transport.setLoopRegion ({ 0.0f, 0.0f }, nullptr);
        const juce::Point<int> down (c.x0, c.y), up (c.x1, c.y);
        view->mouseDown (mouseAt (*view, down, down, c.mods));
        view->mouseDrag (mouseAt (*view, up, down, c.mods));
        view->mouseUp (mouseAt (*view, up, down, c.mods));

        EXPECT_FALSE (view->isSelecting());
        EXPECT_TRUE (transport.getSelectedRange().isEmpty()) << "the selection is collapsed after the drag";
        EXPECT_EQ (transport.isLooping(), c.loops);
        if (c.loops)
        {
            EXPECT_NEAR (transport.getLoopRegion().getStart(), c.start, 0.02);
            EXPECT_NEAR (transport.getLoopRegion().getEnd(), c.end, 0.02);
            // A new loop also moves the playhead to its start; for the leftwards drag that is 3 s,
            // not the 6 s where the button went down.
            EXPECT_NEAR (transport.getPlayheadTime(), c.start, 0.02);
        }
    }
}

TEST_F (WaveformViewTest, EscapeCancelsARangeDrag)
{
    loadSong();
    const juce::ModifierKeys plain (juce::ModifierKeys::leftButtonModifier);
    const juce::Point<int> down (100, 280), to (500, 280);
    view->mouseDown (mouseAt (*view, down, down, plain));
    view->mouseDrag (mouseAt (*view, to, down, plain));
    // Makes sure there is a selection to cancel, because the checks after Escape would pass on an
    // untouched transport too.
    EXPECT_FALSE (transport.getSelectedRange().isEmpty());
    EXPECT_TRUE (view->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (view->isSelecting());
    EXPECT_TRUE (transport.getSelectedRange().isEmpty());
    EXPECT_FALSE (view->keyPressed (juce::KeyPress ('a')));
}

TEST_F (WaveformViewTest, WheelScrollsAndZoomsByTheWheelAction)
{
    loadSong();
    struct Case { const char* what; int mode; bool reverse; bool shift; float dx, dy; double start, end; };
    // The range starts as 2 to 4 s. In mode 0 a dx of 0.5 moves it back 0.2 s, and a dy of 0.5
    // cuts its length to 1.5 s with the start kept. In mode 1 a delta of 0.5 is worth 0.125 s; a
    // dx of -1.0 outweighs it and moves on 0.25 s. A dy of 100 would go back 25 s, so the range
    // stops at 0 with its 2 s intact.
    static const Case kCases[] = {
        { "mode 0 scrolls by dx", 0, false, false, 0.5f, 0.0f, 1.8, 3.8 },
        { "mode 0 ignores reverse", 0, true, false, 0.5f, 0.0f, 1.8, 3.8 },
        { "mode 0 zooms by dy", 0, false, false, 0.0f, 0.5f, 2.0, 3.5 },
        { "mode 1 scrolls by dy", 1, false, false, 0.0f, 0.5f, 1.875, 3.875 },
        { "mode 1 reversed", 1, true, false, 0.0f, 0.5f, 2.125, 4.125 },
        { "mode 1 takes the larger delta", 1, false, false, -1.0f, 0.5f, 2.25, 4.25 },
        { "shift turns mode 0 into 1", 0, false, true, 0.0f, 0.5f, 1.875, 3.875 },
        { "limited to the song start", 1, false, false, 0.0f, 100.0f, 0.0, 2.0 },
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.what);
        settings->setSetting (IDs::AppSettings, IDs::ReverseMouseWheel, c.reverse);
        viewArea.mouseWheelAction = c.mode;
        viewArea.setVisibleRange ({ 2.0, 4.0 }, nullptr);
        juce::MouseWheelDetails wheel {};
        wheel.deltaX = c.dx;
        wheel.deltaY = c.dy;
        const juce::ModifierKeys mods (c.shift ? juce::ModifierKeys::shiftModifier : 0);
        view->mouseWheelMove (mouseAt (*view, { 500, 100 }, { 500, 100 }, mods), wheel);
        EXPECT_NEAR (viewArea.visibleRange.get().getStart(), c.start, 1e-6);
        EXPECT_NEAR (viewArea.visibleRange.get().getEnd(), c.end, 1e-6);
    }
}

namespace
{
// Hands the view a fixed table of stem rows. The index is not checked, so it must be below
// getNumStemRows().
struct Rows : WaveformView::StemRowSource
{
    int getNumStemRows() const override { return (int) rows.size(); }
    WaveformView::StemRow getStemRow (int i) const override { return rows[(size_t) i]; }
    std::vector<WaveformView::StemRow> rows;
};
} // namespace

TEST_F (WaveformViewTest, StemLanesFollowTheStemRows)
{
    loadSong();
    // Four stem channels: a stereo stem at 0.8, a stereo stem with 0.3 left and silence right.
    const int n = (int) (kRate * kSongSeconds);
    juce::AudioBuffer<float> mix (4, n);
    // A new buffer's contents are undefined and the loop does not write channel 3, so this call is
    // what makes the second stem's right side silent.
    mix.clear();
    for (int i = 0; i < n; ++i)
    {
        const float s = (float) std::sin (juce::MathConstants<double>::twoPi * 110.0 * i / kRate);
        mix.setSample (0, i, 0.8f * s);
        mix.setSample (1, i, 0.8f * s);
        mix.setSample (2, i, 0.3f * s);
    }
    auto display = std::make_shared<WaveformDisplay> (1024, n, (int) kRate, 4, false);
    display->addBlock (mix, 0, n);
    thumbnails.setStemsThumbnail (display);

    Rows rows;
    rows.rows = { { 0, 2, 120, false, juce::Colours::orange },
                  { 2, 2, 120, true, juce::Colours::blue },
                  { 7, 1, 45, false, juce::Colours::green } }; // not a channel of the display
    view->setAudioTrackHeader (&rows);
    static_cast<SongAudioPlayer::Listener&> (*view).audioSourceChanged (nullptr, true);
    ASSERT_EQ (view->getShownDisplay(), display);

    const auto background = view->findColour (ThemeColours::audioWaveformBg);
    const double k = 127.0 / 128.0;
    struct Case { bool asMono; int from, to; double centre, halfHeight; };
    // Mono gives a 120-pixel row one lane of half-height 60, so 0.8 reaches about 47.6 pixels;
    // stereo splits the row into two lanes, where it reaches about 23.8. For the stem with a
    // silent right side mono still expects the full 0.3, so the channels are not averaged to 0.15.
    static const Case kCases[] = {
        // Below the 15-pixel band: row 0 from 15 to 135, row 1 from 135 to 255.
        { true, 15, 135, 75.0, 0.8 * 60.0 * k },
        { true, 135, 255, 195.0, 0.3 * 60.0 * k },
        { false, 15, 75, 45.0, 0.8 * 30.0 * k },
        { false, 75, 135, 105.0, 0.8 * 30.0 * k },
        { false, 135, 195, 165.0, 0.3 * 30.0 * k },
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (juce::String (c.asMono ? "mono " : "stereo ") + juce::String (c.from));
        view->setStemsAsMono (c.asMono);
        EXPECT_EQ (settings->getBool (IDs::AppSettings, "StemsAsMono"), c.asMono);
        const auto image = snapshot();
        if (! c.asMono && c.from == 15)
            writePng (image, "waveform_view_stems.png");
        const auto lit = waveformRows (image, 500, c.from, c.to, background);
        ASSERT_GE (lit.first, 0);
        EXPECT_NEAR ((lit.first + lit.second) / 2.0, c.centre, 3.0);
        EXPECT_NEAR ((lit.second - lit.first) / 2.0, c.halfHeight, 3.0);
        EXPECT_EQ (waveformRows (image, 500, 0, 15, background).first, -1) << "the band above the stems stays empty";
        EXPECT_EQ (waveformRows (image, 500, 258, 300, background).first, -1) << "a row without a channel stays empty";
    }
}

TEST_F (WaveformViewTest, ThePlayersChoiceAndNewThumbnailsDecideTheShownDisplay)
{
    loadSong();
    auto& asPlayerListener = static_cast<SongAudioPlayer::Listener&> (*view);
    const auto song = audio.getSongWaveform();
    ASSERT_EQ (view->getShownDisplay(), song);

    auto stemsA = std::make_shared<WaveformDisplay> (1024, 44100, 44100, 2, false);
    auto stemsB = std::make_shared<WaveformDisplay> (1024, 44100, 44100, 2, false);
    thumbnails.setStemsThumbnail (stemsA);
    EXPECT_EQ (view->getShownDisplay(), song) << "a stem thumbnail alone does not switch the view";

    asPlayerListener.audioSourceChanged (nullptr, true);
    EXPECT_EQ (view->getShownDisplay(), stemsA);
    // The player's last choice is still in force, so the view has to swap the picture without a
    // new notification.
    thumbnails.setStemsThumbnail (stemsB);
    EXPECT_EQ (view->getShownDisplay(), stemsB) << "while stems play a new stem thumbnail is shown at once";

    asPlayerListener.audioSourceChanged (nullptr, false);
    EXPECT_EQ (view->getShownDisplay(), song);

    // A new song thumbnail empties the view until the player installs the new source.
    auto next = std::make_shared<WaveformDisplay> (1024, 44100, 44100, 2, false);
    thumbnails.setLargeThumbnail (next);
    EXPECT_EQ (view->getShownDisplay(), nullptr);
    const auto loading = snapshot(); // "Loading audio..." in white instead of a stale picture
    int whitePixels = 0;
    for (int y = 130; y < 170; ++y)
        for (int x = 400; x < 600; ++x)
            whitePixels += loading.getPixelAt (x, y).getBrightness() > 0.9f ? 1 : 0;
    EXPECT_GT (whitePixels, 50);
    // The same call as before now has to lead to the new thumbnail, so the view cannot simply
    // bring back the old song display.
    asPlayerListener.audioSourceChanged (nullptr, false);
    EXPECT_EQ (view->getShownDisplay(), next);
}

namespace
{
/** Runs until released or asked to stop. */
class WaitingJob : public JobWithTaskMonitoring
{
public:
    // The flag is shared, so it stays alive for as long as either the job or the test holds it.
    WaitingJob (const juce::String& name, std::shared_ptr<std::atomic<bool>> releaseFlag)
        : JobWithTaskMonitoring (name), release (std::move (releaseFlag))
    {
    }

    JobStatus runJob() override
    {
        reportProgress (0.25);
        // Looks at both conditions every 5 ms. Without the abort check the job would not react to
        // the button on its gauge.
        while (! release->load() && ! shouldAbort())
            juce::Thread::sleep (5);
        return completeJob ([] (bool) {});
    }

private:
    std::shared_ptr<std::atomic<bool>> release;
};
} // namespace

TEST_F (WaveformViewTest, RunningLoadAndSeparationJobsShowGaugesUntilTheyFinish)
{
    // One thread for each of the three jobs: they run until released, so with fewer threads one
    // would be left in the queue.
    ProgressMonitoredThreadPool pool (3);
    testing_support::TestCoreServices core;
    core.jobPool = &pool;
    // The view from SetUp() was built before this pool was installed, so it has to be made again.
    makeView();
    // The load has a flag of its own. Both flags stay false while the abort is tested, so the
    // separation job cannot end by being released.
    auto releaseLoad = std::make_shared<std::atomic<bool>> (false);
    auto releaseOthers = std::make_shared<std::atomic<bool>> (false);

    auto separation = pool.addJob (new WaitingJob ("Separate Tracks 1", releaseOthers), true);
    pool.addJob (new WaitingJob ("Load Audio", releaseLoad), true);
    pool.addJob (new WaitingJob ("Chord 1", releaseOthers), true);

    auto* gauge = view->findGauge ("Separate Tracks 1");
    ASSERT_NE (gauge, nullptr);
    EXPECT_EQ (gauge->getText(), "Separating Tracks");
    EXPECT_TRUE (gauge->hasAbortButton());
    EXPECT_EQ (gauge->getParentComponent(), view.get());
    EXPECT_EQ (gauge->getPosition(), juce::Point<int> (1, 2));
    ASSERT_NE (view->findGauge ("Load Audio"), nullptr);
    EXPECT_FALSE (view->findGauge ("Load Audio")->hasAbortButton());
    EXPECT_EQ (view->findGauge ("Chord 1"), nullptr);

    // The abort button stops the job; its gauge goes with it.
    for (auto* child : gauge->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            button->triggerClick();
    // triggerClick() only posts the click, so messages have to run before it takes effect. The
    // wait ends once the gauge is gone, or after about 2 s.
    for (int i = 0; i < 40 && view->findGauge ("Separate Tracks 1") != nullptr; ++i)
        pump (50);
    EXPECT_TRUE (separation->abortRequested.load());
    EXPECT_EQ (view->findGauge ("Separate Tracks 1"), nullptr);
    EXPECT_NE (view->findGauge ("Load Audio"), nullptr);

    releaseLoad->store (true);
    releaseOthers->store (true);
    for (int i = 0; i < 40 && view->findGauge ("Load Audio") != nullptr; ++i)
        pump (50);
    EXPECT_EQ (view->findGauge ("Load Audio"), nullptr);
    // The pool is a local that is destroyed before TearDown() runs, so the view that follows it
    // has to be gone first.
    view.reset();
    pool.StopAllJobs ("");
}

TEST_F (WaveformViewTest, PlayheadLeavingTheZoneJumpsTheViewUnlessAMouseButtonIsHeld)
{
    loadSong();
    viewArea.setAutoScrollType (ViewAreaDataModel::jumpScroll);
    // The zone is a fraction of the visible range: over 0 to 2 s it spans 0.2 to 1.8 s. A playhead
    // at 1.5 s moves nothing; at 1.9 s the view starts at 1.9 - 0.1 * 2 = 1.7 s.
    viewArea.jumpScrollZone = juce::Range<double> (0.1, 0.9);

    struct Case { const char* what; int mouseDown; double playhead; double expectedStart; };
    static const Case kCases[] = {
        { "inside the zone", 0, 1.5, 0.0 },
        { "past the zone: the playhead goes to the zone start", 0, 1.9, 1.7 },
        { "mouse held in the work area", 1, 1.9, 0.0 },
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.what);
        // The range and the button count are set before the playhead, since the jump is decided
        // when the playhead moves. No messages run before the check, so it has to happen within
        // that call.
        viewArea.setVisibleRange ({ 0.0, 2.0 }, nullptr);
        viewArea.mouseDownCount = c.mouseDown;
        transport.setPlayheadTime (c.playhead, nullptr, false);
        EXPECT_NEAR (viewArea.visibleRange.get().getStart(), c.expectedStart, 1e-6);
    }
    viewArea.mouseDownCount = 0;
}

TEST (WaveformViewGaugeTest, JobNamesChooseTheGauge)
{
    struct Case { const char* task; bool matched; const char* text; bool abort; bool indeterminate; };
    // A file name, number or count may follow the key words, while the gauge shows a fixed text.
    // Separation is the one kind here that is not indeterminate. A name without a match still
    // yields defined values: empty text and no button.
    static const Case kCases[] = {
        { "Load Audio song.mp3", true, "Load Audio", false, true },
        { "Loading Stems 2", true, "Loading Stems", false, true },
        { "Saving Stems", true, "Saving Stems", false, true },
        { "Separate Tracks (6 stems)", true, "Separating Tracks", true, false },
        { "Computing Spectrogram", true, "Computing Spectrogram", false, true },
        { "Extracting Video Audio", true, "Extracting Video Audio", true, false },
        { "Chord 1", false, "", false, true },
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.task);
        const auto kind = WaveformView::gaugeKindForTask (c.task);
        EXPECT_EQ (kind.matched, c.matched);
        EXPECT_EQ (kind.text, juce::String (c.text));
        EXPECT_EQ (kind.hasAbortButton, c.abort);
        EXPECT_EQ (kind.indeterminate, c.indeterminate);
    }
}
