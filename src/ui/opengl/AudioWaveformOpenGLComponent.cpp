/*
 * Draws each channel of an audio buffer as a line graph in its own horizontal band through OpenGL.
 * The message thread leaves range, size, colours and change marks in frameState; renderOpenGL
 * takes one copy per frame, rebuilds the vertex lists if the copy asks for it, then uploads and
 * draws them channel by channel. The vertex lists and the buffer pointer have no lock of their
 * own, so they are replaced only while the context is detached. Nothing renders until
 * setAudioBuffer has been called, because that call attaches the context.
 */
#include "ui/opengl/AudioWaveformOpenGLComponent.h"

#include <optional>

namespace
{
// The trailing ";" after the vertex shader's closing brace is an empty declaration the shader
// compilers accept.
const char* const kVertexShader = "attribute vec2 position;\n"
                                  "\n"
                                  "void main()\n"
                                  "{\n"
                                  "    gl_Position = vec4(position.x, position.y, 1.0, 1.0);\n"
                                  "};";
// The names "colour" here and "position" above are looked up as strings in
// newOpenGLContextCreated, so a rename has to be made in both places.
const char* const kFragmentShader = "uniform vec4 colour;\n"
                                    "\n"
                                    "void main()\n"
                                    "{\n"
                                    "    gl_FragColor = colour;\n"
                                    "}";
}

AudioWaveformOpenGLComponent::AudioWaveformOpenGLComponent()
{
    setOpaque (false);
    context.setRenderer (this);
    // Everything is drawn by renderOpenGL; painting the (empty) component into a texture on every
    // frame would only cost time and the message-thread lock.
    context.setComponentPaintingEnabled (false);
    // Frames come from repaint() when the range or the samples change, not from a loop.
    context.setContinuousRepainting (false);
}

AudioWaveformOpenGLComponent::~AudioWaveformOpenGLComponent()
{
    // Detaching ends rendering and lets openGLContextClosing run while the members it uses still
    // exist.
    context.detach();
}

void AudioWaveformOpenGLComponent::setColours (juce::Colour waveform, juce::Colour background)
{
    // Asks for no frame itself: the background is picked up by the next frame drawn, the line
    // colour by the next context.
    frameState.setColours (waveform, background);
}

void AudioWaveformOpenGLComponent::setAudioBuffer (const juce::AudioBuffer<float>* newBuffer, double newSampleRate,
                                                   const juce::CriticalSection* newLock)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // No frame may render while the lists and the buffer are swapped.
    context.detach();

    buffer = newBuffer;
    sampleRate = newSampleRate;
    lock = newLock;
    const bool hasChannels = buffer != nullptr && buffer->getNumChannels() > 0;
    // Stays at least 1 without a buffer, because renderOpenGL divides the view's height by it.
    numChannels = hasChannels ? buffer->getNumChannels() : 1;

    vertexLists.clear();
    // The summaries belong to the GL thread, but may be touched here while no context is attached.
    summaries.clear();
    if (hasChannels)
    {
        vertexLists.resize ((size_t) numChannels);
        // Reserving here spares the GL thread growing the lists during its first frame at this
        // width.
        for (auto& list : vertexLists)
            list.reserve (WaveformVertices::maxVerticesFor (getWidth()));
    }
    // The result is ignored: a new buffer of the same length leaves the range unchanged, and the
    // mark set next forces the rebuild anyway.
    frameState.setRange (0, buffer != nullptr ? buffer->getNumSamples() : 0);
    frameState.markSamplesChanged();
    repaint();
    // Attached last, so that the first frame finds the buffer, the lists and the range in place.
    context.attachTo (*this);
}

void AudioWaveformOpenGLComponent::setVisibleRange (double startSeconds, double endSeconds)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto s = (juce::int64) (sampleRate * startSeconds);
    // Both ends are cut to whole samples: 0.5 s to 2 s at 44100 Hz gives start 22050 and count
    // 66150. Before a buffer is set the rate is 0 and the range comes out empty.
    const auto e = (juce::int64) (sampleRate * endSeconds);
    if (frameState.setRange (s, e - s))
        repaint();
}

void AudioWaveformOpenGLComponent::markDirty()
{
    frameState.markSamplesChanged();
}

juce::String AudioWaveformOpenGLComponent::getStatusText() const
{
    const juce::SpinLock::ScopedLockType guard (statusLock);
    return statusText;
}

void AudioWaveformOpenGLComponent::paint (juce::Graphics&) {}

void AudioWaveformOpenGLComponent::paintOverChildren (juce::Graphics&) {}

void AudioWaveformOpenGLComponent::resized()
{
    frameState.setSize (getWidth(), getHeight());
}

