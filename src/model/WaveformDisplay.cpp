/*
 * Condenses audio into one small minimum/maximum pair per block and channel, and passes drawing on
 * to a renderer. Loaded samples enter through WaveformDisplay::addBlock, which mixes them down for
 * a mono display, appends them to the shared data, and then invalidates the renderer and notifies
 * listeners. Samples have to arrive in order, because the write position is simply the number
 * added so far. The renderer shares the data object and is created by the first draw that finds a
 * factory.
 */
#include "model/WaveformDisplay.h"

#include "app/CoreServices.h"

#include <cmath>

WaveformDisplayData::WaveformDisplayData (int spb, int total, int rate, int channels)
    : samplesPerBlock (juce::jmax (1, spb)), totalSamples (juce::jmax (0, total)), sampleRate (rate),
      numChannels (juce::jlimit (1, kMaxChannels, channels))
{
    // Rounds up so that a partly filled last block has a place: 1000 samples in blocks of 256 need
    // 4. With two channels that makes 8 entries, starting at 0 and 4.
    blocksPerChannel = (int) std::ceil ((float) totalSamples / (float) samplesPerBlock);
    if (blocksPerChannel < 1)
        blocksPerChannel = 1;
    blocks.resize ((size_t) blocksPerChannel * (size_t) numChannels);
    for (int c = 0; c < numChannels; ++c)
        channelStart[(size_t) c] = c * blocksPerChannel;
}

std::int8_t WaveformDisplayData::toStored (float v) noexcept
{
    // Limited before narrowing to 8 bits, since a value such as 1.5 comes to about 190 and would
    // not fit; it is stored as 127.
    return (std::int8_t) juce::jlimit (-128, 127, juce::roundToInt (v * 127.0f));
}

void WaveformDisplayData::addBlock (const juce::AudioBuffer<float>& buffer, int offset, int count)
{
    if (count <= 0)
        return;

    const int channels = juce::jmin (numChannels, buffer.getNumChannels());
    for (int c = 0; c < channels; ++c)
    {
        const float* src = buffer.getReadPointer (c, offset);
        // Each channel starts from the same position, so samplesAdded may move on only once, after
        // the channel loop.
        int p = samplesAdded;
        int done = 0;
        while (done < count)
        {
            const int blockIndex = p / samplesPerBlock;
            // Samples beyond the last block are dropped, though samplesAdded still counts them.
            if (blockIndex >= blocksPerChannel)
                break;
            const int inBlock = p % samplesPerBlock;
            // Stops at the block's end or the input's end. With blocks of 256, 200 samples already
            // added and 100 new ones, 56 go to block 0 and 44 to block 1.
            const int step = juce::jmin (samplesPerBlock - inBlock, count - done);

            const auto range = juce::FloatVectorOperations::findMinAndMax (src + done, step);
            WaveformMinMax value { toStored (range.getStart()), toStored (range.getEnd()) };
            auto& stored = blocks[(size_t) (channelStart[(size_t) c] + blockIndex)];
            // A block entered in its middle merges with what it holds. One entered at its start is
            // overwritten, so the initial (0, 0) does not widen its range.
            if (inBlock != 0)
                value = { juce::jmin (value.minimum, stored.minimum), juce::jmax (value.maximum, stored.maximum) };
            if (value.minimum == value.maximum)
            {
                // The step goes up, except at 127, where it would overflow: silence becomes (0,
                // 1), and a flat 127 becomes (126, 127).
                if (value.maximum == 127)
                    --value.minimum;
                else
                    ++value.maximum;
            }
            stored = value;
            p += step;
            done += step;
        }
    }
    samplesAdded += count;
}

WaveformMinMax WaveformDisplayData::getBlock (int channel, int blockIndex) const noexcept
{
    if (! juce::isPositiveAndBelow (channel, numChannels) || ! juce::isPositiveAndBelow (blockIndex, blocksPerChannel))
        return {};
    return blocks[(size_t) (channelStart[(size_t) channel] + blockIndex)];
}

//==================================================================================================
WaveformDisplay::WaveformDisplay (int samplesPerBlock, int totalSamples, int sampleRate, int numChannels, bool mono)
    : data (std::make_shared<WaveformDisplayData> (samplesPerBlock, totalSamples, sampleRate, mono ? 1 : numChannels)),
      monoMix (mono)
{
}

