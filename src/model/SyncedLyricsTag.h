#pragma once

#include <juce_core/juce_core.h>

namespace TagLib
{
class File;
}

/** The synchronised lyrics an audio file carries (an ID3v2 "SYLT" frame in MP3, WAV, AIFF and
    FLAC files) as LRC text: one "[mm:ss.xx]text" line per lyric line.

    The frame taken is the first holding lyrics, else the first of unspecified text; other kinds
    (chords, events, links) and frames timed in MPEG frames instead of milliseconds are not
    lyrics times and give nothing. Entries that begin with a line break start a line and those
    without continue it (word-by-word karaoke timing); in a frame without any line break each
    entry is a line. Empty when there is nothing. Any thread (reads only the file object). */
juce::String readSyncedLyricsAsLrc (TagLib::File& file);
