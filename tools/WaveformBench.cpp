// Prints the waveform view's paint costs with the software renderer in a 1920 x 1080 frame over a
// generated 10-minute stereo song: cold and warm repaints at full zoom-out, one 1001 x 300 tile at
// three zoom levels, frames while the view scrolls continuously with the playhead, and, in the
// whole work area, what a playhead move asks to be repainted. --png FOLDER keeps the frames.
#include "app/AppPaths.h"
#include "app/DataModelStore.h"
#include "app/Identifiers.h"
#include "model/practice/TransportTimeline.h"
#include "services/AppDataModels.h"
#include "ui/WaveformView.h"
#include "ui/WaveformWorkArea.h"
#include "ui/settings/AppLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <time.h>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr double kRate = 44100.0;
constexpr double kSongSeconds = 600.0;
constexpr double kBeatSeconds = 0.5; // 120 BPM in 4/4
constexpr int kFrameWidth = 1920;
constexpr int kFrameHeight = 1080;
// The waveform band of the window: full width, as high as a tile of the figures asked for.
const juce::Rectangle<int> kViewBounds (0, 240, kFrameWidth, 300);

/** Median, 99th percentile and maximum of a list of milliseconds. */
struct Stats
{
    double median = 0.0, p99 = 0.0, max = 0.0;
    size_t count = 0;
};

Stats statsOf (std::vector<double> ms)
{
    Stats s;
    if (ms.empty())
        return s;
    std::sort (ms.begin(), ms.end());
    s.count = ms.size();
    s.median = ms[ms.size() / 2];
    s.p99 = ms[std::min (ms.size() - 1, (size_t) std::ceil (0.99 * (double) ms.size()) - 1)];
    s.max = ms.back();
    return s;
}

double threadCpuMilliseconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
}

double millisecondsOf (const std::function<void()>& body)
{
    const auto start = Clock::now();
    body();
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

/** Wall-clock and thread CPU times of repeated runs. On a busy machine the wall time also counts
    the time the thread waited for a core, so the figures are judged on the CPU time. */
struct Samples
{
    void add (const std::function<void()>& body)
    {
        const double cpu0 = threadCpuMilliseconds();
        wall.push_back (millisecondsOf (body));
        cpu.push_back (threadCpuMilliseconds() - cpu0);
    }

    std::vector<double> wall, cpu;
};

/** How a figure is held against its target: single paints by their median, frame streams by their
    99th percentile (on a shared machine the single worst of thousands of frames measures the
    machine's other load more than the code; it is printed all the same). */
enum class Judge
{
    median,
    p99
};

void printStats (const char* what, const Samples& samples, double targetMs, Judge judge)
{
    const auto wall = statsOf (samples.wall);
    const auto cpu = statsOf (samples.cpu);
    const bool byMedian = judge == Judge::median;
    const double judged = byMedian ? cpu.median : cpu.p99;
    std::printf ("%-44s cpu median %6.2f p99 %6.2f max %6.2f ms | wall median %6.2f max %6.2f ms | n=%zu, "
                 "target < %.0f ms (%s) %s\n",
                 what, cpu.median, cpu.p99, cpu.max, wall.median, wall.max, cpu.count, targetMs,
                 byMedian ? "median" : "p99", judged < targetMs ? "ok" : "MISSED");
}

/** Ten minutes of stereo that looks like music to the renderer: a few partials under a beat-long
    envelope, a slow swell over the song, noise bursts on the beats and a quiet passage. */
std::shared_ptr<juce::AudioBuffer<float>> makeSong()
{
    const int n = (int) (kRate * kSongSeconds);
    auto buffer = std::make_shared<juce::AudioBuffer<float>> (2, n);
    std::mt19937 random (9);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    auto* left = buffer->getWritePointer (0);
    auto* right = buffer->getWritePointer (1);
    const double twoPi = juce::MathConstants<double>::twoPi;
    for (int i = 0; i < n; ++i)
    {
        const double t = i / kRate;
        const double beatPhase = std::fmod (t, kBeatSeconds) / kBeatSeconds;
        const double swell = 0.35 + 0.25 * std::sin (twoPi * t / 47.0);
        const double quiet = (t > 300.0 && t < 320.0) ? 0.1 : 1.0;
        const double envelope = swell * quiet * (0.6 + 0.4 * std::exp (-6.0 * beatPhase));
        const double tone = std::sin (twoPi * 110.0 * t) + 0.5 * std::sin (twoPi * 277.0 * t) + 0.3 * std::sin (twoPi * 659.0 * t);
        const float burst = beatPhase < 0.05 ? 0.4f * noise (random) : 0.0f;
        left[i] = (float) (envelope * tone * 0.5) + burst;
        right[i] = (float) (envelope * tone * 0.45 * std::cos (twoPi * t / 13.0)) + burst * 0.8f;
    }
    return buffer;
}

std::shared_ptr<const ExactBeatGrid> makeGrid()
{
    const int beats = (int) (kSongSeconds / kBeatSeconds);
    std::vector<double> times;
    for (int i = 0; i < beats; ++i)
        times.push_back (kBeatSeconds * i);
    std::vector<uint32_t> starts;
    for (int b = 0; b * 4 <= beats - 4; ++b)
        starts.push_back (uint32_t (4 * b));
    const auto bars = starts.size() - 1;
    return ExactBeatGrid::create (ExactBeatTimes::create (times, 0, times.size()), starts,
                                  std::vector<BarMeter> (bars, { 4, 4, 0 }));
}

/** A 10-minute song whose navigation the bench never uses. */
struct SongTimeline : TransportTimeline
{
    double getAudioModelLength() const override { return kSongSeconds; }
    double getBeatsModelLength() const override { return kSongSeconds; }
    float snapTime (double seconds) const override { return (float) seconds; }
    bool getExactGrid (std::vector<double>&, std::vector<juce::uint32>&) const override { return false; }
    float getBeatLengthInBarAt (double) const override { return (float) kBeatSeconds; }
    double getNextBarStart (double s) const override { return s; }
    double getPreviousBarStart (double s) const override { return s; }
    int getNumNoteMarkers() const override { return 0; }
    float getNextNoteMarkerStart (double s) const override { return (float) s; }
    float getPrevNoteMarkerStart (double s, bool) const override { return (float) s; }
    int getNumSections() const override { return 0; }
    float getNextSectionStart (double s) const override { return (float) s; }
    float getPrevSectionStart (double s) const override { return (float) s; }
};

/** Stands in for the window's peer: records every area a component below asks to repaint, in
    window coordinates, without a native window. */
struct RepaintRecorder : juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        all = true;
        return false;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.add (area);
        return false;
    }
    void releaseResources() override {}
    void clear()
    {
        areas.clear();
        all = false;
    }

    juce::RectangleList<int> areas;
    bool all = false;
};

