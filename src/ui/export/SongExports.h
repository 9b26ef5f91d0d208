#pragma once

class SongAudioPlayer;
class SongDocument;

/** What the "Export Audio..." and "Export Song as MusicXml..." commands do for the open song:
    open their dialog with the last choices (kept in the settings) and export when it closes with
    OK. Message thread. */
namespace SongExports
{
/** The audio as heard, through the player's export (nothing without a song or a player). */
void exportAudio (SongDocument* song, SongAudioPlayer* player);

/** The song's bars, chords and sections as a MusicXML chord sheet (the program has no note tracks
    to offer as parts); a write error shows a warning. */
void exportMusicXml (SongDocument* song);
} // namespace SongExports
