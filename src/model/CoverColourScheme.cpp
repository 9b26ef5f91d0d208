/*
 * Derives a background colour and contrasting text colours from a picture. Both extractors work in
 * the same order: gather sufficiently opaque pixels along the edge, choose the background from
 * them, drop picture colours on the background's side of a brightness threshold, then let
 * pickTextColours fill the text slots. One reduces the pixels with ColourQuantizer, the other
 * counts exact ARGB values. The background has to be settled first, because the candidates, the
 * default text colour and the contrast test depend on it.
 */
#include "model/CoverColourScheme.h"

#include "model/ColourQuantizer.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace CoverColourRules
{
// Weights the stored channel values directly, without gamma conversion, and ignores alpha. The
// weights add up to 1, so black gives 0 and white gives 1; the thresholds 0.35 and 0.5 used
// further down are on this scale.
double luminance (juce::Colour c)
{
    return 0.2126 * (double) c.getFloatRed() + 0.7152 * (double) c.getFloatGreen() + 0.0722 * (double) c.getFloatBlue();
}

// Symmetric, since the lighter colour goes on top; the 0.05 keeps the divisor above zero for
// black. Against black a colour needs a luminance above 0.03 (0.08 / 0.05 = 1.6), against white
// one below about 0.606 (1.05 / 1.6 - 0.05).
bool contrasts (juce::Colour a, juce::Colour b)
{
    const double la = luminance (a), lb = luminance (b);
    return (std::max (la, lb) + 0.05) / (std::min (la, lb) + 0.05) > 1.6;
}

bool isNearWhite (juce::Colour c)
{
    return c.getFloatRed() > 0.91f && c.getFloatGreen() > 0.91f && c.getFloatBlue() > 0.91f;
}

bool isNearBlack (juce::Colour c)
{
    return c.getFloatRed() < 0.09f && c.getFloatGreen() < 0.09f && c.getFloatBlue() < 0.09f;
}

// Red is compared with the two others, so green and blue may lie up to 14 steps apart: 7 on either
// side of red, as 0.03 * 255 = 7.65.
bool isGrey (juce::Colour c)
{
    return std::abs (c.getFloatRed() - c.getFloatGreen()) < 0.03f && std::abs (c.getFloatRed() - c.getFloatBlue()) < 0.03f;
}

bool distinct (juce::Colour a, juce::Colour b)
{
    // Two greys count as the same colour however far apart in brightness, so black and white
    // cannot both be picked as text colours.
    if (isGrey (a) && isGrey (b))
        return false;
    return std::abs (a.getFloatRed() - b.getFloatRed()) > 0.25f || std::abs (a.getFloatGreen() - b.getFloatGreen()) > 0.25f
        || std::abs (a.getFloatBlue() - b.getFloatBlue()) > 0.25f || std::abs (a.getFloatAlpha() - b.getFloatAlpha()) > 0.25f;
}

bool isDark (juce::Colour c, double threshold, float saturationFloor)
{
    // Raising the saturation at equal brightness lowers the weaker channels, so greys and pale
    // colours test slightly darker than they are. A grey of 0.36 with the floor 0.1 becomes about
    // (0.36, 0.32, 0.32) with luminance 0.33, which is dark at the threshold 0.35.
    if (c.getSaturation() < saturationFloor)
        c = juce::Colour (c.getHue(), saturationFloor, c.getBrightness(), 1.0f);
    return luminance (c) < threshold;
}
} // namespace CoverColourRules

namespace
{
using namespace CoverColourRules;
using ColourQuantizer::Pixel;

void addBand (const juce::Image::BitmapData& data, int x0, int y0, int x1, int y1, std::vector<Pixel>& pixels)
{
    // The end coordinates are exclusive. Negative starts are raised to 0, which the bottom and
    // right bands rely on in pictures under three pixels; the ends are not limited here, so
    // callers must keep them within the picture.
    for (int y = std::max (0, y0); y < y1; ++y)
        for (int x = std::max (0, x0); x < x1; ++x)
            if (const auto c = data.getPixelColour (x, y); c.getAlpha() >= 128)
                pixels.push_back ({ c.getBlue(), c.getGreen(), c.getRed() });
}

std::vector<juce::Colour> toColours (const std::vector<Pixel>& palette)
{
    // The palette's order is kept because it decides which colour becomes the background and which
    // text candidate is tried first.
    std::vector<juce::Colour> colours;
    for (const auto& p : palette)
        colours.push_back (ColourQuantizer::toColour (p));
    return colours;
}

/** The text colour walk shared by both variants; returns how many were found. */
int pickTextColours (const std::vector<juce::Colour>& candidates, juce::Colour background, juce::Colour* slots[], int numSlots)
{
    // Candidates are taken greedily in their given order. Slots beyond the returned count keep
    // what they held, so the caller must fill them with defaults beforehand.
    int found = 0;
    for (const auto& c : candidates)
    {
        if (found >= numSlots)
            break;
        if (! contrasts (c, background))
            continue;
        bool ok = true;
        // Compares with the colours already written through slots; defaults still sitting in
        // unfilled slots play no part.
        for (int i = 0; i < found; ++i)
            ok = ok && distinct (c, *slots[i]);
        if (found == 0 || ok)
            *slots[found++] = c;
    }
    return found;
}
} // namespace

