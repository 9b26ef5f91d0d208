/*
 * Runs the audio and MusicXML exports in two stages: a command gathers the stored choices, a
 * folder and a file name and opens a dialog that does not block, then a callback does the export
 * once the dialog closes. Nothing is stored or written unless the callback gets result 1. Since it
 * runs after the command has returned, it looks the settings up again, and for MusicXML the models
 * too. The note track travels through the dialog as an address in its row, which is matched with
 * the notes model before the notes are extracted again.
 */
#include "ui/export/SongExports.h"

#include "analysis/NoteExtraction.h"
#include "app/AppSettings.h"
#include "app/CoreServices.h"
#include "app/DataModelStore.h"
#include "app/Identifiers.h"
#include "app/SongDocumentDialogs.h"
#include "model/BeatsDataModel.h"
#include "model/ChordsDataModel.h"
#include "model/MusicXmlWriter.h"
#include "model/NotesDataModel.h"
#include "model/SectionsDataModel.h"
#include "model/SongDocument.h"
#include "model/SongInfoDataModel.h"
#include "model/TimeSignatureDataModel.h"
#include "model/practice/TransportModel.h"
#include "playback/SongAudioPlayer.h"
#include "ui/export/ExportAudioDialog.h"
#include "ui/export/MusicXmlExportDialog.h"

namespace SongExports
{
namespace
{
// Prefers the title from the song information, trimmed and stripped of characters that file names
// cannot hold. A missing model or a blank title falls back to the document's file name without its
// extension.
juce::String songName (SongDocument& song)
{
    if (auto* info = DataModelStore::TryGet<SongInfoDataModel>())
        if (const auto title = info->getTitle().trim(); title.isNotEmpty())
            return juce::File::createLegalFileName (title);
    return song.getFile().getFileNameWithoutExtension();
}

// The path check comes first because juce::File expects a full path: an empty or relative setting
// becomes an empty File, which is no directory. That case and a folder deleted since the last
// export both end in the user's documents folder.
juce::File exportFolder (const juce::String& stored)
{
    const juce::File folder (juce::File::isAbsolutePath (stored) ? stored : juce::String());
    return folder.isDirectory() ? folder : juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
}

/** "limit,chords,snap" as the settings keep the MusicXML choices. */
struct MusicXmlChoices
{
    // These defaults stay in force whenever the stored text does not have the expected form.
    bool limitToLoop = false, chordNames = true;
    MusicXmlSnapResolution snap = MusicXmlSnapResolution::thirtySeconds;

    // Takes the text only when it splits into exactly three parts, so an empty setting gives the
    // defaults. The snap number is limited to 0 to 4 before the cast: "1,0,7" reads as loop limit
    // on, chord names off and snap value 4.
    static MusicXmlChoices read (const juce::String& text)
    {
        MusicXmlChoices c;
        const auto parts = juce::StringArray::fromTokens (text, ",", {});
        if (parts.size() == 3)
        {
            c.limitToLoop = parts[0].getIntValue() != 0;
            c.chordNames = parts[1].getIntValue() != 0;
            c.snap = (MusicXmlSnapResolution) juce::jlimit (0, 4, parts[2].getIntValue());
        }
        return c;
    }

