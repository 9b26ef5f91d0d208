/*
 * Holds one song as a ValueTree and ties it to its file, its media and the data models that edit
 * it. A song starts either in createNewSong or in loadDocument, and both pass through
 * bindSongTree, which fills in missing nodes and starts listening for changes. Saving runs the
 * other way: saveDocument settles the path, gathers model states into the tree and writes the XML,
 * while save and saveCopyTo wrap it with dialogs and restore the document's state on failure. The
 * flag newUnsaved links the two halves, marking a song that exists in memory but has no file yet.
 */
#include "model/SongDocument.h"

#include "app/CoreServices.h"
#include "app/RandomId.h"
#include "app/SongDocumentDialogs.h"
#include "app/UserFiles.h"
#include "app/XmlFileWrite.h"
#include "model/DspDataModel.h"
#include "model/FreedesktopTrash.h"
#include "model/SongDocumentFormat.h"
#include "model/SongDocumentSupport.h"
#include "model/SongPlayback.h"
#include "model/SongWindow.h"
#include "model/ViewAreaDataModel.h"
#include "model/WorkAreaLanes.h"
#include "model/practice/KeyTrainerDataModel.h"
#include "model/practice/MetronomeDataModel.h"
#include "model/practice/PhraseTrainerDataModel.h"
#include "model/practice/PianoBarDataModel.h"
#include "model/practice/PitchDataModel.h"
#include "model/practice/StemsDataModel.h"
#include "model/practice/TransportModel.h"

