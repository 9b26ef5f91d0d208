#pragma once

#include <iosfwd>
#include <string>
#include <vector>

/* Chord label files (".lab"): one timed segment per line, "start end label", times in seconds.
   Written for each recognised song when the chord-recognition settings ask for it, and read
   back as reference annotations. Any thread; no shared state. */

/** One line of a label file. */
struct LabEntry
{
    double start = 0.0; ///< seconds
    double end = 0.0;   ///< seconds
    std::string label;  ///< the rest of the line, trimmed
};

/** A chord symbol in the label syntax of the files: "m" -> "min", "mm…" -> "minmaj…", "m7" ->
    "min7", "6" -> "maj6", other qualities unchanged; a bass of "1" and the variant are dropped.
    "N" stays "N". */
std::string chordNameToLabSymbol (const std::string& name);

/** Writes a per-frame chord sequence to `out`, as ".lab" segments (segments = true) or as a
    per-frame listing for debugging.

    chordNames: the classifier's symbols by chord index. frameLabels: the chord index of every
    frame. frameBass: per frame bass pitch class + 1 (0 = none); empty, or one per frame.
    Frame i starts at i * hop, or at frameTimes[i] when hop is 0. A segment starts where the chord
    or the bass changes; the last one ends where the frame after the last would start (n * hop,
    frameTimes[n] when the list holds n + 1 times, else one frame spacing after the last frame
    time), so no chord is cut short or lost.

    False, writing nothing, for a chord index outside chordNames, a bass list whose length is not
    the frame count, (with hop 0) fewer frame times than frames or times that go backwards, or a
    negative or non-finite hop; the reason goes to `error` when given. */
bool WriteChordLab (std::ostream& out, bool segments, const std::vector<std::string>& chordNames,
                    const std::vector<int>& frameLabels, const std::vector<int>& frameBass,
                    const std::vector<double>& frameTimes, double hop, std::string* error = nullptr);

/** WriteChordLab into a file: creates the missing parent folders (throws the file-system error
    when that fails, also for a bare file name), writes a temporary file and renames it over
    path. False (with an "ERROR: " line on stderr) when the input is rejected or the file cannot
    be written; an old file at path is then left as it was. */
bool WriteChordLabFile (const char* path, bool segments, const std::vector<std::string>& chordNames,
                        const std::vector<int>& frameLabels, const std::vector<int>& frameBass,
                        const std::vector<double>& frameTimes, double hop);

/** One ".lab" line: start, end and the symbol of chord index (from labSymbols, which are
    already converted), plus "/" and the bass degree when bassPitchClass (0..11, -1 for none)
    differs from the chord's root. An index outside labSymbols writes "N". */
void writeLabSegment (std::ostream& out, double start, double end, int chordIndex,
                      const std::vector<std::string>& labSymbols, int bassPitchClass);

/** Reads a label file. Every line that starts with two numbers gives an entry (times in double
    precision, the rest of the line trimmed as label); lines without them (blank lines, comments)
    are skipped. With collapse, each run of lines with the same label becomes one entry from the
    run's first start to its last end, and runs with an empty label are dropped.
    False, with an "ERROR: ReadLabFile failed to read file: " line on stderr and an empty list,
    when the file cannot be opened. */
bool ReadLabFile (const std::string& path, bool collapse, std::vector<LabEntry>& entries);

/** Writes entries as label lines with times in fixed notation, 5 decimals ("0.00000 2.50000
    G:maj"), creating the missing parent folders of a path that has a folder part (throws the
    file-system error when that fails), through a temporary file. False when it cannot be written. */
bool writeLabEntries (const std::string& path, const std::vector<LabEntry>& entries);
