/*
 * Checks the reduced waveform used for drawing and the audio source that plays one channel of a
 * buffer. WaveformDisplay gathers samples into blocks of a fixed size and keeps an 8-bit minimum
 * and maximum for each block and channel. Successive addBlock calls continue where the last one
 * ended, so their order decides which block is filled. The audio source plays a buffer that may be
 * only partly ready and gives silence beyond that point.
 */
#include "model/AudioBufferChannelAsAudioSource.h"
#include "model/WaveformDisplay.h"

#include <gtest/gtest.h>

namespace
{
// Fills one channel for each value, so there must not be more values than channels. Channels
// without a value would stay uninitialised.
juce::AudioBuffer<float> constant (int channels, int n, std::initializer_list<float> values)
{
    juce::AudioBuffer<float> b (channels, n);
    int c = 0;
    for (float v : values)
        juce::FloatVectorOperations::fill (b.getWritePointer (c++), v, n);
    return b;
}
}

TEST (WaveformDisplayTest, ShapeFollowsTheSourceWithLimits)
{
    struct Case { const char* name; int spb, samples, channels; bool mono; int blocks, keptChannels; };
    // The block count is samples divided by block size, rounded up and at least 1: 2049 / 1024
    // gives 3. At most 40 channels are kept, and only one for mono.
    static const Case kCases[] = {
        { "empty source keeps one block", 1024, 0, 2, false, 1, 2 },
        { "rounds blocks up", 1024, 2049, 2, false, 3, 2 },
        { "fifty channels keep forty", 1024, 4096, 50, false, 4, 40 },
        { "mono keeps one channel", 100, 1000, 6, true, 10, 1 },
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        WaveformDisplay d (c.spb, c.samples, 44100, c.channels, c.mono);
        EXPECT_EQ (d.getData()->blocksPerChannel, c.blocks);
        EXPECT_EQ (d.getData()->numChannels, c.keptChannels);
        EXPECT_EQ ((int) d.getData()->blocks.size(), c.blocks * c.keptChannels);
    }
}

TEST (WaveformDisplayTest, BlocksStoreEightBitRangesAndFlatBlocksStillDraw)
{
    // 16 samples in blocks of 4 make four blocks per channel. The 8 samples added first fill
    // blocks 0 and 1.
    WaveformDisplay d (4, 16, 44100, 2, false);
    juce::AudioBuffer<float> b (2, 8);
    b.clear();
    b.setSample (0, 0, -0.5f);
    b.setSample (0, 1, 1.0f);
    juce::FloatVectorOperations::fill (b.getWritePointer (1, 4), 1.0f, 4);
    d.addBlock (b, 0, 8);

    const auto& data = *d.getData();
    // Block 0 holds -0.5, 1.0 and zeros, which are stored as -64 and 127. A flat block would have
    // no height, so its maximum is raised by one; at 127 there is no room above in 8 bits and the
    // minimum is lowered instead.
    EXPECT_EQ (data.getBlock (0, 0).minimum, -64);
    EXPECT_EQ (data.getBlock (0, 0).maximum, 127);
    EXPECT_EQ (data.getBlock (0, 1).minimum, 0) << "silence is stored one step high";
    EXPECT_EQ (data.getBlock (0, 1).maximum, 1);
    EXPECT_EQ (data.getBlock (1, 1).minimum, 126) << "full scale flat is widened downwards";
    EXPECT_EQ (data.getBlock (1, 1).maximum, 127);
    EXPECT_EQ (data.samplesAdded, 8);

    // A block filled in two calls keeps the union of both parts.
    auto first = constant (2, 2, { 0.25f, 0.0f });
    auto second = constant (2, 2, { -0.25f, 0.0f });
    // addBlock takes no target position: these two calls add samples 8 to 9 and 10 to 11, both in
    // block 2. The first part is stored as 32 to 33 and the second starts at -32, so the union is
    // -32 to 33.
    d.addBlock (first, 0, 2);
    d.addBlock (second, 0, 2);
    EXPECT_EQ (data.getBlock (0, 2).minimum, -32);
    EXPECT_EQ (data.getBlock (0, 2).maximum, 33) << "the first part was flat, so one step high";

    // Samples past the last block are ignored.
    auto more = constant (2, 64, { 0.5f, 0.5f });
    // Only samples 12 to 15 still have room, in block 3. The value 0.5 is stored as 64 and, being
    // flat, reaches 65. Asking for block 4, past the end, gives a maximum of 0.
    d.addBlock (more, 0, 64);
    EXPECT_EQ (data.getBlock (0, 3).maximum, 65);
    EXPECT_EQ (data.getBlock (0, 4).maximum, 0);
}

