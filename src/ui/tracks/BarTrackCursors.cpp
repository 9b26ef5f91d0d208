#include "ui/tracks/BarTrackCursors.h"

namespace
{
constexpr int kSize = 32;
constexpr int kHotSpot = 16;

/** A horizontal arrow from x1 to x2 at y with a head at x2. */
void addArrow (juce::Path& p, float x1, float x2, float y)
{
    p.addArrow ({ x1, y, x2, y }, 2.0f, 7.0f, 5.0f);
}

/** Fills the shapes white with a black outline, so that they read on any background. */
juce::MouseCursor cursorOf (const juce::Path& shapes)
{
    juce::Image image (juce::Image::ARGB, kSize, kSize, true);
    {
        juce::Graphics g (image);
        g.setColour (juce::Colours::black);
        g.strokePath (shapes, juce::PathStrokeType (2.0f));
        g.setColour (juce::Colours::white);
        g.fillPath (shapes);
    }
    return juce::MouseCursor (image, kHotSpot, kHotSpot);
}

void addBarLine (juce::Path& p, float x)
{
    p.addRectangle (x - 1.0f, 6.0f, 2.0f, 20.0f);
}
} // namespace

namespace BarTrackCursors
{
juce::MouseCursor makeGridCursor()
{
    juce::Path p;
    addBarLine (p, 4.0f);
    addBarLine (p, 28.0f);
    addArrow (p, 16.0f, 8.0f, 16.0f);
    addArrow (p, 16.0f, 24.0f, 16.0f);
    return cursorOf (p);
}

juce::MouseCursor makeFromHereCursor()
{
    juce::Path p;
    addBarLine (p, 16.0f);
    addArrow (p, 14.0f, 3.0f, 16.0f);
    addArrow (p, 18.0f, 26.0f, 16.0f);
    p.addRectangle (28.0f, 8.0f, 2.0f, 16.0f); // the bracket the bars move into
    p.addRectangle (25.0f, 8.0f, 5.0f, 2.0f);
    p.addRectangle (25.0f, 22.0f, 5.0f, 2.0f);
    return cursorOf (p);
}

juce::MouseCursor makeSingleBarCursor()
{
    juce::Path p;
    addArrow (p, 13.0f, 2.0f, 16.0f);
    addArrow (p, 19.0f, 30.0f, 16.0f);
    return cursorOf (p);
}

juce::MouseCursor makeBandCursor()
{
    juce::Path p;
    addArrow (p, 16.0f, 3.0f, 16.0f);
    addArrow (p, 16.0f, 29.0f, 16.0f);
    p.addEllipse (13.0f, 5.0f, 6.0f, 6.0f); // the pin's head
    p.addRectangle (15.0f, 10.0f, 2.0f, 6.0f);
    return cursorOf (p);
}
} // namespace BarTrackCursors
