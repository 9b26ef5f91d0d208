#pragma once

#include "model/WaveformDisplay.h"
#include "ui/WaveformPixelCache.h"

#include <juce_graphics/juce_graphics.h>

/** Draws a display's data as one filled outline per channel (or per channel pair) with the
    graphics context's current fill, through a per-pixel cache of the last drawn range.
    Message thread only. */
class JuceWaveformRenderer : public WaveformRenderer
{
public:
    JuceWaveformRenderer (std::shared_ptr<WaveformDisplayData> data, const AudioMinMaxSupplier<float>* supplier);

    void invalidate() override;
    void drawChannel (juce::Graphics& g, juce::Rectangle<int> area, double startTime, double endTime, int channel,
                      float verticalZoom) override;
    void drawChannelPair (juce::Graphics& g, juce::Rectangle<int> area, double startTime, double endTime,
                          int firstChannel, int secondChannel, float verticalZoom) override;
    void setMinMaxSupplier (const AudioMinMaxSupplier<float>* supplier) override;

    /** Makes every WaveformDisplay draw through this renderer when the installed CoreServices have
        no factory yet (the program installs its own; views and tools made without one still draw).
        Safe to call more than once. Message thread. */
    static void installAsDefault();

    const WaveformPixelCache& getPixelCache() const noexcept { return *pixelCache; }

private:
    void drawOutline (juce::Graphics& g, juce::Rectangle<int> area, double startTime, double endTime,
                      int firstChannel, int secondChannel, float verticalZoom);

    const AudioMinMaxSupplier<float>* minMaxSupplier;
    std::unique_ptr<WaveformPixelCache> pixelCache;
    std::shared_ptr<WaveformDisplayData> data;
    juce::Path outline; // kept between draws so that its storage is reused

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JuceWaveformRenderer)
};

/** Makes JuceWaveformRenderers: the program's renderer factory. Keeps no state. Message thread. */
class JuceWaveformRendererFactory final : public WaveformRendererFactory
{
public:
    std::unique_ptr<WaveformRenderer> makeRenderer (std::shared_ptr<WaveformDisplayData> data,
                                                    const AudioMinMaxSupplier<float>* supplier) override;
};
