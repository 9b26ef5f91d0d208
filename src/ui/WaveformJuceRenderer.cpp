/*
 * Turns the per-pixel minimum and maximum pairs of a WaveformPixelCache into one closed path and
 * fills it. Both draw methods end in drawOutline, where a single channel is treated as a pair made
 * of the same channel twice. A draw first has the cache cover the area's full width and time span,
 * then builds path points just for the columns that the clip needs. The factory at the end hands
 * out these renderers through the core services.
 */
#include "ui/WaveformJuceRenderer.h"

#include "app/CoreServices.h"

JuceWaveformRenderer::JuceWaveformRenderer (std::shared_ptr<WaveformDisplayData> d, const AudioMinMaxSupplier<float>* supplier)
    : minMaxSupplier (supplier), pixelCache (std::make_unique<WaveformPixelCache>()), data (std::move (d))
{
}

void JuceWaveformRenderer::invalidate()
{
    pixelCache->invalidate();
}

void JuceWaveformRenderer::setMinMaxSupplier (const AudioMinMaxSupplier<float>* supplier)
{
    minMaxSupplier = supplier;
    // The cache does not compare suppliers when it decides whether to recompute, so without this
    // it would go on returning columns read from the old one.
    pixelCache->invalidate();
}

void JuceWaveformRenderer::drawChannel (juce::Graphics& g, juce::Rectangle<int> area, double startTime, double endTime,
                                        int channel, float verticalZoom)
{
    drawOutline (g, area, startTime, endTime, channel, channel, verticalZoom);
}

void JuceWaveformRenderer::drawChannelPair (juce::Graphics& g, juce::Rectangle<int> area, double startTime,
                                            double endTime, int firstChannel, int secondChannel, float verticalZoom)
{
    drawOutline (g, area, startTime, endTime, firstChannel, secondChannel, verticalZoom);
}

void JuceWaveformRenderer::drawOutline (juce::Graphics& g, juce::Rectangle<int> area, double startTime, double endTime,
                                        int firstChannel, int secondChannel, float verticalZoom)
{
    // The cache is filled for the whole area, not for the clip, so partial repaints of the same
    // range reuse the same columns.
    if (data == nullptr || ! pixelCache->fill (*data, minMaxSupplier, area.getWidth(), startTime, endTime))
        return;

    const WaveformMinMax* a = pixelCache->getChannel (firstChannel);
    const WaveformMinMax* b = pixelCache->getChannel (secondChannel);
    // A channel outside the cache gives null, so asking for a pair on one-channel data draws
    // nothing.
    if (a == nullptr || b == nullptr)
        return;

    const auto clip = g.getClipBounds();
    const int x0 = juce::jmax (clip.getX(), area.getX());
    // Goes one column past the clip's right edge, as far as the area and the cached columns allow,
    // so that the outline does not end at the edge being painted.
    const int x1 = juce::jmin (area.getX() + juce::jmin (area.getWidth(), pixelCache->getNumPixels()), clip.getRight() + 1);
    const int yTop = juce::jmax (area.getY(), clip.getY());
    const int yBottom = juce::jmin (area.getBottom(), clip.getBottom());
    if (x1 <= x0 || yBottom <= yTop)
        return;

    const int m = x1 - x0;
    const int firstColumn = x0 - area.getX();
    const auto top = (float) yTop;
    const auto bottom = (float) yBottom;
    const float mid = (top + bottom) * 0.5f;
    const float scale = (bottom - top) * verticalZoom / 256.0f;

    auto column = [&] (int k)
    {
        const auto& p = a[firstColumn + k];
        const auto& q = b[firstColumn + k];
        return WaveformMinMax { juce::jmin (p.minimum, q.minimum), juce::jmax (p.maximum, q.maximum) };
    };
    // Both edges are pushed outwards by 0.3 pixels, so a silent column (0, 0) still gives a strip
    // 0.6 pixels high instead of a shape with no area.
    auto upper = [&] (int k) { return juce::jlimit (top, bottom, mid - (float) column (k).maximum * scale - 0.3f); };
    auto lower = [&] (int k) { return juce::jlimit (top, bottom, mid - (float) column (k).minimum * scale + 0.3f); };

    outline.clear();
    // A path point takes three floats (marker, x, y) and a column has an upper and a lower point,
    // hence six per column; the 16 covers the start, the right edge and the closing marker.
    outline.preallocateSpace (m * 6 + 16);
    outline.startNewSubPath ((float) x0, juce::jmax (top, mid - (float) column (0).maximum * scale - 0.3f));
    for (int k = 1; k < m; ++k)
        outline.lineTo ((float) (x0 + k), upper (k));
    // Carries the last column's values on to x0 + m, which gives that column its full pixel of
    // width; with m = 1 the outline would otherwise have no width.
    outline.lineTo ((float) (x0 + m), upper (m - 1));
    outline.lineTo ((float) (x0 + m), lower (m - 1));
    for (int k = m - 1; k >= 0; --k)
        outline.lineTo ((float) (x0 + k), lower (k));
    outline.closeSubPath();
    g.fillPath (outline);
}

std::unique_ptr<WaveformRenderer> JuceWaveformRendererFactory::makeRenderer (std::shared_ptr<WaveformDisplayData> data,
                                                                             const AudioMinMaxSupplier<float>* supplier)
{
    return std::make_unique<JuceWaveformRenderer> (std::move (data), supplier);
}

void JuceWaveformRenderer::installAsDefault()
{
    // The services keep a raw pointer, so the factory must outlive this call.
    static JuceWaveformRendererFactory factory; // keeps no state
    auto& services = coreServices();
    if (services.rendererFactory == nullptr)
        services.rendererFactory = &factory;
}
