#pragma once

#include "audio/AudioMinMaxSupplier.h"
#include "audio/ReferenceCountedBuffer.h"

/** Plays one channel of a loaded buffer (optionally a second one into output channel 1), used
    when a file with more than two channels plays as stems. Plays only samples below the buffer's
    ready count; one channel sounds on both sides of a stereo output. */
class AudioBufferChannelAsAudioSource : public juce::PositionableAudioSource,
                                        public AudioMinMaxSupplier<float>
{
public:
    AudioBufferChannelAsAudioSource (ReferenceCountedBuffer::Ptr buffer, int channel, int secondChannel = -1);
    ~AudioBufferChannelAsAudioSource() override;

    void prepareToPlay (int, double) override { position = 0; }
    void releaseResources() override {}
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;
    void setNextReadPosition (juce::int64 newPosition) override;
    juce::int64 getNextReadPosition() const override { return position; }
    /** The buffer's whole length, not its ready count. */
    juce::int64 getTotalLength() const override { return buffer->getNumSamples(); }
    bool isLooping() const override { return false; }
    void setLooping (bool) override {}

    juce::int64 getLengthInSamples() const override { return getTotalLength(); }
    /** Range of buffer channel (channel + this source's channel) over the span, cut to the buffer. */
    juce::Range<float> getMinMax (int channel, int startSample, int numSamples) const override;

private:
    int channel;
    int secondChannel;
    ReferenceCountedBuffer::Ptr buffer;
    juce::int64 position = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioBufferChannelAsAudioSource)
};
