#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

/** Samples a song may hold: damaged float files carry NaN, infinite or absurdly loud values that
    would spread through a resampler, every analysis feature and a render. */
namespace AudioFileLoader
{
    /** The largest sample magnitude a song may hold (+60 dB over full scale): a float file
        holds louder samples (3e38) only when it is damaged. */
    inline constexpr float kMaxSampleMagnitude = 1000.0f;

    /** Sets NaN, infinite and absurdly loud samples (beyond kMaxSampleMagnitude) of a block to
        zero: a float file that holds them would otherwise turn every analysis feature into NaN
        or infinity and render at full scale. Returns how many were replaced. Any thread. */
    juce::int64 zeroNonFiniteSamples (juce::AudioBuffer<float>& buffer, int startSample, int numSamples);
}

/** Passes another source's blocks on with NaN and infinite samples set to zero, before anything
    (a resampler) can spread them. Owns the source it wraps. */
class FiniteSamplesSource : public juce::AudioSource
{
public:
    explicit FiniteSamplesSource (std::unique_ptr<juce::AudioSource> sourceToWrap) : source (std::move (sourceToWrap)) {}

    void prepareToPlay (int blockSize, double rate) override { source->prepareToPlay (blockSize, rate); }
    void releaseResources() override { source->releaseResources(); }
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
    {
        source->getNextAudioBlock (info);
        AudioFileLoader::zeroNonFiniteSamples (*info.buffer, info.startSample, info.numSamples);
    }

private:
    std::unique_ptr<juce::AudioSource> source;
};
