#pragma once

#include "model/CoverColourScheme.h"
#include "model/TrackInfoTags.h"

#include <juce_graphics/juce_graphics.h>

/** What is known about one song file as a track: its tags, its cover art with a thumbnail and
    the colours taken from the cover. Held by std::shared_ptr (the playlists' cache shares records
    with the song information model); changed on the message thread only.
*/
struct MusicTrackInfo
{
    /** A record for the path, everything else empty. */
    explicit MusicTrackInfo (juce::String filePath = {}) : path (std::move (filePath)) {}

    /** The file the record describes (normally a song's audio file; may name a folder). */
    juce::String path;
    /** 0 = tags read or not read yet; 1 = the tag reader could not read the file; 2 = it failed. */
    int tagStatus = 0;
    /** The cover and thumbnail step has run: the record is fully read. */
    bool thumbnailRead = false;
    TrackTags tags;
    /** The embedded cover picture at full size; null without cover. */
    juce::Image coverImage;
    /** The cover scaled to the thumbnail height. */
    juce::Image thumbnail;
    /** The thumbnail less one pixel on every side. */
    juce::Image clippedThumbnail;
    CoverColourScheme colours;
    juce::String extraText;

    /** Opaque mid grey with black text at alpha 0.8, 0.4, 0.2 and 0.2. */
    void setDefaultColours()
    {
        colours.background = juce::Colour (128, 128, 128);
        const auto c = colours.background.contrasting (1.0f);
        colours.primaryText = c.withAlpha (0.8f);
        colours.secondaryText = c.withAlpha (0.4f);
        colours.detailText = c.withAlpha (0.2f);
        colours.extraText = c.withAlpha (0.2f);
    }

    JUCE_LEAK_DETECTOR (MusicTrackInfo)
};
