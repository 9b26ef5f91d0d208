#pragma once

#include <optional>
#include <string>

/** lyrovant-analyze --notes: opens the file as a new song (no other analysis), runs the
    program's note extraction into the song's notes lane and returns the lane's extracted notes as
    one JSON object; with midiOutput also writes them as the program's MIDI export does. Throws
    CliError (AnalysisRunner.h) on failure. */
std::string notesToJson (const std::string& input, const std::optional<std::string>& midiOutput);