TEST (WaveformDisplayTest, MonoMixAveragesStereoAndScalesOtherCounts)
{
    struct Case { const char* name; int channels; std::initializer_list<float> values; std::int8_t expected; };
    // Stereo gives (0.5 + 0.3) / 2 = 0.4, stored as 51. Three channels at 0.5 give 67, where a
    // plain average would give 64.
    const Case cases[] = {
        { "stereo averages", 2, { 0.5f, 0.3f }, 51 },
        { "three channels", 3, { 0.5f, 0.5f, 0.5f }, 67 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        WaveformDisplay d (10, 10, 44100, c.channels, true);
        auto b = constant (c.channels, 10, c.values);
        d.addBlock (b, 0, 10);
        EXPECT_EQ (d.getData()->getBlock (0, 0).minimum, c.expected);
        EXPECT_EQ (d.getData()->getBlock (0, 0).maximum, c.expected + 1);
    }
}

TEST (AudioBufferChannelAsAudioSourceTest, PlaysOneChannelUpToTheReadyCount)
{
    // Room for 100 samples, of which 50 are ready. Each sample is its channel times 1000 plus its
    // index, so a value such as 2040 names its origin: channel 2, sample 40.
    ReferenceCountedBuffer::Ptr buffer (new ReferenceCountedBuffer ("allAudio", 44100, 3, 100, 50));
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 100; ++i)
            buffer->audio.setSample (c, i, (float) (c * 1000 + i));

    AudioBufferChannelAsAudioSource s (buffer, 2);
    EXPECT_EQ (s.getTotalLength(), 100);
    s.setNextReadPosition (40);
    juce::AudioBuffer<float> out (4, 20);
    // Filled with 5.0 beforehand, so the zeros expected below must have been written by the
    // source.
    juce::FloatVectorOperations::fill (out.getWritePointer (3), 5.0f, 20);
    s.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, 20));
    EXPECT_EQ (out.getSample (0, 0), 2040.0f);
    EXPECT_EQ (out.getSample (1, 9), 2049.0f) << "the channel plays on both sides";
    EXPECT_EQ (out.getSample (0, 10), 0.0f) << "silence past the ready count";
    EXPECT_EQ (out.getMagnitude (2, 0, 20), 0.0f);
    EXPECT_EQ (out.getMagnitude (3, 0, 20), 0.0f);
    // 20 samples were asked for from position 40, but the position stops at the ready count of 50
    // instead of going on to 60.
    EXPECT_EQ (s.getNextReadPosition(), 50);

    s.setNextReadPosition (-3);
    EXPECT_EQ (s.getNextReadPosition(), 0);
    // The position is limited by the total length of 100, not by the ready count.
    s.setNextReadPosition (1000);
    EXPECT_EQ (s.getNextReadPosition(), 100);

    // The request for 50 samples from 90 is cut at the buffer's end. The ready count doesn't limit
    // it, as samples 90 to 99 lie past 50.
    EXPECT_EQ (s.getMinMax (0, 90, 50), juce::Range<float> (2090.0f, 2099.0f));
    // The channel is counted from the source's own: 0 means buffer channel 2 and 1 means channel
    // 3, which doesn't exist, so the range is empty.
    EXPECT_EQ (s.getMinMax (1, 0, 10), juce::Range<float>()) << "no buffer channel 3";
}
