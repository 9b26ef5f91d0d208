#pragma once

#include "video/players/VideoFrameReader.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace video
{
struct AsyncReaderMailbox;
class FfmpegFrameConverter;
class GlVideoSurface;

/** How long the scheduled player's decoder waits for a read, and for an abandoned read to stop. */
struct VideoReadTimeouts
{
    double readSeconds = 8.0;
    double flushSeconds = 2.0;
};

/** The scheduled player: no media clock of its own. A decoder thread keeps a short queue of
    decoded, converted frames (at most 4 while the transport plays, 1 while it stands), asking a
    reader thread for each frame and waiting at most 8 s for it (2 s for an abandoned read to
    stop); at every display refresh the message thread works out the song position from the audio
    clock and presents the latest frame that is due: through OpenGL on its native component (a
    GlVideoSurface, once that shows on a desktop window and while native presentation is allowed),
    else into a juce::Image that paint draws. A GL failure (no context within 2 s, a shader that
    does not build, a texture upload GL refuses) moves the rest of the open to the image. Seeks carry
    a generation so that frames of an older seek are never queued nor previewed; after a seek,
    frames ending before the target less 0.55 frame are dropped, and while the clock stands the
    first frame decoded is kept as a preview. A playing clock that lands behind the shown frame
    by more than the picture should wait for it (0.25 s of playing, at least two frames), as after
    an underrun of the device, seeks too. Interface calls on the message thread only. */
class ScheduledVideoPlayer final : public NativeVideoPlayer
{
public:
    using ReaderFactory = std::function<std::unique_ptr<VideoFrameReader>()>;
    using TickSource = std::function<std::int64_t()>;

    /** makeReader gives one reader per open (FFmpeg's when empty); ticks is the clock of the
        extrapolation (highResolutionTicks when empty). */
    explicit ScheduledVideoPlayer (ReaderFactory makeReader = {}, TickSource ticks = {}, std::int64_t ticksPerSecond = 0,
                                   VideoReadTimeouts timeouts = {});
    ~ScheduledVideoPlayer() override;

    juce::Result open (const juce::File& file) override;
    void close() override;
    void setPlaybackSnapshot (const PlaybackSnapshot& snapshot) override;
    void setPresentationEnabled (bool enabled) override;
    void setTargetSize (int width, int height) override;
    void setNativePresentationEnabled (bool enabled) override;
    void attachNativeSurface() override;
    void update() override;
    void paint (juce::Graphics& g, juce::Rectangle<int> bounds) override;
    juce::Component* getNativeComponent() override;
    bool isPresentingNatively() const override { return nativePresenting.load(); }
    double getDuration() const override { return duration.load(); }
    double getCurrentVideoTime() const override { return lastFrameTime.load(); }
    bool isReady() const override { return ready.load(); }
    bool hasFailed() const override { return failed.load(); }
    juce::String getBackendDescription() const override;
    juce::String getStatusText() const override;
    VideoPlaybackStats getStatistics() const override;
    VideoFormatInfo getFormatInfo() const override;
    std::pair<double, double> getDisplaySize() const override;

    /** The target size after the negative-to-0 rule. */
    juce::Point<int> getTargetSize() const { return { targetWidth.load(), targetHeight.load() }; }

    /** Whether a frame may stand for a still clock at x: it lies between the last shown frame
        and x, within 0.6 frame either side. */
    static bool frameFitsStill (double frameTime, double x, double lastFrameTime, double frameInterval);

private:
    enum class Presented { shown, putOff, failed };

    // message thread
    juce::Result startDecoder (const juce::File& file, std::optional<double> startTime);
    void stopDecoder();
    void requestSeek (double time);
    void presentFrameFor (double clockTime);
    Presented presentFrame (const DecodedVideoFrame& frame);
    Presented presentNative (const DecodedVideoFrame& frame);
    bool presentImage (const DecodedVideoFrame& frame);
    void takeNativeFailure();
    void leaveNative();
    void showSurfaceIfAllowed();
    bool canPresentNatively() const;
    double clockTimeNow (const PlaybackSnapshot& s) const;
    void cancelMailboxWait();

    // decoder thread
    void runDecoder (juce::File file);
    void decode (const juce::File& file, AsyncReaderMailbox& mailbox, VideoFrameReader& reader);
    struct DecodeState;
    /** How a read asked of the reader thread ended: with a result, given up for a seek, a pause or
        the stop (the loop goes round again), or timed out. */
    enum class ReadWait { result, retry, timedOut };
    bool isStopping() const;
    bool wantsDecoderBack() const;
    bool takeStream (const juce::File& file, VideoFrameReader& reader);
    bool awaitWork (const DecodeState& state, double& target, std::uint64_t& generation);
    ReadWait awaitFrame (AsyncReaderMailbox& mailbox, DecodeState& state);
    void queueFrame (DecodeState& state, std::uint64_t generation);
    void failDecoding (const DecodeState& state, int code);

    // any thread
    void setStatus (const juce::String& text);
    void setError (const juce::String& text);
    void fail (const juce::String& text);

    ReaderFactory makeReader;
    TickSource ticks;
    std::int64_t ticksPerSecond;
    VideoReadTimeouts timeouts;

    std::thread decoder;
    juce::File openFile;

    // queue lock: the queue, the preview frame, the mailbox, the requests and the seek generation
    mutable std::mutex queueLock;
    std::condition_variable wake;
    std::deque<DecodedVideoFrame> queue;
    std::optional<DecodedVideoFrame> preview;
    std::shared_ptr<AsyncReaderMailbox> mailbox;
    bool stopRequested = false, seekRequested = false, decodingPaused = false;
    double seekTarget = 0.0;
    std::uint64_t seekGeneration = 0;

    mutable std::mutex clockLock;
    PlaybackSnapshot snapshot;
    bool hasSnapshot = false;

    // message thread only
    PlaybackSnapshot previousSnapshot;
    bool hasPrevious = false;
    std::optional<DecodedVideoFrame> heldFrame;
    int consecutiveFailures = 0;
    std::int64_t lastDiscontinuity = -1;
    bool stillClock = false;
    double frameTimeAtLastSeek = -1.0; // the frame shown when the latest seek was asked for
    juce::String lastPresentationError;
    // native (GL) presentation
    std::unique_ptr<GlVideoSurface> surface;
    std::unique_ptr<FfmpegFrameConverter> imageConverter; // planes to an image after a GL failure
    bool nativeAllowed = true, nativeFailed = false, nativeFallbackReported = false;
    juce::String nativeError;
    double contextWaitStart = -1.0; // ms counter when frames first waited for the GL context
    std::optional<DecodedVideoFrame> lastNativeFrame; // shown again as an image when GL fails later

    mutable std::mutex imageLock, statsLock, formatLock, statusLock;
    juce::Image frameImage;
    VideoPlaybackStats stats;
    VideoFormatInfo format;
    juce::String status { "No video loaded" };

    std::atomic<bool> ready { false }, failed { false }, presentationEnabled { true }, transportPlaying { false };
    std::atomic<bool> stillClockShared { false }, resyncRequested { false }, hasNominalRate { false };
    std::atomic<bool> nativePresenting { false }, planesWanted { false };
    std::atomic<int> targetWidth { 0 }, targetHeight { 0 };
    std::atomic<double> duration { 0.0 }, lastFrameTime { 0.0 }, frameIntervalAverage { 1.0 / 30.0 };
    std::atomic<std::uint32_t> frameWidth { 0 }, frameHeight { 0 }, rateNumerator { 30 }, rateDenominator { 1 };
};
} // namespace video
