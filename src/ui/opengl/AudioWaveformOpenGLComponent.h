#pragma once

#include "ui/opengl/WaveformFrameState.h"
#include "ui/opengl/WaveformVertices.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_opengl/juce_opengl.h>

#include <memory>
#include <vector>

/** Draws the channels of an audio buffer as line graphs with OpenGL, one horizontal band per
    channel (channel 0 at the bottom). Each band's vertices are rebuilt only when the buffer, the
    shown range or the width changes; long ranges are reduced to a minimum/maximum pair per pixel
    column.

    Threads: the setters run on the message thread; rendering and the context callbacks on the
    framework's GL thread. The shown range and the dirty flag cross between them in a
    WaveformFrameState; the sample data is read under the lock given with the buffer, if any.
*/
class AudioWaveformOpenGLComponent : public juce::Component,
                                     public juce::OpenGLRenderer
{
public:
    /** Message thread. No context is attached until a buffer is set. */
    AudioWaveformOpenGLComponent();
    /** Message thread. Detaches the context first. */
    ~AudioWaveformOpenGLComponent() override;

    /** Line and clear colours. The line colour reaches the shader when the GL context is
        (re)created. Message thread. */
    void setColours (juce::Colour waveform, juce::Colour background);

    /** Shows buffer (not owned; null shows nothing, not even the background) at sampleRate, whole.
        lock (not owned, may be null) is held while samples are read; whoever writes the samples
        holds it too. Detaches the context while the vertex lists are replaced. Message thread. */
    void setAudioBuffer (const juce::AudioBuffer<float>* buffer, double sampleRate, const juce::CriticalSection* lock);

    /** Shows the samples from startSeconds to endSeconds; the same range again rebuilds nothing.
        Message thread. */
    void setVisibleRange (double startSeconds, double endSeconds);

    /** The samples changed: their summaries and the vertices are rebuilt at the next frame.
        Any thread. */
    void markDirty();

    /** The context-created status line: "GLSL: v" and the shading-language version, or the shader
        program's error log; empty before the first context. Any thread. */
    juce::String getStatusText() const;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;

private:
    void rebuildVertices (const WaveformFrameState::Frame& frame);
    void drawChannel (int channel, int widthPixels, int heightPixels);

    juce::OpenGLContext context;

    // -- GL thread only (between context creation and closing)
    std::unique_ptr<juce::OpenGLShaderProgram> program;
    std::unique_ptr<juce::OpenGLShaderProgram::Attribute> positionAttribute;
    std::unique_ptr<juce::OpenGLShaderProgram::Uniform> colourUniform;
    GLuint vertexBuffer = 0;
    juce::int64 samplesPerPixel = 8;
    std::vector<WaveformVertices::Summary> summaries; // one per channel, of the samples last read

    // -- message thread; the GL thread reads (and fills the lists) only while the context is
    //    attached, and they change only while it is detached
    double sampleRate = 0.0;
    int numChannels = 1;
    std::vector<std::vector<WaveformVertices::Vertex>> vertexLists;
    const juce::AudioBuffer<float>* buffer = nullptr;
    const juce::CriticalSection* lock = nullptr;

    // -- shared: the range, size, colours and dirty flag under their own lock; the status line
    WaveformFrameState frameState;
    mutable juce::SpinLock statusLock;
    juce::String statusText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioWaveformOpenGLComponent)
};
