/*
 * Pulls blocks from another source and streams them through a speexdsp state into the caller's
 * buffer. prepareToPlay() sizes the input buffer and resets the stream; getNextAudioBlock() tops
 * up that buffer, converts each channel and moves unconsumed samples to the front, where buffered
 * counts them for the next round or block. releaseResources() destroys the state, after which
 * blocks are silent.
 */
#include "audio/SpeexResamplingSource.h"

#include <speex/speex_resampler.h>

#include <cmath>

SpeexResamplingSource::SpeexResamplingSource (juce::AudioSource* in, bool deleteInput, int channels,
                                              double inputRate, double outputRate, int quality)
    : input (in), ownsInput (deleteInput), numChannels (juce::jmax (1, channels))
{
    ratio = (inputRate > 0.0 && outputRate > 0.0 && std::isfinite (inputRate / outputRate))
                ? inputRate / outputRate : 1.0;

    // The limits keep the casts within 32 bits, and a NaN or infinite rate fails the comparisons,
    // leaving state null.
    const double inHz = std::floor (inputRate), outHz = std::floor (outputRate);
    if (inHz >= 1.0 && outHz >= 1.0 && inHz < 4.0e9 && outHz < 4.0e9)
    {
        int err = 0;
        state = speex_resampler_init ((spx_uint32_t) numChannels, (spx_uint32_t) inHz, (spx_uint32_t) outHz,
                                      juce::jlimit (0, 10, quality), &err);
        if (err != RESAMPLER_ERR_SUCCESS && state != nullptr)
        {
            speex_resampler_destroy (state);
            state = nullptr;
        }
    }

    // Skips the filter's leading delay, so the first output lines up with the first input.
    if (state != nullptr)
        speex_resampler_skip_zeros (state);
}

SpeexResamplingSource::~SpeexResamplingSource()
{
    if (state != nullptr)
        speex_resampler_destroy (state);
    if (ownsInput)
        delete input;
}

int SpeexResamplingSource::getFilterLength() const noexcept
{
    // speexdsp reports half the filter length as input latency, hence the doubling.
    return state != nullptr ? 2 * speex_resampler_get_input_latency (state) : 0;
}

int SpeexResamplingSource::getLatencyInInputSamples() const noexcept
{
    return buffered + juce::jmax (0, getFilterLength() - 1);
}

void SpeexResamplingSource::prepareToPlay (int blockSize, double sampleRate)
{
    // The input runs at its own block size and rate. For 44100 to 48000 Hz the ratio is 0.91875,
    // so 512 output frames need 471 input frames, and 48000 * ratio gives the input its 44100.
    const int inputBlock = (int) std::ceil (juce::jmax (1, blockSize) * ratio);
    if (input != nullptr)
        input->prepareToPlay (inputBlock, sampleRate * ratio);

    inputBuffer.setSize (numChannels, inputBlock + getFilterLength() / 2 + 32);
    reset();
}

void SpeexResamplingSource::reset()
{
    if (state != nullptr)
    {
        // Clearing the memory brings the leading delay back, so it has to be skipped again.
        speex_resampler_reset_mem (state);
        speex_resampler_skip_zeros (state);
    }
    inputBuffer.clear();
    buffered = 0;
    consumedOffset = 0;
}

void SpeexResamplingSource::releaseResources()
{
    if (input != nullptr)
        input->releaseResources();
    inputBuffer.setSize (numChannels, 0);
    if (state != nullptr)
    {
        speex_resampler_destroy (state);
        state = nullptr;
    }
}

void SpeexResamplingSource::ensureInputCapacity (int samples)
{
    // Only grows, and keeps the contents, because unconsumed input may be waiting at the front.
    if (inputBuffer.getNumSamples() < samples)
        inputBuffer.setSize (numChannels, samples, true, true, false);
}

void SpeexResamplingSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    if (info.buffer == nullptr || info.numSamples <= 0)
        return;

    if (state == nullptr || input == nullptr)
    {
        info.clearActiveBufferRegion();
        return;
    }

    // A block larger than the prepared one can exceed the buffer; only then does this path
    // allocate.
    const int needed = (int) std::ceil (info.numSamples * ratio);
    if (inputBuffer.getNumSamples() < needed)
        ensureInputCapacity (getFilterLength() / 2 + needed + 32);

    const int outChannels = juce::jmin (info.buffer->getNumChannels(), numChannels);
    int produced = 0;
    int idleRounds = 0;

    while (produced < info.numSamples)
    {
        int want = (int) std::ceil ((info.numSamples - produced) * ratio);
        want = juce::jlimit (1, inputBuffer.getNumSamples(), want);

        // Only the shortfall is fetched, behind the leftovers: wanting 471 with 3 buffered asks
        // the input for 468.
        if (want > buffered)
        {
            juce::AudioSourceChannelInfo in (&inputBuffer, buffered, want - buffered);
            input->getNextAudioBlock (in);
            buffered = want;
        }

        spx_uint32_t consumed = 0, made = 0;
        for (int c = 0; c < outChannels; ++c)
        {
            // Each channel is offered the same lengths, and the counts of the last one are used
            // for all of them below.
            spx_uint32_t inLen = (spx_uint32_t) buffered;
            spx_uint32_t outLen = (spx_uint32_t) (info.numSamples - produced);
            speex_resampler_process_float (state, (spx_uint32_t) c, inputBuffer.getReadPointer (c), &inLen,
                                           info.buffer->getWritePointer (c, info.startSample + produced), &outLen);
            consumed = inLen;
            made = outLen;
        }

        const int used = juce::jmin ((int) consumed, buffered);
        buffered -= used;
        // With 471 buffered and 469 consumed, the last 2 samples move to the front. The ranges can
        // overlap, hence memmove. All numChannels are shifted, including those without an output
        // channel, because they share one buffered count.
        if (buffered > 0 && used > 0)
            for (int c = 0; c < numChannels; ++c)
            {
                auto* d = inputBuffer.getWritePointer (c);
                std::memmove (d, d + used, sizeof (float) * (size_t) buffered);
            }

        produced += (int) made;

        // A state that neither consumes nor produces would spin forever: give up on this block.
        if (made == 0 && used == 0 && ++idleRounds > 2)
        {
            // The third idle round ends the block; the remainder is cleared so that old contents
            // of the caller's buffer are not played.
            for (int c = 0; c < outChannels; ++c)
                info.buffer->clear (c, info.startSample + produced, info.numSamples - produced);
            break;
        }
        // Without output channels nothing is converted, so one round is enough; the input it
        // fetched stays buffered.
        if (outChannels == 0)
            break;
    }
}
