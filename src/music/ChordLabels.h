#pragma once

#include "music/ChordTables.h"

#include <string>
#include <vector>

/*  Chord labels: the one text form in which chords travel through the program.

        label = "N" | root [":" quality] ["(" ext {"," ext} ")"] ["~" variant] ["/" bass]

    root is "A".."G" with an optional "b" or "#"; an empty quality is the major triad; an extension
    is a degree name ("9", "b13"), or "*" and a degree that is removed ("*5"); the variant is free
    text ("add9", "omit5"); the bass is a degree relative to the root ("3", "b7"), "1" by default.
    "N" and the empty text mean no chord.

    Qualities are normalised whenever a label is taken apart: lower-cased, except that a capital
    "M" on its own stands for "maj" ("M7" is a major seventh, "mM7" reads "mm7", the minor-major
    seventh). A label without ":" still comes apart when it starts with a note name ("Cmaj7" is
    C:maj7, "Am" is A:m).

    All functions are pure and may be called from any thread.
*/

/** Takes a label apart. root becomes "N" for "N" and the empty label (everything else empty);
    otherwise bass defaults to "1". With `extensions` the parenthesised list is split off into it
    (trimmed items); without it the parenthesised part stays in the quality. */
void splitChordLabel (const std::string& label, std::string& root, std::string& quality, std::string& variant,
                      std::string& bass, std::vector<std::string>* extensions = nullptr);

/** Puts a label together: root, ":" quality, the extension list, "~" variant and "/" bass, each
    only when not empty (and a bass of "1" is left out). */
std::string joinChordLabel (const std::string& root, const std::string& quality, const std::string& variant,
                            const std::string& bass, const std::vector<std::string>* extensions = nullptr);

/** "(9,b13)" for a list, the empty text for no list or an empty one. */
std::string formatExtensionList (const std::vector<std::string>* extensions);

/** The quality as written in the chord lane: "minmaj7" -> "mM7", "maj" -> "", "maj6" -> "6",
    otherwise every "min" becomes "m". Changes the text in place. */
void abbreviateChordQuality (std::string& quality);

/** The quality of a lower-cased label with its case normalised (see above). */
std::string normalizeChordQuality (const std::string& quality);

/** False for minor and diminished qualities ("m", "min", "m7", "dim", "dim7"), true otherwise,
    also for the empty quality, "maj7", "aug", "sus4", "7" and "hdim7". */
bool isMajorQuality (const char* quality);

/** The display form of a label whose bass is a note name (C:maj/E): the root named by a notation
    row (0..39, the song's key index; other rows name it as C major would), ":", the quality
    (abbreviated when asked), the variant, and "/" with the interval of the bass above the root when
    they differ. A bass that is already a degree stays as it is. The empty text for no chord. */
std::string respellChordLabel (const std::string& label, bool abbreviate, int row);

/** Moves the root of a chord name by semitones; the new root is spelled with flats ("C#" up 2 is
    "Eb"). Names that do not start with a capital note letter come back unchanged. A bass degree
    is relative to the root and is not touched. */
std::string transposeChordName (const std::string& name, int semitones);

/** The pitch classes of a quality, rotated up by `root` (1..11) to absolute pitch classes; root
    -1, 0 and 12 leave it unrotated. A quality the table lacks sounds the root alone. */
ChordQualityTemplate lookupChordQuality (const std::string& quality, int root);

/** Interprets a label: root pitch class (-1 for no chord), normalised quality, bass as semitones
    above the root (0 by default, -1 for no chord or a bass that is not a degree) and the absolute
    pitch classes of the chord. */
void parseChordLabel (const std::string& label, int& rootPc, std::string& quality, int& bass,
                      ChordQualityTemplate& pitchClasses);

/** True when the quality, read from `start` up to its first "(", begins with the lone token "1"
    rather than with the first digit of 11 or 13. */
bool startsWithStandaloneOne (const std::string& text, size_t start = 0);
