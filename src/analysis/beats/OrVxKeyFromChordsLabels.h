#pragma once

#include <array>
#include <optional>
#include <string>

/*  The part of chord-label reading that the key estimate needs, on top of the chord-label
    functions (ChordLabels.h): the root and the sounding pitch classes of a chord-lane label
    (root[":"quality]["(" ext ")"]["~"variant]["/"bass], "N" for no chord), and the major/minor
    test of a quality.

    One difference from plain label parsing: a parenthesised extension list ("G:7(b9)") is dropped
    before the quality is looked up, so such a chord counts as its seventh chord rather than as
    its root alone. Pure functions, any thread.
*/
namespace keyfromchords
{
/** Root pitch class and absolute pitch-class flags of one chord label. */
struct ChordPitchClasses
{
    int root = -1;                     // 0..11, -1 for "N" or a root that cannot be read
    std::array<float, 12> flags {};    // 1 for a chord tone; index = absolute pitch class (0 = C)
};

/** Root text and normalised quality text of a label (lower-cased, a lone capital "M" read as
    "maj"; extensions split off); root "N" for "N" and the empty label. */
void splitLabel (const std::string& label, std::string& rootText, std::string& quality);

/** Interprets a label. A quality the table lacks sounds the root alone; extensions and variants
    are ignored (the table's templates already reduce extended chords to their seventh chord). */
ChordPitchClasses chordPitchClasses (const std::string& label);

/** The chord tones above the root (index 0 = the root) of a lower-cased quality; empty for a
    quality the table lacks. */
std::optional<std::array<float, 12>> qualityTemplate (const std::string& quality);

/** False for minor and diminished qualities ("m", "min", "m7", "dim", "dim7"), true otherwise
    (also for the empty quality, "maj7", "aug", "sus4" and "hdim7"). */
bool isMajorQuality (const std::string& quality);
} // namespace keyfromchords