/** The program's data models, registered as the application registers them, and a loaded song. */
struct Song
{
    Song()
    {
        models.registerIn (store);
        audio.attachAudioThumbnailDataModel();
        transport.setTimeline (&timeline);

        beats.setTimeSignatureDataModel (&timeSigs);
        timeSigs.setBeatsDataModel (&beats);
        juce::ValueTree beatsTree (IDs::Beats);
        beatsTree.setProperty (IDs::audioLength, kSongSeconds, nullptr);
        beats.attachSongState (beatsTree, juce::ValueTree (IDs::TimeSigs), &undo);
        beats.setExactGrid (makeGrid(), nullptr);
        undo.clearUndoHistory();
    }

    ~Song() { transport.setTimeline (nullptr); }

    /** Loads the generated song and waits until its thumbnail is complete; false on failure. */
    bool load()
    {
        if (! audio.loadExtractedVideoAudio ("generated.wav", makeSong(), kRate).wasOk())
            return false;
        const auto deadline = juce::Time::getMillisecondCounter() + 120000;
        auto display = audio.getSongWaveform();
        while (display == nullptr || display->getSamplesAdded() < display->getNumSamples())
        {
            if (juce::Time::getMillisecondCounter() > deadline)
                return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
            display = audio.getSongWaveform();
        }
        // The player would report the song as its source; the state becomes "stopped" as on load.
        transport.getState().setProperty ("playState", (int) TransportModel::Stopped, nullptr);
        return true;
    }

    juce::UndoManager undo;
    SongTimeline timeline;
    DataModelStore store;
    AppDataModels models;
    ViewAreaDataModel& viewArea = models.viewArea;
    TransportModel& transport = models.transport;
    AudioThumbnailDataModel& thumbnails = models.thumbnails;
    TimeSignatureDataModel& timeSigs = models.timeSignatures;
    BeatsDataModel& beats = models.beats;
    AudioDataModel& audio = models.audio;
    StemsDataModel& stems = models.stems;
    DspDataModel& dsp = models.dsp;
};

/** The window's content as far as it concerns the waveform: the view in its band, painted into a
    software image the size of the window. */
