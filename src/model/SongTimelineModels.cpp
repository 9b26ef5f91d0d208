/*
 * Binds a set of timeline models to the child lists of one song tree and works out the song's
 * length from them. A file is first parsed into a tree, which the constructor shares among the
 * models, so they and the length query read the same data. The beats and time signature models
 * point at each other, a link made before the beats are attached and undone on destruction.
 */
#include "model/SongTimelineModels.h"

#include "app/Identifiers.h"
#include "model/SongDocumentFormat.h"

#include <algorithm>

namespace
{
// A created child becomes part of the song tree itself, without an undo step.
juce::ValueTree childOf (juce::ValueTree& song, const juce::Identifier& type)
{
    return song.getOrCreateChildWithName (type, nullptr);
}

double lastEnd (const juce::ValueTree& list)
{
    double end = 0.0;
    // The start counts too, so a marker at 12.5 without an end time, which reads as 0, still gives
    // 12.5.
    for (const auto& marker : list)
        end = std::max ({ end, (double) marker.getProperty (IDs::endTime, 0.0), (double) marker.getProperty (IDs::startTime, 0.0) });
    return end;
}
} // namespace

SongTimelineModels::SongTimelineModels (juce::ValueTree songTree)
    : song (std::move (songTree)),
      beats (juce::ValueTree (IDs::Beats)),
      chords (juce::ValueTree (IDs::Tonal)),
      notes (juce::ValueTree (IDs::Markers)),
      sections (juce::ValueTree (IDs::Sections))
{
    sections.setSectionsState (childOf (song, IDs::Sections), nullptr);
    chords.setChordsState (childOf (song, IDs::Tonal), nullptr);
    notes.setNotesState (childOf (song, IDs::Markers), nullptr);
    lyrics.setLyricState (childOf (song, IDs::Lyric), nullptr);
    beats.setTimeSignatureDataModel (&timeSignatures);
    timeSignatures.setBeatsDataModel (&beats);
    beats.setSampleRate (44100.0f);
    beats.attachSongState (childOf (song, IDs::Beats), childOf (song, IDs::TimeSigs), nullptr);
}

SongTimelineModels::~SongTimelineModels()
{
    // Members die in reverse order, beats before timeSignatures, so without this timeSignatures
    // would be left pointing at a destroyed model.
    timeSignatures.setBeatsDataModel (nullptr);
    beats.setTimeSignatureDataModel (nullptr);
}

std::unique_ptr<SongTimelineModels> SongTimelineModels::load (const juce::File& songFile, juce::String& error)
{
    juce::ValueTree tree;
    if (const auto parsed = SongDocumentFormat::parseSongFile (songFile, tree); parsed.failed())
    {
        error = songFile.getFullPathName() + ": " + parsed.getErrorMessage();
        return nullptr;
    }
    return std::make_unique<SongTimelineModels> (tree);
}

double SongTimelineModels::getSongLength() const
{
    double length = song.getChildWithName (IDs::Beats).getProperty (IDs::audioLength, 0.0);
    if (length > 0.0)
        return length;
    if (const auto timings = beats.getBeatTimings(); timings != nullptr && ! timings->empty())
        length = timings->entries.back().time;
    // With the last beat at 92.5 and the last chord ending at 95.0 the length is 95.0.
    length = std::max (length, lastEnd (song.getChildWithName (IDs::Tonal).getChildWithName (IDs::Chords)));
    length = std::max (length, lastEnd (song.getChildWithName (IDs::Sections).getChildWithName (IDs::SectionTimings)));
    return length;
}
