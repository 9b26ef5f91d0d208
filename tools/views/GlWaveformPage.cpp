/*
 * Generates a stereo sweep-and-noise signal and shows a sample buffer in an OpenGL waveform view.
 * The page owns the buffer and the lock and hands the view pointers to both. Range changes and
 * resizing go straight to the view.
 */
#include "GlWaveformPage.h"

#include <cmath>

juce::AudioBuffer<float> makeSweepAndNoise (double seconds, double sampleRate)
{
    const auto frames = (int) (seconds * sampleRate);
    juce::AudioBuffer<float> buffer (2, frames);
    juce::Random random (42);
    constexpr double lowHz = 40.0, highHz = 4000.0, swellSeconds = 30.0;
    // Growth rate of the exponential sweep: over 60 s it is ln(100) / 60, about 0.077 per second.
    // Below one second the divisor stays 1, so a 0.5 s signal only climbs to 400 Hz.
    const double rise = std::log (highHz / lowHz) / std::max (seconds, 1.0);
    double phase = 0.0;
    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);
    for (int i = 0; i < frames; ++i)
    {
        const double t = i / sampleRate;
        phase += juce::MathConstants<double>::twoPi * lowHz * std::exp (rise * t) / sampleRate;
        const auto swell = (float) (0.6 + 0.4 * std::sin (juce::MathConstants<double>::twoPi * t / swellSeconds));
        const auto tone = (float) std::sin (phase) * swell;
        const auto noise = random.nextFloat() * 2.0f - 1.0f;
        left[i] = 0.8f * (0.85f * tone + 0.15f * noise);
        right[i] = 0.3f * (0.85f * tone + 0.15f * noise);
    }
    return buffer;
}

GlWaveformPage::GlWaveformPage (juce::AudioBuffer<float> samplesToShow, double sampleRate)
    : samples (std::move (samplesToShow))
{
    addAndMakeVisible (view);
    view.setAudioBuffer (&samples, sampleRate, &samplesLock);
}

void GlWaveformPage::setVisibleRange (double startSeconds, double endSeconds)
{
    view.setVisibleRange (startSeconds, endSeconds);
}

void GlWaveformPage::resized()
{
    view.setBounds (getLocalBounds());
}
