#pragma once

#include <string>
#include <vector>

/** lyrovant-cli export-midi SONG OUT.mid [--start S] [--end S] [--at S] [--transpose N] [--name TEXT]:
    writes the saved song's track name, key, tempo map, time signatures, chords, sections, lyric
    lines and note markers as a MIDI file of markers, as the program exports it. The range is the
    whole song unless --start or --end say otherwise; --at puts the range start at that time of the
    file. What could not be written (an unreadable time signature, a bar without a tempo) goes to
    stderr as a warning; the file is still written. Throws AnalysisRunner::CliUsageError for a
    malformed command line, CliError when the song cannot be read or the file cannot be written. */
int runExportMidi (const std::vector<std::string>& args);

/** lyrovant-cli export-musicxml SONG OUT.musicxml [--notes FILE.mid] [--snap 0..4] [--no-chords]
    [--start S] [--end S] [--title TEXT]: writes the saved song as a MusicXML score: its bars, time
    signatures, key, tempo, chords and sections, with one part per track of the MIDI file given by
    --notes (a track on channel 10 as drums), or a chord sheet without it. --snap picks the
    resolution notes are snapped to (0 eighths .. 3 sixty-fourths, 4 finest; 2 by default). */
int runExportMusicXml (const std::vector<std::string>& args);
