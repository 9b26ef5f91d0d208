/*
 * Decides what a dropped, chosen or typed path is and opens it. openFile sorts by kind and passes
 * on to the openers, which build a SongDocument and offer it to the sink; a song counts as opened
 * only when the sink accepts it. Video takes a longer way: a background job extracts the
 * soundtrack first, and its completion builds the song, unless a newer import or a change of song
 * has overtaken it. The window and the hooks are optional and are tested before use.
 */
#include "services/FileOpener.h"

#include "model/practice/MetronomeDataModel.h"

#include "app/AppSettings.h"
#include "app/CoreServices.h"
#include "app/DataModelStore.h"
#include "app/Identifiers.h"
#include "app/SongDocumentDialogs.h"
#include "app/UserFiles.h"
#include "audio/SongAudioFormats.h"
#include "model/LyricDataModel.h"
#include "model/SongDocument.h"
#include "model/SongWindow.h"
#include "video/import/VideoImportTask.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>

namespace
{
void logLine (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

void warn (const juce::String& title, const juce::String& message)
{
    coreServices().getDialogs().showWarning (title, message);
}

/** Opens the video song's window after its soundtrack was installed; "Unable to Open Video" with
    the window's error when that fails. */
void showVideoWindowOf (SongDocument& song)
{
    if (auto* songWindow = coreServices().documentServices.window)
        if (const auto shown = songWindow->showVideoWindow (song); shown.failed())
            warn ("Unable to Open Video", shown.getErrorMessage());
}
}

FileOpener::FileOpener (DataModelStore& modelStore, AppSettings& appSettings, DocumentSink documentSink, Hooks newHooks,
                        Window* mainWindow)
    : store (modelStore), settings (appSettings), sink (std::move (documentSink)), hooks (std::move (newHooks)),
      window (mainWindow)
{
}

//==============================================================================
// Tests on files

juce::File FileOpener::getSongFileInFolder (const juce::File& folder)
{
    return SongPaths::songFileInFolder (folder);
}

bool FileOpener::isVideoFile (const juce::File& file)
{
    if (! file.existsAsFile())
        return false;
    // The extension is turned into a pattern and compared as a whole, ignoring case: "clip.MP4"
    // gives "*.MP4", which equals a listed "*.mp4".
    const auto patterns = juce::StringArray::fromTokens (SongDocument::kVideoPatterns, ";", {});
    return patterns.contains ("*" + file.getFileExtension(), true);
}

bool FileOpener::isAudioFile (const juce::File& file)
{
    const auto extension = file.getFileExtension();
    return extension.isNotEmpty() && SongAudioFormats::findFormatForExtension (extension) != nullptr;
}

// Looks at the folder itself, not its subfolders. More than maxCount files give an empty list and
// not a shortened one, so a caller cannot tell too many from none. The result is sorted because
// directory iteration promises no order, and openAudioFiles takes its folder from the first file.
std::vector<juce::File> FileOpener::listStemAudioFiles (const juce::File& folder, int maxCount)
{
    std::vector<juce::File> files;
    if (! folder.isDirectory())
        return files;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
        if (isAudioFile (entry.getFile()))
            files.push_back (entry.getFile());
    if ((int) files.size() > maxCount)
        files.clear();
    std::sort (files.begin(), files.end());
    return files;
}

bool FileOpener::shiftDown() const
{
    // The hook, when set, replaces the real keyboard state entirely.
    if (hooks.isShiftDown)
        return hooks.isShiftDown();
    return juce::ModifierKeys::getCurrentModifiers().isShiftDown();
}

int FileOpener::newSongMode() const
{
    return settings.getOnAudioSongLoadedStartPlaying() ? SongDocument::playFromStart : SongDocument::noPlayback;
}

//==============================================================================
// The dispatcher

int FileOpener::openFile (const juce::File& given)
{
    auto file = given;
    // With the song file found, the folder is treated from here on as if that file had been given.
    if (file.isDirectory() && file.hasFileExtension (SongPaths::kSongFolderExtension))
        if (auto inside = getSongFileInFolder (file); inside.existsAsFile())
            file = inside; // a song folder without its song file is taken as a folder of audio files

    // A FIFO or device would block the first read forever (or never end): only files are opened.
    if (file.exists() && ! file.isDirectory() && ! UserFiles::isRegularFile (file))
    {
        logLine ("Not opened, not a regular file: '" + file.getFullPathName() + "'");
        warn ("Invalid File Dropped.", "This is not a regular file (a pipe or a device?):\n\n'" + file.getFullPathName());
        return nothingToShow;
    }

    if (file.existsAsFile())
    {
        const auto extension = file.getFileExtension();
        // MIDI files end here without a message, and before the tab and focus handling below.
        if (extension == ".mid" || extension == ".midi")
            return nothingToShow;

        int kind = nothingToShow;
        const auto bare = extension.fromFirstOccurrenceOf (".", false, false);

        // The order of these tests matters. Video is asked before audio, so an extension known to
        // both is imported as video, and the loose label test, which also looks at the parent
        // folder's name, comes after the song, playlist and lyrics tests so that it cannot claim
        // their files. Holding shift passes false for preferExistingSong, which makes a new song
        // even where one exists for the media file.
        if (isVideoFile (file))
        {
            kind = createFromVideo (file, ! shiftDown()) ? songOpening : nothingToShow;
        }
        else if (isAudioFile (file))
        {
            kind = openAudioFile (file, ! shiftDown()) ? songOpening : nothingToShow;
        }
        else if (file.hasFileExtension (SongPaths::kSongFileExtension))
        {
            kind = openSongDocument (file, 3) != nullptr ? songOpening : nothingToShow;
        }
        else if (file.hasFileExtension (".lvpl"))
        {
            kind = openPlaylistFile (file) ? playlistOpened : nothingToShow;
        }
        else if (bare == "lrc")
        {
            // The kind stays nothingToShow whether or not the lyrics could be imported.
            importLyrics (file);
        }
        else if (bare == "lab" || bare.contains ("sec") || file.getParentDirectory().getFileName().contains ("segment"))
        {
            if (hooks.loadReferenceLabFile)
                hooks.loadReferenceLabFile (file, 0.0);
            else // an opener without the program's hooks (tools, tests) shows no extra lanes
                logLine ("ERROR: reference label files cannot be loaded yet: " + file.getFullPathName());
        }
        else if (bare == "beats" || bare == "txt")
        {
            if (hooks.loadReferenceBeatsFile)
                hooks.loadReferenceBeatsFile (file, 0.0);
            else // as above: no extra lanes without the program's hooks
                logLine ("ERROR: reference beat files cannot be loaded yet: " + file.getFullPathName());
        }
        else
        {
            logLine ("File dropped '" + file.getFullPathName() + "' is not a recognized file.");
            warn ("Invalid File Dropped.", "The file dropped is not a recognized file:\n\n'" + file.getFullPathName());
        }

        if (window != nullptr)
        {
            // A song may not be current yet at this point, as a video is still being extracted, so
            // its tab action is left pending. The other kinds are finished and can be shown now.
            if (kind == songOpening)
                window->setPendingTabAction (1);
            else
                window->showTabForLoadedItem (kind);
            window->focusMainContent();
        }
        return kind;
    }

    // Folders arrive here, but so does a path that does not exist: it lists no files and ends in
    // the same warning.
    int kind = nothingToShow;
    const auto stems = listStemAudioFiles (file, kMaxStemFiles);
    if (stems.empty())
    {
        warn ("Inadequate Files", "Either Too many or no files were dropped.");
    }
    else if (openAudioFiles (stems, ! shiftDown()))
    {
        kind = songOpening;
        if (window != nullptr)
            window->setPendingTabAction (1);
    }

    if (window != nullptr)
        window->focusMainContent();
    return kind;
}

//==============================================================================
// Songs and media

bool FileOpener::countInRunning() const
{
    try
    {
        // The store reports a missing model by throwing a string literal, which is why the catch
        // names const char*.
        auto* metronome = store.find<MetronomeDataModel>();
        return metronome != nullptr && metronome->isCountInRunning();
    }
    catch (const char*)
    {
        return false; // no metronome registered: nothing counts in
    }
}

// Returns null for a wrong or missing file, during a count-in, and when the sink refuses; none of
// these shows a message here. A returned document has been accepted by the sink.
std::shared_ptr<SongDocument> FileOpener::openSongDocument (const juce::File& given, int startPlaybackMode)
{
    auto file = given;
    if (file.isDirectory() && file.hasFileExtension (SongPaths::kSongFolderExtension))
        file = getSongFileInFolder (file);

    // The check follows the folder lookup, so a song folder without a song file is turned away
    // here too.
    if (! UserFiles::isRegularFile (file) || ! file.hasFileExtension (SongPaths::kSongFileExtension))
        return nullptr;
    // A song switch would pull the song from under the count-in.
    if (countInRunning())
        return nullptr;

    // Mode 3 stands for "ask the settings" and is replaced before the document sees it: playIfNew
    // when songs are set to start playing on load, else noPlayback.
    if (startPlaybackMode == 3)
        startPlaybackMode = settings.getOnAudioSongLoadedStartPlaying() ? SongDocument::playIfNew : SongDocument::noPlayback;

    auto document = std::make_shared<SongDocument> (*store.find<AudioDataModel>(), &file, startPlaybackMode);
    // The empty second argument means that nothing is left to do once the song is current;
    // createFromVideo passes its soundtrack step there.
    if (sink && sink (document, {}))
        return document;
    return nullptr;
}

bool FileOpener::openAudioFile (const juce::File& file, bool preferExistingSong)
{
    if (! UserFiles::isRegularFile (file) || ! isAudioFile (file))
        return false;

    // An existing song file settles the matter: if it fails to open, the result is false and no
    // new song is made in its place.
    if (preferExistingSong)
    {
        const auto songFile = SongDocument::getSongFileForMediaFile (file);
        if (songFile.existsAsFile())
            return openSongDocument (songFile, 3) != nullptr;
    }

    auto document = std::make_shared<SongDocument> (*store.find<AudioDataModel>(), nullptr, newSongMode());
    document->createForMediaFile (file);
    return sink && sink (document, {});
}

bool FileOpener::openAudioFiles (const std::vector<juce::File>& files, bool preferExistingSong)
{
    if (files.empty())
        return false;

    if (preferExistingSong)
    {
        // Only the first file's folder is searched for an existing song, even when the list mixes
        // folders.
        const auto songFile = SongDocument::getSongFileForMediaFile (files.front().getParentDirectory());
        if (songFile.existsAsFile())
            return openSongDocument (songFile, 3) != nullptr;
    }

    auto document = std::make_shared<SongDocument> (*store.find<AudioDataModel>(), nullptr, newSongMode());
    document->createForExternalStems (files);
    return sink && sink (document, {});
}

bool FileOpener::windowExists() const
{
    // Without the hook a window is taken to exist, so openers without hooks can still import
    // video.
    return ! hooks.hasMainWindow || hooks.hasMainWindow();
}

// Runs the extraction as a background job and calls completion only if the result is still wanted.
// A result that came too late is dropped without a message; a failed extraction is passed on, so
// completion must check the status itself.
void FileOpener::startVideoImport (const juce::File& video,
                                   std::function<void (const video::AudioMemoryExtractionResult&)> completion)
{
    // Each import takes a new number and thereby cancels the older ones: if import 4 is running
    // when 5 starts, 4 finds 5 in videoImportRequestId and drops its result.
    const auto request = ++videoImportRequestId;
    auto* current = coreServices().currentDocument();
    // The flag is needed beside the weak reference, which is null both when no song was open and
    // when the open song has since been deleted.
    const bool hadDocument = current != nullptr;
    juce::WeakReference<SongDocument> remembered (current);
    juce::WeakReference<FileOpener> self (this);

    juce::Logger::writeToLog ("Extracting the audio of '" + video.getFullPathName() + "'");
    BackgroundJob::start (std::make_unique<video::VideoImportTask> (
                              video,
                              [self, request, hadDocument, remembered, done = std::move (completion)] (video::AudioMemoryExtractionResult r)
                              {
                                  auto* opener = self.get();
                                  // The opener is tested first because the rest of the condition
                                  // reads its members.
                                  if (opener == nullptr || request != opener->videoImportRequestId
                                      || coreServices().isShuttingDown() || ! opener->windowExists()
                                      || (opener->hooks.isLoadingDocument && opener->hooks.isLoadingDocument()))
                                      return;
                                  auto* now = coreServices().currentDocument();
                                  // The current song must be the same as at the start. With song A
                                  // open, the result is dropped if A was closed or replaced by B;
                                  // with none open, it is dropped if any song is open now.
                                  if (hadDocument ? (now == nullptr || now != remembered.get()) : now != nullptr)
                                      return;
                                  done (r);
                              }),
                          true);
}

// True means that the import was started, or that an existing song was opened. The new song is
// made later in the completion, and its failures show up only as warnings there.
bool FileOpener::createFromVideo (const juce::File& video, bool preferExistingSong)
{
    if (! isVideoFile (video) || ! windowExists())
        return false;

    if (preferExistingSong)
    {
        const auto songFile = SongDocument::getSongFileForMediaFile (video);
        if (songFile.existsAsFile())
            return openSongDocument (songFile, 3) != nullptr;
    }

    juce::WeakReference<FileOpener> self (this);
    startVideoImport (video, [self, video] (const video::AudioMemoryExtractionResult& r)
    {
        auto* opener = self.get();
        if (opener == nullptr)
            return;
        if (r.status.failed())
        {
            warn ("Unable to Import Video", video::describeExtractionFailure (r));
            return;
        }

        auto& audio = *opener->store.find<AudioDataModel>();
        auto document = std::make_shared<SongDocument> (audio, nullptr, opener->newSongMode());
        if (const auto created = document->createVideoSong (video); created.failed())
        {
            warn ("Unable to Import Video", created.getErrorMessage());
            return;
        }

        // The soundtrack is installed once the song is current; the song then loads, plays and is
        // analysed like any other.
        auto installSoundtrack = [&audio, buffer = r.audio, rate = r.sampleRate, video] (SongDocument& song)
        {
            if (const auto installed = audio.loadExtractedVideoAudio (video.getFullPathName(), buffer, rate); installed.failed())
                warn ("Unable to Import Video", installed.getErrorMessage());
            else
                showVideoWindowOf (song);
        };
        if (! opener->sink || ! opener->sink (document, std::move (installSoundtrack)))
            ++opener->videoImportRequestId; // refused: no older import may complete later
    });
    return true;
}

// Extracts the soundtrack again for the open video song, into the same document. True means only
// that the extraction has started.
bool FileOpener::reextractVideoAudio (SongDocument& document)
{
    if (! windowExists() || coreServices().currentDocument() != &document || ! document.isVideoSong())
        return false;

    juce::File video (document.getVideoFilePath (true));
    if (! video.existsAsFile())
    {
        if (! document.browseForVideoFile ("Find the source video file..."))
            return false;
        // Browsing may have given the document another path, so it is read again.
        video = juce::File (document.getVideoFilePath (true));
    }

    juce::WeakReference<FileOpener> self (this);
    // The extraction takes time and the song may be closed meanwhile, so the completion holds it
    // weakly and gives up when it is gone.
    juce::WeakReference<SongDocument> song (&document);
    startVideoImport (video, [self, song, video] (const video::AudioMemoryExtractionResult& r)
    {
        auto* opener = self.get();
        auto* reextracted = song.get();
        if (opener == nullptr || reextracted == nullptr)
            return;
        if (r.status.failed())
        {
            warn ("Unable to Recreate Video Audio", video::describeExtractionFailure (r));
            return;
        }
        auto& audio = *opener->store.find<AudioDataModel>();
        // The old saved soundtrack is discarded only after the new audio was installed; a failure
        // before that leaves it alone.
        if (const auto installed = audio.loadExtractedVideoAudio (video.getFullPathName(), r.audio, r.sampleRate); installed.failed())
        {
            warn ("Unable to Recreate Video Audio", installed.getErrorMessage());
            return;
        }
        // The saved soundtrack no longer matches: it is written again on the next save.
        reextracted->discardExtractedVideoAudio();
        if (reextracted->isVideoWindowVisible())
            showVideoWindowOf (*reextracted);
    });
    return true;
}

void FileOpener::openDroppedFileList (const juce::StringArray& paths)
{
    if (paths.isEmpty())
        return;

    std::vector<juce::File> files;
    // Relative paths and files that are not audio are skipped, and so is whatever comes after the
    // first kMaxStemFiles matches, whereas a folder with too many files is refused as a whole. If
    // nothing is left, openAudioFiles returns false and no message appears.
    for (const auto& path : paths)
        if (juce::File::isAbsolutePath (path) && isAudioFile (juce::File (path)) && (int) files.size() < kMaxStemFiles)
            files.emplace_back (path);

    if (openAudioFiles (files, ! shiftDown()) && window != nullptr)
        window->setPendingTabAction (1);
}

void FileOpener::openRecentFile (int menuItemId)
{
    auto& recent = settings.getRecentFiles();
    // Menu items are numbered from 256: with three recent files, 256 to 258 are the indices 0 to
    // 2, and 259 is ignored.
    if (menuItemId < 256 || menuItemId >= 256 + recent.getNumFiles())
        return;

    const auto file = recent.getFile (menuItemId - 256);
    // A video has no song document to load directly, so it takes the import path through openFile.
    if (isVideoFile (file))
        openFile (file);
    else
        openSongDocument (file, 3);
}

void FileOpener::chooseAndOpenSong()
{
    const auto start = lastSongFolder != juce::File() ? lastSongFolder : juce::File (settings.getSongDir());
    const auto chosen = coreServices().getDialogs().chooseFileToOpen ("Select Song...", start, "*.song;*.lvsong");
    if (chosen == juce::File())
        return;
    // The folder is remembered only when the song opened, so a failed choice does not move the
    // next dialog's starting place.
    if (openSongDocument (chosen, 3) != nullptr)
        lastSongFolder = chosen.getParentDirectory();
}

void FileOpener::chooseAndOpenAudioOrVideo()
{
    const auto start = lastMediaFolder != juce::File() ? lastMediaFolder : juce::File (settings.getAudioDir());
    const auto patterns = SongAudioFormats::getFormatManager().getWildcardForAllFormats() + ";*.mogg;"
                          + SongDocument::kVideoPatterns;
    const auto chosen = coreServices().getDialogs().chooseFileToOpen ("Select an audio or video file...", start, patterns);
    if (chosen == juce::File())
        return;
    openFile (chosen);
    // Unlike the song chooser, this one remembers the folder whatever openFile returned.
    lastMediaFolder = chosen.getParentDirectory();
}

// An absolute path is used as it is. A relative one is looked up by extension, so "a.song" is
// sought in the song folder and "a.lvpl" in the playlist folder; other extensions have no folder
// to search. When nothing is found, openFile receives an empty File.
void FileOpener::resolveAndOpenPath (const juce::String& path)
{
    juce::File file;
    if (juce::File::isAbsolutePath (path))
    {
        file = juce::File (path);
    }
    else
    {
        juce::String folder;
        if (path.endsWithIgnoreCase (".song"))
            folder = settings.getSongDir();
        else if (path.endsWithIgnoreCase (".lvpl"))
            folder = settings.getPlaylistDir();

        if (juce::File::isAbsolutePath (folder))
        {
            const auto candidate = juce::File (folder).getChildFile (path);
            if (candidate.exists())
                file = candidate;
        }
    }
    openFile (file);
}

bool FileOpener::openPlaylistFile (const juce::File& file)
{
    if (! hooks.openPlaylist)
    {
        // An opener without the program's playlists (tools, tests) cannot activate one.
        logLine ("Playlists cannot be opened yet: '" + file.getFullPathName());
        warn ("Unable to open playlist", "Opening playlists is not supported yet in this version of Lyrovant.\n\n"
                                             + file.getFullPathName());
        return false;
    }

    // Only a playlist that the hook accepted is added to the recent ones.
    if (hooks.openPlaylist (file))
    {
        logLine ("Opened and activated playlist: '" + file.getFullPathName());
        if (hooks.addToRecentPlaylists)
            hooks.addToRecentPlaylists (file);
        return true;
    }

    logLine ("Failed opening (corrupted) playlist: '" + file.getFullPathName());
    warn ("Playlist is not a valid Lyrovant Playlist file.", {});
    return false;
}

bool FileOpener::importLyrics (const juce::File& file)
{
    auto* lyrics = store.find<LyricDataModel>();
    auto* audio = store.find<AudioDataModel>();
    // The importer is given the length of the loaded audio, so the song's audio should be in place
    // before its lyrics are imported.
    if (! lyrics->importLrcFile (file, (float) audio->getAudioLength()))
        return false;

    // The lyrics lane is switched on if it was hidden, as the imported lines would otherwise not
    // be seen.
    if (window != nullptr && ! window->isTrackVisible (SongDocument::kLyricsLane))
        window->setTrackVisible (SongDocument::kLyricsLane, true);
    return true;
}
