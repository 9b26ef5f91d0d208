#pragma once

#include "video/players/NativeVideoPlayer.h"

#include <atomic>
#include <functional>
#include <mutex>

namespace video
{
/** A media engine with its own clock: it plays the video at a rate, seeks asynchronously and
    hands out the frame due at its clock. The clocked player steers it; the engine itself knows
    nothing of the song. Events are set on the engine's threads and taken on the message thread. */
class ClockedMediaEngine
{
public:
    virtual ~ClockedMediaEngine() = default;

    /** What happened since the last call (each flag once). */
    struct Events
    {
        bool error = false;
        bool metadataChanged = false;
        bool canPlay = false;
        bool seeked = false;
        bool ended = false;
        juce::String errorText; ///< with error: what failed (ends in the library's code)
    };

    /** Starts loading the file (asynchronously: canPlay or error follows). */
    virtual juce::Result load (const juce::File& file) = 0;
    /** Stops every thread and releases the file; idempotent. */
    virtual void shutdown() = 0;
    virtual Events takeEvents() = 0;

    /** Media duration in seconds, 0 when unknown. */
    virtual double getDuration() const = 0;
    /** The engine clock's media time. */
    virtual double getCurrentTime() const = 0;
    virtual bool isPaused() const = 0;
    virtual void pause() = 0;
    virtual void play() = 0;
    /** Plays on from time (the engine's clock jumps there; frames before it are dropped as late):
        after a seek the audio has moved on by the seek's own duration. */
    virtual void playFrom (double time) { juce::ignoreUnused (time); play(); }
    virtual bool isRateSupported (double rate) const = 0;
    virtual juce::Result setRate (double rate) = 0;
    /** Starts a seek; seeked follows when the frame at time is ready. */
    virtual juce::Result seek (double time) = 0;
    /** The coded picture size, widened by its pixel aspect; (0, 0) before the metadata. */
    virtual juce::Point<int> getNativeSize() const = 0;
    /** The size frames are converted to from now on. */
    virtual void setOutputSize (juce::Point<int> size) = 0;

    enum class Tick { newFrame, noNewFrame, failed };
    /** The frame due at the engine clock, when it is not the one handed out last: its image and
        media time. */
    virtual Tick takeFrame (juce::Image& image, double& frameTime, juce::String& error) = 0;
    /** The stream's nominal frame duration in seconds; 0 when it does not say. */
    virtual double getFrameDuration() const { return 0.0; }
    /** Adds the engine's own counters (decoded frames, errors, queue) to stats. */
    virtual void addCounters (VideoPlaybackStats&) const {}
};

/** The clocked player: an engine with its own media clock (FFmpeg decoding), steered to the
    audio clock at every update. A jump of the song, or a distance beyond max(5 frames, 0.25 s),
    seeks; a smaller distance nudges the engine's rate by 1 % (2 % beyond two frames); seeks asked
    while one runs are queued, the latest one winning. A new block of the audio clock that lands
    more than a frame from where the last one was heading (an underrun lost time) moves the
    engine's clock to it at once, without a seek unless it is beyond the seek distance. While the song's clock is before its start
    (the device still playing its buffer) the engine waits on the first frame, and it starts at
    the song's position, not where its own clock stood. Frames are scaled to the target size
    (never enlarged) into a juce::Image that paint draws fitted. Message thread only; the engine's
    threads touch only its own state. */
class ClockedVideoPlayer final : public NativeVideoPlayer
{
public:
    using EngineFactory = std::function<std::unique_ptr<ClockedMediaEngine>()>;
    using TickSource = std::function<std::int64_t()>;

    /** engineFactory makes one engine per open (FFmpeg's when empty); ticks is the clock of the
        load time-out and of the extrapolation (highResolutionTicks when empty). */
    explicit ClockedVideoPlayer (EngineFactory engineFactory = {}, TickSource ticks = {}, std::int64_t ticksPerSecond = 0);
    ~ClockedVideoPlayer() override;

    juce::Result open (const juce::File& file) override;
    void close() override;
    void setPlaybackSnapshot (const PlaybackSnapshot& snapshot) override;
    void setPresentationEnabled (bool enabled) override;
    void setTargetSize (int width, int height) override;
    void setNativePresentationEnabled (bool) override {}
    void attachNativeSurface() override {}
    void update() override;
    void paint (juce::Graphics& g, juce::Rectangle<int> bounds) override;
    juce::Component* getNativeComponent() override { return nullptr; }
    bool isPresentingNatively() const override { return false; }
    double getDuration() const override { return duration.load(); }
    double getCurrentVideoTime() const override { return lastFrameTime.load(); }
    bool isReady() const override { return ready.load(); }
    bool hasFailed() const override { return failed.load(); }
    juce::String getBackendDescription() const override { return "Clocked FFmpeg player"; }
    juce::String getStatusText() const override;
    VideoPlaybackStats getStatistics() const override;
    VideoFormatInfo getFormatInfo() const override { return {}; }
    std::pair<double, double> getDisplaySize() const override;

    /** The target size after the negative-to-0 rule. */
    juce::Point<int> getTargetSize() const { return { targetWidth.load(), targetHeight.load() }; }
    /** The size frames are copied at: the native size fitted into the target, never enlarged. */
    static juce::Point<int> fitOutputSize (juce::Point<int> native, juce::Point<int> target);
    /** The engine's playback rate last set (0 before any). */
    double getCurrentRate() const noexcept { return currentRate; }

private:
    bool setRate (double rate);
    void seek (double time, bool play);
    void followClock (const PlaybackSnapshot& snapshot);
    /** The song's position at this update, before the start (below 0) while the device still
        plays what its buffer held. */
    double songPositionNow (const PlaybackSnapshot& snapshot) const;
    /** Plays the engine on from the song's position, or holds it on the first frame until the
        song's sound begins. */
    void startEngineAt (double songPosition);
    void pollEvents();
    void refreshMetadata();
    void transferFrame();
    void setStatus (const juce::String& text);
    juce::Result failWith (const juce::String& text);

    EngineFactory makeEngine;
    TickSource ticks;
    std::int64_t ticksPerSecond;
    std::unique_ptr<ClockedMediaEngine> engine;
    juce::File file;

    std::atomic<bool> ready { false }, failed { false }, presentationEnabled { true };
    std::atomic<int> targetWidth { 0 }, targetHeight { 0 };
    std::atomic<double> duration { 0.0 }, lastFrameTime { 0.0 };
    std::atomic<double> frameIntervalAverage { 1.0 / 30.0 };

    bool hasNominalFrameDuration = false;
    bool hasSnapshot = false, seekPending = false, seekQueued = false, playAfterSeek = false, enginePlaying = false;
    double queuedTarget = 0.0, currentRate = 0.0;
    std::int64_t lastDiscontinuity = -1, loadStart = 0;
    juce::Point<int> nativeSize, outputSize;

    mutable std::mutex clockLock, imageLock, statusLock, statsLock;
    PlaybackSnapshot snapshot;
    /** The snapshot of the last update: a new block's clock is checked against its heading. */
    PlaybackSnapshot followed;
    bool hasFollowed = false;
    juce::Image shownImage;
    juce::String status { "No video loaded" };
    VideoPlaybackStats stats;
};
} // namespace video
