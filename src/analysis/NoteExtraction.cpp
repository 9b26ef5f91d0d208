/*
 * Runs the melody analysis on the song's audio and keeps the notes it finds as markers in the
 * song. extract launches the job, whose callback replaces the earlier extracted markers and
 * reports an Outcome. The marker properties are the stored form of the notes:
 * replaceExtractedMarkers writes them, and notesFromMarkers rebuilds a note list from them for the
 * MusicXML and MIDI exports. The extractedNote property separates these markers from the others,
 * which are left alone.
 */
#include "analysis/NoteExtraction.h"

#include "analysis/NoteMidiExport.h"
#include "analysis/jobs/OVF_Job.h"
#include "analysis/pitch/YinMelodyAnalyser.h"
#include "app/CoreServices.h"
#include "app/Identifiers.h"
#include "audio/ProgressableMemoryAudioSource.h"
#include "model/AudioDataModel.h"
#include "model/NotesDataModel.h"
#include "model/SongDocument.h"
#include "music/NoteNames.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace NoteExtraction
{
namespace
{
// True from the launch of a job until its callback starts, so only one extraction runs at a time.
// It is a plain bool without a lock, so extract, isRunning and the callback have to share one
// thread.
bool running = false;

juce::String bendsText (const std::vector<int8_t>& bends)
{
    juce::String text;
    text.preallocateBytes (bends.size() * 3);
    for (size_t i = 0; i < bends.size(); ++i)
    {
        if (i > 0)
            text << ",";
        // int8_t is a character type; the cast makes the text hold the number, as in "0,-12,127".
        text << (int) bends[i];
    }
    return text;
}

std::vector<int8_t> bendsFromText (const juce::String& text)
{
    std::vector<int8_t> bends;
    if (text.isEmpty())
        return bends;
    // Clamping before the cast keeps edited text from wrapping round: "300" becomes 127, where a
    // bare cast to int8_t would give 44.
    for (const auto& item : juce::StringArray::fromTokens (text, ",", {}))
        bends.push_back ((int8_t) std::clamp (item.trim().getIntValue(), -127, 127));
    return bends;
}
} // namespace

juce::String noteName (int midiNumber)
{
    // Numbers outside the MIDI range get the name of the nearest end, so -3 is named like 0.
    return midiNoteName (std::clamp (midiNumber, 0, 127), false);
}

// Reads a letter, an optional # or b, and an octave, with C4 as 60. Returns -1 for anything else,
// which notesFromMarkers takes to mean that the text is not a note name.
int parseNoteName (const juce::String& textIn)
{
    const auto text = textIn.trim();
    if (text.length() < 2)
        return -1;
    static const int kLetterSteps[7] = { 9, 11, 0, 2, 4, 5, 7 }; // A B C D E F G
    const auto letter = juce::CharacterFunctions::toUpperCase (text[0]);
    if (letter < 'A' || letter > 'G')
        return -1;
    int semitone = kLetterSteps[letter - 'A'];
    int pos = 1;
    // Only the first letter may have either case; the flat sign must be a small b, so "bb3" is B
    // flat 3. The step may leave 0..11 here: Cb4 gives -1 + 60 = 59, the same key as B3.
    if (text[pos] == '#')
        ++semitone, ++pos;
    else if (text[pos] == 'b')
        --semitone, ++pos;
    const auto octaveText = text.substring (pos);
    // A minus sign is accepted only in front, so "C-1" passes and "C4-5" does not.
    if (octaveText.isEmpty() || ! octaveText.containsOnly ("-0123456789") || octaveText.lastIndexOfChar ('-') > 0)
        return -1;
    // Bb3 gives (3 + 1) * 12 + 10 = 58. The range is tested on the final number, since G9 is 127
    // and still valid while G#9 is 128.
    const int number = (octaveText.getIntValue() + 1) * 12 + semitone;
    return number >= 0 && number <= 127 ? number : -1;
}

bool isRunning() { return running; }

void replaceExtractedMarkers (NotesDataModel& notes, const NoteEventList& found, double bendStepSeconds,
                              juce::UndoManager* undo)
{
    auto state = notes.getState();
    // Counts down because removing a child moves the later ones forward; counting up would skip
    // the marker after each removed one.
    for (int i = state.getNumChildren(); --i >= 0;)
        if (state.getChild (i).hasProperty (extractedNote))
            state.removeChild (i, undo);

    // Only the adding is an undo action: the new marker carries its properties through undo and
    // redo, so setting them is not recorded (one action a note instead of up to six).
    NoteEventList::ScopedLock lock (found);
    for (const auto& event : found.events)
    {
        auto marker = notes.addMarker (event->startTime, noteName (event->pitch), undo);
        marker.setProperty (IDs::endTime, event->endTime, nullptr);
        // The pitch is kept as a number besides the name, so a note whose text is later changed to
        // something that is no note name still has a pitch.
        marker.setProperty (extractedNote, event->pitch, nullptr);
        marker.setProperty (noteVelocity, event->velocity, nullptr);
        if (! event->pitchBends.empty())
        {
            marker.setProperty (pitchBends, bendsText (event->pitchBends), nullptr);
            // Stored only with bends, so a song without any yields a step of 0 in
            // notesFromMarkers, and the MIDI export then leaves pitch bends out.
            marker.setProperty (bendStep, bendStepSeconds, nullptr);
        }
    }
}

std::shared_ptr<NoteEventList> notesFromMarkers (const juce::ValueTree& markers, double& bendStepSeconds)
{
    auto list = makeNoteEventList();
    bendStepSeconds = 0.0;
    for (const auto& marker : markers)
    {
        if (! marker.hasProperty (extractedNote))
            continue;
        auto event = std::make_unique<NoteEvent>();
        event->pitch = std::clamp ((int) marker[extractedNote], 0, 127);
        // A note the user renamed plays the pitch its name says.
        const int named = parseNoteName (marker[IDs::markerText].toString());
        // A marker extracted as 60 and renamed "D4" plays 62; the text "verse" parses to -1 and
        // the 60 stays.
        if (named >= 0)
            event->pitch = named;
        event->startTime = (float) (double) marker[IDs::startTime];
        // An end before the start, or a missing one that reads as 0, becomes a note of zero length
        // instead of a negative one.
        event->endTime = std::max (event->startTime, (float) (double) marker[IDs::endTime]);
        event->velocity = marker.hasProperty (noteVelocity) ? std::clamp ((float) marker[noteVelocity], 0.0f, 1.0f) : 0.8f;
        event->pitchBends = bendsFromText (marker[pitchBends].toString());
        // The list has one step for all notes, so when markers differ the last one read decides.
        if (marker.hasProperty (bendStep))
            bendStepSeconds = (double) marker[bendStep];
        list->events.push_back (std::move (event));
    }
    // Called after the last push so that it covers every event.
    list->sortAndIndex();
    return list;
}

MusicXmlPart musicXmlPartFromMarkers (const juce::ValueTree& markers)
{
    double step = 0.0;
    const auto list = notesFromMarkers (markers, step);
    MusicXmlPart part;
    part.name = "Notes";
    for (const auto& event : list->events)
        part.notes.push_back ({ event->startTime, event->endTime, event->pitch });
    // Worked out from the finished notes, so it has to follow the loop. The bend step is not
    // passed on to the part.
    part.staffLayout = MusicXmlWriter::staffLayoutForRange (part.notes);
    return part;
}

bool exportMarkersAsMidi (const juce::ValueTree& markers, const juce::File& target, double bpm,
                          const std::string& keyName, const juce::String& trackName, juce::String& error)
{
    double step = 0.0;
    const auto list = notesFromMarkers (markers, step);
    std::vector<const NoteEvent*> notes;
    // These pointers are borrowed from list, which has to stay alive until the export has
    // returned.
    for (const auto& event : list->events)
        notes.push_back (event.get());
    if (notes.empty())
    {
        error = "There are no extracted notes to export: run \"Extract Notes\" first.";
        return false;
    }
    const bool bends = step > 0.0;
    if (const auto written = NoteMidiExport::exportNotesAsMidiFile (
            target, notes, { .trackName = trackName, .bendStep = step, .includePitchBends = bends }, bpm, keyName);
        written.failed())
    {
        error = written.getErrorMessage();
        return false;
    }
    return true;
}

// Returns false, without calling done, when a job is already running or no audio is ready. After
// true the result arrives through done. The callback holds notes by reference, so that object must
// outlive the job.
bool extract (AudioDataModel& audio, NotesDataModel& notes, int pitchShiftCents, bool runInBackground,
              std::function<void (const Outcome&)> done)
{
    if (running)
        return false;
    const auto source = audio.getPrimarySource();
    if (source == nullptr || source->getBuffer() == nullptr || source->getBuffer()->getReadyCount() <= 0)
        return false;
    auto buffer = source->getBuffer();

    // Set before the launch, so that the callback always finds it set and clears it last; set
    // afterwards, it could stay true for good if the callback came early.
    running = true;
    // Copying a ValueTree copies a handle to the same tree. The callback compares handles, not
    // contents, so editing markers meanwhile does no harm, while a different tree in notes shows
    // that the song has changed.
    const auto songTree = notes.getState();
    auto analyser = std::make_shared<YinMelodyAnalyser>();
    const auto name = audio.getAudioFilename();
    OVF_Job::launch ({ .nameSuffix = juce::File (name).getFileNameWithoutExtension().toStdString(),
                       .audio = buffer,
                       .analyser = analyser,
                       .pitchShiftCents = pitchShiftCents,
                       .runInBackground = runInBackground },
                     [&notes, songTree, done = std::move (done)] (int status, std::shared_ptr<AAudioToPitch::OutputResults> results)
                     {
                         // Cleared before done is called, so done may start the next extraction.
                         running = false;
                         Outcome outcome;
                         outcome.results = results;
                         // Tested first so that a stopped job is not reported as a failure when it
                         // has no results.
                         if (status == OVF_Job::aborted)
                         {
                             outcome.status = Status::aborted;
                             outcome.message = "The note extraction was stopped.";
                         }
                         else if (status != OVF_Job::succeeded || results == nullptr || results->notes == nullptr)
                         {
                             outcome.status = Status::failed;
                             outcome.message = "The note extraction failed.";
                         }
                         else if (notes.getState() != songTree)
                         {
                             outcome.status = Status::songClosed;
                             outcome.message = "The song was closed before its notes were extracted.";
                         }
                         else
                         {
                             outcome.status = Status::completed;
                             outcome.numNotes = (int) results->notes->events.size();
                             auto* document = coreServices().currentDocument();
                             auto* undo = document != nullptr ? &document->getUndoManager() : nullptr;
                             // Opens a named transaction so that removing the old markers and
                             // adding the new ones is undone in one step. Without a current
                             // document the markers are replaced with no undo.
                             if (undo != nullptr)
                                 undo->beginNewTransaction (kUndoName);
                             // Runs for an empty result too: finding no notes counts as completed
                             // and still removes the markers of the previous extraction.
                             replaceExtractedMarkers (notes, *results->notes, results->frameSeconds, undo);
                             if (undo != nullptr)
                                 undo->beginNewTransaction();
                             outcome.message = outcome.numNotes == 0
                                                   ? juce::String ("No notes found. The note analyser follows one melody line "
                                                                   "(a voice or a solo instrument); chords and mixes give few or no notes.")
                                                   : juce::String (outcome.numNotes) + " notes extracted (one melody line).";
                         }
                         juce::Logger::writeToLog ("Extract Notes: " + outcome.message);
                         if (done)
                             done (outcome);
                     });
    return true;
}
} // namespace NoteExtraction
