#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

class BeatsDataModel;
class ChordsDataModel;
class SectionsDataModel;
class TimeSignatureDataModel;

/** The rhythmic resolution notes are snapped to: each beat is snapped either to the straight grid
    or to its triplets, whichever fits the beat's notes better. */
enum class MusicXmlSnapResolution
{
    eighths = 0,
    sixteenths = 1,
    thirtySeconds = 2,
    sixtyFourths = 3,
    finest = 4,
};

/** One note of a note track, in seconds of the song. */
struct MusicXmlNote
{
    double start = 0.0;
    double end = 0.0;
    int pitch = 60; ///< MIDI note number
};

/** A note track written as one part. */
struct MusicXmlPart
{
    juce::String name;
    /** 0 treble staff, 1 bass staff, 2 grand staff (split at middle C), 3 drum staff. */
    int staffLayout = 0;
    /** Octaves the notes are moved by, held inside -12 .. 12; drum sounds are never moved. */
    int transposeOctaves = 0;
    /** The notes are drum sounds (General MIDI percussion keys): written on a percussion staff. */
    bool drumTrack = false;
    std::vector<MusicXmlNote> notes;
};

/** What to write besides the parts. */
struct MusicXmlExportSettings
{
    /** Song times to export; the measures that overlap the range are written whole. A negative
        end means the whole song. */
    double rangeStart = 0.0;
    double rangeEnd = -1.0;
    bool chordNames = true;
    MusicXmlSnapResolution snap = MusicXmlSnapResolution::thirtySeconds;
    juce::String title;
};

/** The song as a MusicXML 4.0 score (score-partwise): one measure per bar of the song's bar list or
    beat grid, with time signature changes, the key, the tempo wherever it changes, the chords as
    harmonies (with their bass), the sections as rehearsal marks, and one part per note track,
    quantised to the snap resolution and tied across bar lines. Without parts the score is a chord
    sheet: one part of rests that carries the harmonies and marks.

    Notes that sound together start a chord that lasts until the next note starts (one voice per
    staff); notes outside the exported measures are left out. Message thread (reads the models). */
namespace MusicXmlWriter
{
/** The models the score is made from. */
struct Song
{
    BeatsDataModel& beats;
    TimeSignatureDataModel& timeSignatures;
    ChordsDataModel& chords;
    SectionsDataModel& sections;
};

/** Divisions per quarter note of the written file. */
constexpr int kDivisionsPerQuarter = 96;

/** The whole document; `problems` (when given) receives what was left out and why (the song has
    no bars, a part's notes fall outside the exported measures). */
std::string createDocument (const Song& song, const std::vector<MusicXmlPart>& parts,
                            const MusicXmlExportSettings& settings, juce::StringArray* problems = nullptr);

/** Writes the document beside the target and moves it over the target only when complete. A
    symbolic link is written through to the file it names; a folder, FIFO or device of the target's
    name is left alone and fails. */
juce::Result writeFile (const juce::File& target, const std::string& document);

/** The staff a pitched part's notes ask for (MusicXmlPart::staffLayout): treble when none lies
    below G3, bass when none lies above E4 (a ledger line or two either way), else the grand staff;
    treble without notes. */
int staffLayoutForRange (const std::vector<MusicXmlNote>& notes);

/** The MusicXML "kind" value of a chord quality ("min7" -> "minor-seventh"); "other" when there is
    none. */
const char* harmonyKind (const std::string& quality);
} // namespace MusicXmlWriter
