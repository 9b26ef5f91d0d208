// The video layer's speed: per-frame decoding, image-path conversion, and GL upload and draw (the
// scheduled player's OpenGL presentation into 1024 x 640, timed on the GL thread to glFinish; needs
// an X display: run under xvfb-run) of a 1080p30 clip, and for
// each player (clocked, scheduled) the CPU it takes, seeks to the right frame and the distance
// between the presented frame and the audio clock through playback at speeds 1, 0.5 and 1.5; and
// the soundtrack import of a ten-minute 1080p clip with 48 kHz audio. Clips are made with the
// ffmpeg command.
//
// Usage: lyrovant-bench-video [--minutes N] [--clip FILE] [--import-only]
//   --minutes N     minutes of playback per speed (10 by default)
//   --clip FILE     a ten-minute clip made before (making one takes minutes), kept afterwards
//   --import-only   only the soundtrack import

#include "BenchSupport.h"

#include "ui/ForgivingXErrors.h"

#include "video/import/VideoAudioExtraction.h"
#include "video/import/VideoImportTask.h"
#include "video/players/ClockedVideoPlayer.h"
#include "video/players/FfmpegFrameConverter.h"
#include "video/players/FfmpegMediaEngine.h"
#include "video/players/FfmpegVideoDecoder.h"
#include "video/players/GlVideoSurface.h"
#include "video/players/ScheduledVideoPlayer.h"

// Times the video classes against a clip whose picture carries its own frame number. makeClip
// paints that number as white boxes and shownFrame reads it back from what a player paints, so
// seeks and playback are judged by the picture itself. Player wraps either kind of player and
// drives it with a snapshot of position, speed and jump count; settleAt must bring it to the start
// frame before play begins its measured run. main runs the import first, then the single-frame
// timings, then seeks and playback for each player, all on the same clip.
extern "C"
{
#include <libavutil/frame.h>
}

#include <juce_gui_basics/juce_gui_basics.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

using namespace video;

