// Stem files and folders, and loading stem files back into a mixer (the tracks and commands of
// StemsDataModel are in StemsDataModel.cpp).

#include "model/practice/StemsDataModel.h"

#include "app/AppSettings.h"
#include "app/CoreServices.h"
#include "app/DataModelStore.h"
#include "app/FileManagerReveal.h"
#include "app/ProgressMonitorTask.h"
#include "audio/MultiMixer.h"
#include "audio/SongAudioFormats.h"
#include "model/AudioDataModel.h"
#include "model/FreedesktopTrash.h"
#include "model/SongDocument.h"
#include "model/practice/AudioStemFilesLoader.h"

#include <algorithm>

namespace
{
// Folder scans with this limit treat a fuller folder as holding no stems: 20 audio files are
// listed, 21 give an empty list.
constexpr int kMaxStemFiles = 20;

// The fallback covers both a missing settings object and a key that was never set. A stored empty
// string is not void and comes back as it is, so callers must handle it.
juce::var stemSetting (const juce::Identifier& key, const juce::var& fallback)
{
    if (auto* settings = AppSettings::getInstance())
    {
        const auto value = settings->getSetting (IDs::AppSettings, key);
        return value.isVoid() ? fallback : value;
    }
    return fallback;
}

SongDocument* currentDocument()
{
    return coreServices().currentDocument();
}

// Without an open document this is the empty File, which the callers below compare against to
// detect that case.
juce::File currentDocumentFile()
{
    auto* document = currentDocument();
    return document != nullptr ? document->getFile() : juce::File();
}

/** The song folder of a document file: its folder when that is a ".lvsong" folder, else the
    ".lvsong" folder beside it. */
juce::File songFolderOf (const juce::File& documentFile)
{
    // An empty path must stay empty; otherwise the lines below would build a folder name out of
    // nothing.
    if (documentFile == juce::File())
        return {};
    const auto parent = documentFile.getParentDirectory();
    if (parent.getFileName().endsWithIgnoreCase (".lvsong"))
        return parent;
    // "/a/Tune.xyz" gives "/a/Tune.lvsong". The folder need not exist; callers check that
    // themselves.
    return parent.getChildFile (documentFile.getFileNameWithoutExtension() + ".lvsong");
}

// The parent of a non-empty result is the song folder itself, which callers test for existence
// before using the path.
juce::File songFolderStems()
{
    const auto folder = songFolderOf (currentDocumentFile());
    return folder == juce::File() ? juce::File() : folder.getChildFile ("stems");
}

// Drops characters that file systems refuse and caps the name at 128 characters, keeping a short
// extension.
juce::String cleanFolderName (juce::String name)
{
    name = name.removeCharacters ("\"#@:<>*^|?\\/");
    if (name.length() > 128)
    {
        const int dot = name.lastIndexOfChar ('.');
        // Only a suffix of at most 11 characters, dot included, counts as an extension. With 140
        // characters and the dot at index 136, the first 124 characters and the 4 of the suffix
        // make 128. Without a dot the index is -1 and the name is simply cut.
        if (dot > name.length() - 12)
            name = name.substring (0, 128 - (name.length() - dot)) + name.substring (dot);
        else
            name = name.substring (0, 128);
    }
    return name;
}
} // namespace

//==============================================================================
bool isStemAudioFile (const juce::File& file)
{
    // Judges by the extension alone; the file is not opened and need not exist.
    const auto extension = file.getFileExtension();
    return extension.isNotEmpty() && SongAudioFormats::findFormatForExtension (extension) != nullptr;
}

std::vector<juce::File> listStemAudioFiles (const juce::File& folder, int maxCount)
{
    std::vector<juce::File> files;
    if (! folder.isDirectory())
        return files;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
        if (isStemAudioFile (entry.getFile()))
            files.push_back (entry.getFile());
    // Too many files empties the list instead of shortening it, so callers never work with an
    // arbitrary part of a folder.
    if ((int) files.size() > maxCount)
        files.clear();
    // Directory iteration has no guaranteed order. Sorting makes the first match in
    // listStemFilesForTracks repeatable: "Drums.flac" is found before "Drums.wav".
    std::sort (files.begin(), files.end());
    return files;
}

