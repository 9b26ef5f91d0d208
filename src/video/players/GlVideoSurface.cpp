/*
 * Draws decoded YUV frames through an OpenGL shader inside a JUCE component. A frame handed to
 * show waits under a mutex with its format until the GL thread renders; there its planes become
 * textures, and one textured quad is drawn with the colours converted in the fragment shader. The
 * state and the error texts travel back under the same mutex. Uploading starts once the context
 * and shader are ready, and pauses after an upload error until reset empties it. capture and
 * timeUploadAndDraw queue the same render as a job on the GL thread and wait for it with a time
 * limit.
 */
#include "video/players/GlVideoSurface.h"

#include "video/players/OpenGLDisplayCheck.h"
#include "video/players/VideoQuad.h"

#include <juce_opengl/juce_opengl.h>

// FFmpeg's headers are plain C and declare no C linkage themselves, so C++ code has to supply it
// for the names to link.
extern "C"
{
#include <libavutil/common.h>
#include <libavutil/frame.h>
}

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace video
{
namespace
{
// Positions arrive in normalised device coordinates, worked out by draw, so no transformation
// matrix is needed here.
const char* const kVertexShader = "attribute vec2 position;\n"
                                  "attribute vec2 textureCoordinate;\n"
                                  "varying vec2 texturePosition;\n"
                                  "\n"
                                  "void main()\n"
                                  "{\n"
                                  "    texturePosition = textureCoordinate;\n"
                                  "    gl_Position = vec4(position, 0.0, 1.0);\n"
                                  "}\n";

// Chroma comes from the second and third textures, or from the second's two channels.
const char* const kFragmentShader = "varying vec2 texturePosition;\n"
                                    "uniform sampler2D lumaPlane;\n"
                                    "uniform sampler2D firstChromaPlane;\n"
                                    "uniform sampler2D secondChromaPlane;\n"
                                    "uniform float interleavedChroma;\n"
                                    "uniform float swappedChroma;\n"
                                    "uniform mat3 yuvToRgb;\n"
                                    "uniform vec3 rgbOffset;\n"
                                    "\n"
                                    "void main()\n"
                                    "{\n"
                                    "    float y = texture2D(lumaPlane, texturePosition).r;\n"
                                    "    vec2 both = texture2D(firstChromaPlane, texturePosition).rg;\n"
                                    "    vec2 uv = vec2(both.r, texture2D(secondChromaPlane, texturePosition).r);\n"
                                    "    if (interleavedChroma > 0.5)\n"
                                    "        uv = swappedChroma > 0.5 ? both.gr : both;\n"
                                    "    vec3 rgb = yuvToRgb * vec3(y, uv) + rgbOffset;\n"
                                    "    gl_FragColor = vec4(clamp(rgb, 0.0, 1.0), 1.0);\n"
                                    "}\n";

// Empty when the variable is not set. Renderer reads it once at construction, so a later change
// affects only surfaces made afterwards.
juce::String forcedFailure()
{
    const char* value = std::getenv ("LYROVANT_TEST_VIDEO_GL_FAILURE");
    return value != nullptr ? juce::String (value) : juce::String();
}

/** The size and format a texture was made with, to know when glTexSubImage2D will do. */
struct TextureShape
{
    int width = 0, height = 0;
    GLenum internalFormat = 0;

    // A default shape (0 × 0, format 0) equals none that upload builds, since upload refuses
    // frames smaller than 1 × 1. Assigning {} to a shape therefore forces the texture's storage to
    // be made anew.
    bool operator== (const TextureShape& o) const
    {
        return width == o.width && height == o.height && internalFormat == o.internalFormat;
    }
};
} // namespace

// The GL side of the surface. Members under lock pass between the message thread and the GL
// thread; the GL-only ones need no lock, which holds only as long as other threads reach them
// through runOnGlThread.
struct GlVideoSurface::Renderer final : public juce::OpenGLRenderer
{
    // The renderer and the painting options have to be set before attachTo, which starts the
    // context. With continuous repainting off, a new frame is drawn because show triggers a
    // repaint.
    explicit Renderer (GlVideoSurface& o) : owner (o), forced (forcedFailure())
    {
        context.setRenderer (this);
        context.setComponentPaintingEnabled (false);
        context.setContinuousRepainting (false);
        // Leaves the state at waiting, not failed, because nothing is attached that could report
        // back.
        if (forced == "context")
            return;
        // Attached on a display without OpenGL the framework's context crashes on its render
        // thread; failing here lets the player draw in software instead.
        if (! displayOffersOpenGL())
        {
            // No lock is needed here: the context is not attached, so no GL thread exists yet.
            contextState = State::failed;
            contextError = "This display offers no OpenGL (the X server has no GLX)";
            return;
        }
        context.attachTo (owner);
    }

    // Detaching stops rendering and leads to openGLContextClosing, which uses the program, the
    // textures and the lock. It has to happen in the destructor's body, because the members
    // declared after context would otherwise be destroyed before it.
    ~Renderer() override { context.detach(); }

    //==============================================================================
    // shared: the frame to upload next, what it shows, the state and the texts
    mutable std::mutex lock;
    SharedAvFrame pending;
    // Kept apart from pending because a null pending frame with this flag set is a request too: it
    // clears the picture.
    bool frameWaiting = false;
    VideoFormatInfo pendingFormat;
    State contextState = State::waiting;
    // The two errors have different lifetimes: setContextState overwrites contextError, while
    // uploadError stays, even across a new context, until reset.
    juce::String contextError, uploadError, rendererName;

    // message thread
    juce::OpenGLContext context;
    GlVideoSurface& owner;
    const juce::String forced;

    // GL thread only
    std::unique_ptr<juce::OpenGLShaderProgram> program;
    GLuint textures[3] {};
    TextureShape shapes[3];
    GLuint vertexBuffer = 0;
    // Held after its upload so that a new context, or the bench, can upload the same frame again.
    SharedAvFrame current;
    VideoFormatInfo currentFormat;
    VideoPlaneLayout currentLayout;
    YuvToRgb colours;
    bool hasPicture = false;

    // Leaving out the error clears the previous context error. The mutex is not recursive, so a
    // caller must not hold lock.
    void setContextState (State s, const juce::String& error = {})
    {
        const std::lock_guard<std::mutex> l (lock);
        contextState = s;
        contextError = error;
    }

    // Checks the driver, builds the shader, makes the GL objects, queues the last frame again and
    // only then reports ready. An early return leaves the state at failed, and render then draws
    // plain black.
    void newOpenGLContextCreated() override
    {
        using namespace juce::gl;
        // Stays 0 when the driver does not know the query, so such a context passes only if it has
        // the extension. Without either, the one and two channel formats that upload asks for
        // would not exist.
        GLint major = 0;
        glGetIntegerv (GL_MAJOR_VERSION, &major);
        glGetError(); // GL 2 does not know GL_MAJOR_VERSION
        const auto* version = reinterpret_cast<const char*> (glGetString (GL_VERSION));
        if (major < 3 && ! juce::OpenGLHelpers::isExtensionSupported ("GL_ARB_texture_rg"))
            return setContextState (State::failed, "OpenGL 3.0 or red-green textures are needed for the video picture (OpenGL "
                                                       + juce::String (version != nullptr ? version : "unknown") + ")");

        auto shader = std::make_unique<juce::OpenGLShaderProgram> (context);
        const juce::String fragment = forced == "shader" ? juce::String (kFragmentShader).replace ("vec3 rgb", "vec3 rgb = ;")
                                                         : juce::String (kFragmentShader);
        if (! shader->addVertexShader (juce::OpenGLHelpers::translateVertexShaderToV3 (kVertexShader))
            || ! shader->addFragmentShader (juce::OpenGLHelpers::translateFragmentShaderToV3 (fragment)) || ! shader->link())
            return setContextState (State::failed, "The video shader did not build: " + shader->getLastError().trim());
        // Taken over only once it has linked, so draw never meets a half-built program.
        program = std::move (shader);
        program->use();
        // Samplers are bound to texture units 0, 1 and 2, the same numbers as the plane indices in
        // upload and draw. The program must be in use while they are set, and they keep their
        // values until it is rebuilt.
        for (auto [name, unit] : { std::pair { "lumaPlane", 0 }, { "firstChromaPlane", 1 }, { "secondChromaPlane", 2 } })
            juce::OpenGLShaderProgram::Uniform (*program, name).set (unit);
        glGenTextures (3, textures);
        glGenBuffers (1, &vertexBuffer);
        // The new textures have no storage yet; a shape remembered from an earlier context would
        // send upload to glTexSubImage2D, which needs it.
        for (auto& s : shapes)
            s = {};
        const auto* name = reinterpret_cast<const char*> (glGetString (GL_RENDERER));
        {
            const std::lock_guard<std::mutex> l (lock);
            rendererName = name != nullptr ? juce::String (name) : juce::String ("unknown renderer");
            // A frame already waiting is newer than current and must not be replaced by it.
            if (! frameWaiting && current != nullptr) // a new context has no textures
            {
                pending = current;
                pendingFormat = currentFormat;
                frameWaiting = true;
            }
        }
        // Comes last, after the block above has released the lock that this call takes again.
        // Until the state is ready, uploadWaitingFrame and runOnGlThread do nothing.
        setContextState (State::ready);
    }

    // Frees the GL objects while their context still exists. current is kept, so
    // newOpenGLContextCreated can bring the picture back when the component is shown again.
    void openGLContextClosing() override
    {
        using namespace juce::gl;
        program.reset();
        if (textures[0] != 0)
            glDeleteTextures (3, textures);
        // Zeroed names keep a later closing from deleting stale ones when the context in between
        // failed before making its own.
        for (auto& t : textures)
            t = 0;
        if (vertexBuffer != 0)
            glDeleteBuffers (1, &vertexBuffer);
        vertexBuffer = 0;
        hasPicture = false;
        setContextState (State::waiting);
    }

    // Takes the size from the viewport, in framebuffer pixels; the component's size is in logical
    // units and differs on a scaled display.
    void renderOpenGL() override
    {
        using namespace juce::gl;
        GLint viewport[4] {};
        glGetIntegerv (GL_VIEWPORT, viewport);
        render (viewport[2], viewport[3]);
    }

    /** GL thread: uploads a frame waiting, then draws into the bound framebuffer of width × height. */
    void render (int width, int height)
    {
        using namespace juce::gl;
        uploadWaitingFrame();
        glViewport (0, 0, width, height);
        juce::OpenGLHelpers::clear (juce::Colours::black);
        if (hasPicture && program != nullptr)
            draw (width, height);
    }

    // Holds the lock only while it takes the frame over, so a slow upload does not block show on
    // the message thread. When the context is not ready or an upload error stands, the frame stays
    // waiting.
    void uploadWaitingFrame()
    {
        SharedAvFrame frame;
        VideoFormatInfo format;
        {
            const std::lock_guard<std::mutex> l (lock);
            if (! frameWaiting || ! uploadError.isEmpty() || contextState != State::ready)
                return;
            frameWaiting = false;
            frame = std::move (pending);
            pending.reset();
            format = pendingFormat;
        }
        current = frame;
        currentFormat = format;
        // Cleared before the upload, so a failure part-way gives black and not a mix of new and
        // old planes.
        hasPicture = false;
        if (frame == nullptr)
            return; // cleared
        juce::String error;
        if (! upload (*frame, error))
        {
            const std::lock_guard<std::mutex> l (lock);
            uploadError = error;
            return;
        }
        hasPicture = true;
    }

    // Fills one texture per plane, either three single-channel ones or luma plus a two-channel
    // chroma texture. It returns false with a text in error when the layout, a plane or GL itself
    // does not fit; the layout and colours used by draw change only on success.
    bool upload (const AVFrame& f, juce::String& error)
    {
        using namespace juce::gl;
        const auto layout = VideoPlaneLayout::of (f.format);
        if (layout.kind == VideoPlaneLayout::Kind::other || f.width < 1 || f.height < 1)
        {
            error = "OpenGL cannot take this frame's pixel format as it is";
            return false;
        }
        // Empties errors left by earlier calls, so that the check after the loop reports this
        // upload alone.
        while (glGetError() != GL_NO_ERROR) {}

        const bool interleaved = layout.kind == VideoPlaneLayout::Kind::semiPlanar;
        const int planes = interleaved ? 2 : 3;
        for (int p = 0; p < planes; ++p)
        {
            // With 8-bit interleaved chroma, plane 0 has 1 byte per texel and plane 1 has 2; with
            // 16-bit samples these are 2 and 4.
            const int channels = interleaved && p == 1 ? 2 : 1;
            const int texelBytes = channels * layout.bytesPerSample;
            // GL_UNPACK_ROW_LENGTH counts whole texels, so the stride must divide evenly: 1984
            // bytes of 2-byte texels give 992, while 1983 cannot be expressed. FFmpeg uses
            // negative strides for bottom-up pictures, and these are refused too.
            if (f.data[p] == nullptr || f.linesize[p] <= 0 || f.linesize[p] % texelBytes != 0)
            {
                error = "OpenGL cannot take this frame's plane " + juce::String (p) + " (row stride " + juce::String (f.linesize[p]) + ")";
                return false;
            }
            TextureShape shape;
            // Chroma sizes round up: a width of 1921 with a shift of 1 gives 961 texels, where a
            // plain shift would give 960 and lose the last column.
            shape.width = p == 0 ? f.width : AV_CEIL_RSHIFT (f.width, layout.chromaShiftX);
            shape.height = p == 0 ? f.height : AV_CEIL_RSHIFT (f.height, layout.chromaShiftY);
            const GLenum eightBit = channels == 1 ? (GLenum) GL_R8 : (GLenum) GL_RG8;
            const GLenum sixteenBit = channels == 1 ? (GLenum) GL_R16 : (GLenum) GL_RG16;
            shape.internalFormat = layout.bytesPerSample == 1 ? eightBit : sixteenBit;
            if (forced == "upload")
                shape.internalFormat = GL_DEPTH_COMPONENT16; // GL refuses red samples for a depth texture
            const GLenum pixelFormat = channels == 1 ? (GLenum) GL_RED : (GLenum) GL_RG;
            const GLenum type = layout.bytesPerSample == 1 ? (GLenum) GL_UNSIGNED_BYTE : (GLenum) GL_UNSIGNED_SHORT;

            glActiveTexture (GL_TEXTURE0 + (GLenum) p);
            glBindTexture (GL_TEXTURE_2D, textures[p]);
            // The row length already describes the whole stride. The default alignment of 4 would
            // make GL round a 1922-byte stride up to 1924 and skew the picture.
            glPixelStorei (GL_UNPACK_ALIGNMENT, 1);
            glPixelStorei (GL_UNPACK_ROW_LENGTH, f.linesize[p] / texelBytes);
            // An unchanged shape reuses the texture's storage and replaces just its contents, the
            // usual case from one frame to the next.
            if (shape == shapes[p])
            {
                glTexSubImage2D (GL_TEXTURE_2D, 0, 0, 0, shape.width, shape.height, pixelFormat, type, f.data[p]);
            }
            else
            {
                glTexImage2D (GL_TEXTURE_2D, 0, (GLint) shape.internalFormat, shape.width, shape.height, 0, pixelFormat, type, f.data[p]);
                // The default minifying filter expects mipmaps, which are not made here; without
                // this the texture would be incomplete and could not be sampled properly.
                glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
                glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
                // Stops linear filtering from blending the opposite edge of the picture into its
                // border.
                glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
                glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
                shapes[p] = shape;
            }
        }
        glPixelStorei (GL_UNPACK_ROW_LENGTH, 0);
        glActiveTexture (GL_TEXTURE0);
        if (const auto e = glGetError(); e != GL_NO_ERROR)
        {
            // The error does not say which plane failed, so every shape is forgotten and the next
            // upload makes all its textures again.
            for (auto& s : shapes)
                s = {};
            // Padded to four digits, so error 0x502 reads 0x0502.
            error = "OpenGL could not upload the video frame (error 0x" + juce::String::toHexString ((int) e).paddedLeft ('0', 4) + ")";
            return false;
        }
        currentLayout = layout;
        colours = YuvToRgb::of (f, layout);
        return true;
    }

    // Places the picture by currentFormat and the target's size, then draws it as a strip of two
    // triangles. What the quad does not cover keeps the black that render cleared it to.
    void draw (int width, int height)
    {
        using namespace juce::gl;
        const auto quad = VideoQuad::of (currentFormat, width, height);
        if (quad.destination.isEmpty())
            return;
        // Corners in strip order (top-left, top-right, bottom-left, bottom-right): position in
        // normalised device coordinates (y up), then the texture point.
        const auto& d = quad.destination;
        // For a width of 800, pixel 0 maps to -1, 400 to 0 and 800 to 1. The y version is flipped:
        // for a height of 600, 0 maps to 1 and 600 to -1.
        auto x = [width] (int px) { return 2.0f * (float) px / (float) width - 1.0f; };
        auto y = [height] (int py) { return 1.0f - 2.0f * (float) py / (float) height; };
        const auto& t = quad.texture;
        // The texture points go round the rectangle while a strip goes in rows, so t[3] comes
        // before t[2].
        const GLfloat vertices[] = { x (d.getX()),     y (d.getY()),      t[0].x, t[0].y,
                                     x (d.getRight()), y (d.getY()),      t[1].x, t[1].y,
                                     x (d.getX()),     y (d.getBottom()), t[3].x, t[3].y,
                                     x (d.getRight()), y (d.getBottom()), t[2].x, t[2].y };

        program->use();
        // GLSL matrices are filled column by column.
        const auto& m = colours.matrix;
        // colours.matrix is stored row by row. The first three values here, m[0], m[3] and m[6],
        // are what luma adds to red, green and blue.
        const GLfloat columns[] = { m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8] };
        juce::OpenGLShaderProgram::Uniform (*program, "yuvToRgb").setMatrix3 (columns, 1, GL_FALSE);
        juce::OpenGLShaderProgram::Uniform (*program, "rgbOffset").set (colours.offset[0], colours.offset[1], colours.offset[2]);
        const bool interleaved = currentLayout.kind == VideoPlaneLayout::Kind::semiPlanar;
        juce::OpenGLShaderProgram::Uniform (*program, "interleavedChroma").set (interleaved ? 1.0f : 0.0f);
        juce::OpenGLShaderProgram::Uniform (*program, "swappedChroma").set (currentLayout.swapChroma ? 1.0f : 0.0f);
        for (int p = 0; p < 3; ++p)
        {
            glActiveTexture (GL_TEXTURE0 + (GLenum) p);
            // The shader samples all three units whatever the layout. With interleaved chroma,
            // unit 2 gets texture 1 again, because texture 2 may be empty or hold an older frame's
            // plane; the shader then ignores that sample.
            glBindTexture (GL_TEXTURE_2D, textures[interleaved && p == 2 ? 1 : p]);
        }
        glActiveTexture (GL_TEXTURE0);

        glDisable (GL_BLEND);
        glBindBuffer (GL_ARRAY_BUFFER, vertexBuffer);
        glBufferData (GL_ARRAY_BUFFER, sizeof (vertices), vertices, GL_STREAM_DRAW);
        const juce::OpenGLShaderProgram::Attribute position (*program, "position");
        const juce::OpenGLShaderProgram::Attribute texture (*program, "textureCoordinate");
        // A vertex is four floats, 16 bytes: the position at byte 0 and the texture point at byte
        // 8.
        const auto stride = (GLsizei) (4 * sizeof (GLfloat));
        glVertexAttribPointer (position.attributeID, 2, GL_FLOAT, GL_FALSE, stride, nullptr);
        glEnableVertexAttribArray (position.attributeID);
        glVertexAttribPointer (texture.attributeID, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*> (2 * sizeof (GLfloat)));
        glEnableVertexAttribArray (texture.attributeID);
        glDrawArrays (GL_TRIANGLE_STRIP, 0, 4);
        glDisableVertexAttribArray (position.attributeID);
        glDisableVertexAttribArray (texture.attributeID);
        glBindBuffer (GL_ARRAY_BUFFER, 0);
    }

    /** Runs job on the GL thread and waits for it at most timeoutMs; false when it did not run. */
    template <typename Job>
    bool runOnGlThread (Job&& job, int timeoutMs)
    {
        if (owner.getState() != State::ready)
            return false;
        // Shared with the job, because after a timeout the job may still run and signal when this
        // call has long returned. For the same reason a job must not refer to its caller's locals.
        auto done = std::make_shared<juce::WaitableEvent>();
        context.executeOnGLThread ([job = std::forward<Job> (job), done] (juce::OpenGLContext& c) mutable
        {
            job (c);
            // false keeps executeOnGLThread from blocking, which would have no time limit; the
            // wait below sets one.
            done->signal();
        }, false);
        return done->wait (timeoutMs);
    }

    JUCE_DECLARE_NON_COPYABLE (Renderer)
};

