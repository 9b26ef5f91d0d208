#pragma once

#include "audio/PlaybackSnapshot.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <memory>
#include <utility>

namespace juce { class Component; }

namespace video
{
/** What the picture is made of and how it is to be shown (one copy per call). */
struct VideoFormatInfo
{
    std::uint32_t frameWidth = 0, frameHeight = 0;
    double displayWidth = 0.0, displayHeight = 0.0;
    std::uint32_t pixelAspectNumerator = 1, pixelAspectDenominator = 1;
    double apertureX = 0.0, apertureY = 0.0, apertureWidth = 0.0, apertureHeight = 0.0;
    std::int32_t rotationDegrees = 0;
    std::int32_t bitDepth = 0;
    std::int32_t scanType = 0;
    juce::String codec { "unknown" };
    juce::String decodedFormat { "unknown" };
    juce::String primaries { "unknown" };
    juce::String transfer { "unknown" };
    juce::String matrix { "unknown" };
    juce::String range { "unknown" };
    bool isHdr = false;
    bool convertedToSdr = false;
    bool hdrOnEightBitSurface = false;
    bool rotationHandled = false;
    bool deinterlacing = false;

    /** The size at which the picture is shown: the aperture (or the frame) widened by the pixel
        aspect, swapped for a quarter turn. */
    std::pair<double, double> computeDisplaySize() const;
};

/** Counters and figures of a player (one copy per call). */
struct VideoPlaybackStats
{
    double clockTime = 0.0;
    double engineTime = 0.0;
    double presentedFrameTime = 0.0;
    double drift = 0.0;
    double frameDuration = 1.0 / 30.0;
    double frameRate = 30.0;
    std::int32_t width = 0, height = 0;
    std::uint64_t framesPresented = 0;
    std::uint64_t framesDecoded = 0;
    std::uint64_t framesDroppedLate = 0;
    std::uint64_t ticksWithoutNewFrame = 0;
    std::uint64_t starvedTicks = 0;
    std::uint64_t decodeErrors = 0;
    std::uint64_t presentationRetries = 0;
    std::uint64_t presentationFailures = 0;
    std::int64_t queueDepth = 0;
    std::uint64_t maxQueueDepth = 0;
    std::uint64_t seeks = 0;
    std::uint64_t rateAdjustments = 0;
    std::uint64_t deviceLossEvents = 0;
    std::uint64_t recoveriesStarted = 0, recoveriesSucceeded = 0, recoveriesFailed = 0;
    double lastRecoverySeconds = 0.0, maxRecoverySeconds = 0.0;
};

/** Which player the factory makes. Any other value means automatic. */
enum class NativeVideoBackend : int
{
    automatic = 0,
    clocked = 1,   ///< the player with its own media clock steered to the audio
    scheduled = 2  ///< the player that schedules decoded frames itself
};

/** A video player that follows the song's audio clock. The video window's playback view owns
    one and calls it on the message thread in this order: setNativePresentationEnabled once;
    to open setTargetSize, open, setPresentationEnabled; at every display refresh
    setPresentationEnabled, attachNativeSurface, setTargetSize, setPlaybackSnapshot, update, then
    hasFailed / isReady, and a repaint unless isPresentingNatively; to close
    setPresentationEnabled (false), close. A player never throws to its caller: it reports
    failures through its failed state and its status text. */
class NativeVideoPlayer
{
public:
    virtual ~NativeVideoPlayer() = default;

    /** Closes what was open, then starts opening the file ("The selected video file does not
        exist." for a missing one). Success means decoding has started, not that a frame exists. */
    virtual juce::Result open (const juce::File& file) = 0;
    /** Releases the video and resets everything; status "No video loaded". */
    virtual void close() = 0;
    /** The latest audio clock; the next update follows it. */
    virtual void setPlaybackSnapshot (const PlaybackSnapshot& snapshot) = 0;
    /** True while the view is on screen; while false nothing is decoded for display. */
    virtual void setPresentationEnabled (bool enabled) = 0;
    /** The size the picture will be shown at (negative counts as 0, 0 = unknown); frames are
        scaled down to fit it, never up. */
    virtual void setTargetSize (int width, int height) = 0;
    /** Allows (true) or forbids presenting through the native component; a player without one
        ignores it. */
    virtual void setNativePresentationEnabled (bool enabled) = 0;
    /** Every refresh, before setTargetSize: the native component may show now. */
    virtual void attachNativeSurface() = 0;
    /** The per-refresh tick: events, clock following, presentation. */
    virtual void update() = 0;
    /** Black, and the current frame fitted and centred with its aspect kept. */
    virtual void paint (juce::Graphics& g, juce::Rectangle<int> bounds) = 0;
    /** The component the picture is presented on natively (owned by the player; the caller makes
        it a child of the view, the player shows and hides it), or null. */
    virtual juce::Component* getNativeComponent() = 0;
    /** True while frames reach the screen through the native component: the view then need not
        repaint after each update. */
    virtual bool isPresentingNatively() const = 0;
    virtual double getDuration() const = 0;
    virtual double getCurrentVideoTime() const = 0;
    virtual bool isReady() const = 0;
    virtual bool hasFailed() const = 0;
    virtual juce::String getBackendDescription() const = 0;
    virtual juce::String getStatusText() const = 0;
    virtual VideoPlaybackStats getStatistics() const = 0;
    virtual VideoFormatInfo getFormatInfo() const = 0;
    virtual std::pair<double, double> getDisplaySize() const = 0;
};

/** The player for a backend: clocked, scheduled, or (any other value) the automatic player, which
    prefers the scheduled player and falls back to the clocked one. */
std::unique_ptr<NativeVideoPlayer> createNativeVideoPlayer (NativeVideoBackend backend);

/** The clock every snapshot and all player timing use. */
std::int64_t highResolutionTicks();
std::int64_t highResolutionTicksPerSecond();

/** The song position at tick now: the position of a still clock (paused or scrubbing), else the
    position advanced by speed × elapsed time, the elapsed time clamped to ±1 s. A non-finite
    position or speed reads as 0. */
double extrapolatePlaybackPosition (const PlaybackSnapshot& snapshot, std::int64_t now);
/** As above with a given tick rate (0 or less: no advance). */
double extrapolatePlaybackPosition (const PlaybackSnapshot& snapshot, std::int64_t now, std::int64_t ticksPerSecond);

/** time when finite and positive, else 0; then at most duration when that is finite and positive. */
double clampToDuration (double time, double duration);

/** "progressive", "interlaced-top-field-first", "interlaced-bottom-field-first", "mixed" or "unknown". */
juce::String scanTypeName (int scanType);

/** Whether a snapshot's clock stands still (paused or scrubbing). */
inline bool isStillClock (const PlaybackSnapshot& s) { return ! s.playing || s.scrubbing; }

/** Draws image fitted inside bounds, centred, aspect kept (nothing for an invalid image). */
void drawFittedImage (juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> bounds);
} // namespace video
