/*
 * Holds the view state that one thread changes and another collects frame by frame. The range,
 * size and sample setters leave marks; takeFrame copies the state and clears the marks under the
 * same lock, so a change falls either into this frame or the next.
 */
#include "ui/opengl/WaveformFrameState.h"

bool WaveformFrameState::setRange (juce::int64 start, juce::int64 count)
{
    const juce::SpinLock::ScopedLockType guard (lock);
    // Leaves dirty as it is, so a mark set by another setter survives.
    if (start == visibleStart && count == visibleCount)
        return false;
    visibleStart = start;
    visibleCount = count;
    dirty = true;
    return true;
}

void WaveformFrameState::setSize (int width, int height)
{
    const juce::SpinLock::ScopedLockType guard (lock);
    widthPixels = width;
    heightPixels = height;
    dirty = true;
}

void WaveformFrameState::setColours (juce::Colour waveform, juce::Colour background)
{
    const juce::SpinLock::ScopedLockType guard (lock);
    waveformColour = waveform;
    // Vertices hold no colour, so no rebuild is marked.
    backgroundColour = background;
}

juce::Colour WaveformFrameState::getWaveformColour() const
{
    const juce::SpinLock::ScopedLockType guard (lock);
    return waveformColour;
}

void WaveformFrameState::markSamplesChanged()
{
    const juce::SpinLock::ScopedLockType guard (lock);
    dirty = true;
    samplesChanged = true;
}

WaveformFrameState::Frame WaveformFrameState::takeFrame()
{
    const juce::SpinLock::ScopedLockType guard (lock);
    Frame frame { visibleStart, visibleCount, widthPixels, heightPixels, backgroundColour, dirty, samplesChanged };
    dirty = false;
    samplesChanged = false;
    return frame;
}
