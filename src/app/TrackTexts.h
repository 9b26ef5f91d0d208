#pragma once

#include <juce_core/juce_core.h>

/** Title, album and artist of a song, always in this order: the lyrics lookup, its dialogs and
    the song information pass them on as one value so that no caller can swap them. */
struct TrackTexts
{
    juce::String title, album, artist;

    bool operator== (const TrackTexts& other) const
    {
        return title == other.title && album == other.album && artist == other.artist;
    }
};
