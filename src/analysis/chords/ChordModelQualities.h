#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

/*  The chord qualities the chord models are trained on, and the pitch-class templates that the
    classifiers need to interpret a label. The chord-naming library keeps the program's full quality
    tables; these few entries live here so that the model layer stands on its own, and are to be
    read from that library once both sit side by side.
*/

/** 12 flags, one per semitone above a chord's root. */
using ChordModelTones = std::array<bool, 12>;

/** One quality of the chord models: its model name ("min7", "maj/3") and the semitones that sound
    (a slash quality adds its bass degree). `bass` is the semitone in the bass, 0 for the root. */
struct ChordModelQuality
{
    const char* name;
    std::vector<int> semitones;
    int bass;
};

/** The 34 qualities of the built-in models, in model-set order. Extensions are spelled out
    (a "13" holds the 9th and 13th) so that every model differs from every other. */
const std::vector<ChordModelQuality>& chordModelQualities();

/** The pitch-class template of a quality as a label writes it ("", "m", "7", "m7", "mM7", "hdim7",
    ...; matched case-insensitively as the naming library does): the triad and the seventh only,
    extensions reduced to their seventh chord. Nothing for an unknown quality. */
std::optional<ChordModelTones> chordQualityTones (const std::string& quality);

/** The quality as a label shows it: "minmaj7" -> "mM7", "maj" -> "", "maj6" -> "6", and every
    other "min" -> "m" ("min7" -> "m7"). */
std::string abbreviatedModelQuality (const std::string& quality);
