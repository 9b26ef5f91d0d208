#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

/** The small text files the lanes export: beat lists (".beats" and friends) and chord or marker
    label files (".lab"). Each is written whole to a temporary file beside the target and then moved
    over it, so a failed write leaves the old file as it was. Any thread (no model is read). */
namespace MarkerFileFormats
{
/** The beat list as text: with numbers one "time<TAB>number" line per beat (3 decimals), else the
    times alone in six significant digits. */
juce::String formatBeats (const std::vector<double>& times, const std::vector<int>* numbers);

/** Writes formatBeats to a file; false when it cannot be written. */
bool writeBeatsFile (const juce::File& file, const std::vector<double>& times, const std::vector<int>* numbers);

/** A chord label in the lab files' notation: "m" -> "min", "mm..." -> "minmaj...", "m" + a
    non-letter -> "min...", "6" -> "maj6"; a bass of "1" and any variant or extensions are dropped;
    "N" stays "N". */
juce::String chordLabelForLab (const juce::String& label);

/** One "start end label" line (5 decimals) per "Marker" child whose end lies after its start, in
    child order; chord labels converted with chordLabelForLab when `chords` is set. */
juce::String formatLab (const juce::ValueTree& markers, bool chords);

/** Writes formatLab to a file; false (with the reason in `error`) when it cannot be written. */
bool writeLabFile (const juce::File& file, const juce::ValueTree& markers, bool chords, juce::String& error);
} // namespace MarkerFileFormats
