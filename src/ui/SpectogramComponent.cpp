/*
 * Draws a spectrogram either live from audio or from a finished table of magnitudes. In live mode
 * the audio thread collects samples and hands over a full block through nextBlockReady; the timer
 * then transforms it and adds one column. In static mode setMagnitudes() stores the table and
 * buildImage() colours it, stopping the timer and dropping the live picture. An empty table
 * reverses this and starts the timer again.
 */
#include "ui/SpectogramComponent.h"

#include <algorithm>
#include <cmath>

namespace
{
// Floor for the peak that levels are divided by, so silence or an all-zero table does not divide
// by zero.
constexpr float kMinLevel = 1.0e-5f;
constexpr int kScaleStripHeight = 20;
constexpr int kTimerHz = 60;

/** The row-to-bin mapping of both modes: row 0 the top, high rows low bins (a skewed scale that
    gives the low frequencies most of the height). */
float skewOfRow (int row, int height)
{
    // Equals 1 - (row / height) ^ 0.2. With 512 rows and 512 bins, row 1 gives 0.713 and bin 364,
    // while the middle row 256 gives 0.129 and bin 66, so the lower half of the picture covers
    // just the lowest 66 or so bins.
    return 1.0f - std::exp (std::log (static_cast<float> (row) / static_cast<float> (height)) * 0.2f);
}
} // namespace

SpectogramComponent::SpectogramComponent()
{
    setOpaque (true);
    startTimerHz (kTimerHz);
    setSize (700, 500);
}

SpectogramComponent::~SpectogramComponent()
{
    stopTimer();
}

void SpectogramComponent::setColourMap (int index)
{
    colourMap = ColorMap::getShared (index);
}

void SpectogramComponent::setColourMap (ColorMap::Ptr map)
{
    colourMap = std::move (map);
}

bool SpectogramComponent::setMagnitudes (std::vector<float> values, int numColumns, int numBins)
{
    // Signs are checked first, since a negative count would turn into a huge size_t. An empty
    // table with 0 columns passes and clears the picture.
    if (numColumns < 0 || numBins < 0
        || values.size() != static_cast<size_t> (numColumns) * static_cast<size_t> (numBins))
        return false;
    magnitudes = std::move (values);
    columns = numColumns;
    bins = numBins;
    buildImage();
    return true;
}

void SpectogramComponent::buildImage()
{
    if (columns <= 0 || bins <= 0)
    {
        // A null image makes paint() fall back to the live picture or the outline.
        staticImage = {};
        startTimerHz (kTimerHz); // the live picture shows again
        repaint();
        return;
    }
    // The static picture hides the live one: no ticks, no live picture kept up to date.
    stopTimer();
    live.reset();
    if (colourMap == nullptr || ! colourMap->getImage().isValid())
        colourMap = ColorMap::getShared (1);
    const auto& scale = colourMap->getImage();
    const int mapWidth = scale.getWidth();

    // The mapping is the same for every column, so it is worked out once. Row 0 is skipped here
    // and below and keeps the black of the cleared image.
    std::array<int, staticImageHeight> binOfRow {};
    for (int k = 1; k < staticImageHeight; ++k)
        binOfRow[static_cast<size_t> (k)] = juce::jlimit (0, bins - 1, static_cast<int> (skewOfRow (k, staticImageHeight) * static_cast<float> (bins)));

    staticImage = juce::Image (juce::Image::RGB, columns, staticImageHeight, true);
    // One peak serves the whole table, so loud and quiet time steps stay comparable. In a map 256
    // pixels wide, a value of half the peak takes the colour at x = 127.
    const float maxLevel = std::max (*std::max_element (magnitudes.begin(), magnitudes.end()), kMinLevel);
    for (int j = 0; j < columns; ++j)
    {
        const float* column = magnitudes.data() + static_cast<size_t> (j) * static_cast<size_t> (bins);
        for (int k = 1; k < staticImageHeight; ++k)
        {
            const float v = column[binOfRow[static_cast<size_t> (k)]];
            // Negative values (and NaN) take the scale's first colour rather than reading outside it.
            const int x = std::isnan (v) ? 0 : juce::jlimit (0, mapWidth - 1, static_cast<int> (static_cast<float> (mapWidth - 1) * v / maxLevel));
            staticImage.setPixelAt (j, k, scale.getPixelAt (x, 0));
        }
    }
    repaint();
}

