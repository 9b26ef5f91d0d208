/*
 * Builds song trees in memory, so that a test can state a song's timeline as plain lists. A test
 * fills a SongSpec and makeSong turns it into a "SongData" tree: bar lines under Beats, time
 * signatures directly below the song, the key and chords under Tonal, and sections, lyric lines
 * and notes in branches of their own. The bar and time signature trees come from beats_test, the
 * rest from marker(). Properties and children are set with a null undo manager, so no step is
 * recorded for undo.
 */
#pragma once

#include "app/Identifiers.h"
#include "model/BeatsTestSupport.h"
#include "model/TimeSignatureDataModel.h"

#include <juce_data_structures/juce_data_structures.h>

#include <utility>
#include <vector>

namespace testing_support
{
/** Song trees ("SongData") with a timeline, for the exports' tests: what a saved song holds of bars,
    time signatures, chords, sections, lyric lines and note markers. */

inline juce::ValueTree beatTimings (const std::vector<double>& times)
{
    return beats_test::makeBeatTimingsTree (times);
}

inline juce::ValueTree timeSignatures (const std::vector<TimeSignatureInfo>& signatures)
{
    return beats_test::makeTimeSigsTree (signatures);
}

// A negative end, the default, leaves endTime out altogether, so the chords, lyric lines and notes
// of makeSong carry only a start and a text. An end of 0 is still written.
inline juce::ValueTree marker (const juce::Identifier& type, double start, const juce::String& text, double end = -1.0)
{
    juce::ValueTree m (type);
    m.setProperty (IDs::startTime, start, nullptr);
    if (end >= 0.0)
        m.setProperty (IDs::endTime, end, nullptr);
    m.setProperty (IDs::markerText, text, nullptr);
    return m;
}

/** A song tree: bar lines, time signatures (start, numerator, denominator, bar), chords, sections,
    lyric lines and note markers. */
struct SongSpec
{
    std::vector<double> bars;
    std::vector<TimeSignatureInfo> signatures;
    // The texts are plain pointers that must stay valid until makeSong has run, as string literals
    // do.
    std::vector<std::pair<double, const char*>> chords, sections, lyrics, notes;
    juce::String key = "-";
};

inline juce::ValueTree makeSong (const SongSpec& spec)
{
    juce::ValueTree song ("SongData");
    juce::ValueTree beats (IDs::Beats);
    beats.appendChild (beatTimings (spec.bars), nullptr);
    song.appendChild (beats, nullptr);
    song.appendChild (timeSignatures (spec.signatures), nullptr);

    juce::ValueTree tonal (IDs::Tonal);
    tonal.setProperty (IDs::Key, spec.key, nullptr);
    juce::ValueTree chords (IDs::Chords);
    for (const auto& [t, text] : spec.chords)
        chords.appendChild (marker (IDs::Marker, t, text), nullptr);
    tonal.appendChild (chords, nullptr);
    song.appendChild (tonal, nullptr);

    juce::ValueTree sections (IDs::Sections);
    juce::ValueTree timings (IDs::SectionTimings);
    for (size_t i = 0; i < spec.sections.size(); ++i)
    {
        // A section ends where the next one starts and the last ends at 100: starts of 0 and 8
        // give the ends 8 and 100. The list must therefore be in time order.
        const double end = i + 1 < spec.sections.size() ? spec.sections[i + 1].first : 100.0;
        timings.appendChild (marker (IDs::Marker, spec.sections[i].first, spec.sections[i].second, end), nullptr);
    }
    sections.appendChild (timings, nullptr);
    song.appendChild (sections, nullptr);

    juce::ValueTree lyric (IDs::Lyric);
    for (const auto& [t, text] : spec.lyrics)
        lyric.appendChild (marker (IDs::Marker, t, text), nullptr);
    song.appendChild (lyric, nullptr);
    juce::ValueTree notes (IDs::Markers);
    for (const auto& [t, text] : spec.notes)
        notes.appendChild (marker (IDs::Marker, t, text), nullptr);
    song.appendChild (notes, nullptr);
    return song;
}

} // namespace testing_support
