#pragma once

#include "model/BeatsDataModel.h"
#include "model/ChordsDataModel.h"
#include "model/LyricDataModel.h"
#include "model/NotesDataModel.h"
#include "model/SectionsDataModel.h"
#include "model/TimeSignatureDataModel.h"

#include <memory>

/** The timeline models of one song (bars and beats, time signatures, chords and key, sections,
    lyric lines, note markers), bound to a song tree as an opened song binds them, but on their
    own: no data-model store, no window and no undo. The exports read a saved song through it
    from the command line. Message thread only. */
struct SongTimelineModels
{
    /** Binds the models to the song tree's children (a missing child is made empty). */
    explicit SongTimelineModels (juce::ValueTree songTree);
    ~SongTimelineModels();

    /** Reads a saved song file; null with `error` set when it cannot be read. */
    static std::unique_ptr<SongTimelineModels> load (const juce::File& songFile, juce::String& error);

    /** The song's length in seconds: its audio length, else the end of its last bar line, chord or
        section; 0 for an empty song. */
    double getSongLength() const;

    juce::ValueTree song;
    TimeSignatureDataModel timeSignatures;
    BeatsDataModel beats;
    ChordsDataModel chords;
    LyricDataModel lyrics;
    NotesDataModel notes;
    SectionsDataModel sections;
};