bool SpectogramComponent::drawPendingBlock()
{
    // The acquire pairs with the audio thread's release, so the samples copied before the flag was
    // set are visible here.
    if (! nextBlockReady.load (std::memory_order_acquire))
        return false;
    drawNextLineOfSpectrogram();
    // Cleared only after drawing, because the transform works in place in fftData and the audio
    // thread may overwrite it from here on.
    nextBlockReady.store (false, std::memory_order_release);
    repaint();
    return true;
}

void SpectogramComponent::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    if (info.buffer == nullptr || info.buffer->getNumChannels() == 0 || info.numSamples <= 0)
        return;
    const float* samples = info.buffer->getReadPointer (0, info.startSample);
    for (int i = 0; i < info.numSamples; ++i)
        pushNextSampleIntoFifo (samples[i]);
}

void SpectogramComponent::pushNextSampleIntoFifo (float sample) noexcept
{
    // The handover happens when the sample after a full block arrives, the 1025th for the first
    // one. If the earlier block still waits, this one is dropped and the FIFO starts over, so the
    // audio thread does not block.
    if (fifoIndex == fftSize)
    {
        if (! nextBlockReady.load (std::memory_order_acquire))
        {
            // The whole array is cleared because the last transform left its results there; the
            // samples fill only the first half, as the in-place FFT needs twice its size.
            std::fill (fftData.begin(), fftData.end(), 0.0f);
            std::copy (fifo.begin(), fifo.end(), fftData.begin());
            nextBlockReady.store (true, std::memory_order_release);
        }
        fifoIndex = 0;
    }
    fifo[static_cast<size_t> (fifoIndex++)] = sample;
}

void SpectogramComponent::drawNextLineOfSpectrogram()
{
    if (live == nullptr)
        live = std::make_unique<LivePicture>();
    auto& liveImage = live->image;
    const int width = liveImage.getWidth();
    const int height = liveImage.getHeight();
    // Shifts the picture one column to the left; the rightmost column is then overwritten below.
    liveImage.moveImageSection (0, 0, 1, 0, width - 1, height);

    live->fft.performFrequencyOnlyForwardTransform (fftData.data());
    // Each column is scaled to its own peak, so a quiet block looks as bright as a loud one.
    const float maxLevel = std::max (*std::max_element (fftData.begin(), fftData.begin() + fftSize / 2), kMinLevel);
    for (int y = 1; y < height; ++y)
    {
        const int bin = juce::jlimit (0, fftSize / 2, static_cast<int> (skewOfRow (y, height) * (fftSize / 2)));
        const float level = fftData[static_cast<size_t> (bin)] / maxLevel;
        // The level sets both hue and brightness: 0 is black, 0.5 a half-bright cyan, 1 full red.
        liveImage.setPixelAt (width - 1, y, juce::Colour::fromHSV (level, 1.0f, level, 1.0f));
    }
}

void SpectogramComponent::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
    g.setOpacity (1.0f);
    const auto bounds = getLocalBounds();
    // The static picture comes first and is stretched over the whole component, with the colour
    // scale laid over its top 20 pixels.
    if (staticImage.isValid())
    {
        g.drawImage (staticImage, bounds.toFloat());
        if (colourMap != nullptr && colourMap->getImage().isValid())
            g.drawImage (colourMap->getImage(), bounds.withHeight (kScaleStripHeight).toFloat());
        return;
    }
    if (live != nullptr)
    {
        g.drawImage (live->image, bounds.toFloat());
        return;
    }
    g.setColour (juce::Colour (0xff808080));
    g.drawRect (bounds, 1);
    g.setColour (juce::Colours::white);
    g.setFont (14.0f);
    g.drawFittedText ("SpectogramComponent", bounds, juce::Justification::centred, 1);
}
