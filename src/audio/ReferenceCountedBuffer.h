#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

/** A whole song's samples in memory, shared between the loader that fills it, the sources that
    play it and the waveform displays that summarise it.

    The loader writes samples first and raises the ready count afterwards (release); readers on
    other threads read the count (acquire) and touch only samples below it. Nothing else about the
    buffer changes while it is shared: its shape is fixed at construction.
*/
class ReferenceCountedBuffer : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ReferenceCountedBuffer>;

    /** Allocates numChannels x numSamples samples (cleared). The caller has checked that the shape
        is sane; see AudioFileLoader for the limits applied to file headers. */
    ReferenceCountedBuffer (const juce::String& bufferName, double rate, int numChannels, int numSamples,
                            int initialReadyCount)
        : name (bufferName), sampleRate (rate), readyCount (initialReadyCount),
          audio (juce::jmax (0, numChannels), juce::jmax (0, numSamples))
    {
        // Zeroed through the write pointers rather than clear(): clear() would set the buffer's
        // "is clear" flag, which the loading thread would then flip while others read it.
        for (int c = 0; c < audio.getNumChannels(); ++c)
            juce::FloatVectorOperations::clear (audio.getWritePointer (c), audio.getNumSamples());
    }

    /** Samples per channel that hold valid audio (any thread). */
    int getReadyCount() const noexcept { return readyCount.load (std::memory_order_acquire); }

    /** Publishes that samples below n are written (the loading thread, after writing them). */
    void setReadyCount (int n) noexcept { readyCount.store (n, std::memory_order_release); }

    /** Total length in samples per channel, also while the buffer is still loading. */
    int getNumSamples() const noexcept { return audio.getNumSamples(); }
    int getNumChannels() const noexcept { return audio.getNumChannels(); }

    /** A label: "allAudio" for a loaded song, the media path for a video soundtrack. */
    juce::String name;
    /** Rate of the samples, Hz. */
    double sampleRate = 44100.0;

private:
    std::atomic<int> readyCount { 0 };

public:
    /** The samples; sized to the whole song before loading starts. */
    juce::AudioBuffer<float> audio;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReferenceCountedBuffer)
};
