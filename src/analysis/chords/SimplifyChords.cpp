/*
 * Reduces the labels of a chord list to a chosen level of detail and joins neighbours that have
 * become equal. SimplifyChords passes each label to simplifiedLabel, which splits it, maps its
 * triad through the table for the level, adds a sixth or seventh where the level keeps one, and
 * joins the parts again. Merging compares the rewritten labels, so it follows the rewriting.
 */
#include "analysis/chords/SimplifyChords.h"

#include "music/ChordLabels.h"
#include "music/ChordSymbolFormat.h"
#include "music/NoteNames.h"

#include <iostream>
#include <map>
#include <string>

namespace
{
using TextMap = std::map<std::string, std::string>;

// The third decides: "dim" has a minor one and becomes "m", "aug" a major one and becomes plain
// major. Suspended chords have none and count as major.
const TextMap& majorMinorQualityMap()
{
    static const TextMap map { { "1", "" },    { "5", "" },    { "", "" },     { "maj", "" },  { "min", "m" },
                               { "aug", "" },  { "dim", "m" }, { "sus2", "" }, { "sus4", "" } };
    return map;
}

const TextMap& triadQualityMap()
{
    static const TextMap map { { "1", "" },       { "5", "" },        { "", "" },        { "maj", "" },
                               { "min", "m" },    { "aug", "aug" },   { "dim", "dim" },  { "sus2", "sus2" },
                               { "sus4", "sus4" } };
    return map;
}

// Ninths, elevenths and thirteenths fold onto the seventh beneath them. An extension that is not
// listed here adds nothing to the triad.
const TextMap& seventhExtensionMap()
{
    static const TextMap map { { "6", "6" },        { "7", "7" },       { "9", "7" },         { "11", "7" },
                               { "13", "7" },       { "maj7", "maj7" }, { "maj9", "maj7" },   { "maj11", "maj7" },
                               { "maj13", "maj7" }, { "69", "69" },     { "7b5", "7b5" },     { "alt7", "alt7" } };
    return map;
}

std::string simplifiedLabel (const std::string& label, Chords::SimplifyChordsTo level, bool showBass)
{
    std::string root, quality, variant, bass;
    std::vector<std::string> extensions;
    splitChordLabel (label, root, quality, variant, bass, &extensions);
    splitChordAlteration (quality, extensions);

    std::string triad, extension;
    splitChordQuality (quality, triad, extension);

    // Done before the return for Chords::All, so that level can still drop the bass.
    if (! showBass)
        bass.clear();

    if (level == Chords::All)
        return joinChordLabel (root, quality, variant, bass, &extensions);

    const auto& table = level == Chords::MajorMinor ? majorMinorQualityMap() : triadQualityMap();
    const auto found = table.find (triad);
    if (found == table.end())
    {
        std::cout << "ERROR: Invalid chord quality in SimplifyChords: " << quality << std::endl;
        // The label goes back whole, with its bass even when showBass is false.
        return label;
    }

    auto newQuality = found->second;
    if (level == Chords::Sevenths)
    {
        // The usual case appends: "min" with "9" gives "m" + "7" = "m7". The branches below catch
        // the combinations where plain appending gives a wrong name.
        const auto seventh = seventhExtensionMap().find (extension);
        // A half-diminished chord stays one: "dim" + "7" would name the diminished seventh.
        if (triad == "dim" && extension == "7" && quality.find ("hdim") != std::string::npos)
            newQuality = "hdim7";
        // "m" + "maj7" would be a name the quality table lacks.
        else if (triad == "min" && seventh != seventhExtensionMap().end() && seventh->second == "maj7")
            newQuality = "minmaj7";
        // A suspended chord names its seventh first: "7sus4", never "sus47".
        else if ((triad == "sus2" || triad == "sus4") && seventh != seventhExtensionMap().end())
            newQuality = seventh->second + newQuality;
        else if (seventh != seventhExtensionMap().end())
            newQuality += seventh->second;

        // Alterations within the octave, such as a flat fifth, belong to the seventh chord and
        // stay.
        std::erase_if (extensions, [] (const std::string& e) { return scaleDegreeToSemitones (e.c_str(), true) >= 12; });
    }
    else
    {
        extensions.clear();
    }
    return joinChordLabel (root, newQuality, variant, bass, &extensions);
}
} // namespace

void SimplifyChords (std::vector<ChordClassifier::LabeledSegment>& segments, Chords::SimplifyChordsTo level, bool showBass)
{
    // This return leaves the list as it is, so equal neighbours are not merged either. The empty
    // test protects the front() calls below.
    if ((level == Chords::All && showBass) || segments.empty())
        return;

    std::vector<ChordClassifier::LabeledSegment> output;
    ChordClassifier::LabeledSegment run { segments.front().startTime, segments.front().endTime, {} };
    for (size_t i = 0; i < segments.size(); ++i)
    {
        const auto& segment = segments[i];
        auto label = simplifiedLabel (segment.label, level, showBass);
        // The i > 0 test matters because run starts with an empty label that stands for no segment
        // yet. At Triads, "C" from 0 to 2 and "C:7" from 2 to 4 become one "C" from 0 to 4.
        if (i > 0 && label == run.label)
        {
            run.endTime = segment.endTime;
            continue;
        }
        if (i > 0)
            output.push_back (run);
        run = { segment.startTime, segment.endTime, std::move (label) };
    }
    // The loop stores a run when the next label differs, so the last run is still pending here.
    output.push_back (run);
    segments = std::move (output);
}
