#pragma once

#include "video/players/NativeVideoPlayer.h"
#include "video/players/VideoPlanes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace video
{
/** The scheduled player's picture through the system's OpenGL driver: a component with an OpenGL
    context of its own that uploads a decoded frame's planes as textures (8 to 16 bits, planar or
    with interleaved chroma: VideoPlaneLayout) and draws it with a shader that converts YUV to RGB
    by the frame's matrix and range, showing the visible area upright (rotation) and in proportion
    (pixel aspect), letterboxed in black.

    The context exists only while the component is showing on a desktop window. Threads: show,
    clear, reset and the test and bench hooks on the message thread; uploads and drawing on the
    context's GL thread; the state and the error text from any thread.

    For tests, LYROVANT_TEST_VIDEO_GL_FAILURE makes one step fail for real (the program never sets
    it): "context" leaves the context unattached, "shader" compiles a shader with an error, "upload"
    gives the texture upload a format GL refuses. */
class GlVideoSurface final : public juce::Component
{
public:
    enum class State
    {
        waiting, ///< no context (yet)
        ready,   ///< the context and the shader are there
        failed   ///< see getError
    };

    GlVideoSurface();
    ~GlVideoSurface() override;

    /** The frame to draw from now on (planes that VideoPlaneLayout takes), shown as format says;
        drawn at the next render. Message thread. */
    void show (SharedAvFrame frame, const VideoFormatInfo& format);
    /** Draws black from now on. Message thread. */
    void clear();
    /** Forgets a failed upload, so that the next frame is tried again (a failed context or shader
        stays failed). Message thread. */
    void reset();

    State getState() const;
    /** Why it failed; empty otherwise. Any thread. */
    juce::String getError() const;
    /** The GL renderer's name once the context is ready ("llvmpipe (…)"), else empty. Any thread. */
    juce::String getRendererName() const;

    /** For tests: the surface as the shader draws it now, rendered on the GL thread into a
        framebuffer of the surface's size and read back; invalid when the context is not ready or
        the GL thread does not answer within timeoutMs. Message thread. */
    juce::Image capture (int timeoutMs = 5000);
    /** For the bench: milliseconds of the GL thread to upload the frame shown last and draw it
        (to glFinish); negative when the context is not ready or does not answer. Message thread. */
    double timeUploadAndDraw (int timeoutMs = 5000);

    void paint (juce::Graphics&) override {}
    void resized() override;

private:
    struct Renderer;
    std::unique_ptr<Renderer> renderer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlVideoSurface)
};
} // namespace video
