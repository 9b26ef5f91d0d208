#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

struct SpeexResamplerState_;

/** Resamples another audio source block by block with speexdsp (quality 4 everywhere).

    Used in front of the playback processor when the device runs at another rate or channel count,
    and by the loaders. After prepareToPlay() a block of the prepared size never allocates. A
    released source is not prepared again: owners build a new one.

    When speexdsp refuses the rates (a zero or absurd rate), the source outputs silence instead of
    looping or producing garbage.
*/
class SpeexResamplingSource : public juce::AudioSource
{
public:
    SpeexResamplingSource (juce::AudioSource* input, bool deleteInputWhenDeleted, int numChannels,
                           double inputRate, double outputRate, int quality = 4);
    ~SpeexResamplingSource() override;

    void prepareToPlay (int blockSize, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    /** Input rate / output rate. */
    double getRatio() const noexcept { return ratio; }
    int getNumChannels() const noexcept { return numChannels; }
    bool isValid() const noexcept { return state != nullptr; }
    /** The resampler's filter length in input samples (0 without a state). */
    int getFilterLength() const noexcept;

    /** Input samples delayed inside: buffered samples plus filter length minus one. */
    int getLatencyInInputSamples() const noexcept;

    /** Drops all history, phase and buffered input. */
    void reset();

private:
    void ensureInputCapacity (int samples);

    juce::AudioBuffer<float> inputBuffer;
    SpeexResamplerState_* state = nullptr;
    juce::AudioSource* input = nullptr;
    bool ownsInput = false;
    double ratio = 1.0;
    int numChannels = 2;
    int consumedOffset = 0;
    int buffered = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpeexResamplingSource)
};
