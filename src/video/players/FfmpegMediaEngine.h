#pragma once

#include "video/players/ClockedVideoPlayer.h"

#include <condition_variable>
#include <deque>
#include <thread>

namespace video
{
/** The clocked player's engine on FFmpeg: a decoder thread reads the first video stream, decodes
    it on FFmpeg's threads, converts each frame upright and in proportion to the output size into
    a juce::Image (FfmpegFrameConverter) and keeps up to four of them ahead of the engine's own media clock (a time stamp
    advanced by the rate); frames the clock passes before they are taken are dropped, and the
    decoder goes on. takeFrame hands out the latest frame due at the clock. */
class FfmpegMediaEngine final : public ClockedMediaEngine
{
public:
    FfmpegMediaEngine();
    ~FfmpegMediaEngine() override;

    juce::Result load (const juce::File& file) override;
    void shutdown() override;
    Events takeEvents() override;
    double getDuration() const override;
    double getCurrentTime() const override;
    bool isPaused() const override;
    void pause() override;
    void play() override;
    void playFrom (double time) override;
    bool isRateSupported (double r) const override { return r > 0.0 && r <= 16.0; }
    juce::Result setRate (double rate) override;
    juce::Result seek (double time) override;
    juce::Point<int> getNativeSize() const override;
    void setOutputSize (juce::Point<int> size) override;
    double getFrameDuration() const override;
    Tick takeFrame (juce::Image& image, double& frameTime, juce::String& error) override;

    /** Decoded frames, errors and queue figures since load. */
    void addCounters (VideoPlaybackStats& stats) const override;

    /** Milliseconds spent decoding and converting, summed since load, and the frames counted. */
    struct Timing
    {
        double decodeMs = 0.0, convertMs = 0.0;
        std::uint64_t frames = 0;
    };
    Timing getTiming() const;

private:
    struct Frame
    {
        juce::Image image;
        double time = 0.0;
    };

    void run (juce::File file);
    /** With lock held: returns when the decoder should go on (room in the queue, a seek, or
        stopping); drops the queued frames the clock has passed meanwhile. */
    void waitForRoom (std::unique_lock<std::mutex>& l);
    double clockNow (std::int64_t now) const; // with lock held
    /** With lock held: frames before this media time are due at tick now. */
    double dueBefore (std::int64_t now) const;
    void setError (const juce::String& text);

    mutable std::mutex lock;
    std::condition_variable wake;
    std::thread thread;
    bool stopping = false;

    Events pending;
    double duration = 0.0;
    double frameDuration = 0.0; // 0: the stream does not say
    double stepOrDefault() const { return frameDuration > 0.0 ? frameDuration : 1.0 / 30.0; }
    juce::Point<int> nativeSize, outputSize;

    bool playing = false;
    double rate = 1.0, anchorMedia = 0.0;
    std::int64_t anchorTicks = 0;
    bool endReported = false;

    std::deque<Frame> queue;
    bool endOfStream = false;
    bool seekRequested = false;
    double seekTarget = 0.0;
    std::uint64_t seekGeneration = 0;
    bool handedSinceSeek = false;

    std::uint64_t framesDecoded = 0, decodeErrors = 0, droppedLate = 0, maxQueue = 0;
    Timing timing;
};
} // namespace video
