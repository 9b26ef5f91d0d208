// Times painting the waveform work area with the software renderer at 1920 x 1080 over a
// 10-minute song: a cold repaint at full zoom-out, a warm one with cached tiles, one 1001 x 300
// view, frames while scrolling continuously, and the repaint a playhead move asks for. Prints each
// figure against its target.

#include "app/AudioThumbnailDataModel.h"
#include "app/DataModelStore.h"
#include "app/DspDataModel.h"
#include "app/Identifiers.h"
#include "model/AudioDataModel.h"
#include "model/BeatsDataModel.h"
#include "model/TimeSignatureDataModel.h"
#include "model/ViewAreaDataModel.h"
#include "model/practice/StemsDataModel.h"
#include "model/practice/TransportModel.h"
#include "ui/BarLineDrawer.h"
#include "ui/WaveOverlay.h"
#include "ui/WaveformView.h"
#include "ui/WaveformWorkArea.h"
#include "ui/settings/AppLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <iostream>
#include <vector>

namespace
{
// With kSongSeconds this gives 26,460,000 samples per channel, which still fits the int that
// AudioBuffer counts with; a much longer song or higher rate has to keep below about 2.1 billion.
constexpr double kRate = 44100.0;
constexpr double kSongSeconds = 600.0;
constexpr int kWidth = 1920, kHeight = 1080;

/** Ten minutes of stereo: a tone whose level rises and falls with a click on every beat. */
std::shared_ptr<juce::AudioBuffer<float>> makeSong()
{
    // Two channels of 4-byte floats at this length take about 212 MB, held in memory for the run.
    const int n = (int) (kRate * kSongSeconds);
    auto buffer = std::make_shared<juce::AudioBuffer<float>> (2, n);
    for (int i = 0; i < n; ++i)
    {
        const double t = i / kRate;
        // Swings between 0.05 and 0.55 about every 126 seconds. With the 0.4 of a click on top the
        // peak is 0.95, so the samples stay inside -1 to 1 without clipping.
        const double level = 0.3 + 0.25 * std::sin (t * 0.05);
        // The first 10 ms of every half second, 441 samples, are louder. The 0.5 has to match the
        // beat spacing in makeGrid for the clicks to fall on the beats.
        const double click = std::fmod (t, 0.5) < 0.01 ? 0.4 : 0.0;
        const auto v = (float) ((level + click) * std::sin (juce::MathConstants<double>::twoPi * 220.0 * t));
        buffer->setSample (0, i, v);
        buffer->setSample (1, i, 0.8f * v);
    }
    return buffer;
}

// Builds a 4/4 grid at 120 BPM over the whole song. The beat at 600 s is included on purpose: it
// is the start that closes the last bar.
std::shared_ptr<const ExactBeatGrid> makeGrid()
{
    std::vector<double> times;
    // 0.5 is exact in binary, so the sum does not drift and the loop reaches exactly 600.0, giving
    // 1201 beats.
    for (double t = 0.0; t <= kSongSeconds; t += 0.5)
        times.push_back (t);
    const auto numBeats = times.size();
    auto exact = ExactBeatTimes::create (times, 0, numBeats);
    std::vector<uint32_t> starts;
    // Starts are indices into the beats, not times. With 1201 beats b runs from 0 to 300, so there
    // are 301 starts, the last at beat 1200.
    for (uint32_t b = 0; b * 4 < numBeats; ++b)
        starts.push_back (b * 4);
    // A bar lies between two neighbouring starts, so 301 starts need 300 meters.
    return ExactBeatGrid::create (exact, starts, std::vector<BarMeter> (starts.size() - 1, { 4, 4, 0 }));
}

// Measures elapsed time, not CPU time, so load from other programs shows up in the figures.
// Callers keep their preparation outside f, or it is counted too.
double millisecondsOf (const std::function<void()>& f)
{
    const auto start = juce::Time::getHighResolutionTicks();
    f();
    return juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start) * 1000.0;
}

// Takes a copy because sorting would otherwise reorder the caller's samples. The list must not be
// empty. For an even count it returns the upper of the two middle values: 20 samples give index
// 10, the eleventh smallest.
double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v[v.size() / 2];
}

// A figure equal to its target already counts as over it. The result is only printed.
void report (const char* what, double ms, double targetMs)
{
    std::cout << what << ": " << juce::String (ms, 2) << " ms (target < " << targetMs << " ms)"
              << (ms < targetMs ? "" : "  ** over target **") << "\n";
}
} // namespace

