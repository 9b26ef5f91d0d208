#pragma once

#include "audio/AudioMinMaxSupplier.h"
#include "audio/ProgressableAudioSource.h"
#include "audio/ReferenceCountedBuffer.h"

#include <atomic>

/** Plays a song held whole in memory while it may still be loading.

    Three threads meet here: the loader raises the buffer's ready count, the audio thread plays up
    to it, and any thread may seek. Seeks only store a pending position that the audio thread takes
    at the start of its next block, so nothing blocks. Audio that has not loaded yet plays as
    silence and the position waits at the load frontier.

    Positions are in samples per channel; an int position limits a song to 2^31 - 1 samples.
*/
class ProgressableMemoryAudioSource : public ProgressableAudioSource,
                                      public AudioMinMaxSupplier<float>
{
public:
    /** Keeps a reference to the buffer. A sampleRate of 0 takes the buffer's own rate. */
    ProgressableMemoryAudioSource (ReferenceCountedBuffer::Ptr buffer, double sampleRate);
    ~ProgressableMemoryAudioSource() override;

    void prepareToPlay (int, double) override {}
    void releaseResources() override {}

    /** Audio thread: copies loaded samples, silence after the load frontier. Never allocates or locks. */
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    /** Any thread: clamps to [0, total length] and leaves it for the audio thread to take. */
    void setNextReadPosition (juce::int64 newPosition) override;

    /** The pending position while one waits, else the position after the last block played. */
    juce::int64 getNextReadPosition() const override;

    /** The whole song's length, also while it is still loading. */
    juce::int64 getTotalLength() const override;
    bool isLooping() const override { return false; }
    void setLooping (bool) override {}

    /** The whole song: the ready count limits only what getNextAudioBlock copies. */
    juce::int64 getAvailableLength() const override { return getTotalLength(); }
    double getSampleRate() const override { return sampleRate; }
    int getNumChannels() const override;
    float getLengthInSeconds() const override;

    juce::int64 getLengthInSamples() const override { return getAvailableLength(); }

    /** Message thread: range of the channel's samples in the span, cut to the buffer; (0, 0) when
        the span is empty or the buffer is marked as cleared. Ask only for loaded spans. */
    juce::Range<float> getMinMax (int channel, int startSample, int numSamples) const override;

    /** The shared buffer (never null). */
    const ReferenceCountedBuffer::Ptr& getBuffer() const noexcept { return buffer; }

private:
    ReferenceCountedBuffer::Ptr buffer;
    double sampleRate;
    std::atomic<int> pendingReadPosition { -1 };
    std::atomic<int> publishedReadPosition { 0 };
    int readPosition = 0; // audio thread only

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProgressableMemoryAudioSource)
};