std::vector<juce::File> filterAudioFiles (const juce::StringArray& paths, int maxCount)
{
    std::vector<juce::File> files;
    // The absolute-path test comes first because juce::File expects a full path. The given order
    // and any duplicates are kept.
    for (const auto& p : paths)
        if (juce::File::isAbsolutePath (p) && isStemAudioFile (juce::File (p)))
            files.emplace_back (p);
    if ((int) files.size() > maxCount)
        files.clear();
    return files;
}

bool folderHasStems (const juce::File& folder)
{
    // The extension is enough by itself, so an empty folder named "Tune.stems" also answers true.
    return ! listStemAudioFiles (folder, kMaxStemFiles).empty() || folder.getFileExtension().equalsIgnoreCase (".stems");
}

//==============================================================================
juce::String StemsDataModel::getStemFileExtension()
{
    auto extension = stemSetting (IDs::StemAudioFormat, "flac").toString().trim();
    // A setting stored as blanks is not void and so escapes the fallback above; it is caught here.
    if (extension.isEmpty())
        return ".flac";
    // Both spellings are accepted: "ogg" and ".ogg" give ".ogg".
    return extension.startsWithChar ('.') ? extension : "." + extension;
}

bool StemsDataModel::getSaveStemsToSongFolder()
{
    return (bool) stemSetting (IDs::SaveStemsToSongFolder, false);
}

// Tries the legacy folder first when asked, then mirrors the document's place below "SongDir"
// inside the cache folder. With "/songs" as "SongDir", "/songs/Band/Tune.xyz" maps to
// "Band/Tune.stems" in the cache. Only the path is worked out; nothing is created.
juce::File StemsDataModel::getSongStemsFolder (bool checkLegacy, const juce::File& givenDocument) const
{
    const juce::File base (stemSetting (IDs::StemCacheDir, AppSettings::getDefaultDir ("StemCacheDir")).toString());

    if (checkLegacy)
    {
        // The legacy layout is named after the audio file, not the document:
        // "/music/Band/Tune.mp3" maps to "Band/Tune" in the cache folder.
        if (auto* audio = DataModelStore::TryGet<AudioDataModel>(); audio != nullptr && audio->getAudioFilename().isNotEmpty()
                                                                    && juce::File::isAbsolutePath (audio->getAudioFilename()))
        {
            const juce::File song (audio->getAudioFilename());
            const auto legacy = base.getChildFile (cleanFolderName (song.getParentDirectory().getFileName()))
                                    .getChildFile (song.getFileNameWithoutExtension());
            // The legacy folder wins only while it holds 1 to 20 audio files; an empty leftover
            // must not hide the current location.
            if (legacy.isDirectory() && ! listStemAudioFiles (legacy, kMaxStemFiles).empty())
                return legacy;
        }
    }

    // An explicit document takes precedence over the open one. With neither, the cache folder
    // itself is the answer.
    auto document = givenDocument != juce::File() ? givenDocument : currentDocumentFile();
    if (document == juce::File())
        return base;
    // A document inside its ".lvsong" folder is treated as if it lay beside that folder, so both
    // layouts share one cache folder: "/songs/Band/Tune.lvsong/Tune.xyz" becomes
    // "/songs/Band/Tune.xyz".
    if (document.getParentDirectory().getFileExtension().equalsIgnoreCase (".lvsong"))
        document = document.getParentDirectory().getParentDirectory().getChildFile (document.getFileName());

    juce::String subPath;
    const juce::File songDir (stemSetting (IDs::SongDir, AppSettings::getDefaultDir ("SongDir")).toString());
    const auto folder = document.getParentDirectory();
    if (folder == songDir || folder.isAChildOf (songDir))
        subPath = folder.getRelativePathFrom (songDir);
    else
    {
        // Outside "SongDir" only the name of the containing folder is used. A bare drive such as
        // "D:" is no usable folder name and adds no level.
        const auto name = juce::File::createLegalPathName (folder.getFileName());
        if (! (name.length() == 2 && name[1] == ':'))
            subPath = name;
    }
    // JUCE gives "." as the relative path of a folder to itself, which is the case for a document
    // directly in "SongDir".
    if (subPath == ".")
        subPath = {};

    auto result = subPath.isEmpty() ? base : base.getChildFile (subPath);
    return result.getChildFile (document.getFileNameWithoutExtension() + ".stems");
}

