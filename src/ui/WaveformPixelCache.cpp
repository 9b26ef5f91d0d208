/*
 * Reduces a time range of audio to one minimum/maximum pair per pixel and channel, and keeps the
 * result for repeated draws. The fill method compares the request with the last one, then
 * recomputes either from the display's precomputed blocks or, when zoomed in far enough, from the
 * sample supplier. Channels lie one after another in a single block of entries, numPixelsCached
 * apart, and getChannel returns a pointer into it. Changed audio data or another supplier goes
 * unnoticed unless invalidate is called first.
 */
#include "ui/WaveformPixelCache.h"

bool WaveformPixelCache::fill (const WaveformDisplayData& data, const AudioMinMaxSupplier<float>* supplier,
                               int numPixels, double startTime, double endTime)
{
    if (numPixels <= 0 || (endTime - startTime) / numPixels <= 0.0 || data.sampleRate <= 0)
    {
        // A refused request also drops the cached range, so the next valid one recomputes.
        needsRefill = true;
        return false;
    }

    const double timePerPixel = (endTime - startTime) / numPixels;
    // The times are compared exactly: a repaint of the same range hits the cache, while the
    // slightest scroll or zoom recomputes all columns.
    if (! needsRefill && numPixels == numPixelsCached && data.numChannels == numChannelsCached
        && startTime == cachedStart && timePerPixel == cachedTimePerPixel)
        return true;

    cachedStart = startTime;
    cachedTimePerPixel = timePerPixel;
    numChannelsCached = data.numChannels;
    numPixelsCached = numPixels;
    needsRefill = false;

    used = numChannelsCached * numPixelsCached;
    if (used > allocated)
    {
        // Grows only; repainting the same width reuses the block.
        entries.allocate ((size_t) used, false);
        allocated = used;
    }
    // The fill methods skip columns that lie outside the audio, so without this reset those would
    // show values from an earlier range.
    std::fill (entries.get(), entries.get() + used, WaveformMinMax {});

    // Exact samples are read once a pixel spans no more than one block. With 512 samples per block
    // at 44100 Hz, 0.01 s per pixel is 441 samples and reads the supplier; 0.02 s is 882 and uses
    // the blocks.
    const bool exact = supplier != nullptr && timePerPixel * data.sampleRate <= data.samplesPerBlock;
    if (exact)
        fillFromSupplier (data, *supplier);
    else
        fillFromBlocks (data);
    return true;
}

void WaveformPixelCache::fillFromBlocks (const WaveformDisplayData& data)
{
    const double blocksPerSecond = (double) data.sampleRate / data.samplesPerBlock;
    for (int c = 0; c < numChannelsCached; ++c)
    {
        WaveformMinMax* out = entries.get() + (size_t) c * (size_t) numPixelsCached;
        const WaveformMinMax* blocks = data.blocks.data() + data.channelStart[(size_t) c];
        double t = cachedStart;
        int first = juce::roundToInt (t * blocksPerSecond);
        for (int px = 0; px < numPixelsCached; ++px)
        {
            t += cachedTimePerPixel;
            const int boundary = juce::roundToInt (t * blocksPerSecond);
            const int last = juce::jmin (boundary, data.blocksPerChannel - 1);
            // The boundary block belongs to both neighbouring pixels so that no peak falls between them.
            const int from = juce::jmax (first, 0);
            // With boundaries 10 and 13 this pixel covers blocks 10 to 13 and the next one starts
            // at 13 again. Before the start of the audio last is negative, so the column stays
            // empty.
            if (from <= last)
            {
                WaveformMinMax v = blocks[from];
                for (int b = from + 1; b <= last; ++b)
                {
                    v.minimum = juce::jmin (v.minimum, blocks[b].minimum);
                    v.maximum = juce::jmax (v.maximum, blocks[b].maximum);
                }
                out[px] = v;
            }
            // Continue from the unclamped boundary: past the end the columns stay empty instead of
            // repeating the final block.
            first = boundary;
        }
    }
}

void WaveformPixelCache::fillFromSupplier (const WaveformDisplayData& data, const AudioMinMaxSupplier<float>& supplier)
{
    const auto total = supplier.getLengthInSamples();
    const double rate = data.sampleRate;
    double t = cachedStart;
    juce::int64 sample = juce::roundToInt (cachedStart * rate);
    for (int px = 0; px < numPixelsCached; ++px)
    {
        t += cachedTimePerPixel;
        const juce::int64 next = juce::jmin ((juce::int64) juce::roundToInt (t * rate), total);
        if (sample >= 0 && sample < total)
        {
            // When a pixel is narrower than a sample, next can equal sample; reading at least one
            // sample repeats the value across those columns instead of leaving gaps.
            const int count = (int) juce::jmax ((juce::int64) 1, next - sample);
            for (int c = 0; c < numChannelsCached; ++c)
            {
                const auto range = supplier.getMinMax (c, (int) sample, count);
                entries[(size_t) c * (size_t) numPixelsCached + (size_t) px]
                    = { WaveformDisplayData::toStored (range.getStart()), WaveformDisplayData::toStored (range.getEnd()) };
            }
        }
        // Since next is limited to total, the position stops there and the test above leaves the
        // remaining columns empty.
        sample = next;
    }
}

const WaveformMinMax* WaveformPixelCache::getChannel (int channel) const noexcept
{
    if (! juce::isPositiveAndBelow (channel, numChannelsCached) || numPixelsCached <= 0)
        return nullptr;
    // The pointer holds until a fill needs a larger block, which replaces the storage.
    return entries.get() + (size_t) channel * (size_t) numPixelsCached;
}
