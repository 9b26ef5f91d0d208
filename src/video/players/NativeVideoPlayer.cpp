/*
 * Stateless helpers for video playback: they work out a picture's shown size, estimate the
 * position between two clock snapshots, limit times to the media, name scan types and draw an
 * image fitted to its bounds.
 */
#include "video/players/NativeVideoPlayer.h"

#include <cmath>

namespace video
{
// Uses the aperture only if both its sides are positive, and treats a denominator of 0 as 1. A 720
// × 576 frame with pixel aspect 16/15 gives 768 × 576, or 576 × 768 when rotated by 90 degrees.
std::pair<double, double> VideoFormatInfo::computeDisplaySize() const
{
    double w = apertureWidth > 0.0 && apertureHeight > 0.0 ? apertureWidth : (double) frameWidth;
    double h = apertureWidth > 0.0 && apertureHeight > 0.0 ? apertureHeight : (double) frameHeight;
    const auto denominator = pixelAspectDenominator < 2 ? 1u : pixelAspectDenominator;
    w = w * pixelAspectNumerator / denominator;
    if (rotationDegrees == 90 || rotationDegrees == 270)
        std::swap (w, h);
    return { w, h };
}

std::int64_t highResolutionTicks() { return juce::Time::getHighResolutionTicks(); }
std::int64_t highResolutionTicksPerSecond() { return juce::Time::getHighResolutionTicksPerSecond(); }

double extrapolatePlaybackPosition (const PlaybackSnapshot& s, std::int64_t now)
{
    return extrapolatePlaybackPosition (s, now, highResolutionTicksPerSecond());
}

// Elapsed time is limited to one second either way, so an old snapshot cannot run far ahead:
// position 10 at speed 2, taken 5 s ago, gives 12.
double extrapolatePlaybackPosition (const PlaybackSnapshot& s, std::int64_t now, std::int64_t ticksPerSecond)
{
    const double position = std::isfinite (s.position) ? s.position : 0.0;
    if (isStillClock (s))
        return position;
    const double speed = std::isfinite (s.speed) ? s.speed : 0.0;
    double elapsed = 0.0;
    if (ticksPerSecond > 0)
        elapsed = juce::jlimit (-1.0, 1.0, (double) (now - s.timeStamp) / (double) ticksPerSecond);
    return position + speed * elapsed;
}

// NaN, infinite and negative times become 0. An unknown duration sets no upper limit: 12 with
// duration 10 gives 10, with duration 0 it stays 12.
double clampToDuration (double time, double duration)
{
    double t = std::isfinite (time) && time > 0.0 ? time : 0.0;
    if (std::isfinite (duration) && duration > 0.0)
        t = std::min (t, duration);
    return t;
}

juce::String scanTypeName (int scanType)
{
    switch (scanType)
    {
        case 1: return "progressive";
        case 2: return "interlaced-top-field-first";
        case 3: return "interlaced-bottom-field-first";
        case 4: return "mixed";
        default: return "unknown";
    }
}

void drawFittedImage (juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> bounds)
{
    if (! image.isValid() || bounds.isEmpty())
        return;
    g.drawImage (image, bounds.toFloat(), juce::RectanglePlacement::centred);
}
} // namespace video
