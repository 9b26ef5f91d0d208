#pragma once

#include <juce_graphics/juce_graphics.h>

/** The colours derived from a song's cover: a background and four text colours that stand out
    against it. Drawn by the song information panel, the playlist and the karaoke view. */
struct CoverColourScheme
{
    juce::Colour background, primaryText, secondaryText, detailText, extraText;

    /** All five transparent black. */
    CoverColourScheme() = default;

    /** A scheme from a single colour: text in its full contrasting colour (black over a colour of
        perceived brightness 0.5 or more, else white) at alpha 0.8, 0.8, 0.6 and 0.6. */
    explicit CoverColourScheme (juce::Colour colour)
        : background (colour)
    {
        const auto k = colour.contrasting (1.0f);
        primaryText = secondaryText = k.withAlpha (0.8f);
        detailText = extraText = k.withAlpha (0.6f);
    }

    bool operator== (const CoverColourScheme&) const = default;
};

/** The four colours of the count variant: background and three text colours. */
struct CoverColours
{
    juce::Colour background, primaryText, secondaryText, detailText;
};

/** The scheme of a picture: the background from the chosen edge bands (three pixels deep), text
    colours from the whole picture that contrast with it. An invalid image gives white, black and
    three transparent colours. Throws std::runtime_error ("Empty pixels when quantize") when a
    chosen band or the picture has no pixel of alpha 128 or more. Any thread. */
CoverColourScheme extractCoverColourScheme (const juce::Image& image, bool useLeft, bool useTop = false,
                                            bool useRight = false, bool useBottom = false);

/** A variant that counts exact colours instead of quantising. */
CoverColours extractCoverColoursByCount (const juce::Image& image);

/** The colour rules of the scheme, exposed for tests. */
namespace CoverColourRules
{
double luminance (juce::Colour c);
bool contrasts (juce::Colour a, juce::Colour b);
bool isNearWhite (juce::Colour c);
bool isNearBlack (juce::Colour c);
bool isGrey (juce::Colour c);
bool distinct (juce::Colour a, juce::Colour b);
/** Dark after raising the saturation to the floor (for the darkness test only). */
bool isDark (juce::Colour c, double threshold, float saturationFloor);
} // namespace CoverColourRules