WaveformDisplay::~WaveformDisplay()
{
    // The renderer goes first, while the display still holds the data it draws from.
    renderer.reset();
    data.reset();
}

void WaveformDisplay::addBlock (const juce::AudioBuffer<float>& buffer, int offset, int count)
{
    if (count <= 0 || buffer.getNumChannels() == 0)
        return;

    if (! monoMix)
    {
        data->addBlock (buffer, offset, count);
    }
    else
    {
        // Mixing in pieces bounds the scratch memory: 150000 samples go in as 65536, 65536 and
        // 18928, each piece continuing where the last one ended.
        const int chunk = juce::jmin (count, 65536);
        juce::AudioBuffer<float> work (1, chunk);
        const float gain = buffer.getNumChannels() == 2 ? 0.5f : 0.35355338f;
        // The buffer may still be filling on the loader's thread: its samples up to offset + count
        // are written, but its "cleared" flag is rewritten with every block, so it is never read here.
        float* mix = work.getWritePointer (0);
        for (int done = 0; done < count; done += chunk)
        {
            const int n = juce::jmin (chunk, count - done);
            juce::FloatVectorOperations::copy (mix, buffer.getReadPointer (0, offset + done), n);
            for (int c = 1; c < buffer.getNumChannels(); ++c)
                juce::FloatVectorOperations::add (mix, buffer.getReadPointer (c, offset + done), n);
            // The gain follows the float sum, so nothing clips before the 8-bit conversion. Four
            // channels at 1.0 give about 1.41, which is then stored as 127.
            juce::FloatVectorOperations::multiply (mix, gain, n);
            data->addBlock (work, 0, n);
        }
    }

    // Invalidated before the change message, so a listener that repaints does not get the old
    // pixels.
    if (renderer != nullptr)
        renderer->invalidate();
    sendChangeMessage();
}

void WaveformDisplay::setMinMaxSupplier (const AudioMinMaxSupplier<float>* supplier)
{
    // Kept for a renderer made later as well as passed to the present one. The pointer is not
    // owned, so it has to be replaced or set to null before the supplier goes away.
    minMaxSupplier = supplier;
    if (renderer != nullptr)
        renderer->setMinMaxSupplier (supplier);
}

void WaveformDisplay::setRenderer (std::unique_ptr<WaveformRenderer> newRenderer)
{
    // Null drops the present renderer, and the next draw asks the factory for a new one.
    renderer = std::move (newRenderer);
}

bool WaveformDisplay::ensureRenderer()
{
    // Tried again on each draw while there is no renderer, so a display made before the factory
    // was set starts drawing once it is there.
    if (renderer == nullptr)
        if (auto* factory = coreServices().rendererFactory)
            renderer = factory->makeRenderer (data, minMaxSupplier);
    return renderer != nullptr;
}

void WaveformDisplay::drawChannel (juce::Graphics& g, juce::Rectangle<int> area, double startTime, double endTime,
                                   int channel, float verticalZoom)
{
    if (ensureRenderer())
        renderer->drawChannel (g, area, startTime, endTime, channel, verticalZoom);
}

void WaveformDisplay::drawChannelPair (juce::Graphics& g, juce::Rectangle<int> area, double startTime, double endTime,
                                       int firstChannel, int secondChannel, float verticalZoom)
{
    if (ensureRenderer())
        renderer->drawChannelPair (g, area, startTime, endTime, firstChannel, secondChannel, verticalZoom);
}

void WaveformDisplay::drawAllChannels (juce::Graphics& g, juce::Rectangle<int> area, double startTime, double endTime,
                                       float verticalZoom)
{
    const int n = data->numChannels;
    for (int i = 0; i < n; ++i)
    {
        // Both edges come from the full height, so lanes meet without gaps and the rounding
        // remainder is used up: height 100 with 3 channels gives 0..33, 33..66 and 66..100.
        const int top = area.getY() + i * area.getHeight() / n;
        const int bottom = area.getY() + (i + 1) * area.getHeight() / n;
        drawChannel (g, { area.getX(), top, area.getWidth(), bottom - top }, startTime, endTime, i, verticalZoom);
    }
}

double WaveformDisplay::getLengthInSeconds() const noexcept
{
    return data->sampleRate > 0 ? (double) data->totalSamples / data->sampleRate : 0.0;
}