//==============================================================================
GlVideoSurface::GlVideoSurface()
{
    // The GL picture fills the whole area, black included, so nothing behind it needs painting.
    setOpaque (true);
    setInterceptsMouseClicks (false, false); // clicks reach the view below
    renderer = std::make_unique<Renderer> (*this);
}

// Detaches the context while the component it is attached to still exists in full.
GlVideoSurface::~GlVideoSurface() { renderer.reset(); }

// A frame not yet taken by the GL thread is replaced, so of three calls between two renders only
// the last is uploaded. Without an attached context the frame waits for one.
void GlVideoSurface::show (SharedAvFrame frame, const VideoFormatInfo& format)
{
    {
        const std::lock_guard<std::mutex> l (renderer->lock);
        renderer->pending = std::move (frame);
        renderer->pendingFormat = format;
        renderer->frameWaiting = true;
    }
    if (renderer->context.isAttached())
        renderer->context.triggerRepaint();
}

// The null frame still counts as waiting, which makes the GL thread drop current and draw black.
void GlVideoSurface::clear() { show (nullptr, {}); }

// Does not trigger a repaint; a frame that was waiting behind the error is taken at the next
// render.
void GlVideoSurface::reset()
{
    const std::lock_guard<std::mutex> l (renderer->lock);
    renderer->uploadError = {};
}