namespace
{
// Bits of the frame number, shared by makeClip and shownFrame. 16 boxes of 120 pixels fill the
// 1920-pixel width, so another count needs another box width. The 18,000 frames of ten minutes
// stay well below the limit of 65,536.
constexpr int kBits = 16;

// Runs a command to its end and returns true only if it started and exited with 0; the error text
// of a failed run goes to stderr.
bool run (const juce::StringArray& args)
{
    juce::ChildProcess p;
    if (! p.start (args, juce::ChildProcess::wantStdErr))
        return false;
    // Reading to the end first drains the pipe, so a talkative child cannot block on a full one,
    // and the exit code is asked for only after its output has ended.
    const auto out = p.readAllProcessOutput();
    if (p.getExitCode() != 0)
        std::fprintf (stderr, "%s\n", out.toRawUTF8());
    return p.getExitCode() == 0;
}

/** testsrc at 1080p30 with the frame number in 16 boxes along the bottom (drawbox is fast enough
    for long clips), a sine beeping each second at 48 kHz. */
bool makeClip (const juce::File& target, int seconds)
{
    // The black bar under the boxes makes a cleared bit read as dark whatever testsrc draws there.
    juce::String filter = "testsrc=size=1920x1080:rate=30:duration=" + juce::String (seconds)
                          + ",drawbox=x=0:y=945:w=1920:h=135:color=black:t=fill";
    // Box b is lit when bit b of frame number n is set, lowest bit at the left: frame 5 lights
    // boxes 0 and 2. The single quotes keep the comma inside mod() from ending the filter.
    for (int b = 0; b < kBits; ++b)
        filter << ",drawbox=x=" << b * 120 << ":y=945:w=120:h=135:color=white:t=fill:enable='mod(floor(n/"
               << (1 << b) << "),2)'";
    // A keyframe at least every 30 frames limits how far a seek has to decode to about one second.
    // Both sources get the same duration, and -ac 2 makes the mono sine stereo.
    return run ({ "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", filter, "-f", "lavfi", "-i",
                  "sine=frequency=440:beep_factor=4:sample_rate=48000:duration=" + juce::String (seconds), "-ac", "2",
                  "-c:a", "aac", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "30",
                  target.getFullPathName() });
}

// Paints the player's current picture into a small canvas of the clip's 16:9 shape and rebuilds
// the frame number from the boxes. A blank canvas gives 0, the same as frame 0, so a caller
// waiting for frame 0 must also check that the player is ready.
int shownFrame (NativeVideoPlayer& player)
{
    juce::Image canvas (juce::Image::ARGB, 1024, 576, true);
    {
        juce::Graphics g (canvas);
        player.paint (g, canvas.getBounds());
    }
    // The bar covers the lowest eighth of the picture, so its middle lies at 15/16 of the height:
    // row 540 of 576.
    const int y = juce::roundToInt (576 * 15.0 / 16.0);
    int n = 0;
    // Each box is 64 pixels wide here and is sampled at its centre, x = 32 for bit 0 and 992 for
    // bit 15, away from edges blurred by scaling. The 0.5 threshold tolerates shades changed by
    // compression.
    for (int b = 0; b < kBits; ++b)
        if (canvas.getPixelAt (juce::roundToInt ((b + 0.5) * 1024 / kBits), y).getBrightness() > 0.5f)
            n |= 1 << b;
    return n;
}

// User plus system time of all threads of the process, so decoder threads count, and so does the
// benchmark's own painting in shownFrame. Only differences between two calls are used.
double cpuSeconds()
{
    rusage u {};
    getrusage (RUSAGE_SELF, &u);
    return (double) u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + (double) u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

// Nearest-rank percentile with p from 0 to 1; an empty list gives 0. The list is taken by value
// because it gets sorted. With 40 values, p = 0.5 picks index 20 and p = 1 the last one.
double percentile (std::vector<double> v, double p)
{
    if (v.empty())
        return 0.0;
    std::sort (v.begin(), v.end());
    return v[(size_t) std::min<double> ((double) v.size() - 1, std::floor (p * (double) (v.size() - 1) + 0.5))];
}

// One player of either kind with the clip open, plus the snapshot that stands in for the audio
// engine. The engine factory captures this, so an object must stay where it was built.
struct Player
{
    Player (const juce::File& clip, bool scheduled) : owned (make (scheduled)), player (*owned)
    {
        player.setTargetSize (1024, 640);
        player.open (clip);
    }

    // One screen refresh: the snapshot goes in first so that update works from the current
    // position.
    void tick()
    {
        player.setPlaybackSnapshot (snapshot);
        player.update();
    }

    // Jumps to position and ticks until the picture shows the matching frame, for example frame
    // 300 for 10.0 s; returns false if that takes longer than timeout seconds. The snapshot is
    // reset here, so play sets playing and speed afterwards.
    bool settleAt (double position, double timeout = 5.0)
    {
        snapshot = {};
        snapshot.position = position;
        snapshot.timeStamp = highResolutionTicks();
        // A new count marks this as a jump even when the position is the same as before.
        snapshot.discontinuityCount = ++jumps;
        const int expected = (int) std::lround (position * 30.0);
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeout * 1000.0;
        while (juce::Time::getMillisecondCounterHiRes() < end)
        {
            tick();
            if (player.isReady() && shownFrame (player) == expected)
                return true;
            // This pause also sets the resolution of the measured seek times, about 2 ms plus the
            // time of a tick and a paint.
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        return false;
    }

    std::unique_ptr<NativeVideoPlayer> make (bool scheduled)
    {
        if (scheduled)
            return std::make_unique<ScheduledVideoPlayer>();
        // The player owns the engine it gets from the factory; the raw pointer kept here only
        // serves to read its timing.
        return std::make_unique<ClockedVideoPlayer> ([this] {
            auto e = std::make_unique<FfmpegMediaEngine>();
            engine = e.get();
            return e;
        });
    }

    // Must stay declared before owned: make runs while owned is initialised, and a later
    // initialiser would overwrite a pointer the factory had already stored. Stays null for the
    // scheduled player.
    FfmpegMediaEngine* engine = nullptr; // the clocked player's
    std::unique_ptr<NativeVideoPlayer> owned;
    NativeVideoPlayer& player;
    PlaybackSnapshot snapshot;
    // Kept outside the snapshot because settleAt resets that, and the count has to go on rising.
    std::int64_t jumps = 0;
};

/** Plays from start at speed for seconds with updates every 1/60 s; the distance in frames
    between the presented frame and the audio clock at each update after the first 2 s. */
struct PlaybackFigures
{
    // Distances in frames, grouped by the minute of elapsed real time, not by position in the
    // clip.
    std::vector<std::vector<double>> perMinute;
    double cpuCores = 0.0, droppedPercent = 0.0;
    // Filled from the engine's timing, so both stay 0 for the scheduled player.
    double decodeMsPerFrame = 0.0, convertMsPerFrame = 0.0;
};

// Simulates the audio clock from the high-resolution timer and samples the picture after each
// update. If the start frame does not appear in time, the figures come back empty.
PlaybackFigures play (const juce::File& clip, bool scheduled, double speed, double start, double seconds)
{
    Player p (clip, scheduled);
    PlaybackFigures f;
    if (! p.settleAt (start))
        return f;
    const auto t0 = highResolutionTicks();
    const double tps = (double) highResolutionTicksPerSecond();
    p.snapshot.playing = true;
    p.snapshot.speed = speed;
    // Playback starts from a fresh position at a new speed, so it is announced as another jump.
    p.snapshot.discontinuityCount = ++p.jumps;
    const double cpu0 = cpuSeconds();
    // The statistics and timings have been running since the clip was opened; these starting
    // values are subtracted at the end so that the opening and the first seek do not count.
    const auto before = p.player.getStatistics();
    const auto timing0 = p.engine != nullptr ? p.engine->getTiming() : FfmpegMediaEngine::Timing();
    for (int i = 0;; ++i)
    {
        const auto now = highResolutionTicks();
        const double elapsed = (double) (now - t0) / tps;
        if (elapsed > seconds)
            break;
        // Computed from the start time rather than added up, so late updates cause no drift: start
        // 10 at speed 1.5 gives 16 after 4 s.
        p.snapshot.position = start + speed * elapsed;
        p.snapshot.timeStamp = now;
        p.tick();
        if (elapsed > 2.0)
        {
            // The clock is read again because the tick itself took time. The shown frame is a
            // whole number while the audio position is not: at 10.05 s the audio is at frame
            // 301.5, so showing frame 301 counts as 0.5. Even perfect timing therefore has a
            // median near 0.5.
            const double audio = start + speed * (double) (highResolutionTicks() - t0) / tps;
            const auto minute = (size_t) (elapsed / 60.0);
            if (f.perMinute.size() <= minute)
                f.perMinute.resize (minute + 1);
            f.perMinute[minute].push_back (std::abs (shownFrame (p.player) - audio * 30.0));
        }
        // Each update has a fixed slot counted from t0, so one that runs late does not push back
        // the following ones; with no time left the loop goes on without sleeping.
        const auto next = t0 + (std::int64_t) ((i + 1) * tps / 60.0);
        const auto wait = (double) (next - highResolutionTicks()) / tps;
        if (wait > 0)
            std::this_thread::sleep_for (std::chrono::microseconds ((long) (wait * 1e6)));
    }
    // CPU seconds per second of real time: 30 CPU seconds in a 60-second run are 0.5 cores.
    f.cpuCores = (cpuSeconds() - cpu0) / seconds;
    if (p.engine != nullptr)
    {
        const auto timing1 = p.engine->getTiming();
        const double frames = std::max (1.0, (double) (timing1.frames - timing0.frames));
        f.decodeMsPerFrame = (timing1.decodeMs - timing0.decodeMs) / frames;
        f.convertMsPerFrame = (timing1.convertMs - timing0.convertMs) / frames;
    }
    const auto after = p.player.getStatistics();
    const auto decoded = after.framesDecoded - before.framesDecoded;
    f.droppedPercent = decoded > 0 ? 100.0 * (double) (after.framesDroppedLate - before.framesDroppedLate) / (double) decoded : 0.0;
    return f;
}
/** Decoding and conversion to 1024 x 640 of frames of the clip, as both players do them on their
    decoder threads: milliseconds per frame. */
std::pair<double, double> decodeAndConvert (const juce::File& clip, int frames)
{
    FfmpegVideoDecoder decoder;
    FfmpegFrameConverter converter;
    if (decoder.open (clip).failed())
        return {};
    const auto format = decoder.describe();
    double decodeMs = 0.0, convertMs = 0.0;
    int done = 0;
    for (; done < frames; ++done)
    {
        auto t = std::chrono::steady_clock::now();
        // Zero or less ends the loop early, and the averages then cover just the frames done.
        if (decoder.next() <= 0)
            break;
        decodeMs += bench::secondsSince (t) * 1000.0;
        t = std::chrono::steady_clock::now();
        int error = 0;
        converter.convert (*decoder.getFrame(), format, { 1024, 640 }, error);
        convertMs += bench::secondsSince (t) * 1000.0;
        // Gives the frame's buffers back before the next decode, outside both timed stretches.
        av_frame_unref (decoder.getFrame());
    }
    return { decodeMs / std::max (1, done), convertMs / std::max (1, done) };
}
/** The scheduled player's GL presentation of frames of the clip in a 1024 x 640 surface on screen:
    milliseconds per frame to upload the planes and draw them, measured on the GL thread; empty
    without a display or a GL context (the text says why). */
std::vector<double> glUploadAndDraw (const juce::File& clip, int frames, juce::String& why)
{
    forgiveXErrorsOutsideApplication();
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        why = "needs an X display (run under xvfb-run)";
        return {};
    }
    GlVideoSurface surface;
    surface.setSize (1024, 640);
    surface.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    surface.setVisible (true);
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    // The window and its GL context come up while messages are handled, so the wait dispatches
    // them in 20 ms slices instead of sleeping, for 20 s at most.
    while (surface.getState() == GlVideoSurface::State::waiting && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    if (surface.getState() != GlVideoSurface::State::ready)
    {
        why = surface.getState() == GlVideoSurface::State::failed ? surface.getError() : juce::String ("no OpenGL context");
        return {};
    }
    // From here the text holds the renderer's name, which main prints in the heading of the
    // result.
    why = surface.getRendererName();

    FfmpegVideoDecoder decoder;
    FfmpegFrameConverter converter;
    if (decoder.open (clip).failed())
        return {};
    std::vector<double> ms;
    for (int i = 0; i < frames && decoder.next() > 0; ++i)
    {
        int error = 0;
        const auto format = decoder.describe();
        auto planes = converter.forUpload (*decoder.getFrame(), format, { 1024, 640 }, error);
        // Released before the null test, so a frame that yields no planes is let go too.
        av_frame_unref (decoder.getFrame());
        if (planes == nullptr)
            continue;
        surface.show (std::move (planes), format);
        // A negative time means no measurement and is left out, so the list may be shorter than
        // frames.
        if (const double t = surface.timeUploadAndDraw(); t >= 0.0)
            ms.push_back (t);
    }
    return ms;
}
} // namespace

// Returns 1 only when there is no clip to measure; missed targets and a failed import are printed
// but leave the exit code at 0.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    double minutes = 10.0;
    juce::File givenClip;
    bool importOnly = false;
    // An option's value is consumed by the extra ++i; an option lacking its value, or an unknown
    // word, is passed over. A relative clip path is resolved against the working directory.
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "--import-only")
            importOnly = true;
        else if (arg == "--minutes" && i + 1 < argc)
            minutes = juce::String (argv[++i]).getDoubleValue();
        else if (arg == "--clip" && i + 1 < argc)
            givenClip = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
    }

    // Holds the generated clip and is deleted at the end; a clip given with --clip is used where
    // it lies and so survives.
    const auto folder = juce::File::createTempFile ("lyrovant-bench-video");
    folder.createDirectory();
    auto longClip = givenClip;
    if (longClip == juce::File())
    {
        longClip = folder.getChildFile ("ten_minutes_1080p.mp4");
        std::printf ("making a 10-minute 1080p30 clip with 48 kHz audio...\n");
        std::fflush (stdout);
        if (! makeClip (longClip, 600))
        {
            std::printf ("ffmpeg could not make the clip\n");
            return 1;
        }
    }
    else if (! longClip.existsAsFile())
    {
        std::printf ("no clip at %s\n", longClip.getFullPathName().toRawUTF8());
        return 1;
    }

    // The soundtrack import of the ten-minute clip (first: the peak memory is the process's).
    {
        const long before = bench::peakResidentKb();
        const double cpu0 = cpuSeconds();
        const auto t = std::chrono::steady_clock::now();
        const auto r = extractVideoAudioToMemory (longClip, {}, {}, VideoImportTask::importLimits());
        const double s = bench::secondsSince (t);
        const double cpu = cpuSeconds() - cpu0;
        // Two channels of 4-byte floats: ten minutes at 48 kHz are 28.8 million samples per
        // channel, about 220 MB. The memory target below allows a quarter more than this.
        const double outputMb = r.audio != nullptr ? (double) r.audio->getNumSamples() * 2 * sizeof (float) / 1048576.0 : 0.0;
        const double peakMb = (double) (bench::peakResidentKb() - before) / 1024.0;
        std::printf ("import of 10 min 1080p, 48 kHz:    %.2f s (target < 8; CPU %.2f s), output %.0f MB, peak growth %.0f MB (target <= %.0f)%s\n",
                     s, cpu, outputMb, peakMb, outputMb * 1.25, r.status.failed() ? " FAILED" : "");
        std::fflush (stdout);
    }
    if (importOnly)
    {
        folder.deleteRecursively();
        return 0;
    }
    {
        const auto [decodeMs, convertMs] = decodeAndConvert (longClip, 600);
        std::printf ("per 1080p frame (both players): decode %.2f ms, conversion to 1024x640 %.2f ms (targets <= 10)\n",
                     decodeMs, convertMs);
        juce::String renderer;
        auto glMs = glUploadAndDraw (longClip, 300, renderer);
        if (glMs.empty())
            std::printf ("GL upload and draw: not measured: %s\n", renderer.toRawUTF8());
        else
            bench::reportTimes (("GL upload and draw per 1080p frame (" + renderer + ")").toRawUTF8(), std::move (glMs), 10.0);
        std::fflush (stdout);
    }

    for (const bool scheduled : { false, true })
    {
        std::printf ("%s player:\n", scheduled ? "scheduled" : "clocked");
        // Seeks to the right frame.
        {
            Player p (longClip, scheduled);
            // Takes the opening of the clip out of the seek times, with a longer timeout for it.
            p.settleAt (0.0, 10.0);
            std::vector<double> ms;
            // The fixed seed gives both players, and every run, the same 40 targets.
            juce::Random r (7);
            int wrong = 0;
            for (int i = 0; i < 40; ++i)
            {
                // Rounded to a whole frame so that the expected number is exact, and kept within
                // 590 s to stay clear of the clip's end: a draw of 0.5 gives 295 s, frame 8850.
                const double target = std::round (r.nextDouble() * 590.0 * 30.0) / 30.0;
                const auto t = juce::Time::getMillisecondCounterHiRes();
                if (! p.settleAt (target, 5.0))
                    ++wrong;
                // A missed seek is recorded too, with its full timeout of about 5 s.
                ms.push_back (juce::Time::getMillisecondCounterHiRes() - t);
            }
            std::printf ("seek to the right frame:           median %.0f ms, max %.0f ms, %d of 40 missed  (target < 150)\n",
                         percentile (ms, 0.5), percentile (ms, 1.0), wrong);
        }

        // Playback at speeds 1, 0.5 and 1.5.
        for (const double speed : { 1.0, 0.5, 1.5 })
        {
            const double seconds = speed == 1.0 ? 60.0 : minutes * 60.0;
            // Playback starts at 10 s and must end 10 s before the clip does, which leaves 580 s
            // of it: at most 386.7 s of real time at speed 1.5 and 1160 s at 0.5. Speed 1 runs for
            // one minute whatever --minutes says.
            const auto f = play (longClip, scheduled, speed, 10.0, std::min (seconds, (600.0 - 20.0) / speed));
            std::vector<double> all;
            std::printf ("speed %.1f: CPU %.2f cores (target < 1), dropped late %.2f %% (target < 1)\n", speed, f.cpuCores,
                         f.droppedPercent);
            if (! scheduled)
                std::printf ("  per 1080p frame in the engine: decode %.2f ms, conversion to 1024x640 %.2f ms\n",
                             f.decodeMsPerFrame, f.convertMsPerFrame);
            for (size_t m = 0; m < f.perMinute.size(); ++m)
            {
                // The raw distances are collected because percentiles of the whole run cannot be
                // derived from those of each minute.
                all.insert (all.end(), f.perMinute[m].begin(), f.perMinute[m].end());
                std::printf ("  minute %zu: |presented - audio| median %.2f, p99 %.2f frames\n", m + 1,
                             percentile (f.perMinute[m], 0.5), percentile (f.perMinute[m], 0.99));
            }
            std::printf ("  all: median %.2f (target <= 0.5), p99 %.2f frames (target <= 1.5)\n", percentile (all, 0.5),
                         percentile (all, 0.99));
            std::fflush (stdout);
        }
    }

    folder.deleteRecursively();
    return 0;
}
