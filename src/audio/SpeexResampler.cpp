/*
 * Wraps one speexdsp state that converts channel by channel. The constructor creates it only for
 * at least one channel and two rates of 1 Hz or more; otherwise state stays null and the other
 * methods do nothing or report 0. skipZeros() belongs before the first processChannel() call.
 */
#include "audio/SpeexResampler.h"

#include <speex/speex_resampler.h>

SpeexResampler::SpeexResampler (int channels, double inputRate, double outputRate, int quality)
    : numChannels (juce::jmax (0, channels))
{
    // Taken from the untruncated rates, so it can differ slightly from the whole-hertz ratio the
    // state uses.
    ratio = (outputRate > 0.0 && inputRate > 0.0) ? inputRate / outputRate : 1.0;

    const auto inHz = (spx_uint32_t) juce::jmax (0.0, inputRate);
    const auto outHz = (spx_uint32_t) juce::jmax (0.0, outputRate);
    if (numChannels > 0 && inHz > 0 && outHz > 0)
    {
        int err = 0;
        state = speex_resampler_init ((spx_uint32_t) numChannels, inHz, outHz,
                                      juce::jlimit (0, 10, quality), &err);
        if (err != RESAMPLER_ERR_SUCCESS && state != nullptr)
        {
            speex_resampler_destroy (state);
            state = nullptr;
        }
    }
}

SpeexResampler::~SpeexResampler()
{
    if (state != nullptr)
        speex_resampler_destroy (state);
}

void SpeexResampler::processChannel (int channel, const float* in, unsigned& inLength, float* out, unsigned& outLength)
{
    if (state == nullptr || channel < 0 || channel >= numChannels)
    {
        inLength = outLength = 0;
        return;
    }

    // speexdsp reads these as the samples offered and the room available, then overwrites them
    // with what it used. It may consume less than offered, so the caller must continue from the
    // returned counts.
    spx_uint32_t i = inLength, o = outLength;
    speex_resampler_process_float (state, (spx_uint32_t) channel, in, &i, out, &o);
    inLength = i;
    outLength = o;
}

void SpeexResampler::skipZeros()
{
    if (state != nullptr)
        speex_resampler_skip_zeros (state);
}

int SpeexResampler::getInputLatency() const
{
    return state != nullptr ? speex_resampler_get_input_latency (state) : 0;
}