// An upload error counts as failed even though the context itself is still ready.
GlVideoSurface::State GlVideoSurface::getState() const
{
    const std::lock_guard<std::mutex> l (renderer->lock);
    return renderer->uploadError.isNotEmpty() ? State::failed : renderer->contextState;
}

juce::String GlVideoSurface::getError() const
{
    const std::lock_guard<std::mutex> l (renderer->lock);
    return renderer->contextError.isNotEmpty() ? renderer->contextError : renderer->uploadError;
}

// The name outlives its context, so it is given out only while one is ready.
juce::String GlVideoSurface::getRendererName() const
{
    const std::lock_guard<std::mutex> l (renderer->lock);
    return renderer->contextState == State::ready ? renderer->rendererName : juce::String();
}

// Nothing repaints continuously, so a new size needs its own request; the textures already
// uploaded are drawn again to fit.
void GlVideoSurface::resized()
{
    if (renderer->context.isAttached())
        renderer->context.triggerRepaint();
}

juce::Image GlVideoSurface::capture (int timeoutMs)
{
    const int w = getWidth(), h = getHeight();
    if (w < 1 || h < 1)
        return {};
    // Both results are shared with the job, which may still write to them after this call has
    // timed out.
    auto pixels = std::make_shared<juce::HeapBlock<juce::PixelARGB>> ((size_t) (w * h));
    auto read = std::make_shared<bool> (false);
    auto* r = renderer.get();
    const bool ran = renderer->runOnGlThread ([r, w, h, pixels, read] (juce::OpenGLContext& c)
    {
        juce::OpenGLFrameBuffer buffer;
        if (! buffer.initialise (c, w, h) || ! buffer.makeCurrentRenderingTarget())
            return;
        // The same path as on screen: it also uploads a waiting frame and sets the viewport to
        // this buffer's size.
        r->render (w, h);
        *read = buffer.readPixels (pixels->get(), { 0, 0, w, h });
        buffer.releaseAsRenderingTarget();
    }, timeoutMs);
    if (! ran || ! *read)
        return {};
    // GL rows run from the bottom up.
    juce::Image image (juce::Image::ARGB, w, h, false, juce::SoftwareImageType());
    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    // With h = 3, image row 0 is copied from GL row 2 and row 2 from GL row 0.
    for (int y = 0; y < h; ++y)
        std::memcpy (data.getLinePointer (y), pixels->get() + (size_t) ((h - 1 - y) * w), (size_t) w * sizeof (juce::PixelARGB));
    return image;
}

// The result stays at -1 when the job ran but had no picture to draw, as after clear or a failed
// upload.
double GlVideoSurface::timeUploadAndDraw (int timeoutMs)
{
    auto ms = std::make_shared<double> (-1.0);
    auto* r = renderer.get();
    const bool ran = renderer->runOnGlThread ([r, ms] (juce::OpenGLContext&)
    {
        using namespace juce::gl;
        GLint viewport[4] {};
        glGetIntegerv (GL_VIEWPORT, viewport);
        const auto start = std::chrono::steady_clock::now();
        {
            // The frame shown last is uploaded again when no newer one waits.
            const std::lock_guard<std::mutex> l (r->lock);
            if (! r->frameWaiting && r->current != nullptr)
            {
                r->pending = r->current;
                r->pendingFormat = r->currentFormat;
                r->frameWaiting = true;
            }
        }
        // Must stay outside the block above, because uploadWaitingFrame takes the same lock.
        r->render (viewport[2], viewport[3]);
        // GL commands are merely queued until now; without this wait the time would leave out work
        // still under way.
        glFinish();
        if (r->hasPicture)
            *ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    }, timeoutMs);
    return ran ? *ms : -1.0;
}
} // namespace video
