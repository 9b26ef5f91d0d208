#include "ViewPages.h"

#include "../GlWaveformPage.h"

std::unique_ptr<juce::Component> makeGlWaveformPage()
{
    // A minute of the stereo test signal, whole.
    constexpr double rate = 44100.0;
    return std::make_unique<GlWaveformPage> (makeSweepAndNoise (60.0, rate), rate);
}
