#pragma once

#include "ui/export/MusicXmlExportDialog.h"

#include <vector>

class NotesDataModel;
class SongAudioPlayer;
class SongDocument;

/** What the "Export Audio..." and "Export Song as MusicXml..." commands do for the open song:
    open their dialog with the last choices (kept in the settings) and export when it closes with
    OK. Message thread. */
namespace SongExports
{
/** The audio as heard, through the player's export (nothing without a song or a player). */
void exportAudio (SongDocument* song, SongAudioPlayer* player);

/** The song's bars, chords and sections as a MusicXML score, with the note tracks the user keeps
    checked in the dialog as parts (without any: a chord sheet); a write error shows a warning. */
void exportMusicXml (SongDocument* song);

/** The dialog's rows for the song's note tracks: the notes lane's extracted notes as "Notes", on
    the staff their range asks for, when there are any. */
std::vector<MusicXmlExportTrackInfo> noteTrackRows (NotesDataModel* notes);

/** The parts of the checked rows in the order the dialog hands them back, each with its row's
    name, staff and transposition; rows whose track is gone are left out. */
std::vector<MusicXmlPart> partsOfRows (const std::vector<MusicXmlExportTrackInfo>& rows, NotesDataModel* notes);
} // namespace SongExports
