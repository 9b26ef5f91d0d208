#pragma once

#include <juce_core/juce_core.h>

/** Where the marker lanes draw a marker: its times in lane pixels, and the part of it that
    reaches the renderer. A marker can be millions of pixels wide (a long line zoomed in, a time
    far past the song's end) and the software renderer's edge tables overflow past about 8.4
    million pixels, so every lane cuts what it draws to its visible area with visibleSpan first.
    Pure arithmetic, any thread. */
namespace MarkerLayout
{
    /** Room kept either side of the visible area, so that a cut body's outline and rounded
        corners fall outside the lane. */
    inline constexpr float kVisibleMargin = 16.0f;

    /** Lane ("song") pixels of a time, measured from time 0: laneWidth x seconds / the visible
        length. 0 for an empty lane or view and for values that are not finite. */
    double secondsToPixels (double seconds, double visibleLengthSeconds, int laneWidth);

    /** The part of the span [left, right] (lane pixels) within the visible area
        [visibleLeft, visibleLeft + visibleWidth] widened by kVisibleMargin on both sides. A span
        outside it, or one that is not finite, gives an empty range at visibleLeft. */
    juce::Range<float> visibleSpan (float left, float right, float visibleLeft, int visibleWidth);

    /** True when any of the span [left, right] (lane pixels, possibly of no width) lies within
        the widened visible area of visibleSpan. */
    bool isVisible (float left, float right, float visibleLeft, int visibleWidth);
}
