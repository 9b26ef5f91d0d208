#pragma once

#include "audio/AudioMinMaxSupplier.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

/** One block's sample range, as signed 8-bit values (v in -1..1 stored as round (v x 127)). */
struct WaveformMinMax
{
    std::int8_t minimum = 0;
    std::int8_t maximum = 0;
};

/** The block-wise waveform summary of one source, shared between a display and its renderer.
    Channel c's blocks lie together, starting at channelStart[c]. Message thread only. */
class WaveformDisplayData
{
public:
    static constexpr int kMaxChannels = 40;

    /** channels is limited to 1..40; blocksPerChannel = ceil (totalSamples / samplesPerBlock), at least 1. */
    WaveformDisplayData (int samplesPerBlock, int totalSamples, int sampleRate, int numChannels);

    /** Enters count samples of every kept channel of the buffer, from offset, continuing at
        samplesAdded. A block that already holds samples widens its range; a flat block is made
        one step high so that it draws. */
    void addBlock (const juce::AudioBuffer<float>& buffer, int offset, int count);

    /** The stored range of a block; (0, 0) outside the data. */
    WaveformMinMax getBlock (int channel, int blockIndex) const noexcept;

    /** Converts a sample value to the stored 8-bit form. */
    static std::int8_t toStored (float v) noexcept;

    std::vector<WaveformMinMax> blocks;
    std::array<int, kMaxChannels> channelStart {};
    int samplesPerBlock;
    int totalSamples;
    int sampleRate;
    int numChannels;
    int samplesAdded = 0;
    int blocksPerChannel;
};

/** Draws a display's data; the workspace provides the implementation. */
class WaveformRenderer
{
public:
    virtual ~WaveformRenderer() = default;
    /** The data changed: drop cached pixels. */
    virtual void invalidate() = 0;
    virtual void drawChannel (juce::Graphics& g, juce::Rectangle<int> area, double startTime, double endTime,
                              int channel, float verticalZoom) = 0;
    virtual void drawChannelPair (juce::Graphics& g, juce::Rectangle<int> area, double startTime, double endTime,
                                  int firstChannel, int secondChannel, float verticalZoom) = 0;
    virtual void setMinMaxSupplier (const AudioMinMaxSupplier<float>* supplier) = 0;
};

/** Makes the drawing side of waveform displays (the program's renderer). CoreServices::rendererFactory
    holds it; without one nothing is drawn. Message thread only. */
class WaveformRendererFactory
{
public:
    virtual ~WaveformRendererFactory() = default;

    /** A renderer of the display's data, reading its ranges through supplier (may be null). */
    virtual std::unique_ptr<WaveformRenderer> makeRenderer (std::shared_ptr<WaveformDisplayData> data,
                                                            const AudioMinMaxSupplier<float>* supplier) = 0;
};

/** The waveform thumbnail of one audio source: per channel the range of every block of a fixed
    number of samples, filled while the audio loads (addBlock), plus a renderer made on the first
    draw. A mono display mixes all channels into one. Message thread only. */
class WaveformDisplay : public juce::ChangeBroadcaster
{
public:
    WaveformDisplay (int samplesPerBlock, int totalSamples, int sampleRate, int numChannels, bool monoMix);
    ~WaveformDisplay() override;

    /** Enters count samples of the buffer from offset (mixed to one channel for a mono display:
        x 0.5 for two channels, x 0.35355338 for other counts), then invalidates the renderer and
        sends a change message. */
    void addBlock (const juce::AudioBuffer<float>& buffer, int offset, int count);

    /** The source whose exact ranges are drawn when zoomed in; may be null. */
    void setMinMaxSupplier (const AudioMinMaxSupplier<float>* supplier);
    const AudioMinMaxSupplier<float>* getMinMaxSupplier() const noexcept { return minMaxSupplier; }

    void setRenderer (std::unique_ptr<WaveformRenderer> newRenderer);

    virtual void drawChannel (juce::Graphics& g, juce::Rectangle<int> area, double startTime, double endTime,
                              int channel, float verticalZoom);
    virtual void drawChannelPair (juce::Graphics& g, juce::Rectangle<int> area, double startTime, double endTime,
                                  int firstChannel, int secondChannel, float verticalZoom);
    /** Each channel in its own lane, top to bottom. */
    virtual void drawAllChannels (juce::Graphics& g, juce::Rectangle<int> area, double startTime, double endTime,
                                  float verticalZoom);

    const std::shared_ptr<WaveformDisplayData>& getData() const noexcept { return data; }
    int getSamplesAdded() const noexcept { return data->samplesAdded; }
    int getNumSamples() const noexcept { return data->totalSamples; }
    bool isMono() const noexcept { return monoMix; }
    /** Length in seconds: total samples / sample rate. */
    double getLengthInSeconds() const noexcept;

private:
    bool ensureRenderer();

    const AudioMinMaxSupplier<float>* minMaxSupplier = nullptr;
    std::shared_ptr<WaveformDisplayData> data;
    std::unique_ptr<WaveformRenderer> renderer;
    bool monoMix;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformDisplay)
};
