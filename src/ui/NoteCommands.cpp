/*
 * Carries out two commands on the notes lane: one starts a note extraction, the other asks for a
 * file and writes the extracted notes to it. Both finish in callbacks: the extraction reports its
 * outcome to one, and the file chooser hands its result to another, which looks the data models up
 * afresh. Whether a command is active is worked out from the current state whenever its info is
 * asked for, so refreshCommands() has to run when an extraction starts and when it ends.
 */
#include "ui/NoteCommands.h"

#include "analysis/Analyzers.h"
#include "analysis/NoteExtraction.h"
#include "app/DataModelStore.h"
#include "model/AudioDataModel.h"
#include "model/BeatsDataModel.h"
#include "model/ChordsDataModel.h"
#include "model/NotesDataModel.h"
#include "model/SongDocument.h"
#include "ui/AnalyzerCommands.h"
#include "ui/CommandIDs.h"
#include "ui/ProgramAccess.h"
#include "ui/WaveformWorkArea.h"

namespace NoteCommands
{
using AnalyzerCommands::countInRunning;
using AnalyzerCommands::songLoaded;

namespace
{
const char* const kCategory = "Analyzers";

// Only the presence of the property counts, not its value. A lane that is empty or holds only
// markers without it gives false, as does a missing model, and the export command is then
// inactive.
bool laneHasExtractedNotes()
{
    auto* notes = DataModelStore::TryGet<NotesDataModel>();
    if (notes == nullptr)
        return false;
    for (const auto& marker : notes->getState())
        if (marker.hasProperty (NoteExtraction::extractedNote))
            return true;
    return false;
}

// Makes the command manager's listeners, such as menus and buttons, query the active states again.
// Without program access or a manager it does nothing.
void refreshCommands()
{
    if (auto* access = getProgramAccess())
        if (auto* commands = access->getCommandManager())
            commands->commandStatusChanged();
}

void showNotesLane()
{
    if (auto* access = getProgramAccess())
        if (auto* area = access->getWaveformWorkArea())
            if (! area->isTrackVisible (WaveformWorkArea::notesKind))
                area->setTrackVisible (WaveformWorkArea::notesKind, true);
}

void extractNotes()
{
    auto* audio = DataModelStore::TryGet<AudioDataModel>();
    auto* notes = DataModelStore::TryGet<NotesDataModel>();
    if (audio == nullptr || notes == nullptr)
        return;
    // The callback captures nothing, so it doesn't depend on this function's locals, which may be
    // gone when it runs.
    const bool started = NoteExtraction::extract (*audio, *notes, 0, true, [] (const NoteExtraction::Outcome& outcome)
    {
        // Done for every outcome, failures included, because both commands' active states can
        // change here: one depends on isRunning(), the other on the markers in the lane.
        refreshCommands();
        if (outcome.status == NoteExtraction::Status::completed)
            showNotesLane();
        // Completed with 12 notes shows the lane and no box; completed with 0 notes shows the lane
        // and an information box. Only a failure gets the warning icon.
        if (outcome.status != NoteExtraction::Status::completed || outcome.numNotes == 0)
            juce::AlertWindow::showMessageBoxAsync (outcome.status == NoteExtraction::Status::failed ? juce::MessageBoxIconType::WarningIcon
                                                                                                    : juce::MessageBoxIconType::InfoIcon,
                                                    "Extract Notes", outcome.message);
    });
    if (! started)
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Extract Notes",
                                                "There is no song audio to extract notes from.");
    // The start changes what isRunning() contributes to the active state, so the commands are
    // refreshed now as well as in the callback.
    refreshCommands();
}

void exportNotes()
{
    auto* access = getProgramAccess();
    auto* document = access != nullptr ? access->getCurrentDocument() : nullptr;
    // A song file "take.wav" suggests "take.mid" in its own folder. Without a usable folder the
    // music folder is offered, and without a file name the title is "notes".
    const auto audioFile = document != nullptr ? juce::File (document->getAudioFilePath (true)) : juce::File();
    const auto folder = audioFile.getParentDirectory().isDirectory() ? audioFile.getParentDirectory()
                                                                     : juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    const auto title = audioFile.getFileNameWithoutExtension().isNotEmpty() ? audioFile.getFileNameWithoutExtension()
                                                                            : juce::String ("notes");
    // launchAsync() returns at once, so the chooser must outlive this function; the copy of the
    // pointer captured by the callback keeps it alive.
    auto chooser = std::make_shared<juce::FileChooser> ("Export Notes as MIDI...", folder.getChildFile (title + ".mid"),
                                                         "*.mid", true);
    const auto flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                     | juce::FileBrowserComponent::warnAboutOverwriting;
    chooser->launchAsync (flags, [chooser, title] (const juce::FileChooser& fc)
    {
        auto file = fc.getResult();
        // A cancelled dialog gives an empty file.
        if (file == juce::File())
            return;
        // "song" and "song.txt" both become "song.mid"; "song.midi" stays as it is.
        if (! file.hasFileExtension ("mid;midi"))
            file = file.withFileExtension ("mid");
        // Looked up after the dialog closes, so the lane is written as it is then. Only the notes
        // are required: without a beats model the tempo passed is 0.0.
        auto* notes = DataModelStore::TryGet<NotesDataModel>();
        auto* beats = DataModelStore::TryGet<BeatsDataModel>();
        auto* chords = DataModelStore::TryGet<ChordsDataModel>();
        if (notes == nullptr)
            return;
        juce::String error;
        if (! NoteExtraction::exportMarkersAsMidi (notes->getState(), file, beats != nullptr ? beats->getBpm() : 0.0,
                                                   chords != nullptr ? chords->getKey().toStdString() : std::string(), title, error))
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Couldn't write to the file", error);
    });
}
} // namespace

// A new command needs its ID here and a case in both getCommandInfo() and perform().
void getAllCommands (juce::Array<juce::CommandID>& commands)
{
    commands.addArray ({ CommandIDs::extractNotes, CommandIDs::exportNotesMidi });
}

bool getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info)
{
    switch (id)
    {
        case CommandIDs::extractNotes:
            info.setInfo ("Extract Notes (one melody line)",
                          "Finds the notes of one melody line (a voice, a solo instrument or a vocal stem; it is "
                          "monophonic) and puts them into the notes lane",
                          kCategory, 0);
            // setInfo() overwrites the flags, which hold the disabled state, so setActive() has to
            // come after it.
            info.setActive (songLoaded() && Analyzers::commandsEnabled && ! NoteExtraction::isRunning() && ! countInRunning());
            return true;
        case CommandIDs::exportNotesMidi:
            info.setInfo ("Export Notes as MIDI...", "Writes the extracted notes of the notes lane to a MIDI file",
                          kCategory, 0);
            info.setActive (songLoaded() && laneHasExtractedNotes());
            return true;
        default:
            return false;
    }
}

// True means that the ID was recognised, not that the work succeeded; problems are shown in
// message boxes.
bool perform (const juce::ApplicationCommandTarget::InvocationInfo& info)
{
    switch (info.commandID)
    {
        case CommandIDs::extractNotes:
            extractNotes();
            return true;
        case CommandIDs::exportNotesMidi:
            exportNotes();
            return true;
        default:
            return false;
    }
}
} // namespace NoteCommands
