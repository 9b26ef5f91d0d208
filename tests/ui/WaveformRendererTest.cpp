/*
 * Tests the path from audio samples to drawn waveform columns. Sample buffers are reduced to
 * blocks of stored minimum and maximum values, WaveformPixelCache turns a time range of them into
 * one pair per pixel, and JuceWaveformRenderer draws a channel's columns into an image. The cache
 * tests read the pairs directly, with or without a supplier of exact sample ranges; the renderer
 * tests draw into a small image and look for lit rows. Expected values are worked out from simple
 * signals: a step, a sine and constant levels.
 */
#include <gtest/gtest.h>

#include "model/WaveformDisplay.h"
#include "ui/WaveformJuceRenderer.h"
#include "ui/WaveformPixelCache.h"

#include <cmath>

namespace
{
// At 1000 samples a second one sample lasts 1 ms, and blocks of 10 make 100 blocks a second, so a
// 1000-sample buffer is 1 s.
constexpr int kRate = 1000;
constexpr int kSamplesPerBlock = 10;

juce::AudioBuffer<float> makeSine (int numSamples, double hz, float amplitude)
{
    juce::AudioBuffer<float> buffer (1, numSamples);
    for (int i = 0; i < numSamples; ++i)
        buffer.setSample (0, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / kRate));
    return buffer;
}

/** 0 for the first half, 0.5 for the second. */
juce::AudioBuffer<float> makeStep (int numSamples)
{
    juce::AudioBuffer<float> buffer (1, numSamples);
    for (int i = 0; i < numSamples; ++i)
        buffer.setSample (0, i, i < numSamples / 2 ? 0.0f : 0.5f);
    return buffer;
}

std::shared_ptr<WaveformDisplayData> makeData (const juce::AudioBuffer<float>& buffer)
{
    auto data = std::make_shared<WaveformDisplayData> (kSamplesPerBlock, buffer.getNumSamples(), kRate,
                                                       buffer.getNumChannels());
    data->addBlock (buffer, 0, buffer.getNumSamples());
    return data;
}

/** Exact ranges straight from a buffer; counts how often it is asked. */
struct BufferSupplier : AudioMinMaxSupplier<float>
{
    // Keeps a reference, so the buffer must outlive the supplier.
    explicit BufferSupplier (const juce::AudioBuffer<float>& b) : buffer (b) {}
    juce::int64 getLengthInSamples() const override { return buffer.getNumSamples(); }
    juce::Range<float> getMinMax (int channel, int start, int num) const override
    {
        ++calls;
        // A request running over the end is cut short: start 995 with num 10 in 1000 samples reads
        // 5. One that starts at or after the end gives the empty range 0 to 0.
        const int end = juce::jmin (start + num, buffer.getNumSamples());
        if (start < 0 || start >= end)
            return {};
        return juce::FloatVectorOperations::findMinAndMax (buffer.getReadPointer (channel, start), end - start);
    }
    const juce::AudioBuffer<float>& buffer;
    mutable int calls = 0;
};
} // namespace

TEST (WaveformPixelCacheTest, StepSignalColumnsTakeTheBoundaryBlockIntoBothNeighbours)
{
    const auto buffer = makeStep (1000); // 100 blocks, the step at block 50
    const auto data = makeData (buffer);
    WaveformPixelCache cache;
    ASSERT_TRUE (cache.fill (*data, nullptr, 10, 0.0, 1.0)); // 10 blocks per pixel

    // A silent block is stored as (0, 1); 0.5 is round (63.5) = 64, flat so (64, 65).
    struct Case { int pixel; int min; int max; };
    // A column takes its ten blocks and the first of the next column: pixel 3 reads blocks 30 to
    // 40, still silent, pixel 4 reaches block 50, and pixel 5 starts at 50, so no silence is left
    // in it.
    static const Case kCases[] = {
        { 0, 0, 1 }, { 3, 0, 1 },
        { 4, 0, 65 }, // blocks 40..50: the first loud block is also counted here
        { 5, 64, 65 }, { 9, 64, 65 },
    };
    const auto* columns = cache.getChannel (0);
    ASSERT_NE (columns, nullptr);
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.pixel);
        EXPECT_EQ (columns[c.pixel].minimum, c.min);
        EXPECT_EQ (columns[c.pixel].maximum, c.max);
    }
}