// With force, the song folder's stems are used whatever the setting says, but only if audio files
// are there; otherwise the cache is read. Without force, the setting alone decides, and the song
// folder is returned even while its "stems" folder is empty or absent.
juce::File StemsDataModel::getStemsFolder (bool force) const
{
    const auto songStems = songFolderStems();
    if ((force || getSaveStemsToSongFolder()) && songStems != juce::File() && songStems.getParentDirectory().isDirectory())
    {
        if (! force)
            return songStems;
        if (! listStemAudioFiles (songStems, kMaxStemFiles).empty())
            return songStems;
    }
    return getSongStemsFolder (true);
}

// Gives the same answer as getStemsFolder (false): an empty "stems" folder is a valid place to
// write to.
juce::File StemsDataModel::getStemsDestinationFolder() const
{
    const auto songStems = songFolderStems();
    if (getSaveStemsToSongFolder() && songStems != juce::File() && songStems.getParentDirectory().isDirectory())
        return songStems;
    return getSongStemsFolder (true);
}

std::vector<juce::File> StemsDataModel::listStemFilesForTracks (const juce::File& folder) const
{
    // No limit here, so unrelated audio files in the folder cannot make the tracks' own files
    // disappear.
    const auto all = listStemAudioFiles (folder, std::numeric_limits<int>::max());
    std::vector<juce::File> result;
    // Tracks without a file are skipped, so a position in the result is not a track index. With
    // Drums, Bass and Vocals but no Bass file, Vocals is at position 1.
    for (int t = 0; t < trackCount; ++t)
    {
        const auto name = getTrackName (t);
        const auto it = std::find_if (all.begin(), all.end(), [&] (const juce::File& f) { return f.getFileNameWithoutExtension() == name; });
        if (it != all.end())
            result.push_back (*it);
    }
    return result;
}

bool StemsDataModel::hasStemFiles() const
{
    return ! listStemFilesForTracks (getStemsFolder (true)).empty();
}

int StemsDataModel::countStemFiles() const
{
    // A song without audio of its own counts as 0 even if files exist; hasStemFiles makes no such
    // distinction.
    return songHasOwnAudio ? (int) listStemFilesForTracks (getStemsFolder (true)).size() : 0;
}

juce::File StemsDataModel::findStemFileForTrack (int track) const
{
    const auto name = getTrackName (track);
    if (! validTrack (track) || name.isEmpty())
        return {};

    std::vector<juce::File> candidates;
    auto* document = currentDocument();
    // External stems come from the folder the document names, and there the 20-file limit applies.
    if (document != nullptr && document->isExternalStems())
        candidates = listStemAudioFiles (juce::File (document->getExternalStemsFolder (true)), kMaxStemFiles);
    else
        candidates = listStemFilesForTracks (getStemsFolder (true));

    // Case is ignored here, so "drums.wav" in an external folder serves the track "Drums".
    for (const auto& f : candidates)
        if (f.getFileNameWithoutExtension().equalsIgnoreCase (name))
            return f;
    return {};
}

//==============================================================================
bool StemsDataModel::LoadGeneratedStems (bool notifyEnabled)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (separating)
        return false;
    // A load already under way answers for this request too; the notifyEnabled of the first call
    // stays in force.
    if (loadPending)
        return true;

    const auto files = listStemFilesForTracks (getStemsFolder (true));
    if (files.empty())
        return false;

    loadPending = true;
    listeners.call ([] (Listener& l) { l.stemsLoadStateChanged (0); });

    // The mask runs parallel to files, not to the tracks, so each file is matched back to its
    // track by name. Files of ignored tracks get false; a file with no matching track would keep
    // true.
    std::vector<bool> mask (files.size(), true);
    for (size_t i = 0; i < files.size(); ++i)
        for (int t = 0; t < trackCount; ++t)
            if (getTrackName (t).equalsIgnoreCase (files[i].getFileNameWithoutExtension()))
            {
                mask[i] = ! isTrackIgnored (t);
                break;
            }

    // Identifies this load. If it starts as 1 and cancelPendingJobs raises the counter to 2, the
    // late result still carries 1 and is dropped. The weak reference covers a model deleted in the
    // meantime.
    const int generation = ++loadGeneration;
    juce::WeakReference<StemsDataModel> self (this);
    auto* audio = DataModelStore::TryGet<AudioDataModel>();
    const double rate = audio != nullptr ? audio->getSampleRate() : 44100.0;
    loadTask = AudioStemFilesLoader::OpenStemAudioFiles (
        files, true,
        [self, notifyEnabled, generation] (std::shared_ptr<MultiMixer> loaded, AudioStemFilesLoader::CallbackStatus status, int, int)
        {
            auto* model = self.get();
            if (model == nullptr || generation != model->loadGeneration)
                return;
            model->onGeneratedStemsLoaded (std::move (loaded), status, notifyEnabled);
        },
        rate, false, -1.0, mask, false);
    // Without a task no callback will clear the flag, and every later call would return early as
    // if a load were running.
    if (loadTask == nullptr)
        loadPending = false;
    return loadTask != nullptr;
}

