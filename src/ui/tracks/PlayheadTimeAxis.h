#pragma once

#include <juce_core/juce_core.h>

/** The time-to-pixel conversions of a lane of a given width that shows a visible range. */
namespace PlayheadTimeAxis
{
/** (seconds - visible start) x width / visible length; 0 when the visible length is not positive. */
inline double timeToX (double seconds, juce::Range<double> visible, int width)
{
    const double length = visible.getLength();
    if (! (length > 0.0) || ! std::isfinite (seconds))
        return 0.0;
    return (seconds - visible.getStart()) * (double) width / length;
}

/** x x visible length / width + visible start; 0 when the width is not positive. */
inline double xToTime (double x, juce::Range<double> visible, int width)
{
    if (width <= 0)
        return 0.0;
    return x * visible.getLength() / (double) width + visible.getStart();
}
} // namespace PlayheadTimeAxis