TEST (WaveformPixelCacheTest, SineColumnsSpanTheAmplitude)
{
    const auto buffer = makeSine (1000, 5.0, 0.8f);
    const auto data = makeData (buffer);
    WaveformPixelCache cache;
    ASSERT_TRUE (cache.fill (*data, nullptr, 5, 0.0, 1.0)); // one period per pixel

    const int peak = juce::roundToInt (0.8f * 127.0f);
    for (int px = 0; px < 5; ++px)
    {
        SCOPED_TRACE (px);
        EXPECT_NEAR (cache.getChannel (0)[px].maximum, peak, 1);
        EXPECT_NEAR (cache.getChannel (0)[px].minimum, -peak, 1);
    }

    // A quarter period per pixel: rising, falling to 0, falling to the trough, rising.
    ASSERT_TRUE (cache.fill (*data, nullptr, 4, 0.0, 0.2));
    const auto* q = cache.getChannel (0);
    EXPECT_NEAR (q[0].maximum, peak, 1);
    EXPECT_GE (q[0].minimum, -1);
    EXPECT_NEAR (q[2].minimum, -peak, 1);
    EXPECT_LE (q[2].maximum, 8); // the boundary block just after zero
}

TEST (WaveformPixelCacheTest, ZoomedInFollowsTheSamplesThroughTheSupplierElseRepeatsBlocks)
{
    const auto buffer = makeSine (1000, 5.0, 0.8f);
    const auto data = makeData (buffer);
    BufferSupplier supplier (buffer);

    WaveformPixelCache exact;
    ASSERT_TRUE (exact.fill (*data, &supplier, 50, 0.0, 0.05)); // one sample per pixel
    for (int px = 0; px < 50; ++px)
    {
        SCOPED_TRACE (px);
        const auto v = WaveformDisplayData::toStored (buffer.getSample (0, px));
        // With one sample in a column both ends are the same stored value; the extra step a flat
        // block gets is not added here.
        EXPECT_EQ (exact.getChannel (0)[px].minimum, v);
        EXPECT_EQ (exact.getChannel (0)[px].maximum, v);
    }

    WaveformPixelCache blocks;
    ASSERT_TRUE (blocks.fill (*data, nullptr, 50, 0.0, 0.05));
    // Without a supplier all pixels inside one block show the same (whole-block) range.
    EXPECT_EQ (blocks.getChannel (0)[11].maximum, blocks.getChannel (0)[12].maximum);
    EXPECT_EQ (blocks.getChannel (0)[11].minimum, blocks.getChannel (0)[12].minimum);
    // Pixels 11 and 12 lie in block 1, samples 10 to 19. The sine still rises there, so the
    // block's maximum is sample 19, about 57, against about 37 for sample 12 alone.
    EXPECT_GT (blocks.getChannel (0)[12].maximum, exact.getChannel (0)[12].maximum);
}

TEST (WaveformPixelCacheTest, RangeAfterTheEndGivesFlatColumns)
{
    const auto buffer = makeSine (1000, 5.0, 0.8f);
    const auto data = makeData (buffer);
    BufferSupplier supplier (buffer);

    for (const auto* s : { (const AudioMinMaxSupplier<float>*) nullptr, (const AudioMinMaxSupplier<float>*) &supplier })
    {
        WaveformPixelCache cache;
        // The data ends at 1 s, so nothing is found at 2 s; fill still returns true and gives
        // columns of (0, 0), unlike the empty ranges it turns down.
        ASSERT_TRUE (cache.fill (*data, s, 20, 2.0, 2.01));
        for (int px = 0; px < 20; ++px)
        {
            EXPECT_EQ (cache.getChannel (0)[px].minimum, 0);
            EXPECT_EQ (cache.getChannel (0)[px].maximum, 0);
        }
    }
}

TEST (WaveformPixelCacheTest, RefillsOnlyWhenTheRangeWidthOrDataChange)
{
    const auto buffer = makeSine (1000, 5.0, 0.8f);
    const auto data = makeData (buffer);
    BufferSupplier supplier (buffer);
    WaveformPixelCache cache;

    struct Case { const char* what; int width; double start, end; bool invalidateFirst; bool refills; };
    // The cases share one cache and depend on their order, each starting from the state the one
    // before left. The ranges hold 40 samples for 40 or 80 pixels, fine enough for the supplier to
    // be asked, so its call count shows a refill.
    static const Case kCases[] = {
        { "first draw", 40, 0.0, 0.04, false, true },
        { "same range again", 40, 0.0, 0.04, false, false },
        { "scrolled", 40, 0.01, 0.05, false, true },
        { "same again", 40, 0.01, 0.05, false, false },
        { "wider", 80, 0.01, 0.05, false, true },
        { "new data", 80, 0.01, 0.05, true, true },
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.what);
        if (c.invalidateFirst)
            cache.invalidate();
        supplier.calls = 0;
        ASSERT_TRUE (cache.fill (*data, &supplier, c.width, c.start, c.end));
        EXPECT_EQ (supplier.calls > 0, c.refills);
    }
}