void StemsDataModel::onGeneratedStemsLoaded (std::shared_ptr<MultiMixer> loaded, int status, bool notifyEnabled)
{
    switch (status)
    {
        case AudioStemFilesLoader::Finished:
        {
            loadTask = nullptr;
            if (auto* audio = DataModelStore::TryGet<AudioDataModel>())
                audio->setStemsSource (loaded, true);
            // These stems were just read from disk, so saveStemFiles has nothing to write.
            setStemsSavedFlag (true);
            switchPlayer (true);
            listeners.call ([] (Listener& l) { l.stemsLoadStateChanged (1); });
            listeners.call ([&] (Listener& l) { l.generatedStemsLoaded (loaded); });
            if (notifyEnabled)
                listeners.call ([this] (Listener& l) { l.stemsEnabledChanged (stemsAvailable, stemsEnabled.get()); });
            // Cleared only after the listeners have run, so one that calls LoadGeneratedStems from
            // its callback does not start a second load.
            loadPending = false;
            break;
        }
        // A load stopped through cancelPendingJobs does not arrive here, since its generation is
        // outdated; that method reports state 2 itself.
        case AudioStemFilesLoader::Cancelled:
        case AudioStemFilesLoader::NoReader:
        case AudioStemFilesLoader::FileNotFound:
            loadTask = nullptr;
            listeners.call ([] (Listener& l) { l.stemsLoadStateChanged (2); });
            loadPending = false;
            if (status == AudioStemFilesLoader::Cancelled)
                juce::Logger::writeToLog ("Error loading stem files");
            break;
        default:
            break;
    }
}

void StemsDataModel::loadIgnoredTrackAudioSource (int track, bool notify)
{
    // One track is loaded at a time; a request made during another track's load is ignored.
    if (! validTrack (track) || mixer == nullptr || trackLoadTask != nullptr)
        return;
    const auto file = findStemFileForTrack (track);
    if (! file.existsAsFile())
    {
        juce::Logger::writeToLog ("Unable to find stem file for track '" + getTrackName (track) + "'");
        return;
    }

    const int generation = ++trackLoadGeneration;
    trackLoadIndex = track;
    juce::WeakReference<StemsDataModel> self (this);
    // The callback holds on to the mixer the load was meant for, so onTrackLoaded can tell whether
    // another one was attached meanwhile.
    auto kept = mixer;
    auto* audio = DataModelStore::TryGet<AudioDataModel>();
    const double rate = audio != nullptr ? audio->getSampleRate() : 44100.0;
    trackLoadTask = AudioStemFilesLoader::OpenStemAudioFiles (
        { file }, true,
        [self, track, notify, generation, kept] (std::shared_ptr<MultiMixer> loaded, AudioStemFilesLoader::CallbackStatus status, int, int)
        {
            if (auto* model = self.get())
                model->onTrackLoaded (std::move (loaded), status, track, generation, notify, kept);
        },
        rate, false, -1.0, {}, false);
    if (trackLoadTask == nullptr)
        clearTrackLoad (track, generation);
}