CoverColourScheme extractCoverColourScheme (const juce::Image& image, bool useLeft, bool useTop, bool useRight, bool useBottom)
{
    CoverColourScheme scheme;
    scheme.background = juce::Colours::white;
    scheme.primaryText = juce::Colours::black;
    if (! image.isValid())
        return scheme;

    const int w = image.getWidth(), h = image.getHeight();
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    std::vector<Pixel> edge;
    // Neighbouring bands overlap, so a corner's pixels enter twice when both of its edges are
    // chosen.
    if (useTop)
        addBand (data, 0, 0, w, std::min (3, h), edge);
    if (useBottom)
        addBand (data, 0, h - 3, w, h, edge);
    if (useLeft)
        addBand (data, 0, 0, std::min (3, w), h, edge);
    if (useRight)
        addBand (data, w - 3, 0, w, h, edge);
    const auto edgeColours = toColours (ColourQuantizer::quantizeColours (edge, 4).palette());

    juce::Colour background = juce::Colours::black;
    if (! edgeColours.empty())
    {
        background = edgeColours.front();
        // If the palette holds nothing but near-white and near-black colours, its first colour
        // stays the background.
        for (const auto& c : edgeColours)
            if (! isNearWhite (c) && ! isNearBlack (c))
            {
                background = c;
                break;
            }
    }
    scheme.background = background;

    std::vector<Pixel> all;
    addBand (data, 0, 0, w, h, all);
    const bool backgroundDark = luminance (background) < 0.35;
    std::vector<juce::Colour> candidates;
    // A candidate must fall on the other side of the threshold from the background. The saturation
    // floor applies to the candidates, while the background is judged by its plain luminance.
    for (const auto& c : toColours (ColourQuantizer::quantizeColours (all, 10).palette()))
        if (isDark (c, 0.35, 0.1f) != backgroundDark)
            candidates.push_back (c);

    const auto textDefault = backgroundDark ? juce::Colours::white : juce::Colours::black;
    scheme.primaryText = scheme.secondaryText = scheme.detailText = scheme.extraText = textDefault;
    juce::Colour* slots[] = { &scheme.primaryText, &scheme.secondaryText, &scheme.detailText, &scheme.extraText };
    const int found = pickTextColours (candidates, background, slots, 4);
    // Derived after the picking, from the final values. With two colours found, detail and extra
    // become faded copies of primary and secondary; with one, extra fades the default colour
    // instead. Three found leave only extra to derive, four leave nothing.
    if (found < 3)
    {
        scheme.detailText = scheme.primaryText.withAlpha (0.6f);
        scheme.extraText = scheme.secondaryText.withAlpha (0.6f);
    }
    else if (found == 3)
        scheme.extraText = scheme.secondaryText.withAlpha (0.6f);
    return scheme;
}

CoverColours extractCoverColoursByCount (const juce::Image& image)
{
    CoverColours colours { juce::Colours::white, juce::Colours::black, {}, {} };
    if (! image.isValid())
        return colours;
    const int w = image.getWidth(), h = image.getHeight();
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    // Counts the first x1 columns over the full height, most frequent colour first. The key
    // includes alpha, so the same RGB at two opacities is counted as two colours.
    const auto count = [&] (int x1)
    {
        std::map<juce::uint32, int> counts;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < x1; ++x)
                if (const auto c = data.getPixelColour (x, y); c.getAlpha() >= 128)
                    ++counts[c.getARGB()];
        std::vector<std::pair<juce::Colour, int>> sorted;
        for (const auto& [argb, n] : counts)
            sorted.push_back ({ juce::Colour (argb), n });
        // The map yields colours in ARGB order and the stable sort keeps that order for equal
        // counts, so the same picture gives the same result on each run.
        std::stable_sort (sorted.begin(), sorted.end(), [] (const auto& a, const auto& b) { return a.second > b.second; });
        return sorted;
    };

    // One per cent of the height, rounded, and a colour must exceed it: at a height of 500 it
    // needs 6 pixels, at 40 a single pixel is enough.
    const int minCount = (int) std::lround (h * 0.01);
    std::vector<std::pair<juce::Colour, int>> edge;
    for (const auto& e : count (std::min (3, w)))
        if (e.second > minCount)
            edge.push_back (e);
    juce::Colour background = juce::Colours::black;
    if (! edge.empty())
    {
        background = edge.front().first;
        // An extreme leader gives way only to a colour with more than 30 % of its count. If white
        // has 1000 pixels, a red with 310 replaces it and one with 290 does not. The descending
        // order lets the loop stop at the first colour below that share.
        if (isNearWhite (background) || isNearBlack (background))
            for (size_t i = 1; i < edge.size() && (float) edge[i].second / (float) edge.front().second > 0.3f; ++i)
                if (! isNearWhite (edge[i].first) && ! isNearBlack (edge[i].first))
                {
                    background = edge[i].first;
                    break;
                }
    }
    colours.background = background;
    const bool backgroundDark = luminance (background) < 0.5;
    std::vector<juce::Colour> candidates;
    for (const auto& e : count (w))
        if (e.second >= 4 && isDark (e.first, 0.5, 0.15f) != backgroundDark)
            candidates.push_back (e.first);
    const auto textDefault = backgroundDark ? juce::Colours::white : juce::Colours::black;
    // Slots that find no colour keep this solid default; unlike the quantising variant, no faded
    // copies are made.
    colours.primaryText = colours.secondaryText = colours.detailText = textDefault;
    juce::Colour* slots[] = { &colours.primaryText, &colours.secondaryText, &colours.detailText };
    pickTextColours (candidates, background, slots, 3);
    return colours;
}
