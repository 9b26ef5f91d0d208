/*
 * Copies a song from a shared memory buffer into the output blocks, as far as the loader has
 * filled it. A seek leaves its target in one atomic, which the next block takes over into the
 * audio thread's own position; after copying, that position is published in a second atomic for
 * other threads to read. Lengths and channel counts come straight from the buffer, while the ready
 * count affects only the copying.
 */
#include "audio/ProgressableMemoryAudioSource.h"

// A null buffer is replaced by an empty one, so no other method checks for null. The fallback rate
// is read from the member, as b may have been moved from; this relies on buffer being declared
// before sampleRate.
ProgressableMemoryAudioSource::ProgressableMemoryAudioSource (ReferenceCountedBuffer::Ptr b, double rate)
    : buffer (b != nullptr ? std::move (b) : ReferenceCountedBuffer::Ptr (new ReferenceCountedBuffer ({}, 44100.0, 0, 0, 0))),
      sampleRate (rate > 0.0 ? rate : buffer->sampleRate)
{
}

ProgressableMemoryAudioSource::~ProgressableMemoryAudioSource() = default;

void ProgressableMemoryAudioSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    if (info.buffer == nullptr || info.numSamples <= 0)
        return;

    // Taking the seek and resetting it to -1 is one atomic step, so each seek is applied once and
    // one arriving later waits for the next block.
    const auto pending = pendingReadPosition.exchange (-1, std::memory_order_acq_rel);
    if (pending >= 0)
        readPosition = pending;

    const auto& audio = buffer->audio;
    const int ready = juce::jmin (buffer->getReadyCount(), audio.getNumSamples());
    // With 1000 samples ready, position 900 and a block of 256, n is 100 and the other 156 become
    // silence. After a seek past the ready samples the difference is negative and n is 0.
    const int n = juce::jlimit (0, info.numSamples, ready - readPosition);

    const int srcChannels = audio.getNumChannels();
    const int dstChannels = info.buffer->getNumChannels();
    const int shared = juce::jmin (srcChannels, dstChannels);

    if (n > 0)
    {
        // The loader may be writing further on: the ready samples are read directly, never the
        // buffer's "cleared" flag, which the loader rewrites with every block.
        for (int c = 0; c < shared; ++c)
            juce::FloatVectorOperations::copy (info.buffer->getWritePointer (c, info.startSample),
                                               audio.getReadPointer (c, readPosition), n);
    }

    readPosition += n;
    publishedReadPosition.store (readPosition, std::memory_order_release);

    if (n < info.numSamples)
        for (int c = 0; c < shared; ++c)
            info.buffer->clear (c, info.startSample + n, info.numSamples - n);

    // Runs after the first channel has its samples and its silent tail, so the mono copy takes
    // both.
    for (int c = shared; c < dstChannels; ++c)
    {
        // A mono song sounds on both sides of a stereo output; further channels stay silent.
        if (c == 1 && shared == 1)
            info.buffer->copyFrom (1, info.startSample, *info.buffer, 0, info.startSample, info.numSamples);
        else
            info.buffer->clear (c, info.startSample, info.numSamples);
    }
}

void ProgressableMemoryAudioSource::setNextReadPosition (juce::int64 newPosition)
{
    // Clamped while still 64 bits wide, so that the cast to int gets a position within the song.
    const auto clamped = juce::jlimit<juce::int64> (0, getTotalLength(), newPosition);
    pendingReadPosition.store ((int) clamped, std::memory_order_release);
}

juce::int64 ProgressableMemoryAudioSource::getNextReadPosition() const
{
    const auto pending = pendingReadPosition.load (std::memory_order_acquire);
    return pending >= 0 ? pending : publishedReadPosition.load (std::memory_order_acquire);
}

juce::int64 ProgressableMemoryAudioSource::getTotalLength() const
{
    return buffer->getNumSamples();
}

int ProgressableMemoryAudioSource::getNumChannels() const
{
    return buffer->getNumChannels();
}

float ProgressableMemoryAudioSource::getLengthInSeconds() const
{
    return sampleRate > 0.0 ? (float) ((double) getTotalLength() / sampleRate) : 0.0f;
}

juce::Range<float> ProgressableMemoryAudioSource::getMinMax (int channel, int startSample, int numSamples) const
{
    const auto& audio = buffer->audio;
    if (channel < 0 || channel >= audio.getNumChannels() || startSample < 0 || audio.hasBeenCleared())
        return {};

    // A start at or past the buffer's end makes this zero or negative, which gives the empty range
    // below.
    const int n = juce::jmin (numSamples, audio.getNumSamples() - startSample);
    if (n <= 0)
        return {};

    return juce::FloatVectorOperations::findMinAndMax (audio.getReadPointer (channel, startSample), n);
}
