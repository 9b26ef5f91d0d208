#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace video { class NativeVideoPlayer; }

namespace video_test
{
/** How a test has a player show its picture: painted into an image, or through OpenGL on its
    native component in a window of its own. */
enum class Presentation
{
    image,
    gl
};

const char* nameOf (Presentation presentation);

/** Whether the GL path can be tested here: a display (xvfb-run) is needed. */
bool hasDisplay();

/** A window of 640 x 360 that holds a player's native component over its whole area, as the
    video view does once the picture's aspect is known (the component then letterboxes). For the
    image presentation no window: native presentation is forbidden. */
class PresentationHost
{
public:
    PresentationHost (video::NativeVideoPlayer& player, Presentation presentation);
    ~PresentationHost();

private:
    video::NativeVideoPlayer& player;
    std::unique_ptr<juce::Component> window;
};

/** The picture as shown: the GL surface read back when the player presents through OpenGL (its
    size), else the player painted into a 640 x 360 image. */
juce::Image shownPicture (video::NativeVideoPlayer& player);

/** The frame number of the picture a player shows (shownPicture); -1 when it shows no picture. */
int readShownFrame (video::NativeVideoPlayer& player);
}