struct Window
{
    explicit Window (Song& s)
        : song (s),
          view (juce::ValueTree ("WorkArea"), s.viewArea, nullptr, s.transport, s.thumbnails, s.beats, s.audio, s.stems)
    {
        view.createBarLineDrawer (nullptr);
        root.setBounds (0, 0, kFrameWidth, kFrameHeight);
        root.addAndMakeVisible (view);
        view.setBounds (kViewBounds);
        root.setVisible (true);
        root.setCachedComponentImage (recorder);
    }

    ~Window() { root.setCachedComponentImage (nullptr); }

    /** After the song loaded: the player reports the song (not the stems) as its source. */
    void showSong() { static_cast<SongAudioPlayer::Listener&> (view).audioSourceChanged (song.audio.getPrimarySource(), false); }

    void show (double start, double length)
    {
        song.viewArea.totalRange = juce::Range<double> (0.0, kSongSeconds);
        song.viewArea.setVisibleRange ({ start, start + length }, nullptr);
    }

    /** Paints the view (and its children) where it sits in the window, limited to clip (window
        coordinates). */
    void paint (juce::Rectangle<int> clip)
    {
        juce::Graphics g (frame);
        g.reduceClipRegion (clip.getIntersection (view.getBounds()));
        g.setOrigin (view.getPosition());
        view.paintEntireComponent (g, true);
    }

    void paint() { paint (view.getBounds()); }

    Song& song;
    juce::Component root;
    WaveformView view;
    RepaintRecorder* recorder = new RepaintRecorder(); // owned by root
    juce::Image frame { juce::Image::RGB, kFrameWidth, kFrameHeight, true, juce::SoftwareImageType() };
};

// Where saveFrame writes (nothing when empty).
juce::File pngFolder;

/** Writes the frame as PNG, so that what was timed can be looked at. */
void saveFrame (const Window& w, const char* name)
{
    if (pngFolder == juce::File())
        return;
    pngFolder.createDirectory();
    const auto file = pngFolder.getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (w.frame, out))
        std::fprintf (stderr, "could not write %s\n", file.getFullPathName().toRawUTF8());
}

void benchColdAndWarm (Window& w)
{
    w.show (0.0, kSongSeconds);
    const double first = millisecondsOf ([&] { w.paint(); });
    std::printf ("%-44s %6.2f ms (the program's first paint: also its first-time costs)\n", "first paint, full zoom-out:", first);

    // A height change gives the cache new images: the same work as a first paint, minus the
    // program's own first-time costs (code and font loading, the renderer's tables).
    Samples fresh;
    for (int i = 0; i < 20; ++i)
    {
        w.view.setBounds (kViewBounds.withHeight (kViewBounds.getHeight() - 1 - i % 2));
        w.paint();
        w.view.setBounds (kViewBounds);
        fresh.add ([&] { w.paint(); });
    }
    printStats ("cold repaint with new tile images:", fresh, 40.0, Judge::median);

    Samples cold, warm;
    for (int i = 0; i < 40; ++i)
    {
        w.view.invalidateTiles();
        cold.add ([&] { w.paint(); });
    }
    for (int i = 0; i < 200; ++i)
        warm.add ([&] { w.paint(); });
    printStats ("cold repaint, full zoom-out (1920 x 300):", cold, 40.0, Judge::median);
    printStats ("warm repaint, cached tiles:", warm, 5.0, Judge::median);
    saveFrame (w, "waveform-bench-full.png");
}

void benchOneTile (Window& w)
{
    struct Zoom
    {
        const char* name;
        double visibleSeconds;
    };
    // Whole song: blocks per pixel; one minute: a block or two; ten seconds: exact sample ranges.
    const Zoom zooms[] = { { "one 1001 x 300 tile, whole song visible:", kSongSeconds },
                           { "one 1001 x 300 tile, 60 s visible:", 60.0 },
                           { "one 1001 x 300 tile, 10 s visible:", 10.0 } };
    for (const auto& z : zooms)
    {
        w.show (0.0, z.visibleSeconds);
        Samples tile;
        for (int i = 0; i < 60; ++i)
        {
            w.view.invalidateTiles();
            // A clip inside tile 0 makes the paint render that tile alone.
            tile.add ([&] { w.paint (kViewBounds.withWidth (64)); });
        }
        printStats (z.name, tile, 6.0, Judge::median);
    }
}

