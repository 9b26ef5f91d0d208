/*
 * Builds the waveform page from a 44.1 kHz test signal, then sets the range the options ask for.
 */
#include "ViewPages.h"

#include "GlWaveformPage.h"

std::unique_ptr<juce::Component> makeGlWaveformPage (const ViewsOptions& options)
{
    constexpr double rate = 44100.0;
    auto page = std::make_unique<GlWaveformPage> (makeSweepAndNoise (options.seconds, rate), rate);
    page->setVisibleRange (options.rangeStart, options.rangeEnd);
    return page;
}
