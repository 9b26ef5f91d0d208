#pragma once

#include "analysis/pitch/AAudioToPitch.h"
#include "model/MusicXmlWriter.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>
#include <string>

class AudioDataModel;
class NotesDataModel;

/** The program's note extraction, one code path for the "Extract Notes" command and the
    command-line tool: the melody-line analyser (YinMelodyAnalyser: monophonic, one voice or solo
    instrument) runs over the song's audio through the note-extraction job, and the notes it finds
    become markers of the notes lane, named by their pitch ("A4", "C#5") and carrying their MIDI
    number, loudness and pitch-bend curve. A new extraction replaces the markers of the last one
    and leaves the user's own note markers alone. "Export Notes as MIDI" writes the lane's
    extracted notes (as the user left them: moved, shortened or deleted) to a MIDI file. */
namespace NoteExtraction
{
/** Properties an extracted note marker carries besides the marker's own. */
inline const juce::Identifier extractedNote { "extractedNote" }; ///< MIDI number (int)
inline const juce::Identifier noteVelocity { "noteVelocity" };   ///< 0..1
inline const juce::Identifier pitchBends { "pitchBends" };       ///< "0,1,-1,...": thirds of a semitone per bend step
inline const juce::Identifier bendStep { "bendStep" };           ///< seconds between two bend values

constexpr const char* kUndoName = "Extract Notes";

/** Status of an extraction as the caller hears it. */
enum class Status
{
    completed,
    aborted,
    failed,
    songClosed ///< the song whose notes were extracted is no longer the one in the model
};

struct Outcome
{
    Status status = Status::failed;
    int numNotes = 0;
    std::shared_ptr<AAudioToPitch::OutputResults> results;
    /** A sentence for the user. */
    juce::String message;
};

/** "C4" for 60, "A#3" for 58 (sharps; octave 4 holds middle C). */
juce::String noteName (int midiNumber);

/** The MIDI number of a note name as noteName writes it (also flats: "Bb3"); -1 otherwise. */
int parseNoteName (const juce::String& text);

/** Whether an extraction is running (the command is greyed out meanwhile). Message thread. */
bool isRunning();

/** Starts an extraction of the song in `audio` (its primary, fully or partly loaded audio) into
    the notes lane's model; false, starting nothing, when there is no song audio or one runs
    already. The job is "Extracting notes" + the song's name. When it ends, on the message thread:
    a completed run replaces the lane's extracted markers as the one undo step "Extract Notes"
    (on the current song's undo manager, none without a current song) when the model still holds
    the same song; then `done` hears the outcome. pitchShiftCents shifts the analysed signal. */
bool extract (AudioDataModel& audio, NotesDataModel& notes, int pitchShiftCents, bool runInBackground,
              std::function<void (const Outcome&)> done);

/** Replaces the extracted markers of the notes lane with markers for the notes (time order kept,
    the user's own markers untouched), through undo (may be null). */
void replaceExtractedMarkers (NotesDataModel& notes, const NoteEventList& found, double bendStepSeconds,
                              juce::UndoManager* undo);

/** The notes of a notes-lane marker list: the extracted markers (MIDI number, loudness, bends).
    Sorted and indexed. */
std::shared_ptr<NoteEventList> notesFromMarkers (const juce::ValueTree& markers, double& bendStepSeconds);

/** Writes the extracted notes of a notes-lane marker list to a MIDI file at the tempo (bpm <= 0:
    120) with the key signature of keyName when it is one, pitch bends included. False, with the
    reason in error, when there are no extracted notes or the file cannot be written (an existing
    file then stays as it was). */
bool exportMarkersAsMidi (const juce::ValueTree& markers, const juce::File& target, double bpm,
                          const std::string& keyName, const juce::String& trackName, juce::String& error);
/** The extracted notes of a notes-lane marker list as one MusicXML part named "Notes", on the
    staff their range asks for (MusicXmlWriter::staffLayoutForRange). No extracted notes: a part
    without notes. */
MusicXmlPart musicXmlPartFromMarkers (const juce::ValueTree& markers);
} // namespace NoteExtraction
