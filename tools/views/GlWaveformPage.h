#pragma once

#include "ui/opengl/AudioWaveformOpenGLComponent.h"

/** A stereo test signal: a logarithmic sine sweep (40 Hz to 4 kHz) with noise under a slow swell,
    channel 0 at 0.8 of full scale, channel 1 at 0.3, so the two bands tell apart. Fixed seed. */
juce::AudioBuffer<float> makeSweepAndNoise (double seconds, double sampleRate);

/** A page showing a buffer of its own in an OpenGL waveform view that fills it. Message thread. */
class GlWaveformPage : public juce::Component
{
public:
    /** Shows samples (taken over) at sampleRate, whole. */
    GlWaveformPage (juce::AudioBuffer<float> samples, double sampleRate);

    /** Shows the samples from startSeconds to endSeconds. */
    void setVisibleRange (double startSeconds, double endSeconds);
    AudioWaveformOpenGLComponent& getView() { return view; }

    void resized() override;

private:
    juce::AudioBuffer<float> samples;
    juce::CriticalSection samplesLock;
    // Declared last: it goes (and stops its GL thread) before the samples it reads.
    AudioWaveformOpenGLComponent view;
};
