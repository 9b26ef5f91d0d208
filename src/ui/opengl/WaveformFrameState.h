#pragma once

#include <juce_graphics/juce_graphics.h>

/** What the OpenGL waveform view's message thread hands its GL thread: the shown range, the
    view's size, the colours and whether the vertices must be rebuilt. Every member is read and
    written under one lock, so a frame always sees a range whose start and length belong together.
    Any thread.
*/
class WaveformFrameState
{
public:
    /** One frame's consistent copy. */
    struct Frame
    {
        juce::int64 start = 0, count = 0;
        int widthPixels = 0, heightPixels = 0;
        juce::Colour background;
        bool rebuild = false;
        bool samplesChanged = false; // the samples themselves, not only what is shown of them
    };

    /** Shows count samples from start; true (and a rebuild is due) only when either differs. */
    bool setRange (juce::int64 start, juce::int64 count);
    /** The view's size in logical pixels; the samples per pixel follow it, so a rebuild is due. */
    void setSize (int widthPixels, int heightPixels);
    void setColours (juce::Colour waveform, juce::Colour background);
    juce::Colour getWaveformColour() const;
    /** The samples changed: their summary and the vertices are rebuilt at the next frame. */
    void markSamplesChanged();
    /** The state for the next frame; clears the rebuild flag with it, so a change made while the
        frame is built marks the frame after. */
    Frame takeFrame();

private:
    mutable juce::SpinLock lock;
    juce::int64 visibleStart = 0;
    juce::int64 visibleCount = 0;
    int widthPixels = 0, heightPixels = 0;
    bool dirty = false;
    bool samplesChanged = false;
    juce::Colour waveformColour { 0xfff0f8ff };
    juce::Colour backgroundColour { 0xff000000 };
};
