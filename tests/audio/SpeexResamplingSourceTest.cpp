/*
 * Checks sample rate conversion both as an audio source that pulls from an input and as the bare
 * per-channel resampler. A sine generator stands in for the input and records what is asked of it,
 * so the tests can compare input consumed with output produced. Rates that give no usable ratio
 * must lead to silence and zero counts.
 */
#include "audio/SpeexResampler.h"
#include "audio/SpeexResamplingSource.h"

#include "AudioTestFiles.h"

#include <gtest/gtest.h>

namespace
{
// Counts how many samples the resampler asks of its input per block.
class CountingSine : public juce::AudioSource
{
public:
    void prepareToPlay (int block, double) override { preparedBlock = block; }
    void releaseResources() override {}
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
    {
        requested += info.numSamples;
        // All channels are written from the same phase, which moves on only after the last of
        // them, so the channels stay identical and the sine continues across blocks.
        for (int c = 0; c < info.buffer->getNumChannels(); ++c)
            for (int i = 0; i < info.numSamples; ++i)
                info.buffer->setSample (c, info.startSample + i, 0.5f * (float) std::sin (2.0 * M_PI * 441.0 * (phase + i) / 44100.0));
        phase += info.numSamples;
    }
    int preparedBlock = 0;
    juce::int64 requested = 0, phase = 0;
};
}

TEST (SpeexResamplingSourceTest, ConvertsRateAndPullsInputInProportion)
{
    CountingSine input;
    SpeexResamplingSource s (&input, false, 2, 44100.0, 48000.0, 4);
    s.prepareToPlay (512, 48000.0);
    // 512 output samples need 512 * 44100 / 48000 = 470.4 input samples, rounded up to 471.
    EXPECT_EQ (input.preparedBlock, 471);

    juce::AudioBuffer<float> out (2, 512);
    juce::AudioBuffer<float> all (1, 48000);
    // 93 blocks make 47616 samples, which fit in the buffer; a 94th would reach 48128 and not be
    // stored.
    for (int b = 0; b < 93; ++b)
    {
        s.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, 512));
        if ((b + 1) * 512 <= 48000)
            all.copyFrom (0, b * 512, out, 0, 0, 512);
    }
    const double inPerOut = (double) input.requested / (93.0 * 512.0);
    // The tolerance of 0.01 allows about 476 input samples over the run, roughly one block of
    // read-ahead.
    EXPECT_NEAR (inPerOut, 44100.0 / 48000.0, 0.01);
    // 441 Hz stays 441 Hz after conversion.
    EXPECT_NEAR (audio_test_files::estimateFrequency (all.getReadPointer (0, 2000), 40000, 48000.0), 441.0, 2.0);
}

TEST (SpeexResamplingSourceTest, LargerBlockThanPreparedIsServedCompletely)
{
    CountingSine input;
    SpeexResamplingSource s (&input, false, 1, 44100.0, 44100.0, 4);
    s.prepareToPlay (256, 44100.0);
    juce::AudioBuffer<float> out (1, 4096);
    // Cleared first, so any part the source fails to fill counts as silence. A sine of amplitude
    // 0.5 has an RMS of about 0.354, above the limit of 0.3.
    out.clear();
    s.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, 4096));
    EXPECT_GT (audio_test_files::rms (out.getReadPointer (0, 3000), 1000), 0.3f);
}

TEST (SpeexResamplingSourceTest, ImpossibleRatesGiveSilenceInsteadOfHanging)
{
    struct Case { const char* name; double in, out; };
    // Not-a-number needs its own case because it compares false with everything, so a simple check
    // for rates at or below zero would let it pass.
    static const Case kCases[] = { { "zero input", 0.0, 44100.0 }, { "zero output", 44100.0, 0.0 },
                                   { "negative", -44100.0, 48000.0 }, { "not a number", std::nan (""), 48000.0 },
                                   { "infinite", INFINITY, 48000.0 } };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        CountingSine input;
        SpeexResamplingSource s (&input, false, 2, c.in, c.out, 4);
        EXPECT_FALSE (s.isValid());
        s.prepareToPlay (512, 48000.0);
        juce::AudioBuffer<float> out (2, 512);
        // Filled with ones so that silence has to be written; a source that merely returned would
        // fail.
        juce::FloatVectorOperations::fill (out.getWritePointer (0), 1.0f, 512);
        s.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, 512));
        EXPECT_EQ (out.getMagnitude (0, 512), 0.0f);
    }
}

TEST (SpeexResamplerTest, InvalidStateConsumesAndProducesNothing)
{
    SpeexResampler r (1, 0.0, 11025.0, 4);
    EXPECT_FALSE (r.isValid());
    float in[16] = {}, out[16] = {};
    // Both lengths go in as the space on offer and come back as the amounts used.
    unsigned inLen = 16, outLen = 16;
    r.processChannel (0, in, inLen, out, outLen);
    EXPECT_EQ (inLen, 0u);
    EXPECT_EQ (outLen, 0u);

    // A fractional rate must be kept: rounding it to 44100 would give a ratio of 4.0 instead of
    // about 4.000045, far outside the tolerance.
    SpeexResampler ok (1, 44100.5, 11025.0, 4);
    EXPECT_TRUE (ok.isValid());
    EXPECT_NEAR (ok.getRatio(), 44100.5 / 11025.0, 1e-12);
    EXPECT_GT (ok.getInputLatency(), 0);
}
