#pragma once

#include "ui/ColorMap.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

/** A spectrogram picture in two modes.

    Live: as an audio source it takes channel 0 of each block on the audio thread; every 1024
    samples the timer (60 Hz, message thread) runs a 1024-point FFT and scrolls a 512 x 512 image
    one column to the left. A block that fills while the previous one still waits is dropped.

    Static: a table of magnitudes (one column of frequency bins per time step) becomes a picture
    through a ColorMap, high bins at the top.

    Painting shows the static picture with its colour scale; without one, the live picture once a
    column was drawn; else an outline with the class name. Only a view without a static picture
    runs the timer, and the live picture (with its FFT) is made for the first column it draws and
    dropped when a static picture replaces it. Message thread only, except getNextAudioBlock and
    pushNextSampleIntoFifo (audio thread). */
class SpectogramComponent : public juce::Component,
                            private juce::Timer,
                            public juce::AudioSource
{
public:
    static constexpr int fftOrder = 10;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr int liveImageSize = 512;
    static constexpr int staticImageHeight = 512;

    SpectogramComponent();
    ~SpectogramComponent() override;

    /** The static picture's scale: ColorMap::getShared (index). Takes effect at the next buildImage. */
    void setColourMap (int index);
    /** The same with a map of the caller's. */
    void setColourMap (ColorMap::Ptr map);

    /** Takes a static table: numColumns x numBins values, column after column, and builds the
        picture. Returns false (and keeps the old table) when the sizes do not match the values
        or are negative. */
    bool setMagnitudes (std::vector<float> values, int numColumns, int numBins);

    /** Turns the magnitudes into the static picture (none with 0 columns) and repaints. */
    void buildImage();

    /** The static picture, columns x 512 pixels; null without one. */
    const juce::Image& getStaticImage() const noexcept { return staticImage; }
    /** The live picture, 512 x 512, newest column at the right; null until a column was drawn,
        and while there is a static picture. */
    juce::Image getLiveImage() const noexcept { return live != nullptr ? live->image : juce::Image(); }

    /** The timer's step: draws the block the audio side handed over, if any, and repaints.
        Returns whether a column was drawn. */
    bool drawPendingBlock();

    //==============================================================================
    // Audio thread.

    void prepareToPlay (int, double) override {}
    void releaseResources() override {}
    /** Feeds channel 0 of the block's range (nothing without channels); leaves the buffer as it is. */
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;
    /** Stores one sample; when the FIFO is full it first hands the block over, unless one waits. */
    void pushNextSampleIntoFifo (float sample) noexcept;

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override {}

private:
    /** The live mode's working parts, made when it draws its first column. */
    struct LivePicture
    {
        juce::dsp::FFT fft { fftOrder };
        juce::Image image { juce::Image::RGB, liveImageSize, liveImageSize, true };
    };

    void timerCallback() override { drawPendingBlock(); }
    void drawNextLineOfSpectrogram();

    // message thread only
    std::vector<float> magnitudes;
    juce::Image staticImage;
    ColorMap::Ptr colourMap;
    int columns = 0;
    int bins = 0;
    std::unique_ptr<LivePicture> live;

    // audio thread writes fifo and fftData until it sets nextBlockReady; the message thread then
    // owns fftData until it clears the flag
    std::array<float, fftSize> fifo {};
    std::array<float, 2 * fftSize> fftData {};
    int fifoIndex = 0;
    std::atomic<bool> nextBlockReady { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectogramComponent)
};
