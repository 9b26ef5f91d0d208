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
