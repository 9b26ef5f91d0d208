#include "ui/opengl/WaveformFrameState.h"

bool WaveformFrameState::setRange (juce::int64 start, juce::int64 count)
{
    const juce::SpinLock::ScopedLockType guard (lock);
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
    backgroundColour = background;
}

juce::Colour WaveformFrameState::getWaveformColour() const
{
    const juce::SpinLock::ScopedLockType guard (lock);
    return waveformColour;
}

void WaveformFrameState::markDirty()
{
    const juce::SpinLock::ScopedLockType guard (lock);
    dirty = true;
}

WaveformFrameState::Frame WaveformFrameState::takeFrame()
{
    const juce::SpinLock::ScopedLockType guard (lock);
    Frame frame { visibleStart, visibleCount, widthPixels, heightPixels, backgroundColour, dirty };
    dirty = false;
    return frame;
}
