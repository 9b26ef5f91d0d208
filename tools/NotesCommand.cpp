/*
 * Turns one audio file into a JSON list of notes, and a MIDI file if asked for. The file is opened
 * in a song session, the extraction writes into that session's notes model, and both outputs are
 * made from what is read back there. The failures checked here leave as CliError instead of a
 * partial result.
 */
#include "NotesCommand.h"

#include "AnalysisRunner.h"
#include "SongAnalysisSession.h"

#include "analysis/NoteExtraction.h"
#include "app/UserFiles.h"

#include <juce_events/juce_events.h>

#include <cstdio>

std::string notesToJson (const std::string& inputArgument, const std::optional<std::string>& midiOutput)
{
    using namespace AnalysisRunner;
    const auto input = fileFromArgument (inputArgument);
    if (! input.existsAsFile())
        throw CliError ("no such audio file: " + input.getFullPathName().toStdString());
    if (! UserFiles::isRegularFile (input))
        throw CliError ("not a regular file (a pipe or a device?): " + input.getFullPathName().toStdString());

    // The song opens as in the program, without its automatic analyses: only its notes are asked for.
    // The song notes odd input on the standard streams (and its run notes its end when the song
    // closes); stdout carries only the JSON.
    const ScopedQuietStreams quiet;
    SongAnalysisSession::Settings settings;
    settings.steps = { false, false, false, false, false };
    // Declared after quiet, so it is destroyed first and what it prints while closing is still
    // silenced, also when a CliError unwinds.
    SongAnalysisSession session (settings);
    session.analyse (input);
    auto& models = session.getModels();

    std::optional<NoteExtraction::Outcome> outcome;
    if (! NoteExtraction::extract (models.audio, models.notes, 0, true,
                                   [&outcome] (const NoteExtraction::Outcome& o) { outcome = o; }))
        throw CliError ("the song has no audio to extract notes from");
    // The outcome arrives through the callback, so the message loop is run in 5 ms slices until it
    // is set.
    while (! outcome.has_value())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    if (outcome->status != NoteExtraction::Status::completed)
        throw CliError (outcome->message.toStdString());

    const auto markers = models.notes.getState();
    if (midiOutput.has_value())
    {
        // The export comes before the JSON is built, so when it fails the caller gets the error
        // and no JSON.
        juce::String error;
        if (! NoteExtraction::exportMarkersAsMidi (markers, fileFromArgument (*midiOutput), models.beats.getBpm(),
                                                   models.chords.getKey().toStdString(), input.getFileNameWithoutExtension(), error))
            throw CliError (error.toStdString());
    }

    double bendStep = 0.0;
    const auto notes = NoteExtraction::notesFromMarkers (markers, bendStep);
    std::string json = "{\"analyser\": \"YIN melody line\", \"monophonic\": true, \"notes\": [";
    char row[128];
    // The comma goes before every row but the first, so a song without notes gives a valid empty
    // list.
    for (size_t i = 0; i < notes->events.size(); ++i)
    {
        const auto& note = *notes->events[i];
        std::snprintf (row, sizeof (row), "%s[%.4f, %.4f, %d, \"%s\"]", i > 0 ? ", " : "", (double) note.startTime,
                       (double) note.endTime, note.pitch, NoteExtraction::noteName (note.pitch).toRawUTF8());
        json += row;
    }
    return json + "]}\n";
}
