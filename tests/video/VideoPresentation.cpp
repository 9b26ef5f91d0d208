/*
 * Lets a test choose whether a player presents through OpenGL or is painted, then reads back what
 * it shows as an image or a frame number. The host makes the choice by enabling or forbidding
 * native presentation; the reading functions ask the player which path is in use, not the host.
 */
#include "VideoPresentation.h"
#include "VideoClips.h"

#include "ui/ForgivingXErrors.h"
#include "video/players/GlVideoSurface.h"

namespace video_test
{
const char* nameOf (Presentation presentation) { return presentation == Presentation::gl ? "gl" : "image"; }

bool hasDisplay()
{
    forgiveXErrorsOutsideApplication();
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

PresentationHost::PresentationHost (video::NativeVideoPlayer& p, Presentation presentation) : player (p)
{
    player.setNativePresentationEnabled (presentation == Presentation::gl);
    auto* native = player.getNativeComponent();
    // With no native component the window stays null, which the destructor checks for.
    if (presentation != Presentation::gl || native == nullptr)
        return;
    window = std::make_unique<juce::Component>();
    window->setOpaque (true);
    window->setBounds (40, 40, 640, 360);
    window->addChildComponent (native);
    native->setBounds (window->getLocalBounds());
    window->addToDesktop (0);
    window->setVisible (true);
}

PresentationHost::~PresentationHost()
{
    // This only detaches the component, which came from the player as a plain pointer, and does
    // not delete it.
    if (window != nullptr)
        window->removeAllChildren();
}

juce::Image shownPicture (video::NativeVideoPlayer& player)
{
    if (player.isPresentingNatively())
        if (auto* surface = dynamic_cast<video::GlVideoSurface*> (player.getNativeComponent()))
            return surface->capture();
    juce::Image canvas (juce::Image::ARGB, 640, 360, true);
    juce::Graphics g (canvas);
    player.paint (g, canvas.getBounds());
    return canvas;
}

int readShownFrame (video::NativeVideoPlayer& player)
{
    const auto canvas = shownPicture (player);
    if (! canvas.isValid())
        return -1;
    // Frame 0's strip is black, like a canvas the player painted no picture on: testsrc's colour
    // bars, a quarter of the way down, tell the two apart.
    bool pictureShown = false;
    // On a 640 wide canvas this samples x = 20, 60, up to 620; one bright pixel is enough.
    for (int x = 20; x < canvas.getWidth() && ! pictureShown; x += 40)
        pictureShown = canvas.getPixelAt (x, canvas.getHeight() / 4).getBrightness() > 0.5f;
    return pictureShown ? readFrameNumber (canvas) : -1;
}
}