void benchScrolling (Window& w)
{
    // Playback at 60 frames a second with the view keeping the playhead centred: every frame the
    // visible range moves by a fraction of a pixel or two, and now and then a new tile comes in.
    auto& viewArea = w.song.viewArea;
    viewArea.getState().setProperty (IDs::autoScrollType, (int) ViewAreaDataModel::continuousScroll, nullptr);
    for (double visible : { 20.0, 120.0 })
    {
        w.show (0.0, visible);
        w.song.transport.setPlayheadTime (visible / 2.0, nullptr, false);
        w.paint();

        Samples frames;
        int startsMoved = 0;
        double t = visible / 2.0;
        for (int frame = 0; frame < 3600; ++frame)
        {
            t += 1.0 / 60.0;
            const double before = viewArea.visibleRange.get().getStart();
            w.song.transport.updatePlayheadFromPlayback (t, nullptr);
            startsMoved += viewArea.visibleRange.get().getStart() != before ? 1 : 0;
            frames.add ([&] { w.paint(); });
        }
        char what[80];
        std::snprintf (what, sizeof (what), "scrolling frame, %.0f s visible:", visible);
        printStats (what, frames, 16.0, Judge::p99);
        std::printf ("  (%d of 3600 frames moved the view; new tiles are rendered on the way)\n", startsMoved);
        saveFrame (w, visible < 60.0 ? "waveform-bench-scroll-20s.png" : "waveform-bench-scroll-120s.png");
    }
    viewArea.getState().setProperty (IDs::autoScrollType, (int) ViewAreaDataModel::jumpScroll, nullptr);
}

/** The work area as the window shows it (bar lane, waveform, overlay, scrollbar) below an 80-pixel
    control bar, with a recorder in place of the window's peer. */
struct WorkAreaWindow
{
    explicit WorkAreaWindow (Song& s)
        : song (s), area (juce::ValueTree (IDs::Layout), &s.viewArea, &s.dsp, &s.transport, &s.thumbnails, &s.beats,
                          &s.audio, &s.stems)
    {
        root.setBounds (0, 0, kFrameWidth, kFrameHeight);
        root.addAndMakeVisible (area);
        area.setBounds (0, 80, kFrameWidth, kFrameHeight - 80);
        area.setMainViewer (0);
        root.setVisible (true);
        root.setCachedComponentImage (recorder);
    }

    ~WorkAreaWindow() { root.setCachedComponentImage (nullptr); }

    /** After the song loaded: the player reports the song (not the stems) as its source. */
    void showSong()
    {
        static_cast<SongAudioPlayer::Listener&> (area.getWaveformView()).audioSourceChanged (song.audio.getPrimarySource(), false);
    }

    void paint (juce::Rectangle<int> clip)
    {
        juce::Graphics g (frame);
        g.reduceClipRegion (clip);
        root.paintEntireComponent (g, true);
    }

    Song& song;
    juce::Component root;
    WaveformWorkArea area;
    RepaintRecorder* recorder = new RepaintRecorder(); // owned by root
    juce::Image frame { juce::Image::RGB, kFrameWidth, kFrameHeight, true, juce::SoftwareImageType() };
};

// Widest repaint a playhead move may ask for: the overlay's strip around its line is 8 pixels, the
// bar lane's handle about 18.
constexpr int kThinStripPx = 32;

void benchWorkArea (WorkAreaWindow& w)
{
    // The same figures with the view as a 1920 x 1080 window lays it out, under the bar lane.
    w.song.viewArea.totalRange = juce::Range<double> (0.0, kSongSeconds);
    w.song.viewArea.setVisibleRange ({ 0.0, kSongSeconds }, nullptr);
    auto& view = w.area.getWaveformView();
    const auto viewBounds = w.root.getLocalArea (&view, view.getLocalBounds());
    w.paint (w.root.getLocalBounds());

    Samples coldView, coldAll, warmAll;
    for (int i = 0; i < 20; ++i)
    {
        view.invalidateTiles();
        coldView.add ([&] { w.paint (viewBounds); });
        view.invalidateTiles();
        coldAll.add ([&] { w.paint (w.root.getLocalBounds()); });
        warmAll.add ([&] { w.paint (w.root.getLocalBounds()); });
    }
    char what[80];
    std::snprintf (what, sizeof (what), "work area: cold repaint of the view (%d x %d):", viewBounds.getWidth(),
                   viewBounds.getHeight());
    printStats (what, coldView, 40.0, Judge::median);
    printStats ("work area: cold repaint of the whole window:", coldAll, 40.0, Judge::median);
    printStats ("work area: warm repaint of the whole window:", warmAll, 5.0, Judge::median);
}