void AudioWaveformOpenGLComponent::newOpenGLContextCreated()
{
    using namespace juce::gl;
    const auto colour = frameState.getWaveformColour();
    auto shader = std::make_unique<juce::OpenGLShaderProgram> (context);
    juce::String status;
    // The chain stops at the first step that fails, so getLastError below reports that step.
    if (shader->addVertexShader (juce::OpenGLHelpers::translateVertexShaderToV3 (kVertexShader))
        && shader->addFragmentShader (juce::OpenGLHelpers::translateFragmentShaderToV3 (kFragmentShader))
        && shader->link())
    {
        // Stored only once linked, so a non-null program means a usable one to renderOpenGL.
        program = std::move (shader);
        // A uniform is set on the program in use, so this has to come before colourUniform->set.
        program->use();
        colourUniform = std::make_unique<juce::OpenGLShaderProgram::Uniform> (*program, "colour");
        colourUniform->set (colour.getFloatRed(), colour.getFloatGreen(), colour.getFloatBlue(), colour.getFloatAlpha());
        positionAttribute = std::make_unique<juce::OpenGLShaderProgram::Attribute> (*program, "position");
        if (vertexBuffer != 0)
            glDeleteBuffers (1, &vertexBuffer);
        glGenBuffers (1, &vertexBuffer);
        status = "GLSL: v" + juce::String (juce::OpenGLShaderProgram::getLanguageVersion(), 2);
    }
    else
    {
        status = shader->getLastError();
    }
    // With an interval of 0 a buffer swap does not wait for the screen's vertical sync.
    context.setSwapInterval (0);
    {
        // The spin lock covers just the assignment; the slower log write stays outside it.
        const juce::SpinLock::ScopedLockType guard (statusLock);
        statusText = status;
    }
    juce::Logger::writeToLog (status);
}

void AudioWaveformOpenGLComponent::openGLContextClosing()
{
    // GL objects have to be released while their context still exists, and the two handles go
    // before the program they were looked up in.
    positionAttribute.reset();
    colourUniform.reset();
    program.reset();
    if (vertexBuffer != 0)
        juce::gl::glDeleteBuffers (1, &vertexBuffer);
    // Back to 0, so that the next context does not delete a name that belonged to this one.
    vertexBuffer = 0;
}

// Called only with a non-empty vertexLists, which implies a buffer with at least one channel; that
// is why buffer is not tested here.
void AudioWaveformOpenGLComponent::rebuildVertices (const WaveformFrameState::Frame& range)
{
    // Once taken, the lock is held to the end of the function, so the summaries and the vertices
    // come from the same samples.
    std::optional<juce::ScopedLock> sampleGuard;
    if (lock != nullptr)
        sampleGuard.emplace (*lock);
    // The summaries cost one reading of every sample; then a new range or width reads only
    // its columns' runs.
    if (range.samplesChanged || summaries.size() != vertexLists.size())
    {
        summaries.resize (vertexLists.size());
        for (size_t c = 0; c < vertexLists.size(); ++c)
            WaveformVertices::summarise (buffer->getReadPointer ((int) c), buffer->getNumSamples(), summaries[c]);
    }
    for (size_t c = 0; c < vertexLists.size(); ++c)
        samplesPerPixel = WaveformVertices::build (buffer->getReadPointer ((int) c), buffer->getNumSamples(), range.start,
                                                   range.count, range.widthPixels, vertexLists[c], &summaries[c]);
}

void AudioWaveformOpenGLComponent::renderOpenGL()
{
    using namespace juce::gl;
    // Leaves before takeFrame, so the pending change marks are kept.
    if (vertexLists.empty())
        return;

    const auto frame = frameState.takeFrame();
    juce::OpenGLHelpers::clear (frame.background);
    glDisable (GL_BLEND);
    glDisable (GL_LINE_SMOOTH);
    // Comes before the program check because takeFrame has already cleared the marks; leaving
    // earlier would lose the change.
    if (frame.rebuild)
        rebuildVertices (frame);
    if (program == nullptr) // the shaders failed to build: the status line says why
        return;
    program->use();

    // Sizes are kept in logical pixels, the viewport needs physical ones: 400 x 200 at scale 2
    // with two channels gives bands of 800 x 200.
    const auto scale = context.getRenderingScale();
    const auto w = juce::roundToInt (frame.widthPixels * scale);
    const auto h = juce::roundToInt (frame.heightPixels * scale / numChannels);
    for (int channel = 0; channel < (int) vertexLists.size(); ++channel)
        drawChannel (channel, w, h);
    glDisable (GL_LINE_SMOOTH);
    glDisable (GL_BLEND);
}

// The viewport maps the -1 to 1 coordinates onto the channel's band, so the vertices carry no
// channel offset: with h = 200, channel 1 starts 200 pixels up.
void AudioWaveformOpenGLComponent::drawChannel (int channel, int w, int h)
{
    using namespace juce::gl;
    // GL window coordinates start at the bottom left: channel 0 is the lowest band.
    glViewport (0, channel * h, w, h);
    const auto& vertices = vertexLists[(size_t) channel];
    glBindBuffer (GL_ARRAY_BUFFER, vertexBuffer);
    glBufferData (GL_ARRAY_BUFFER, (GLsizeiptr) (vertices.size() * sizeof (WaveformVertices::Vertex)), vertices.data(),
                  GL_STATIC_DRAW);
    // The location is -1 when the linked program has no such attribute; the cast makes that
    // visible as a negative number.
    if (positionAttribute != nullptr && (GLint) positionAttribute->attributeID >= 0)
    {
        const auto attribute = (GLuint) positionAttribute->attributeID;
        // With a buffer bound, the null pointer means offset 0 into it, not client memory.
        glVertexAttribPointer (attribute, 2, GL_FLOAT, GL_FALSE, sizeof (WaveformVertices::Vertex), nullptr);
        glEnableVertexAttribArray (attribute);
        glDrawArrays (WaveformVertices::drawsAsLineStrip (vertices.size(), w) ? GL_LINE_STRIP : GL_LINES, 0,
                      (GLsizei) vertices.size());
        glDisableVertexAttribArray (attribute);
    }
    glBindBuffer (GL_ARRAY_BUFFER, 0);
}
