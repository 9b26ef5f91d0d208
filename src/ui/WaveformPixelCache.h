#pragma once

#include "model/WaveformDisplay.h"

#include <juce_core/juce_core.h>

/** Per-pixel min/max pairs of a display for the last drawn width and time range, so that drawing
    the same range again costs no block scanning. Zoomed in below one block per pixel it reads
    the exact sample ranges from the source. Message thread only. */
class WaveformPixelCache
{
public:
    /** Makes the cache hold numPixels columns of the range (start, end); recomputes only when
        the width, range or channel count changed or after invalidate(). False when nothing can
        be drawn (no width, empty range or no sample rate). */
    bool fill (const WaveformDisplayData& data, const AudioMinMaxSupplier<float>* supplier, int numPixels,
               double startTime, double endTime);

    /** The next fill recomputes. */
    void invalidate() noexcept { needsRefill = true; }

    /** Column pairs of one channel (numPixelsCached of them); null outside the cache. */
    const WaveformMinMax* getChannel (int channel) const noexcept;

    int getNumChannels() const noexcept { return numChannelsCached; }
    int getNumPixels() const noexcept { return numPixelsCached; }
    bool isRefillNeeded() const noexcept { return needsRefill; }

private:
    void fillFromBlocks (const WaveformDisplayData& data);
    void fillFromSupplier (const WaveformDisplayData& data, const AudioMinMaxSupplier<float>& supplier);

    juce::HeapBlock<WaveformMinMax> entries;
    int allocated = 0, used = 0;
    double cachedStart = 0.0;
    double cachedTimePerPixel = 0.0;
    int numChannelsCached = 0;
    int numPixelsCached = 0;
    bool needsRefill = true;
};
