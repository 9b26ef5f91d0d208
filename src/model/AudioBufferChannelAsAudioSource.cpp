/*
 * Streams one or two channels of a shared sample buffer that may still be filling, and reports the
 * value range of a span of it. Each block copies what is ready from the read position, pads the
 * rest with silence and then fills the remaining output channels. The position advances only by
 * the samples copied, so playback waits at the same place until more are ready.
 */
#include "model/AudioBufferChannelAsAudioSource.h"

AudioBufferChannelAsAudioSource::AudioBufferChannelAsAudioSource (ReferenceCountedBuffer::Ptr b, int ch, int second)
    : channel (ch), secondChannel (second), buffer (std::move (b))
{
    jassert (buffer != nullptr);
}

AudioBufferChannelAsAudioSource::~AudioBufferChannelAsAudioSource() = default;

void AudioBufferChannelAsAudioSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    auto& out = *info.buffer;
    const int n = info.numSamples;
    const int s = info.startSample;
    if (n <= 0 || out.getNumChannels() == 0)
        return;

    const auto& audio = buffer->audio;
    const int ready = juce::jmin (buffer->getReadyCount(), audio.getNumSamples());
    // With 1000 ready, position 900 and n 512, k is 100; a position beyond the ready count gives a
    // negative difference, and k is 0.
    const int k = (int) juce::jlimit<juce::int64> (0, n, ready - position);

    auto copy = [&] (int from, int to)
    {
        if (! juce::isPositiveAndBelow (from, audio.getNumChannels()) || to >= out.getNumChannels())
            return;
        if (audio.hasBeenCleared())
            out.clear (to, s, k);
        else
            out.copyFrom (to, s, audio, from, (int) position, k);
    };
    if (k > 0)
    {
        copy (channel, 0);
        if (secondChannel != -1)
            copy (secondChannel, 1);
    }
    position += k;

    if (k < n)
        for (int c = 0; c < out.getNumChannels(); ++c)
            out.clear (c, s + k, n - k);

    for (int c = secondChannel != -1 ? 2 : 1; c < out.getNumChannels(); ++c)
    {
        // Runs after the padding, so output 1 gets the whole of output 0's block, silence
        // included.
        if (c == 1)
            out.copyFrom (1, s, out, 0, s, n);
        else
            out.clear (c, s, n);
    }
}

void AudioBufferChannelAsAudioSource::setNextReadPosition (juce::int64 newPosition)
{
    position = newPosition < 0 ? 0 : juce::jmin (newPosition, getTotalLength());
}

juce::Range<float> AudioBufferChannelAsAudioSource::getMinMax (int ch, int startSample, int numSamples) const
{
    const auto& audio = buffer->audio;
    const int source = ch + channel;
    if (audio.hasBeenCleared() || ! juce::isPositiveAndBelow (source, audio.getNumChannels()) || startSample < 0)
        return {};
    const int n = juce::jmin (numSamples, audio.getNumSamples() - startSample);
    if (n <= 0)
        return {};
    return juce::FloatVectorOperations::findMinAndMax (audio.getReadPointer (source, startSample), n);
}
