#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** The geometry of the waveform work area, computed apart from its components: a header column on
    the left, the visible lanes stacked from the top of the right column (each with its header beside
    it), the scrollbar strip at the bottom of the right column and the viewer in what remains. No
    piece ever gets a negative size: every piece is clipped to what remains of its column. */
namespace WorkAreaLayout
{
/** One lane in stacking order. height is in pixels, already scaled. */
struct Lane
{
    bool visible = true;
    int height = 0;
};

struct Input
{
    juce::Rectangle<int> bounds;  ///< the work area's local bounds
    std::vector<Lane> lanes;
    int headerColumnWidth = 100;
    int scrollbarHeight = 14;     ///< 0: no scrollbar
    bool hasViewer = true;
};

struct Output
{
    juce::Rectangle<int> headerColumn;
    juce::Rectangle<int> overlay;
    std::vector<juce::Rectangle<int>> lanes;   ///< empty for hidden lanes
    std::vector<juce::Rectangle<int>> headers; ///< beside each lane
    juce::Rectangle<int> scrollbar;            ///< the strip inset by 2 px on each side
    juce::Rectangle<int> viewer;
    juce::Rectangle<int> audioHeader;
};

Output compute (const Input& in);

/** A lane's unscaled height at the marker-track scale factor. */
inline int scaled (int unscaledHeight, float scale) { return juce::roundToInt (scale * (float) unscaledHeight); }
} // namespace WorkAreaLayout
