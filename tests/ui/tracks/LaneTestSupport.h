#pragma once
#include "BuildPaths.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace lane_test
{
/** A mouse event on a component at a point of its own, with the given buttons and keys. */
inline juce::MouseEvent mouseEvent (juce::Component& target, juce::Point<float> pos, int modifierFlags, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, juce::ModifierKeys (modifierFlags), 0.0f,
                             0.0f, 0.0f, 0.0f, 0.0f, &target, &target, now, pos, now, clicks, false);
}

constexpr int kLeft = juce::ModifierKeys::leftButtonModifier;
constexpr int kRight = juce::ModifierKeys::rightButtonModifier;
constexpr int kShift = juce::ModifierKeys::shiftModifier;

/** Renders a component into an image of its size (no window, no display needed). */
inline juce::Image render (juce::Component& c)
{
    juce::Image image (juce::Image::RGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    return image;
}

/** Saves a picture under the build folder's screenshots/ for a look. */
inline void savePng (const juce::Image& image, const juce::String& name)
{
    auto dir = juce::File (LYROVANT_BUILD_DIR).getChildFile ("screenshots");
    dir.createDirectory();
    auto file = dir.getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, out);
}

inline int colourDistance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
}
} // namespace lane_test

namespace lane_test
{
/** Whether two images have the same size and the same pixels. */
inline bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}
} // namespace lane_test