TEST (WaveformPixelCacheTest, NothingToDrawForEmptyWidthOrRange)
{
    const auto data = makeData (makeStep (100));
    WaveformPixelCache cache;
    EXPECT_FALSE (cache.fill (*data, nullptr, 0, 0.0, 1.0));
    EXPECT_FALSE (cache.fill (*data, nullptr, 10, 1.0, 1.0));
    EXPECT_FALSE (cache.fill (*data, nullptr, 10, 1.0, 0.5));
    // A refused fill leaves the cache still waiting for a valid one.
    EXPECT_TRUE (cache.isRefillNeeded());
    WaveformDisplayData noRate (kSamplesPerBlock, 100, 0, 1);
    EXPECT_FALSE (cache.fill (noRate, nullptr, 10, 0.0, 1.0));
}

//==================================================================================================
namespace
{
/** Draws a channel white on black into a 100 x 101 image; returns the image. */
juce::Image drawInto (JuceWaveformRenderer& renderer, double start, double end, int channel, int secondChannel = -1)
{
    juce::Image image (juce::Image::RGB, 100, 101, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::white);
    if (secondChannel < 0)
        renderer.drawChannel (g, image.getBounds(), start, end, channel, 1.0f);
    else
        renderer.drawChannelPair (g, image.getBounds(), start, end, channel, secondChannel, 1.0f);
    return image;
}

/** Rows [first, last] lit in a column, or (-1, -1). */
std::pair<int, int> litRows (const juce::Image& image, int x)
{
    int first = -1, last = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        if (image.getPixelAt (x, y).getBrightness() > 0.5f)
        {
            if (first < 0)
                first = y;
            last = y;
        }
    return { first, last };
}
} // namespace

TEST (JuceWaveformRendererTest, ColumnsAreDrawnAtTheirScaledHeights)
{
    const auto data = makeData (makeStep (1000));
    JuceWaveformRenderer renderer (data, nullptr);
    // 100 pixels for 100 blocks give one block a column, so column 20 lies in the silent half and
    // column 80 in the loud one.
    const auto image = drawInto (renderer, 0.0, 1.0, 0);

    // mid = 50.5, scale = 101 / 256: 0.5 reaches 65 x 0.395 = 25.6 above the middle.
    const auto loud = litRows (image, 80);
    // Rows count downwards, so the maximum sets the first lit row, 50.5 - 25.6 = 24.9, and the
    // minimum of 64 the last, about 25.25. A constant level is thus a thin line, not a bar from
    // the middle.
    EXPECT_NEAR (loud.first, 50.5 - 65 * 101.0 / 256.0, 1.5);
    EXPECT_NEAR (loud.second, 50.5 - 64 * 101.0 / 256.0, 1.5);

    // Silence is a thin line about one step high around the middle.
    const auto quiet = litRows (image, 20);
    EXPECT_GE (quiet.first, 48);
    EXPECT_LE (quiet.second, 52);
}

TEST (JuceWaveformRendererTest, ChannelPairDrawsTheCombinedOutlineAndBadChannelsDrawNothing)
{
    juce::AudioBuffer<float> stereo (2, 1000);
    for (int i = 0; i < 1000; ++i)
    {
        stereo.setSample (0, i, 0.8f);   // left high
        stereo.setSample (1, i, -0.8f);  // right low
    }
    auto data = std::make_shared<WaveformDisplayData> (kSamplesPerBlock, 1000, kRate, 2);
    data->addBlock (stereo, 0, 1000);
    JuceWaveformRenderer renderer (data, nullptr);

    // 0.8 is stored as 102, and 102 x 0.395 = 40.2 rows from the middle: about row 10 for the left
    // channel and 91 for the right.
    const auto pair = litRows (drawInto (renderer, 0.0, 1.0, 0, 1), 50);
    EXPECT_LT (pair.first, 20);
    EXPECT_GT (pair.second, 80);

    const auto left = litRows (drawInto (renderer, 0.0, 1.0, 0), 50);
    EXPECT_LT (left.first, 20);
    EXPECT_LT (left.second, 30);

    const auto none = drawInto (renderer, 0.0, 1.0, 2);
    EXPECT_EQ (litRows (none, 50).first, -1);
    // A pair with one channel missing draws neither, not even the valid channel 0.
    EXPECT_EQ (litRows (drawInto (renderer, 0.0, 1.0, 0, 5), 50).first, -1);
}

TEST (JuceWaveformRendererTest, InstalledAsDefaultTheDisplayDrawsThroughIt)
{
    JuceWaveformRenderer::installAsDefault();
    // The display is given no renderer, so columns at the expected height show that it took the
    // installed one.
    WaveformDisplay display (kSamplesPerBlock, 1000, kRate, 1, false);
    const auto step = makeStep (1000);
    display.addBlock (step, 0, 1000);

    juce::Image image (juce::Image::RGB, 100, 101, true);
    {
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        display.drawAllChannels (g, image.getBounds(), 0.0, 1.0, 1.0f);
    }
    EXPECT_NEAR (litRows (image, 80).first, 25, 2);
}
