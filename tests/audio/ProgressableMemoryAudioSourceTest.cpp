/*
 * Checks an audio source that plays a song from memory while the song may still be loading:
 * seeking, reading past the loaded part, channel mapping, min/max lookup and sample rate. makeRamp
 * builds a buffer whose values name their own channel and position, and pull reads one block from
 * the source, so a single value shows which sample was played. Reads move the source on, so the
 * expected values depend on the order of the pulls within a test.
 */
#include "audio/ProgressableMemoryAudioSource.h"

#include <gtest/gtest.h>

namespace
{
// A buffer whose sample i of channel c is (c + 1) * 1000 + i, for checking positions exactly.
ReferenceCountedBuffer::Ptr makeRamp (int channels, int length, int ready)
{
    // The loop fills the whole length, also past ready, so silence beyond the ready count shows
    // that the source stopped there and not that the data was empty.
    ReferenceCountedBuffer::Ptr b (new ReferenceCountedBuffer ("allAudio", 44100.0, channels, length, ready));
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            b->audio.setSample (c, i, (float) ((c + 1) * 1000 + i));
    return b;
}

juce::AudioBuffer<float> pull (ProgressableMemoryAudioSource& s, int channels, int n)
{
    juce::AudioBuffer<float> out (channels, n);
    // AudioBuffer does not initialise its samples. Cleared, a sample that the source leaves alone
    // reads as 0.
    out.clear();
    s.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, n));
    return out;
}
}

TEST (ProgressableMemoryAudioSourceTest, SeeksClampAndAreVisibleBeforeTheAudioThreadTakesThem)
{
    ProgressableMemoryAudioSource s (makeRamp (2, 1000, 1000), 0);
    EXPECT_DOUBLE_EQ (s.getSampleRate(), 44100.0);

    s.setNextReadPosition (-5);
    EXPECT_EQ (s.getNextReadPosition(), 0);
    auto out = pull (s, 2, 4);
    EXPECT_EQ (out.getSample (0, 0), 1000.0f);

    s.setNextReadPosition (500);
    EXPECT_EQ (s.getNextReadPosition(), 500);
    out = pull (s, 2, 4);
    // Channel 1, sample 500: (1 + 1) * 1000 + 500 = 2500.
    EXPECT_EQ (out.getSample (1, 0), 2500.0f);
    EXPECT_EQ (s.getNextReadPosition(), 504);

    s.setNextReadPosition (5000);
    // The clamp goes to the length, one past the last sample, so the next block has nothing to
    // play.
    EXPECT_EQ (s.getNextReadPosition(), 1000);
    out = pull (s, 2, 16);
    EXPECT_EQ (out.getMagnitude (0, 16), 0.0f);
}

TEST (ProgressableMemoryAudioSourceTest, BlockAcrossTheLoadFrontierPlaysLoadedSamplesThenSilenceAndWaits)
{
    auto buffer = makeRamp (2, 1000, 100);
    ProgressableMemoryAudioSource s (buffer, 0);
    EXPECT_TRUE (s.isFullyAvailable());
    EXPECT_EQ (s.getTotalLength(), 1000);

    s.setNextReadPosition (90);
    auto out = pull (s, 2, 20);
    // Samples 90 to 99 fill outputs 0 to 9, the last being 1000 + 99. Outputs 10 to 19 are silent,
    // and the position moves by 10, not 20.
    EXPECT_EQ (out.getSample (0, 9), 1099.0f);
    EXPECT_EQ (out.getSample (0, 10), 0.0f);
    EXPECT_EQ (out.getSample (1, 19), 0.0f);
    EXPECT_EQ (s.getNextReadPosition(), 100);

    buffer->setReadyCount (200);
    out = pull (s, 2, 4);
    EXPECT_EQ (out.getSample (0, 0), 1100.0f) << "continues from the frontier, not from where the silence ended";
}

TEST (ProgressableMemoryAudioSourceTest, MonoSongFillsStereoOutputAndSilencesFurtherChannels)
{
    ProgressableMemoryAudioSource s (makeRamp (1, 100, 100), 0);
    auto stereo = pull (s, 2, 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (stereo.getSample (1, i), stereo.getSample (0, i));
    EXPECT_EQ (stereo.getSample (1, 3), 1003.0f);

    juce::AudioBuffer<float> quad (4, 8);
    // The 7s make sure that the zeros expected in channels 2 and 3 were written by the source.
    for (int c = 0; c < 4; ++c)
        juce::FloatVectorOperations::fill (quad.getWritePointer (c), 7.0f, 8);
    s.getNextAudioBlock (juce::AudioSourceChannelInfo (&quad, 0, 8));
    // The stereo pull took samples 0 to 7, so this block starts at sample 8.
    EXPECT_EQ (quad.getSample (1, 0), 1008.0f);
    EXPECT_EQ (quad.getMagnitude (2, 0, 8), 0.0f);
    EXPECT_EQ (quad.getMagnitude (3, 0, 8), 0.0f);
}

TEST (ProgressableMemoryAudioSourceTest, MinMaxIsCutToTheBuffer)
{
    ProgressableMemoryAudioSource s (makeRamp (2, 100, 100), 0);
    // 90 + 50 runs past the 100 samples, so only 90 to 99 count.
    EXPECT_EQ (s.getMinMax (0, 90, 50), juce::Range<float> (1090.0f, 1099.0f));
    EXPECT_EQ (s.getMinMax (1, 100, 10), juce::Range<float>());
    EXPECT_EQ (s.getMinMax (5, 0, 10), juce::Range<float>());
    EXPECT_EQ (s.getLengthInSamples(), 100);
}

TEST (ProgressableMemoryAudioSourceTest, ExplicitRateOverridesTheBufferRate)
{
    // The buffer says 44100 Hz: 48000 samples last 1 s only at the explicit rate. The length
    // counts although no sample is ready.
    ProgressableMemoryAudioSource s (makeRamp (2, 48000, 0), 48000.0);
    EXPECT_DOUBLE_EQ (s.getSampleRate(), 48000.0);
    EXPECT_FLOAT_EQ (s.getLengthInSeconds(), 1.0f);
}
