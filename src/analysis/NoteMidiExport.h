#pragma once

#include "music/NoteEventList.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

/** Detected notes as MIDI: a sequence with one note per note event (optionally with pitch bends),
    Standard MIDI Files written at 960 ticks per quarter note and a tempo, and the key-signature
    lookup of MIDI export. Any thread (nothing shared). */
namespace NoteMidiExport
{
/** The tempo a file is written at when the song has none. */
constexpr double kDefaultBpm = 120.0;

struct KeySignature
{
    int32_t sharpsOrFlats = 0; ///< sharps positive, flats negative
    bool minor = false;
};

/** The MIDI key signature of a key name (keySignatureFromKeyName: "F#m" -> {3, true}, "Bb" ->
    {-2, false}); {0, false} for a name outside the table ("A#", "Gbm", ""). */
KeySignature getKeySignature (const std::string& keyName);

/** Which notes go into a sequence, where, and with what. */
struct SequenceOptions
{
    juce::String trackName = {};    ///< empty: no track name event
    double bendStep = 0.01;         ///< seconds between two of a note's bend values
    double timeOffset = 0.0;        ///< seconds added to every time
    bool includePitchBends = false; ///< the notes' bend curves, for a bend range of 2 semitones
    double regionStart = 0.0;       ///< notes outside [regionStart, regionEnd) are left out and cut to it
    double regionEnd = std::numeric_limits<double>::max();
};

/** One note-on and note-off per note (note number + noteOffset, channel 1), in seconds relative
    to regionStart plus timeOffset. A track name when trackName is not empty, a program change
    when program > 0, and, with includePitchBends, the notes' bend curves (one value every
    bendStep seconds, thirds of a semitone). */
std::shared_ptr<juce::MidiMessageSequence> buildNoteSequence (const std::vector<const NoteEvent*>& notes,
                                                              const SequenceOptions& options, int noteOffset = 0,
                                                              int program = -1);

/** A file whose only track is the sequence (times in seconds) at bpm: a tempo event at tick 0 and
    every time converted to ticks (seconds x bpm / 60 x 960); a bpm that is not positive writes
    at kDefaultBpm. With a key (keyName in the table) a key-signature event at tick 0. Written as
    the song's marker MIDI file is (writeMidiFile of SongMarkerMidiExport.h): format 1, through a
    temporary file beside target that replaces it only when complete, so a target that cannot be
    written is left as it was. Fails with the reason unless target now holds the file. */
juce::Result writeSequenceAsMidiFile (const juce::File& target, const juce::MidiMessageSequence& sequence, double bpm,
                              const std::string& keyName = {});

/** buildNoteSequence (note offset 0, no program) and writeSequenceAsMidiFile at bpm. */
juce::Result exportNotesAsMidiFile (const juce::File& target, const std::vector<const NoteEvent*>& notes,
                                    const SequenceOptions& options, double bpm, const std::string& keyName = {});
} // namespace NoteMidiExport
