/*
 * Cuts slices off two shrinking columns, left for headers and right for content, so the order of
 * the cuts decides who gets space when it runs short: lanes first, then the scrollbar strip, then
 * the viewer.
 */
#include "ui/WaveformWorkAreaLayout.h"

namespace WorkAreaLayout
{
Output compute (const Input& in)
{
    Output out;
    auto r = in.bounds.reduced (1);
    const int hw = juce::jlimit (0, r.getWidth(), in.headerColumnWidth);
    auto left = juce::Rectangle<int> (r.getX(), r.getY(), hw, r.getHeight());
    auto right = juce::Rectangle<int> (r.getX() + hw, r.getY(), r.getWidth() - hw, r.getHeight());
    out.headerColumn = left;

    // Taken before the lanes are cut from right, so it spans lanes and viewer and leaves out only
    // the scrollbar strip.
    out.overlay = right;
    if (in.scrollbarHeight > 0)
        out.overlay = right.withTrimmedBottom (juce::jmin (in.scrollbarHeight, right.getHeight()));

    for (const auto& lane : in.lanes)
    {
        if (! lane.visible)
        {
            // Empty entries keep both output lists index-aligned with in.lanes.
            out.lanes.emplace_back();
            out.headers.emplace_back();
            continue;
        }
        const int h = juce::jmax (0, lane.height);
        out.lanes.push_back (right.removeFromTop (h));
        out.headers.push_back (left.removeFromTop (h));
    }

    if (in.scrollbarHeight > 0)
    {
        const auto strip = right.removeFromBottom (juce::jmin (in.scrollbarHeight, right.getHeight()));
        out.scrollbar = { strip.getX() + 2, strip.getY() + 2, juce::jmax (0, strip.getWidth() - 4),
                          juce::jmax (0, strip.getHeight() - 4) };
    }

    if (in.hasViewer)
    {
        // left is not trimmed for the scrollbar, so this header reaches down beside it.
        out.audioHeader = left;
        out.viewer = right;
    }
    return out;
}
} // namespace WorkAreaLayout