    // Has to keep the order and the three parts that read expects; with a fourth part read would
    // return its defaults.
    juce::String text() const
    {
        return juce::String (limitToLoop ? 1 : 0) + "," + juce::String (chordNames ? 1 : 0) + "," + juce::String ((int) snap);
    }
};
} // namespace

void exportAudio (SongDocument* song, SongAudioPlayer* player)
{
    if (song == nullptr || player == nullptr)
        return;
    auto* settings = AppSettings::getInstance();
    AudioExportOptions options;
    if (settings != nullptr)
    {
        const auto tree = settings->getAppSettingsTree();
        const auto format = tree[IDs::AudioExportFormat].toString();
        // A stored format counts only if it equals one of these four, in lower case. Otherwise the
        // default of AudioExportOptions stays, and it also becomes the file extension below.
        if (juce::StringArray { "flac", "ogg", "mp3", "wav" }.contains (format))
            options.format = format;
        options.quality = tree.getProperty (IDs::AudioExportQ, -1);
    }
    const auto folder = exportFolder (settings != nullptr ? settings->getLastExportAudioDir() : juce::String());
    const auto path = folder.getChildFile (songName (*song) + "." + options.format).getFullPathName();

    // The callback holds the player as a plain pointer without owning it, so the player has to
    // outlive the dialog.
    ExportAudioDialog::ShowDialog (path, options, [player] (int result, const juce::String& chosen, const AudioExportOptions& o)
    {
        if (result != 1)
            return;
        // The choices are stored before the export starts, so they are kept whatever its outcome.
        if (auto* s = AppSettings::getInstance())
        {
            s->setAudioExportFormat (o.format, o.quality);
            s->setLastExportAudioDir (juce::File (chosen.trim()).getParentDirectory().getFullPathName());
        }
        player->ExportAudioToFile (chosen.trim(), o.loopOnly, o.quality);
    });
}

void exportMusicXml (SongDocument* song)
{
    if (song == nullptr)
        return;
    auto* settings = AppSettings::getInstance();
    const auto choices = MusicXmlChoices::read (settings != nullptr ? settings->getMusicXmlExportOptions() : juce::String());
    const auto folder = exportFolder (settings != nullptr ? settings->getLastExportMusicXmlDir() : juce::String());
    const auto title = songName (*song);
    const auto path = folder.getChildFile (title + ".musicxml").getFullPathName();
    auto* transport = DataModelStore::TryGet<TransportModel>();
    const bool looping = transport != nullptr && transport->isLooping();

    MusicXmlExportDialog::ShowDialog (
        path, noteTrackRows (DataModelStore::TryGet<NotesDataModel>()), looping, choices.limitToLoop, choices.chordNames,
        choices.snap,
        [title] (int result, const juce::String& chosen, const std::vector<MusicXmlExportTrackInfo>& rows, bool limitToLoop,
                 bool chordNames, MusicXmlSnapResolution snap)
        {
            if (result != 1)
                return;
            auto* beats = DataModelStore::TryGet<BeatsDataModel>();
            auto* timeSignatures = DataModelStore::TryGet<TimeSignatureDataModel>();
            auto* chords = DataModelStore::TryGet<ChordsDataModel>();
            auto* sections = DataModelStore::TryGet<SectionsDataModel>();
            // All four models are dereferenced for the writer below, so a missing one ends the
            // export before any setting or file is touched.
            if (beats == nullptr || timeSignatures == nullptr || chords == nullptr || sections == nullptr)
                return;

            MusicXmlExportSettings exportSettings;
            exportSettings.chordNames = chordNames;
            exportSettings.snap = snap;
            exportSettings.title = title;
            auto* transportNow = DataModelStore::TryGet<TransportModel>();
            // Without a limit the range keeps the defaults of MusicXmlExportSettings. The region
            // is read here, not when the dialog opens, so a loop moved in the meantime counts with
            // its new bounds.
            if (limitToLoop && transportNow != nullptr)
            {
                const auto loop = transportNow->getLoopRegion();
                exportSettings.rangeStart = loop.getStart();
                exportSettings.rangeEnd = loop.getEnd();
            }
            const juce::File target (chosen.trim());
            if (auto* s = AppSettings::getInstance())
            {
                s->setMusicXmlExportOptions (MusicXmlChoices { limitToLoop, chordNames, snap }.text());
                s->setLastExportMusicXmlDir (target.getParentDirectory().getFullPathName());
            }
            // Problems collected while the document is built only go to the log and do not stop
            // the file from being written; the user sees a warning only when the write fails.
            juce::StringArray problems;
            const auto parts = partsOfRows (rows, DataModelStore::TryGet<NotesDataModel>());
            const auto document = MusicXmlWriter::createDocument ({ *beats, *timeSignatures, *chords, *sections }, parts,
                                                                  exportSettings, &problems);
            for (const auto& p : problems)
                juce::Logger::writeToLog ("MusicXML export: " + p);
            if (const auto written = MusicXmlWriter::writeFile (target, document); written.failed())
                coreServices().getDialogs().showWarning ("Export Error", written.getErrorMessage());
            else
                juce::Logger::writeToLog ("MusicXML export: wrote " + target.getFullPathName());
        });
}

// Returns one row at most. Its handle is the model's own address, which partsOfRows later compares
// with the model it is given.
std::vector<MusicXmlExportTrackInfo> noteTrackRows (NotesDataModel* notes)
{
    if (notes == nullptr)
        return {};
    const auto part = NoteExtraction::musicXmlPartFromMarkers (notes->getState());
    if (part.notes.empty())
        return {};
    MusicXmlExportTrackInfo row;
    row.displayName = part.name;
    row.part.instrumentName = part.name;
    row.part.staffLayout = part.staffLayout;
    row.part.trackHandle = notes;
    return { row };
}

std::vector<MusicXmlPart> partsOfRows (const std::vector<MusicXmlExportTrackInfo>& rows, NotesDataModel* notes)
{
    std::vector<MusicXmlPart> parts;
    for (const auto& row : rows)
    {
        // The handle is only compared, never followed, so a row that belongs to another model is
        // skipped without touching that model.
        if (! row.selected || notes == nullptr || row.part.trackHandle != notes)
            continue;
        // Extracting again picks up marker edits made while the dialog was open; if they removed
        // the last note, the row yields no part.
        auto part = NoteExtraction::musicXmlPartFromMarkers (notes->getState());
        if (part.notes.empty())
            continue;
        part.name = row.part.instrumentName.isNotEmpty() ? row.part.instrumentName : row.displayName;
        part.staffLayout = row.part.staffLayout;
        part.transposeOctaves = row.part.transposeOctaves;
        part.drumTrack = row.part.drumTrack;
        parts.push_back (std::move (part));
    }
    return parts;
}
} // namespace SongExports