namespace
{
const juce::Identifier kTempoAdvance ("TempoAdvance");

void logLine (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

/** A failed save goes to the log as well as to the user: the dialog is gone once answered. */
void reportFailedSave (SongDocumentDialogs& dialogs, const juce::String& title, const juce::File& target,
                       const juce::Result& result)
{
    logLine ("ERROR: could not save \"" + title + "\" to " + target.getFullPathName() + ": " + result.getErrorMessage());
    dialogs.showWarning ("Error writing to file...", "An error occurred while trying to save \"" + title
                                                         + "\" to the file: " + target.getFullPathName() + "\n\n"
                                                         + result.getErrorMessage());
}
}

// Shared by all documents. The constructor fills it from the settings while it is still empty, so
// a folder set later survives the opening of further songs.
juce::File SongDocument::lastAudioFolder;

SongDocument::SongDocument (AudioDataModel& audio, const juce::File* songFile, int startPlayback)
    : juce::FileBasedDocument (SongPaths::kSongFileExtension, "*.song", "Load Song", "Save Song"),
      startPlaybackMode (startPlayback),
      audioModel (audio),
      services (coreServices().documentServices)
{
    if (lastAudioFolder == juce::File())
        lastAudioFolder = SongPaths::Folders::fromSettings().audioDir;

    // This only records the path. Reading the song is left to loadFromCurrentFile.
    if (songFile != nullptr)
        setFile (*songFile);

    audioModel.addListener (this);
    addChangeListener (this);
    if (auto* info = songdoc::findModel<SongInfoDataModel>())
        info->addListener (this);
    if (auto* stems = songdoc::findModel<StemsDataModel>())
        stems->addListener (this);
    if (auto* pitch = songdoc::findModel<PitchDataModel>())
        pitch->addListener (this);
}

SongDocument::~SongDocument()
{
    // The models are looked up again instead of being kept as pointers, so one that can no longer
    // be found is skipped.
    if (auto* info = songdoc::findModel<SongInfoDataModel>())
        info->removeListener (this);
    if (auto* stems = songdoc::findModel<StemsDataModel>())
        stems->removeListener (this);
    if (auto* pitch = songdoc::findModel<PitchDataModel>())
        pitch->removeListener (this);
    audioModel.removeListener (this);
    removeChangeListener (this);
    // The tree listener goes before the models are detached, so tree changes made during detaching
    // do not call back into a document that is being destroyed.
    songTree.removeListener (this);
    detachDataModels();
    // The run goes with its song: results that arrive later reach nothing.
    if (isAnalysisRunning())
        analysisRun->abort();
    analysisRun.reset();
}

//==============================================================================
// Binding the tree

void SongDocument::bindSongTree()
{
    // Adds what a tree lacks and keeps what it has, so it serves new and loaded songs alike. The
    // listener is registered first, which means that properties filled in below can mark the
    // document as changed; loadDocument clears the flag afterwards for that reason.
    songTree.addListener (this);

    // An id already in the file is kept, so a song stays the same song across loads.
    if (! songTree.hasProperty (IDs::uuid))
        songTree.setProperty (IDs::uuid, makeRandomId(), nullptr);

    for (const auto* type : { &IDs::Sections, &IDs::Tonal, &IDs::Markers, &IDs::Lyric, &IDs::ControllerData,
                              &IDs::TimeSigs, &IDs::Beats, &IDs::DspData, &IDs::Transport, &IDs::Metronome,
                              &IDs::Keyboard, &IDs::Stems, &IDs::Trainers, &IDs::KeyTrainer, &IDs::Workspace,
                              &IDs::PitchViewer })
        songTree.getOrCreateChildWithName (*type, nullptr);
    songTree.getChildWithName (IDs::Workspace).getOrCreateChildWithName (IDs::WaveView, nullptr);

    // The volume currently set in the model replaces the one stored in the song, so loading a song
    // does not change the output level.
    if (auto* dsp = songdoc::findModel<DspDataModel>())
        songTree.getChildWithName (IDs::DspData).setProperty (IDs::masterVolume, dsp->masterVolume.get(), nullptr);

    auto timeSigs = songTree.getChildWithName (IDs::TimeSigs);
    // The first time signature has to sit at bar 0, so that there is one from the start of the
    // song. If the first marker is at bar 8, a "4" marker at bar 0 is put in front of it. A marker
    // without a bar number reads as 0 and is left alone.
    if (timeSigs.getNumChildren() == 0 || (int) timeSigs.getChild (0)[IDs::barNumber] != 0)
    {
        juce::ValueTree marker (IDs::Marker);
        marker.setProperty (IDs::markerText, "4", nullptr)
              .setProperty (IDs::startTime, 0.0, nullptr)
              .setProperty (IDs::endTime, 0.0, nullptr)
              .setProperty (IDs::addedBar, false, nullptr)
              .setProperty (IDs::barNumber, 0, nullptr);
        timeSigs.addChild (marker, 0, &undoManager);
    }

    auto analyzers = songTree.getOrCreateChildWithName (IDs::Analyzers, nullptr);
    // Missing flags become true, the same default that getComputeFlag reports. A flag stored as
    // false is kept.
    for (const auto* flag : { &IDs::computeTuning, &IDs::computeBeats, &IDs::computeChords,
                              &IDs::computeSections, &IDs::computeKey })
        if (! analyzers.hasProperty (*flag))
            analyzers.setProperty (*flag, true, nullptr);
}

bool SongDocument::getComputeFlag (const juce::Identifier& flag) const
{
    const auto analyzers = songTree.getChildWithName (IDs::Analyzers);
    // The fallback matters for a tree that has not been through bindSongTree; without it a missing
    // flag would read as false.
    return analyzers.hasProperty (flag) ? (bool) analyzers[flag] : true;
}

void SongDocument::setComputeFlag (const juce::Identifier& flag, bool value)
{
    songTree.getOrCreateChildWithName (IDs::Analyzers, nullptr).setProperty (flag, value, nullptr);
}

//==============================================================================
// New songs

void SongDocument::createNewSong (const juce::File& media, bool externalStems)
{
    // Sets up a song in memory without writing its song file. The tree is bound first so that the
    // nodes and the change listener are in place for the steps that follow.
    bindSongTree();
    // The fallback 1 is SnappingValue::autoSnap. The song gets its own copy of the setting, so
    // changing the default later does not affect it.
    getChildTree (IDs::Beats).setProperty (IDs::Snapping, songdoc::appSettingInt ("DefaultSnapSetting", 1), nullptr);
    // Makes loadFromCurrentFile succeed without touching the disk and makes saveDocument settle a
    // location before the first write.
    newUnsaved = true;
    songTree.setProperty (IDs::externalStem, externalStems, nullptr);
    setMediaFile (media.getFullPathName());
    setFile (getSongFileForMediaFile (media));
    setChangedFlag (true);
}

juce::File SongDocument::createForMediaFile (const juce::File& mediaFile)
{
    createNewSong (mediaFile, false);
    logLine ("\nCreated Song file: '" + getFile().getFullPathName() + "'");
    return getFile();
}

juce::File SongDocument::createForExternalStems (const std::vector<juce::File>& stemFiles)
{
    // At least one stem is required. The folder of the first one is stored as the song's media
    // path and stands for the whole set.
    jassert (! stemFiles.empty());
    const auto folder = stemFiles.empty() ? juce::File() : stemFiles.front().getParentDirectory();
    createNewSong (folder, true);
    logLine ("\nCreated Song file for external stems: '" + getFile().getFullPathName() + "'");
    return getFile();
}

//==============================================================================
// Reading

juce::Result SongDocument::loadFromCurrentFile()
{
    // A new song has nothing on disk to read, and the tree in memory is already complete.
    if (newUnsaved)
        return juce::Result::ok();

    const auto file = getFile();
    logLine ("Loading Song: '" + file.getFullPathName() + "'");

    auto result = file.existsAsFile() ? loadDocument (file) : juce::Result::fail ("The file doesn't exist");
    // Success puts the song at the top of the recent files. A failure is shown to the user here
    // and also returned, so callers need no second message.
    if (result.wasOk())
        setLastDocumentOpened (file);
    else
        coreServices().getDialogs().showWarning ("Failed to open file...",
                                                       "There was an error while trying to load the file: "
                                                           + file.getFullPathName() + "\n\n" + result.getErrorMessage());
    return result;
}

juce::Result SongDocument::loadDocument (const juce::File& file)
{
    // Parsing goes into a separate tree, so a file that cannot be read leaves the current song as
    // it was.
    juce::ValueTree loaded;
    const auto result = SongDocumentFormat::parseSongFile (file, loaded);
    if (result.failed())
        return result;

    auto tempoAdvance = loaded.getChildWithName (kTempoAdvance);
    // A TempoAdvance node that carries properties is dropped, and the looper's repeat count is set
    // to 0 along with it. An empty node stays, and so does the repeat count.
    if (tempoAdvance.isValid() && tempoAdvance.getNumProperties() > 0)
    {
        loaded.removeChild (tempoAdvance, nullptr);
        auto transport = loaded.getChildWithName (IDs::Transport);
        if (transport.isValid())
            transport.setProperty (IDs::LooperNumRepeats, 0, nullptr);
    }

    // The listener belongs to the songTree object, not to the data, and assigning a new tree would
    // notify it of the redirection. It is taken off first and put back by bindSongTree.
    songTree.removeListener (this);
    songTree = loaded;
    bindSongTree();
    awaitingExtractedAudio = false;
    lastLoadedAudioFile = juce::File();
    // Must follow bindSongTree, whose added defaults would otherwise leave a freshly loaded song
    // marked as changed.
    setChangedFlag (false);
    return juce::Result::ok();
}

//==============================================================================
// Writing

juce::File SongDocument::askSaveLocation (const juce::File& proposed)
{
    auto& dialogs = coreServices().getDialogs();
    auto chosen = dialogs.chooseFileToSave ("Save Song", proposed, "*.song");
    // An empty file is the sign for cancelled, both here and after a refused overwrite below.
    if (chosen == juce::File())
        return {};

    // Adding the extension yields a different file from the one picked, so it needs its own
    // overwrite question. A name typed with an extension of any kind is kept as it is.
    if (chosen.getFileExtension().isEmpty())
    {
        chosen = chosen.withFileExtension (SongPaths::kSongFileExtension);
        if (chosen.exists()
            && ! dialogs.askOkCancel ("File already exists",
                                      "There's already a file called: " + chosen.getFullPathName()
                                          + "\n\nAre you sure you want to overwrite it?",
                                      "Overwrite", "Cancel"))
            return {};
    }
    return chosen;
}

juce::Result SongDocument::saveDocument (const juce::File& target)
{
    // The flag is cleared halfway through, once the location is settled, but later steps can still
    // fail. Every failure after this point returns through fail, which puts the old value back so
    // that the next attempt treats the song as new again.
    const bool wasNewUnsaved = newUnsaved;
    saveCancelled = false;
    auto fail = [this, wasNewUnsaved] (const juce::Result& r)
    {
        newUnsaved = wasNewUnsaved;
        return r;
    };

    // Keeps the path from before any move into a song folder. The old file is found by it at the
    // end, once the new one has been written.
    const auto firstTarget = target;
    auto songFile = target;
    bool migrated = false;

    // A flat song file moves into a song folder of its own.
    auto moveIntoSongFolder = [this, &songFile, &migrated] (const juce::File& flat)
    {
        // The file name stays the same and only the folder changes. Calling setFile makes later
        // uses of getFile, such as resolving the audio path, see the new place, and the caller's
        // target is then out of date.
        const auto folder = SongPaths::songFolderFor (flat);
        songFile = folder.getChildFile (flat.getFileNameWithoutExtension() + SongPaths::kSongFileExtension);
        setFile (songFile);
        migrated = true;
        logLine ("Migrated song file to new .lvsong format: " + folder.getFullPathName());
    };

    // Only the direct parent's extension counts, so a file already inside a song folder stays
    // where it is.
    if (! target.getParentDirectory().hasFileExtension (SongPaths::kSongFolderExtension))
        moveIntoSongFolder (target);

    // A song played to its end without a view would otherwise be stored with its playhead there.
    // This has to come before the model states are copied into the tree.
    if (openedWithoutView && services.playback != nullptr && services.playback->playerIsAtEnd())
        if (auto* transport = songdoc::findModel<TransportModel>())
            transport->setPlayheadTime (0.0, nullptr, false);

    if (newUnsaved)
    {
        const auto folder = songFile.getParentDirectory();
        const bool folderExisted = folder.isDirectory();
        const auto songDir = SongPaths::Folders::fromSettings().songDir;

        juce::File chosen;
        // The order of the tests decides whether the user is asked: not for a document opened
        // without a view, nor for one below the song folder. In both cases chosen stays empty,
        // which the next test relies on.
        if (openedWithoutView || songFile.isAChildOf (songDir) || (chosen = askSaveLocation (songFile)) != juce::File())
        {
            if (chosen != juce::File() && chosen != songFile)
            {
                songFile = chosen;
                setFile (chosen);
                // The user may have picked a plain folder, in which case the chosen file gets a
                // song folder of its own, just like a flat target above.
                if (! chosen.getParentDirectory().hasFileExtension (SongPaths::kSongFolderExtension))
                    moveIntoSongFolder (chosen);
            }
            newUnsaved = false;
        }
        else
        {
            // After a cancel the folder is removed only if it appeared during this call and is
            // still empty, so a folder that was there before is left alone.
            if (! folderExisted && folder.isDirectory()
                && folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0)
                folder.deleteFile();
            // Lets save and saveCopyTo tell a cancel from a real failure; only the latter gets an
            // error dialog.
            saveCancelled = true;
            return fail (juce::Result::fail ("User cancelled"));
        }
    }

    // Stems, audio and the song file go into this folder, so it has to exist before the steps
    // below. A folder that is already there counts as success.
    if (! songFile.getParentDirectory().createDirectory())
        return fail (juce::Result::fail ("Couldn't write to the file"));

    if (auto* stems = songdoc::findModel<StemsDataModel>(); stems != nullptr && stems->isMixerActive())
    {
        // Stems that have files already are copied only if the setting asks for it. Stems not yet
        // saved are written whatever the setting says.
        if (stems->areStemsSaved())
        {
            if (songdoc::appSettingBool ("SaveStemsToSongFolder", false))
                stems->copyStemsToSongFolder (songFile, songFile.getParentDirectory());
        }
        else
        {
            stems->saveStemFiles();
        }
    }

    if (! isVideoSong() && ! isExternalStems() && songdoc::appSettingBool ("CopyAudioToSongFolder", false))
    {
        const juce::File audio (getAudioFilePath (true));
        const auto copy = songFile.getSiblingFile (audio.getFileName());
        // A file of that name already in the song folder is not overwritten. A failed copy is
        // logged and the save goes on, since the stored media path is not changed here.
        if (audio.existsAsFile() && ! copy.exists())
            if (! audio.copyFileTo (copy))
                logLine ("ERROR: could not copy the audio file into the song folder: " + copy.getFullPathName());
    }

    if (isVideoSong())
    {
        // Unlike the audio copy above, a failure here ends the save before the song file is
        // written.
        const auto r = saveExtractedVideoAudio (songFile);
        if (r.failed())
            return fail (r);
    }

    songTree.setProperty (IDs::version, "5.2.00", nullptr);
    songTree.setProperty (IDs::songFormatVersion, "1.0", nullptr);

    // An unattached document is written with the tree as it stands, because the models found
    // through findModel are not bound to it.
    if (attached)
        copyModelStatesIntoTree();

    auto xml = SongDocumentFormat::createSongXml (songTree);
    if (xml == nullptr)
        return fail (juce::Result::fail ("Couldn't create the song document XML"));

    const auto written = XmlFileWrite::writeXmlAtomically (*xml, songFile, SongDocumentFormat::kDocumentLineWrap);
    if (written.failed())
        return fail (written);

    setLastDocumentOpened (songFile);
    // The old flat file goes to the trash only after the new one was written, so a failed save
    // does not cost the user the song. Its recent files entry goes too, or the list would point to
    // a missing file.
    if (migrated && firstTarget.existsAsFile() && firstTarget != songFile)
    {
        if (! FreedesktopTrash::moveToTrash (firstTarget))
            logLine ("ERROR: could not move the old song file to the trash: " + firstTarget.getFullPathName());
        if (auto* settings = AppSettings::getInstance())
        {
            settings->getRecentFiles().removeFile (firstTarget);
            settings->storeRecentFiles();
            settings->markNeedsSaving (true);
        }
    }
    return juce::Result::ok();
}

void SongDocument::replaceChildAtSameIndex (const juce::Identifier& type, const juce::ValueTree& replacement)
{
    // Swaps a whole child node for another and keeps its position among its siblings. An invalid
    // replacement, or one that already is the song's node, changes nothing.
    auto current = songTree.getChildWithName (type);
    if (! replacement.isValid() || current == replacement)
        return;
    // The index has to be read before the removal. With no current child it is -1, and addChild
    // then appends.
    const auto index = songTree.indexOf (current);
    if (current.isValid())
        songTree.removeChild (current, &undoManager);
    auto added = replacement;
    // A node can have only one parent, so a replacement that still belongs to another tree is
    // added as a copy.
    if (added.getParent().isValid())
        added = replacement.createCopy();
    songTree.addChild (added, index, &undoManager);
}

void SongDocument::copyModelStatesIntoTree()
{
    auto copyFrom = [this] (const juce::Identifier& type, const juce::ValueTree& modelState)
    {
        auto child = getChildTree (type);
        // The comparison is by identity, not by content. A model that works directly on the song's
        // node needs no copying, and copying a node onto itself is avoided.
        if (modelState.isValid() && child != modelState)
            child.copyPropertiesAndChildrenFrom (modelState, nullptr);
    };

    if (auto* dsp = songdoc::findModel<DspDataModel>())
        copyFrom (IDs::DspData, dsp->getState());
    if (auto* metronome = songdoc::findModel<MetronomeDataModel>())
        copyFrom (IDs::Metronome, metronome->getState());
    if (auto* pianoBar = songdoc::findModel<PianoBarDataModel>())
        copyFrom (IDs::Keyboard, pianoBar->getState());
    if (auto* stems = songdoc::findModel<StemsDataModel>())
        copyFrom (IDs::Stems, stems->getState());
    if (auto* pitch = songdoc::findModel<PitchDataModel>())
        copyFrom (IDs::PitchViewer, pitch->getState().createCopy());
    if (auto* transport = songdoc::findModel<TransportModel>())
        copyFrom (IDs::Transport, transport->getState());
    // WaveView sits inside Workspace instead of directly under the song, so copyFrom, which looks
    // up direct children, cannot be used.
    if (auto* view = songdoc::findModel<ViewAreaDataModel>())
    {
        auto waveView = getChildTree (IDs::Workspace).getOrCreateChildWithName (IDs::WaveView, nullptr);
        if (waveView != view->getState())
            waveView.copyPropertiesAndChildrenFrom (view->getState(), nullptr);
    }
    if (auto* trainer = songdoc::findModel<PhraseTrainerDataModel>())
        copyFrom (IDs::Trainers, trainer->getState());
    if (auto* keyTrainer = songdoc::findModel<KeyTrainerDataModel>())
        copyFrom (IDs::KeyTrainer, keyTrainer->getState());

    // Chords and beats are swapped as whole nodes, so the song's tree ends up holding the model's
    // own node, or a copy if that node has a parent.
    if (auto* chords = songdoc::findModel<ChordsDataModel>())
        replaceChildAtSameIndex (IDs::Tonal, chords->getState());
    if (auto* beats = songdoc::findModel<BeatsDataModel>())
        replaceChildAtSameIndex (IDs::Beats, beats->getState());
}

juce::FileBasedDocument::SaveResult SongDocument::save()
{
    auto& dialogs = coreServices().getDialogs();
    const auto previousFile = getFile();
    auto target = previousFile;
    if (target == juce::File())
    {
        target = dialogs.chooseFileToSave ("Save Song", getSuggestedSaveAsFile ({}), "*.song");
        // A cancel here leaves before setFile, so the document still has no path.
        if (target == juce::File())
            return userCancelledSave;
        setFile (target);
    }

    const auto result = saveDocument (getFile());
    if (result.wasOk())
    {
        // Has to follow saveDocument, which may mark the document as changed through setFile and
        // through the version properties.
        setChangedFlag (false);
        return savedOk;
    }

    // The document keeps its previous file and stays marked changed.
    setFile (previousFile);
    setChangedFlag (true);
    if (saveCancelled)
        return userCancelledSave;

    reportFailedSave (dialogs, getDocumentTitle(), target, result);
    return failedToWriteToFile;
}

juce::FileBasedDocument::SaveResult SongDocument::saveCopyTo (const juce::File& requested)
{
    auto& dialogs = coreServices().getDialogs();
    // saveDocument works on the document itself and may change its path, so these three values are
    // kept and put back below, whether the copy succeeds or not.
    const auto ownFile = getFile();
    const auto ownLastLoaded = lastLoadedAudioFile;
    const bool ownNewUnsaved = newUnsaved;

    auto target = requested;
    if (target == juce::File())
        target = dialogs.chooseFileToSave ("Save Song", ownFile, "*.song");
    if (target == juce::File())
        return userCancelledSave;
    if (target.exists()
        && ! dialogs.askOkCancel ("File already exists",
                                  "There's already a file called: " + target.getFullPathName()
                                      + "\n\nAre you sure you want to overwrite it?",
                                  "Overwrite", "Cancel"))
        return userCancelledSave;

    setFile (target);
    const auto result = saveDocument (target);

    // Restoring the path also undoes a move into a song folder that happened during the copy.
    setFile (ownFile);
    changed();
    lastLoadedAudioFile = ownLastLoaded;
    // The document's own file was not written by the copy: a new song stays new.
    newUnsaved = ownNewUnsaved;
    // saveDocument put the copy first in the recent files; adding the document's own file again
    // moves it back to the top.
    setLastDocumentOpened (ownFile);

    if (result.wasOk())
        return savedOk;
    if (saveCancelled)
        return userCancelledSave;
    reportFailedSave (dialogs, getDocumentTitle(), target, result);
    return failedToWriteToFile;
}

juce::Result SongDocument::PendingSongFileWrite::write() const
{
    // Uses only the file and XML captured by prepareSongFileWrite, so later changes to the song
    // tree do not affect what is written. Missing XML is reported here as an ordinary failure.
    return xml == nullptr ? juce::Result::fail ("Couldn't create the song document XML")
                          : XmlFileWrite::writeXmlAtomically (*xml, file, 0);
}

SongDocument::PendingSongFileWrite SongDocument::prepareSongFileWrite()
{
    // Takes a snapshot for a write without dialogs: the song is neither moved to another folder
    // nor are model states copied into the tree. Since newUnsaved is cleared before anything is
    // written, the caller must restore it if the write fails, as writeSongFile does.
    const auto file = getFile();
    if (newUnsaved)
    {
        file.getParentDirectory().createDirectory();
        newUnsaved = false;
    }
    songTree.setProperty (IDs::version, "5.2.00", nullptr);
    songTree.setProperty (IDs::songFormatVersion, "1.0", nullptr);
    return { file, SongDocumentFormat::createSongXml (songTree) };
}

juce::Result SongDocument::writeSongFile()
{
    const bool wasNewUnsaved = newUnsaved;
    auto result = juce::Result::ok();
    if (isVideoSong())
    {
        // prepareSongFileWrite creates the folder too, but only after the extracted audio has been
        // saved, which is too late for a new video song.
        if (newUnsaved)
            getFile().getParentDirectory().createDirectory();
        result = saveExtractedVideoAudio (getFile());
    }
    if (result.wasOk())
        result = prepareSongFileWrite().write();
    if (result.failed())
        newUnsaved = wasNewUnsaved;
    return result;
}

juce::FileBasedDocument::SaveResult SongDocument::saveIfNeededAndUserAgrees()
{
    // With prompting turned off the changes are dropped, not saved; savedOk only tells the caller
    // that it may go on.
    if (songdoc::appSettingInt ("PromptToSave", 1) == 0)
    {
        setChangedFlag (false);
        openedWithoutView = false;
        return savedOk;
    }

    // Changes an analysis makes by itself need no question; edits the user made meanwhile do
    // (they are on the undo stack, analysis results are not).
    if (isAnalysisRunning() && ! undoManager.canUndo())
        setChangedFlag (false);

    // Cleared before save is called, because saveDocument skips the question about the location
    // while it is set.
    openedWithoutView = false;
    if (! hasChangedSinceSaved())
        return savedOk;

    const auto choice = coreServices().getDialogs().askChoice (
        "Closing document...", "Do you want to save the changes to \"" + getDocumentTitle() + "\"?",
        { "Save", "Discard changes", "Cancel" });
    // The numbers follow the order of the buttons. Discard returns savedOk so that closing
    // continues, and any answer other than 0 or 1 counts as a cancel.
    if (choice == 0)
        return save();
    if (choice == 1)
        return savedOk;
    return userCancelledSave;
}

juce::File SongDocument::getLastDocumentOpened()
{
    // Entry 0 is the newest, as setLastDocumentOpened adds files at the top. Without settings the
    // result is an empty file.
    if (auto* settings = AppSettings::getInstance())
        return settings->getRecentFiles().getFile (0);
    return {};
}

void SongDocument::setLastDocumentOpened (const juce::File& file)
{
    if (auto* settings = AppSettings::getInstance())
    {
        settings->getRecentFiles().addFile (file);
        settings->storeRecentFiles();
        settings->markNeedsSaving (true);
    }
}

//==============================================================================
// Names and paths

juce::String SongDocument::getDocumentTitle()
{
    return getFileTitle();
}

juce::String SongDocument::getFileTitle() const
{
    return getFile().getFileNameWithoutExtension();
}

juce::String SongDocument::getSongName() const
{
    const auto name = songTree[IDs::songName].toString();
    // A song without a stored name is shown under its file name, so this is not a test for whether
    // a name was set.
    return name.isNotEmpty() ? name : getFileTitle();
}

void SongDocument::setRootText (const juce::Identifier& id, const juce::String& text, bool markChanged)
{
    // A missing property also reads as empty text. The second test lets an empty text be stored
    // the first time instead of being taken for no change.
    if (songTree[id].toString() == text && songTree.hasProperty (id))
        return;
    songTree.setProperty (id, text, &undoManager);
    if (markChanged)
        changed();
}

void SongDocument::setSongName (const juce::String& name, bool markChanged)   { setRootText (IDs::songName, name, markChanged); }
void SongDocument::setArtistName (const juce::String& name, bool markChanged) { setRootText (IDs::artistNameMeta, name, markChanged); }
void SongDocument::setAlbumName (const juce::String& name, bool markChanged)  { setRootText (IDs::albumNameMeta, name, markChanged); }

void SongDocument::setSongInfoTexts (const juce::String& name, const juce::String& album, const juce::String& artist,
                                     bool onlyIfEmpty)
{
    // Reads the property directly because getSongName falls back to the file title and would
    // hardly ever be empty.
    if (! onlyIfEmpty || songTree[IDs::songName].toString().isEmpty())
        setSongName (name, true);
    if (! onlyIfEmpty || getAlbumName().isEmpty())
        setAlbumName (album, true);
    if (! onlyIfEmpty || getArtistName().isEmpty())
        setArtistName (artist, true);

    if (auto* info = songdoc::findModel<SongInfoDataModel>())
        info->setTrackInfo (name, album, artist);
}

juce::String SongDocument::getSongFilePath (bool relative) const
{
    if (relative)
        return getFile().getRelativePathFrom (SongPaths::Folders::fromSettings().songDir);
    return getFile().getFullPathName();
}

juce::ValueTree SongDocument::getChildTree (const juce::Identifier& type)
{
    // Creates a missing node outside the undo history, so undoing an edit does not remove it. The
    // const getters use getChildWithName instead and cope with an invalid tree.
    return songTree.getOrCreateChildWithName (type, nullptr);
}

void SongDocument::setMediaFile (const juce::String& path)
{
    // The comparison uses the stored form of the path, so passing the same media again in its full
    // form does not mark the song as changed. The property holds the audio file, the video file or
    // the stems folder, depending on the kind of song.
    const auto stored = SongPaths::storedMediaPath (path, SongPaths::Folders::fromSettings());
    if (stored != songTree[IDs::audioFilename].toString())
        changed();
    songTree.setProperty (IDs::audioFilename, stored, &undoManager);
}

juce::String SongDocument::getAudioFilePath (bool resolved) const
{
    if (! isVideoSong())
    {
        const auto stored = songTree[IDs::audioFilename].toString();
        return resolved ? resolveMediaPath (stored, getFile()).getFullPathName() : stored;
    }

    // In a video song audioFilename names the video, so the audio comes from the VideoData node. A
    // relative name is looked up beside the song file: "a.wav" for /songs/a/a.song gives
    // /songs/a/a.wav. The resolved path is empty if that file does not exist.
    const auto stored = songTree.getChildWithName (IDs::VideoData)[IDs::extractedAudioFilename].toString();
    if (! resolved || stored.isEmpty())
        return resolved ? juce::String() : stored;
    const auto file = juce::File::isAbsolutePath (stored) ? juce::File (stored) : getFile().getSiblingFile (stored);
    return file.existsAsFile() ? file.getFullPathName() : juce::String();
}

juce::String SongDocument::getAudioFileName (bool resolved) const
{
    return SongPaths::lastPathComponent (getAudioFilePath (resolved));
}

juce::String SongDocument::getVideoFilePath (bool resolved) const
{
    if (! isVideoSong())
        return {};
    const auto stored = songTree[IDs::audioFilename].toString();
    return resolved ? resolveMediaPath (stored, getFile()).getFullPathName() : stored;
}

juce::String SongDocument::getExternalStemsFolder (bool resolved) const
{
    if (! isExternalStems())
        return {};
    const auto stored = songTree[IDs::audioFilename].toString();
    if (! resolved)
        return stored;
    const auto path = resolveMediaPath (stored, getFile());
    // The stored path may lead to a file instead of a folder, in which case the folder around it
    // is returned.
    return (path.isDirectory() ? path : path.getParentDirectory()).getFullPathName();
}

std::array<int, 3> SongDocument::getVersionNumbers() const
{
    // "5.2.00" becomes 5, 2, 0. Missing parts stay 0, so a song without a version gives 0, 0, 0,
    // and parts after the third are ignored.
    const auto parts = juce::StringArray::fromTokens (songTree[IDs::version].toString(), ".", {});
    std::array<int, 3> numbers { 0, 0, 0 };
    for (int i = 0; i < 3 && i < parts.size(); ++i)
        numbers[(size_t) i] = parts[i].trim().getIntValue();
    return numbers;
}

juce::File SongDocument::getSongFileForMediaFile (const juce::File& media)
{
    return getSongFileForMediaFile (media, SongPaths::Folders::fromSettings());
}

juce::File SongDocument::getSongFileForMediaFile (const juce::File& media, const SongPaths::Folders& folders)
{
    const auto songFile = SongPaths::songFileForMediaFile (media, folders);
    // A path without an extension, such as a stems folder, skips the ownership check, because the
    // alternative name below is built from the extension.
    if (! songFile.existsAsFile() || media.getFileExtension().isEmpty())
        return songFile;

    // song.mp3 and song.wav in one folder would otherwise share song.song: when the existing song
    // belongs to another file, this media gets a song of its own.
    juce::ValueTree existing;
    // A song file that cannot be parsed names no owner, so its path is used as if it belonged to
    // this media.
    if (SongDocumentFormat::parseSongFile (songFile, existing).failed())
        return songFile;
    const auto owner = SongPaths::resolveMediaPath (existing[IDs::audioFilename].toString(), songFile, folders);
    // Only file names are compared, so media moved to another folder still finds its song. If the
    // owner no longer exists, the song is reused as well.
    if (! owner.exists() || owner.getFileName() == media.getFileName())
        return songFile;

    // substring (1) drops the dot: song.wav becomes "song (wav)". The name depends on the media
    // alone, so opening the same file again leads to the same song.
    const auto ownName = media.getFileNameWithoutExtension() + " (" + media.getFileExtension().substring (1) + ")";
    return SongPaths::songFileForMediaFile (media.getSiblingFile (ownName + media.getFileExtension()), folders);
}

juce::File SongDocument::resolveMediaPath (const juce::String& stored, const juce::File& songFile)
{
    return SongPaths::resolveMediaPath (stored, songFile, SongPaths::Folders::fromSettings());
}

SongDocument::Metadata SongDocument::readSongFileMetadata (const juce::File& songFile)
{
    Metadata meta;
    // Reads the root attributes straight from the XML, without building a song tree or opening a
    // document. An unreadable file or a different root tag gives an empty Metadata.
    const auto xml = XmlReader::readFile (songFile, SongDocumentFormat::kXmlLimits).xml;
    if (xml == nullptr || ! xml->hasTagName (IDs::SongData.toString()))
        return meta;

    const auto folders = SongPaths::Folders::fromSettings();
    const auto stored = xml->getStringAttribute (IDs::audioFilename.toString());
    meta.mediaPath = SongPaths::resolveMediaPath (stored, songFile, folders).getFullPathName();
    meta.isVideo = xml->getStringAttribute (IDs::sourceMediaType.toString()) == "video";

    juce::String audioText = stored;
    if (meta.isVideo)
    {
        // The stored path is the video here, so it is cleared first; otherwise a song without
        // extracted audio would report the video as its audio file.
        audioText = {};
        if (auto* video = xml->getChildByName (IDs::VideoData.toString()))
        {
            // Only the last part of the stored path is used, so /old/place/a.wav is looked up as
            // a.wav beside the song file, even if the folder has moved.
            const auto name = SongPaths::lastPathComponent (video->getStringAttribute (IDs::extractedAudioFilename.toString()));
            if (name.isNotEmpty())
                audioText = songFile.getSiblingFile (name).getFullPathName();
        }
    }
    meta.audioFile = SongPaths::resolveMediaPath (audioText, songFile, folders);
    meta.songName = xml->getStringAttribute (IDs::songName.toString());
    meta.albumName = xml->getStringAttribute (IDs::albumNameMeta.toString());
    meta.artistName = xml->getStringAttribute (IDs::artistNameMeta.toString());
    return meta;
}

bool SongDocument::performUndoable (juce::UndoableAction* action, const juce::String& name)
{
    // A new transaction keeps this action apart from earlier edits, so one undo step does not take
    // those back with it. The undo manager takes ownership of the action, so callers pass a new
    // object and must not delete it.
    undoManager.beginNewTransaction (name);
    return undoManager.perform (action, name);
}

//==============================================================================
// Change tracking on the song tree

void SongDocument::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Called for the song node and the nodes below it. These properties describe what the window
    // shows, so switching a tab or folding a panel does not lead to a save question.
    static const juce::Identifier ignored[] = { IDs::MainViewerDisplaying, IDs::BottomPanelActiveTab, IDs::collapsed,
                                                IDs::AutoExpand };
    for (const auto& id : ignored)
        if (property == id)
            return;
    // The same property on a node of another type still counts as a change.
    if (property == IDs::ExactBeatGrid && tree.hasType (IDs::Beats))
        return;
    changed();
}