void StemsDataModel::onTrackLoaded (std::shared_ptr<MultiMixer> loaded, int status, int track, int generation, bool notify,
                                    std::shared_ptr<MultiMixer> keptMixer)
{
    // An outdated result leaves the bookkeeping alone, because it may belong to a newer load by
    // now.
    if (generation != trackLoadGeneration || track != trackLoadIndex)
        return;
    // The track index refers to the mixer the load started with; in another mixer it could name a
    // different stem.
    if (keptMixer != mixer)
        return clearTrackLoad (track, generation);

    if (status == AudioStemFilesLoader::Finished)
    {
        if (validTrack (track) && loaded != nullptr && mixer != nullptr)
        {
            auto source = loaded->getSource (0);
            const int channels = loaded->getTrackChannelCount (0);
            if (source != nullptr && channels > 0)
            {
                // Slot 0 is the only one, as a single file was opened. The source leaves the
                // temporary mixer before it enters the attached one.
                loaded->removeSource (0);
                if (mixer->replaceSource (track, source, channels))
                {
                    // The new source has to take over the track's name and mix settings from the
                    // tree.
                    mixer->setTrackName (track, getTrackName (track));
                    mixer->setGain (track, getTrackVolume (track));
                    mixer->setPan (track, getTrackPan (track));
                    mixer->setMuted (track, isTrackMuted (track));
                    // No undo manager is passed, so this change cannot be undone by the user.
                    state.getChild (track).setProperty (IDs::StemIgnore, false, nullptr);
                    markMixChanged();
                    // Cleared before the listeners are told, so that one of them can request the
                    // next track at once.
                    clearTrackLoad (track, generation);
                    if (notify)
                        listeners.call ([&] (Listener& l) { l.trackIgnoredChanged (track, false); });
                    return;
                }
            }
        }
        // Reached when no usable source came back or the mixer refused it; the track stays ignored
        // and no listener is told.
        clearTrackLoad (track, generation);
    }
    else if (status == AudioStemFilesLoader::Cancelled || status == AudioStemFilesLoader::NoReader
             || status == AudioStemFilesLoader::FileNotFound)
    {
        juce::Logger::writeToLog ("Error loading stem file for track '" + getTrackName (track) + "'");
        clearTrackLoad (track, generation);
    }
}

void StemsDataModel::clearTrackLoad (int track, int generation)
{
    // Both values must match, so a late callback cannot release the slot of a newer load.
    if (track == trackLoadIndex && generation == trackLoadGeneration)
    {
        trackLoadTask = nullptr;
        trackLoadIndex = -1;
    }
}

void StemsDataModel::cancelPendingJobs()
{
    // The tasks are kept in locals because the members are reset before the abort. A callback
    // fired during requestAbort then already finds its generation outdated.
    auto filesTask = loadTask;
    auto trackTask = trackLoadTask;
    const bool filesLoadRunning = loadPending || loadTask != nullptr;

    ++loadGeneration;
    loadTask = nullptr;
    loadPending = false;
    ++trackLoadGeneration;
    trackLoadTask = nullptr;
    trackLoadIndex = -1;

    for (auto& task : { filesTask, trackTask })
        if (task != nullptr)
            task->requestAbort();

    // Only the load of all stem files is reported; a stopped track load ends silently.
    if (filesLoadRunning)
        listeners.call ([] (Listener& l) { l.stemsLoadStateChanged (2); });
}

void StemsDataModel::copyStemsToSongFolder (const juce::File& documentFile, const juce::File& documentFolder)
{
    if (! getSaveStemsToSongFolder())
        return;
    const auto target = documentFolder.getChildFile ("stems");
    // One track's file in the target is enough to leave both folders untouched, so existing stems
    // are not mixed with cached ones.
    if (target.isDirectory() && ! listStemFilesForTracks (target).empty())
        return;

    // The legacy folder is left out because it follows the open song's audio file, not the
    // document passed in.
    const auto source = getSongStemsFolder (false, documentFile);
    const auto files = listStemFilesForTracks (source);
    if (files.empty())
        return;

    target.createDirectory();
    for (const auto& f : files)
        f.moveFileTo (target.getChildFile (f.getFileName()));

    // The cache folder goes to the trash only once it is completely empty; other files or a stem
    // that was not moved keep it in place.
    if (source.isDirectory() && source.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0)
        FreedesktopTrash::moveToTrash (source);
}

void StemsDataModel::openStemsFolder()
{
    // This can differ from the folder stems are read from: with the setting off, stems in the song
    // folder are still read, while the cache folder is shown.
    revealInFileManager (getStemsDestinationFolder());
}