void benchPlayheadMove (WorkAreaWindow& w)
{
    // Jump scrolling over a minute: playhead steps that stay inside the view may only repaint the
    // thin strips around the moving playhead marks, in every lane and in the overlay.
    auto& song = w.song;
    song.viewArea.getState().setProperty (IDs::autoScrollType, (int) ViewAreaDataModel::jumpScroll, nullptr);
    song.viewArea.totalRange = juce::Range<double> (0.0, kSongSeconds);
    song.viewArea.setVisibleRange ({ 0.0, 60.0 }, nullptr);
    song.transport.setPlayheadTime (10.0, nullptr, false);
    w.paint (w.root.getLocalBounds());

    const auto areaBounds = w.area.getBounds();
    const double areaPixels = (double) areaBounds.getWidth() * areaBounds.getHeight();
    Samples paintAreas;
    double worstArea = 0.0, totalArea = 0.0;
    int worstWidth = 0, wideRepaints = 0, moves = 0;
    juce::RectangleList<int> example;
    double t = 10.0;
    for (int i = 0; i < 600; ++i)
    {
        w.recorder->clear();
        t += 1.0 / 60.0;
        // Half the moves as playback reports them, half as a click or a command sets them.
        if (i % 2 == 0)
            song.transport.updatePlayheadFromPlayback (t, nullptr);
        else
            song.transport.setPlayheadTime (t, nullptr, false);
        ++moves;

        const auto& areas = w.recorder->areas;
        double area = 0.0;
        bool wide = w.recorder->all;
        for (const auto& r : areas)
        {
            area += (double) r.getWidth() * r.getHeight();
            worstWidth = std::max (worstWidth, r.getWidth());
            wide = wide || r.getWidth() > kThinStripPx;
        }
        worstArea = std::max (worstArea, area);
        totalArea += area;
        wideRepaints += wide ? 1 : 0;
        if (example.isEmpty() && ! areas.isEmpty())
            example = areas;

        // What the window then paints: only the invalidated areas.
        paintAreas.add ([&] {
            for (const auto& r : areas)
                w.paint (r);
        });
    }

    std::printf ("playhead move in the work area (%d moves of 1/60 s, 60 s visible, %d x %d):\n", moves,
                 areaBounds.getWidth(), areaBounds.getHeight());
    std::printf ("  repainted per move: mean %.0f px^2, worst %.0f px^2 (%.3f %% of the work area), widest strip %d px, "
                 "moves with a strip wider than %d px: %d\n",
                 totalArea / moves, worstArea, 100.0 * worstArea / areaPixels, worstWidth, kThinStripPx, wideRepaints);
    std::printf ("  areas of the first move:");
    for (const auto& r : example)
        std::printf (" [x %d y %d w %d h %d]", r.getX(), r.getY(), r.getWidth(), r.getHeight());
    std::printf ("\n");
    if (pngFolder != juce::File())
    {
        pngFolder.createDirectory();
        const auto file = pngFolder.getChildFile ("waveform-bench-workarea.png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        if (out.openedOk())
            juce::PNGImageFormat().writeImageToStream (w.frame, out);
    }
    printStats ("  painting those areas:", paintAreas, 16.0, Judge::p99);
    std::printf ("  %s\n", wideRepaints == 0 ? "thin strips only: ok" : "MISSED: more than thin strips");
}
} // namespace

int main (int argc, char** argv)
{
    // --png FOLDER: the frames after the cold, scrolling and playhead figures go there.
    pngFolder = argc > 2 && juce::String (argv[1]) == "--png"
                                     ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[2])
                                     : juce::File();

    juce::ScopedJuceInitialiser_GUI juce;
    // Settings the view might touch land in a throwaway folder, not in the user's.
    const auto temp = juce::File::createTempFile ("lyrovant-bench-waveform");
    temp.createDirectory();
    AppPaths::setRootForTesting (temp);

    {
        AppLookAndFeel lookAndFeel;
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        {
            Song song;
            // The view exists before the song loads, as in the window, so that it hears of the thumbnail.
            Window window (song);
            WorkAreaWindow workArea (song);
            double loadMs = 0.0;
            bool loaded = false;
            loadMs = millisecondsOf ([&] { loaded = song.load(); });
            if (! loaded)
            {
                std::fprintf (stderr, "the generated song did not load\n");
                return 1;
            }
            std::printf ("10-minute stereo song at 44.1 kHz loaded, thumbnail complete in %.0f ms; "
                         "frame %d x %d, waveform band %d x %d, software renderer\n",
                         loadMs, kFrameWidth, kFrameHeight, kViewBounds.getWidth(), kViewBounds.getHeight());

            window.showSong();
            workArea.showSong();
            benchColdAndWarm (window);
            benchOneTile (window);
            benchScrolling (window);
            benchWorkArea (workArea);
            benchPlayheadMove (workArea);
        }
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    AppPaths::setRootForTesting ({});
    temp.deleteRecursively();
    return 0;
}
