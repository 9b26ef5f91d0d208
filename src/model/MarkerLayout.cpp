/*
 * Converts marker times to lane pixels and cuts spans to the visible area before drawing.
 */
#include "model/MarkerLayout.h"

#include <cmath>

namespace MarkerLayout
{
double secondsToPixels (double seconds, double visibleLengthSeconds, int laneWidth)
{
    // The negated comparison also catches NaN. For valid input, 30 seconds of a visible 60 in a
    // lane 1000 wide give 500.
    if (laneWidth <= 0 || ! (visibleLengthSeconds > 0.0) || ! std::isfinite (visibleLengthSeconds) || ! std::isfinite (seconds))
        return 0.0;
    return laneWidth * seconds / visibleLengthSeconds;
}

juce::Range<float> visibleSpan (float left, float right, float visibleLeft, int visibleWidth)
{
    const float from = juce::jmax (left, visibleLeft - kVisibleMargin);
    const float to = juce::jmin (right, visibleLeft + (float) juce::jmax (visibleWidth, 0) + kVisibleMargin);
    // NaN fails every comparison: such a span shows nothing.
    if (! (to >= from) || ! std::isfinite (from) || ! std::isfinite (to))
        return { visibleLeft, visibleLeft };
    return { from, to };
}
bool isVisible (float left, float right, float visibleLeft, int visibleWidth)
{
    // The edges count as visible: with visibleLeft 100, a span ending at 84 still passes.
    return right >= visibleLeft - kVisibleMargin && left <= visibleLeft + (float) juce::jmax (visibleWidth, 0) + kVisibleMargin;
}
} // namespace MarkerLayout