// The exit code is 1 when the song cannot be installed and 0 otherwise, so a missed target shows
// only in the printed text. The measurements run in a fixed order on shared models, and each
// starts from the visible range and cached tiles the previous one left.
int main()
{
    juce::ScopedJuceInitialiser_GUI gui;
    AppLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    {
        DataModelStore store;
        ViewAreaDataModel viewArea { juce::ValueTree (IDs::WaveView) };
        TransportModel transport { juce::ValueTree (IDs::Transport) };
        AudioThumbnailDataModel thumbnails { juce::ValueTree (IDs::AudioThumbnails) };
        TimeSignatureDataModel timeSigs;
        BeatsDataModel beats { juce::ValueTree (IDs::Beats) };
        AudioDataModel audio { juce::ValueTree (IDs::AudioData) };
        StemsDataModel stems { juce::ValueTree (IDs::Stems) };
        DspDataModel dsp { juce::ValueTree (IDs::DspData) };
        store.RegisterDataModel (DataModelStore::nameOf<ViewAreaDataModel>(), &viewArea);
        store.RegisterDataModel (DataModelStore::nameOf<TransportModel>(), &transport);
        store.RegisterDataModel (DataModelStore::nameOf<AudioThumbnailDataModel>(), &thumbnails);
        store.RegisterDataModel (DataModelStore::nameOf<BeatsDataModel>(), &beats);
        store.RegisterDataModel (DataModelStore::nameOf<AudioDataModel>(), &audio);
        store.RegisterDataModel (DataModelStore::nameOf<StemsDataModel>(), &stems);
        store.RegisterDataModel (DataModelStore::nameOf<DspDataModel>(), &dsp);
        store.RegisterDataModel (DataModelStore::nameOf<TimeSignatureDataModel>(), &timeSigs);
        audio.attachAudioThumbnailDataModel();
        transport.setBeatsModel (&beats);
        // The two models refer to each other, so both links are set before any song state is
        // attached.
        beats.setTimeSignatureDataModel (&timeSigs);
        timeSigs.setBeatsDataModel (&beats);

        std::cout << "Preparing a 10-minute song...\n";
        if (! audio.loadExtractedVideoAudio ("bench.wav", makeSong(), kRate).wasOk())
        {
            std::cout << "could not install the song\n";
            return 1;
        }
        // The thumbnail is filled in while messages are dispatched, so the loop keeps the message
        // thread running. Painting earlier would time a partly drawn waveform.
        while (audio.getSongWaveform()->getSamplesAdded() < audio.getSongWaveform()->getNumSamples())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        juce::ValueTree beatsTree (IDs::Beats);
        beatsTree.setProperty (IDs::audioLength, kSongSeconds, nullptr);
        juce::UndoManager undo;
        beats.attachSongState (beatsTree, juce::ValueTree (IDs::TimeSigs), &undo);
        beats.setExactGrid (makeGrid(), nullptr);
        viewArea.totalRange = juce::Range<double> (0.0, kSongSeconds);
        // Visible range and total range are equal, which is the full zoom-out: 600 s over 1920
        // pixels is about 0.31 s per pixel.
        viewArea.setVisibleRange ({ 0.0, kSongSeconds }, nullptr);
        transport.getState().setProperty ("playState", (int) TransportModel::Stopped, nullptr);

        WaveformWorkArea area (juce::ValueTree (IDs::Layout), &viewArea, &dsp, &transport, &thumbnails, &beats, &audio, &stems);
        area.setBounds (0, 0, kWidth, kHeight);
        area.setVisible (true);
        area.setMainViewer (0);
        auto& view = area.getWaveformView();
        // No player runs here, so the view is told its source by hand through the listener
        // interface.
        static_cast<SongAudioPlayer::Listener&> (view).audioSourceChanged (audio.getPrimarySource(), false);

        juce::Image image (juce::Image::ARGB, kWidth, kHeight, true, juce::SoftwareImageType());
        // Each run makes a new Graphics, so no clip or origin carries over from the previous one,
        // while the image is allocated once outside the timing.
        auto paintAll = [&]
        {
            juce::Graphics g (image);
            area.paintEntireComponent (g, true);
        };

        std::vector<double> cold, warm;
        for (int i = 0; i < 5; ++i)
        {
            // The order makes the pair: dropping the tiles makes the next paint cold, and that
            // paint refills the cache for the warm one. The invalidation itself is not timed.
            view.invalidateTiles();
            cold.push_back (millisecondsOf (paintAll));
            warm.push_back (millisecondsOf (paintAll));
        }
        report ("Cold repaint at full zoom-out, 1920 x 1080 (whole work area)", median (cold), 40.0);
        report ("Warm repaint with cached tiles (whole work area)", median (warm), 5.0);
        {
            juce::Image viewImage (juce::Image::ARGB, view.getWidth(), view.getHeight(), true, juce::SoftwareImageType());
            // Nothing is invalidated here, so these paints use the tiles left by the last round
            // above.
            std::vector<double> viewWarm;
            for (int i = 0; i < 5; ++i)
                viewWarm.push_back (millisecondsOf ([&] { juce::Graphics g (viewImage); view.paintEntireComponent (g, true); }));
            report ("Warm repaint with cached tiles (waveform view alone)", median (viewWarm), 5.0);
            // Where the rest of a whole-area repaint goes.
            for (auto* part : { static_cast<juce::Component*> (area.getBarTrack()), static_cast<juce::Component*> (&area.getOverlay()) })
            {
                // An image needs at least one pixel each way, so a part that is laid out with no
                // size still gets a valid one.
                juce::Image partImage (juce::Image::ARGB, juce::jmax (1, part->getWidth()), juce::jmax (1, part->getHeight()), true,
                                       juce::SoftwareImageType());
                std::vector<double> partTimes;
                for (int i = 0; i < 5; ++i)
                    partTimes.push_back (millisecondsOf ([&] { juce::Graphics g (partImage); part->paintEntireComponent (g, true); }));
                std::cout << "  of which " << part->getName() << " " << part->getWidth() << " x " << part->getHeight() << ": "
                          << juce::String (median (partTimes), 2) << " ms\n";
            }
        }

        {
            // A separate view on the same models, with a size of its own. It is destroyed at the
            // end of this block and so does not react to the scrolling measured next.
            WaveformView tileView (juce::ValueTree ("WorkArea"), viewArea, &dsp, transport, thumbnails, beats, audio, stems);
            static_cast<SongAudioPlayer::Listener&> (tileView).audioSourceChanged (audio.getPrimarySource(), false);
            tileView.setBounds (0, 0, 1001, 300);
            tileView.setVisible (true);
            juce::Image tileImage (juce::Image::ARGB, 1001, 300, true, juce::SoftwareImageType());
            std::vector<double> tile;
            for (int i = 0; i < 5; ++i)
            {
                // Needed before every run, as otherwise only the first of the five would be cold.
                tileView.invalidateTiles();
                tile.push_back (millisecondsOf ([&] { juce::Graphics g (tileImage); tileView.paintEntireComponent (g, true); }));
            }
            report ("One 1001 x 300 view, cold (one tile)", median (tile), 6.0);
        }

        {
            view.setZoom (0.1);
            std::vector<double> frames;
            // A 600th of the visible length is 3.2 pixels on a 1920-pixel width. The 240 frames
            // together travel about 0.4 of a view, so new parts of the song come in on the way.
            const double step = viewArea.getVisibleLength() / 600.0; // ~3 px per frame
            for (int i = 0; i < 240; ++i)
            {
                // The start is computed from i instead of being added up, so rounding errors do
                // not accumulate. The first frame jumps to 10 s; what that costs can show in the
                // slowest figure but hardly in the median.
                viewArea.setVisibleStart (10.0 + i * step);
                frames.push_back (millisecondsOf (paintAll));
            }
            report ("A frame while scrolling continuously (median)", median (frames), 16.0);
            report ("A frame while scrolling continuously (slowest)", *std::max_element (frames.begin(), frames.end()), 16.0);
        }

        {
            // What the peer would repaint for one playhead move: the overlay's strips around the
            // old and new line, painted through the whole component tree with that clip.
            auto& overlay = area.getOverlay();
            transport.setPlayheadTime (100.0, nullptr, false);
            // The playhead line is in pixels from the start of the song, so the scrolled distance
            // is subtracted to get overlay coordinates. It is read once, which holds as long as
            // the move below does not scroll the view.
            const auto shift = (float) overlay.visibleStartPixels();
            auto strip = [&] (juce::Rectangle<float> line)
            {
                // Adds 3 pixels on either side and 1 above and below, then moves the result into
                // the work area's coordinates. A line at x 1000.5, 2 wide, with a shift of 400
                // gives x 597 and width 8, before the overlay's position is added.
                return juce::Rectangle<int> (juce::roundToInt (line.getX() - 0.5f) - 3 - juce::roundToInt (shift),
                                             juce::roundToInt (line.getY()) - 1, juce::roundToInt (line.getWidth()) + 6,
                                             juce::roundToInt (line.getHeight()) + 2)
                    + overlay.getPosition();
            };
            // Has to be taken before the next playhead change, because the overlay then reports
            // the new line only.
            const auto before = strip (overlay.getPlayheadLine());
            transport.setPlayheadTime (100.05, nullptr, false);
            const auto after = strip (overlay.getPlayheadLine());
            // The list keeps its rectangles free of overlap, so pixels shared by the two strips
            // are painted once.
            juce::RectangleList<int> region;
            region.add (before);
            region.add (after);
            std::vector<double> moves;
            for (int i = 0; i < 20; ++i)
                moves.push_back (millisecondsOf ([&]
                {
                    juce::Graphics g (image);
                    // The clip must be set before painting: JUCE skips child components that lie
                    // outside it, which is what makes a small repaint cheap. The playhead stays
                    // still during the 20 runs, so all of them paint the same region.
                    g.reduceClipRegion (region);
                    area.paintEntireComponent (g, true);
                }));
            // The share adds the widths of both strips: two of 8 pixels are 16 of 1920, or 0.83 %.
            std::cout << "Playhead move: repaints " << region.getNumRectangles() << " strips of " << before.getWidth()
                      << " x " << before.getHeight() << " px (" << juce::String (100.0 * (before.getWidth() + after.getWidth()) / kWidth, 2)
                      << " % of the width), " << juce::String (median (moves), 3) << " ms\n";
        }
    }
    // The components are gone with the block above, and JUCE must stop using lookAndFeel as its
    // default before that object is destroyed on return.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return 0;
}
