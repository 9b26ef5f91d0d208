#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <string>

class BeatsDataModel;
class ChordsDataModel;
class LyricDataModel;
class NotesDataModel;
class SectionsDataModel;
class TimeSignatureDataModel;

/*  The song's timeline as a standard MIDI file of meta events only (format 1, one track, 960 ticks
    per quarter note): track name, key signature, tempo map, time signatures, chords and sections as
    markers, lyric lines as lyric events and note markers as cue points.

    The work runs in three steps: buildSongMarkerSequence collects the events with times in seconds
    of the output, convertSecondsToTicks turns those times into ticks along the sequence's own tempo
    events, and writeMidiFile writes the file. Message thread only (the models are read directly).
*/
namespace SongMarkerMidi
{
/** What buildSongMarkerSequence writes; the track name is written whenever it is not empty. */
enum Content
{
    tempoMap = 0x02,
    timeSignatures = 0x04,
    chords = 0x08,
    lyrics = 0x10,
    noteMarkers = 0x20,
    sections = 0x40,
    keySignature = 0x100,
    everything = 0x17e,
};

constexpr int kTicksPerQuarterNote = 960;

/** The MIDI file's time-signature event of a marker text "N/D": numerator and denominator read as
    decimal numbers; a text without "/" or with nothing after it means 4/4. */
struct TimeSignatureText
{
    int numerator = 4;
    int denominator = 4;
};

/** Reads a time-signature text; false (with `error` set) when the numerator or denominator is not
    a whole number from 1 to 255. */
bool parseTimeSignatureText (const juce::String& text, TimeSignatureText& result, juce::String& error);

/** The marker text of a chord label ("D:maj7/3" -> "Dmaj7/F#", "N" -> "NC"): the root, after
    `transposeSemitones`, named as the key spells it (C major's spelling for an empty or unknown key),
    the quality and variant, and "/" with the bass note when the bass is not the root. Extensions
    and alterations are left out. */
juce::String chordMarkerText (const juce::String& chordLabel, const std::string& keyName, int transposeSemitones);

// -- single events (time in seconds of the output) -------------------------------------------------

/** A tempo event of the nearest whole number of microseconds per quarter note to 60,000,000 / bpm,
    held inside 1 .. 16,777,215; nothing (false) for a tempo that is not above 0. */
bool addTempoEvent (juce::MidiMessageSequence& sequence, double time, double bpm);
/** FF 58 04 nn dd 18 08: 24 MIDI clocks per metronome click, eight 32nd notes per quarter. */
void addTimeSignatureEvent (juce::MidiMessageSequence& sequence, double time, const TimeSignatureText& signature);
void addMarkerEvent (juce::MidiMessageSequence& sequence, double time, const juce::String& text);
void addLyricEvent (juce::MidiMessageSequence& sequence, double time, const juce::String& text);
void addCuePointEvent (juce::MidiMessageSequence& sequence, double time, const juce::String& text);
void addChordMarkerEvent (juce::MidiMessageSequence& sequence, double time, const juce::String& chordLabel,
                          const std::string& keyName, int transposeSemitones);

/** The song's models the events are read from (not owned; message thread). */
struct Sources
{
    BeatsDataModel& beats;
    TimeSignatureDataModel& timeSignatures;
    ChordsDataModel& chords;
    LyricDataModel& lyrics;
    NotesDataModel& notes;
    SectionsDataModel& sections;
};

/** Which part of the song goes into the sequence, where, and what is written. */
struct SequenceOptions
{
    double rangeStart = 0.0;               ///< song seconds
    double rangeEnd = 0.0;                 ///< song seconds
    double outputStart = 0.0;              ///< output seconds at which rangeStart lands
    int flags = everything;                ///< Content bits
    juce::String trackName = {};           ///< empty: no track name event
    std::string keyName = {};              ///< the song's key, for the key signature and the chords' spelling
    int transposeSemitones = 0;
    juce::StringArray* problems = nullptr; ///< receives what was left out (when given)
};
} // namespace SongMarkerMidi

/** Collects the events of song times rangeStart .. rangeEnd, moved so that rangeStart lands on
    outputStart, for the Content bits in `flags`, sorted by time (events of equal time keep the order
    of the steps: name, key, tempo, time signatures, chords, sections, lyrics, note markers).

    Marker texts that cannot be written are left out and described in `problems` (when given): a
    time signature whose numbers are not readable; a bar of the bar list without a tempo (the last
    bar line, which has no following bar) gets no tempo event. */
juce::MidiMessageSequence buildSongMarkerSequence (const SongMarkerMidi::Sources& models,
                                                   const SongMarkerMidi::SequenceOptions& options);

/** Rewrites every timestamp from seconds to ticks (960 per quarter note), starting at
    `initialBpm` (120 when it is not a positive number) and following the sequence's tempo events.
    Negative times count as 0. */
void convertSecondsToTicks (juce::MidiMessageSequence& sequence, double initialBpm);

/** Writes the sequence as the one track of a format-1 file of 960 ticks per quarter note, closed by
    an end-of-track event. The file is written beside the target and moved over it only when
    complete, so a failed write leaves an existing file untouched; a symbolic link is written
    through to the file it names, and a folder, FIFO or device of the target's name is left alone.
    Fails with the reason when it cannot be written (AtomicFileWrite). */
juce::Result writeMidiFile (const juce::File& file, const juce::MidiMessageSequence& sequence);
