#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <vector>

/** The tags, audio properties and embedded cover picture of one audio file, as readTrackInfoTags
    fills them (texts empty and numbers 0 until read). */
struct TrackTags
{
    juce::String title, artist, albumArtist, album, composer, genre, label, year, extra1, extra2, comment;
    int trackNumber = 0;
    int extraNumber = 0;
    /** The bytes of the embedded picture (the front cover when the file marks one). */
    std::vector<uint8_t> coverArtData;
    juce::String lyrics, syncedLyrics;
    float lengthSeconds = 0.0f;
    uint32_t extraWord = 0;
    float bitRate = 0.0f;  ///< kbit/s
    int sampleRate = 0;
    /** The path the tags were read from; set before the file is opened, so it is non-empty exactly
        when a read was attempted. */
    juce::String sourcePath;
};

/** Reads an audio file's tags with TagLib into `tags`: title, artist, album artist ("ALBUMARTIST",
    else the artist),
    album, composer ("COMPOSER", values joined with blanks), genre, label ("LABEL"), year, comment,
    track number, length, bit rate and sample rate; the embedded cover picture when readCoverArt;
    when readLyrics, the synchronised lyrics as LRC text (readSyncedLyricsAsLrc) or, without
    them, the plain "LYRICS" property (ID3v2 "USLT", Vorbis and FLAC "LYRICS", MP4 lyrics). The
    track count is not read (left 0). The cover is the ID3v2 picture, else (MP3, APE and
    Musepack files) the APE tag's "COVER ART (FRONT)"; one above CoverPicture::kMaxBytes is
    dropped. `path` is UTF-8. Returns false when TagLib cannot open the file or throws (logged).
    Any thread (touches nothing shared).
*/
bool readTrackInfoTags (const std::string& path, TrackTags& tags, bool readCoverArt, bool readLyrics);
