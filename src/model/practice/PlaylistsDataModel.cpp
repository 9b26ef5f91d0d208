/*
 * Keeps one shared object per open playlist file, tracks the active playlist and song, and decides
 * what plays next, in order or at random. The initialise method connects the audio model, takes
 * over stored settings and builds the reader that fills in track information. Song changes asked
 * for here go through playSongAt; changes made elsewhere arrive in audioFilenameChanged, and
 * selectingSong keeps the two apart. Track information is cached by path: getTrackInfo hands out
 * an object at once and changeListenerCallback completes it after the background read. The current
 * index and played flags belong to the active playlist and start afresh in setActivePlaylist.
 */
#include "model/practice/PlaylistsDataModel.h"

#include "app/AppSettings.h"
#include "app/CoreServices.h"
#include "app/DataModelStore.h"
#include "app/Identifiers.h"
#include "app/MainView.h"
#include "app/SongDocumentDialogs.h"
#include "model/SongDocument.h"
#include "model/SongPlayback.h"
#include "model/practice/SongPathProbe.h"
#include "model/practice/TransportModel.h"

#include <chrono>

namespace
{
// Key in the properties file for the active playlist's full path, read back at the next start. An
// empty value means that no playlist is opened then.
const juce::Identifier kActivePlaylist { "ActivePlaylist" };
}

// Seeded from the clock so that the random song order differs from run to run.
PlaylistsDataModel::PlaylistsDataModel()
    : random ((uint32_t) std::chrono::steady_clock::now().time_since_epoch().count())
{
}

// The active playlist is shared and may outlive this model, so the model must leave its listener
// list first; otherwise a later change would call a destroyed object.
PlaylistsDataModel::~PlaylistsDataModel()
{
    if (audioModel != nullptr)
        audioModel->removeListener (this);
    if (activePlaylist != nullptr)
        activePlaylist->removeListener (this);
    shutdown();
}

// Gives an invalid tree when there are no settings. Callers test isValid and then keep their
// values in memory only.
juce::ValueTree PlaylistsDataModel::settingsTree() const
{
    if (auto* settings = AppSettings::getInstance())
        return settings->getAppSettingsTree();
    return {};
}

// Can be called again: the audio model is registered only when it differs from the known one, and
// an existing reader is kept. Without a thread from the caller the model starts and owns one.
void PlaylistsDataModel::initialise (juce::TimeSliceThread* thread)
{
    if (auto* audio = DataModelStore::TryGet<AudioDataModel>(); audio != nullptr && audio != audioModel)
    {
        audioModel = audio;
        audioModel->addListener (this);
    }

    auto* settings = AppSettings::getInstance();
    auto tree = settingsTree();
    if (tree.isValid())
    {
        const bool storedRandom = (bool) tree.getProperty (IDs::PLRandomize, false);
        if (storedRandom != randomize)
        {
            randomize = storedRandom;
            tree.setProperty (IDs::PLRandomize, randomize, nullptr);
            resetPlayedFlags();
            listeners.call ([this] (Listener& l) { l.randomizeChanged (randomize); });
        }
    }
    // Without a settings tree, auto-advance counts as on, the same default as for a tree that
    // lacks the property.
    const bool storedAdvance = tree.isValid() ? (bool) tree.getProperty (IDs::PLAutoAdvance, true) : true;
    if (storedAdvance != autoAdvance)
    {
        autoAdvance = storedAdvance;
        if (tree.isValid())
            tree.setProperty (IDs::PLAutoAdvance, autoAdvance, nullptr);
        listeners.call ([this] (Listener& l) { l.autoAdvanceChanged (autoAdvance); });
    }

    if (settings != nullptr)
        playlistsFolder = juce::File (settings->getPlaylistDir());
    if (playlistsFolder != juce::File() && ! playlistsFolder.isDirectory())
        playlistsFolder.createDirectory();

    if (reader == nullptr)
    {
        if (thread == nullptr)
        {
            // The thread must exist before the reader, which holds a reference to it. Only a
            // thread made here is stopped in shutdown; one passed in remains the caller's.
            ownThread = std::make_unique<juce::TimeSliceThread> ("track info");
            ownThread->startThread();
            thread = ownThread.get();
        }
        reader = std::make_unique<MusicTrackInfoReader> (*thread);
        reader->addChangeListener (this);
    }

    if (settings != nullptr)
    {
        const juce::File last (settings->getPropertiesFile().getValue (kActivePlaylist.toString()));
        if (last.getFileName().isNotEmpty())
        {
            // After the start-up steps, the window among them: a playlist of a million lines
            // takes seconds to read.
            juce::MessageManager::callAsync ([self = juce::WeakReference<PlaylistsDataModel> (this), last]
            {
                // The weak reference covers a model destroyed before the message arrives. If the
                // file is gone or refused, getPlaylist gives null, and setActivePlaylist then
                // stores an empty path, so the next start does not try it again.
                if (self != nullptr)
                    self->setActivePlaylist (self->getPlaylist (last));
            });
        }
    }
}

// The reader goes before the thread it works on, and its listener is removed before it is
// destroyed. Both pointers are null afterwards, so the destructor's call after an explicit one
// does nothing. Later getTrackInfo calls still return objects, but no file is read for them.
void PlaylistsDataModel::shutdown()
{
    if (reader != nullptr)
    {
        reader->removeChangeListener (this);
        reader.reset();
    }
    if (ownThread != nullptr)
    {
        ownThread->stopThread (5000);
        ownThread.reset();
    }
}

// The override wins over the settings' folder; with neither, the result is an empty File.
juce::File PlaylistsDataModel::getSongsFolder() const
{
    if (songsFolderOverride != juce::File())
        return songsFolderOverride;
    if (auto* settings = AppSettings::getInstance())
        return juce::File (settings->getSongDir());
    return {};
}

//==============================================================================
std::shared_ptr<Playlist> PlaylistsDataModel::getPlaylist (const juce::File& file)
{
    // Checked before the lookup, so a playlist whose file has been deleted gives null even while
    // its object is still held in openPlaylists.
    if (! file.existsAsFile())
        return nullptr;
    const auto key = file.getFullPathName();
    if (const auto found = openPlaylists.find (key); found != openPlaylists.end())
        return found->second;

    auto playlist = std::make_shared<Playlist> (this);
    // A refused file is not remembered, so a later call tries to load it again.
    if (! playlist->load (file))
        return nullptr;
    openPlaylists[key] = playlist;
    return playlist;
}

// Re-keys the open playlist and replaces the old path in the settings. The playlist's own file
// must already be the new one when this is called, because the active playlist is recognised by
// comparing getFile() with the new path.
void PlaylistsDataModel::playlistFileMoved (const juce::File& from, const juce::File& to)
{
    // Left under its old key, the next getPlaylist of the new file would load a second object,
    // and saves through the two would overwrite each other's edits.
    if (auto found = openPlaylists.find (from.getFullPathName()); found != openPlaylists.end())
    {
        auto playlist = std::move (found->second);
        openPlaylists.erase (found);
        openPlaylists[to.getFullPathName()] = std::move (playlist);
    }

    auto* settings = AppSettings::getInstance();
    if (settings == nullptr)
        return;
    if (activePlaylist != nullptr && activePlaylist->getFile() == to)
        settings->getPropertiesFile().setValue (kActivePlaylist.toString(), to.getFullPathName());
    auto& recent = settings->getRecentPlaylists();
    if (recent.getAllFilenames().contains (from.getFullPathName()))
    {
        // Same place in the list: it is rebuilt from the oldest, each added at the front.
        auto names = recent.getAllFilenames();
        names.set (names.indexOf (from.getFullPathName()), to.getFullPathName());
        recent.clear();
        // Example: with A, B, C (newest first) and B renamed to B2, the loop adds C, then B2, then
        // A, which gives A, B2, C again.
        for (int i = names.size(); --i >= 0;)
            recent.addFile (juce::File (names[i]));
        recentPlaylists.clear();
    }
    settings->saveSettings();
}

// An empty file name changes nothing. In the other failing cases null becomes the active playlist,
// so the one active before is closed as well.
bool PlaylistsDataModel::openPlaylist (const juce::File& file)
{
    if (file.getFileName().isEmpty())
        return false;
    setActivePlaylist (getPlaylist (file));
    return activePlaylist != nullptr;
}

// Accepts null to close the active playlist. The listener is moved from the old playlist to the
// new one, so that edits to an inactive playlist no longer reach playlistChanged.
void PlaylistsDataModel::setActivePlaylist (std::shared_ptr<Playlist> playlist)
{
    if (activePlaylist != nullptr)
        activePlaylist->removeListener (this);
    activePlaylist = std::move (playlist);

    if (activePlaylist != nullptr)
    {
        activePlaylist->addListener (this);
        // A playlist opened before may already have all its information; then nothing is
        // requested. Otherwise the count is cleared first, because every entry is loaded again and
        // would add to the old count.
        if (activePlaylist->getLoadedInfoCount() != activePlaylist->size())
        {
            activePlaylist->resetLoadedInfoCount();
            for (int i = 0; i < activePlaylist->size(); ++i)
                activePlaylist->loadTrackInfo (i);
        }
    }

    // State tied to the old playlist is cleared before the listeners run, so one that asks for the
    // current index already gets -1.
    resetPlayedFlags();
    playingFromPlaylist = false;
    selectingSong = false;
    currentIndex = -1;

    // The local copy keeps the playlist alive and unchanged for all listeners, even if one of them
    // sets another active playlist during the call.
    const auto active = activePlaylist;
    listeners.call ([&active] (Listener& l) { l.activePlaylistChanged (active); });
    listeners.call ([] (Listener& l) { l.currentSongChanged (-1, false); });

    if (auto* settings = AppSettings::getInstance())
    {
        settings->getPropertiesFile().setValue (kActivePlaylist.toString(),
                                                activePlaylist != nullptr ? activePlaylist->getFile().getFullPathName() : juce::String());
        settings->saveSettings();
    }
}

bool PlaylistsDataModel::createPlaylistFile (juce::File file, juce::String name, juce::String description)
{
    return Playlist::createFile (file, name, description);
}

bool PlaylistsDataModel::createPlaylistFolder (const juce::File& folder)
{
    // createDirectory also reports success for a folder that is already there, so this test is
    // what makes false mean that the name is taken, by a file or a folder.
    if (folder.exists())
        return false;
    return folder.createDirectory().wasOk();
}

void PlaylistsDataModel::addToRecentPlaylists (const juce::File& file)
{
    if (auto* settings = AppSettings::getInstance())
    {
        settings->getRecentPlaylists().addFile (file);
        settings->saveSettings();
    }
    recentPlaylists.clear();
}

// Rebuilt on each call. Playlists not yet open are loaded here, on the caller's thread. Missing
// files, other extensions and refused files are left out of the result but stay in the settings'
// list.
std::vector<std::shared_ptr<Playlist>> PlaylistsDataModel::getRecentPlaylists()
{
    recentPlaylists.clear();
    if (auto* settings = AppSettings::getInstance())
    {
        auto& list = settings->getRecentPlaylists();
        for (int i = 0; i < list.getNumFiles(); ++i)
        {
            const auto file = list.getFile (i);
            if (! file.existsAsFile() || ! file.hasFileExtension (Playlist::kExtension))
                continue;
            auto playlist = activePlaylist != nullptr && activePlaylist->getFile() == file ? activePlaylist : getPlaylist (file);
            if (playlist != nullptr)
                recentPlaylists.push_back (playlist);
        }
    }
    return recentPlaylists;
}

// Starts a new random round. playedCount must equal the number of true flags, since playRandomSong
// relies on it to know that an unplayed song is left.
void PlaylistsDataModel::resetPlayedFlags()
{
    playedFlags.assign (activePlaylist != nullptr ? (size_t) activePlaylist->size() : 0, false);
    playedCount = 0;
}

//==============================================================================
juce::File PlaylistsDataModel::currentDocumentFile() const
{
    if (coreServices().isShuttingDown())
        return {};
    if (auto* document = coreServices().currentDocument())
        return document->getFile();
    return {};
}

// A missing transport gives 0, the value on which the play methods refuse to start and the canPlay
// methods answer false outside random mode.
int PlaylistsDataModel::transportPlayState() const
{
    if (auto* transport = DataModelStore::TryGet<TransportModel>())
        return (int) transport->getPlayState();
    return 0;
}

void PlaylistsDataModel::message (bool warning, const juce::String& title, const juce::String& text)
{
    if (warning)
        coreServices().getDialogs().showWarning (title, text);
    else
        coreServices().getDialogs().showInformation (title, text);
}

// Returns true only when the song is open. The index is checked against the active playlist, and a
// document still loading refuses the call. fromPlaylist becomes playingFromPlaylist, which
// playbackReachedEnd needs in order to go on to the next song.
bool PlaylistsDataModel::playSongAt (int index, bool startPlaying, bool fromPlaylist)
{
    const auto playlist = activePlaylist;
    if (playlist == nullptr || index < 0 || index >= playlist->size())
        return false;
    if (auto* view = coreServices().mainView; view != nullptr && view->isDocumentLoading())
        return false;

    // Opening the document can report a new audio file while this method runs; the flag makes
    // audioFilenameChanged ignore it. The earlier value returns on every way out.
    const juce::ScopedValueSetter<bool> selecting (selectingSong, true);

    auto songFile = playlist->getSongFile (index);
    if (! songFile.existsAsFile())
    {
        const auto& stored = playlist->getStoredPath (index);
        const auto corrected = Playlist::correctSongFolderPath (stored, playlist->getBaseFolder());
        if (corrected != stored && SongPathProbe::childOf (playlist->getBaseFolder(), corrected).existsAsFile())
        {
            // The corrected path replaces the stored one in memory only; the playlist file keeps
            // the old text until something saves it.
            playlist->setStoredPath (index, corrected);
            songFile = playlist->getSongFile (index);
        }
    }

    if (songFile.existsAsFile())
    {
        // The song is already open, so it is rewound instead of loaded again: stop, move to 0,
        // then play if asked.
        if (currentDocumentFile() == songFile)
        {
            if (auto* transport = DataModelStore::TryGet<TransportModel>())
            {
                if (transport->getPlayState() != TransportModel::Stopped)
                    transport->setPlayState (TransportModel::Stopped);
                transport->setPlayheadTime (0.0, nullptr, true);
            }
            if (auto* playback = coreServices().documentServices.playback; startPlaying && playback != nullptr)
                playback->play();
            currentIndex = index;
            playingFromPlaylist = fromPlaylist;
            return true;
        }

        if (auto* view = coreServices().mainView; view != nullptr && view->openSongDocument (songFile, startPlaying ? 2 : 0))
        {
            listeners.call ([index, startPlaying] (Listener& l) { l.currentSongChanged (index, startPlaying); });
            currentIndex = index;
            playingFromPlaylist = fromPlaylist;
            return true;
        }
        return false;
    }

    // The missing song still becomes the current one, so playNext and playPrevious step on from it
    // instead of meeting the same file again.
    currentIndex = index;
    message (true, "Song file was not found", "Missing song file: " + songFile.getFullPathName());
    juce::Logger::writeToLog ("Song file was not found.  Missing song file: " + songFile.getFullPathName());
    listeners.call ([index, startPlaying] (Listener& l) { l.currentSongChanged (index, startPlaying); });
    return false;
}

// In random mode both directions draw an unplayed song and the start argument has no effect.
// Otherwise start is also passed as fromPlaylist, so stepping without playing turns automatic
// advance off for that song.
bool PlaylistsDataModel::playPrevious (bool start)
{
    if (randomize)
        return playRandomSong();
    if (hasSongs() && currentIndex > 0 && transportPlayState() != 0)
        return playSongAt (currentIndex - 1, start, start);
    return false;
}

bool PlaylistsDataModel::playNext (bool start)
{
    if (randomize)
        return playRandomSong();
    // Index -1, no current song, is allowed and leads to song 0. There is no wrap: with five songs
    // and index 4, the test 4 < 4 fails and the result is false.
    if (hasSongs() && currentIndex >= -1 && currentIndex < activePlaylist->size() - 1 && transportPlayState() != 0)
        return playSongAt (currentIndex + 1, start, start);
    return false;
}

bool PlaylistsDataModel::playFirst()
{
    if (hasSongs() && transportPlayState() != 0)
        return playSongAt (0, true, true);
    return false;
}

bool PlaylistsDataModel::hasSongs() const
{
    return activePlaylist != nullptr && activePlaylist->size() > 0;
}

bool PlaylistsDataModel::canPlayPrevious() const
{
    if (! hasSongs())
        return false;
    // Random mode has no direction, so previous and next are both available until every flag is
    // set.
    if (randomize)
        return playedCount != (int) playedFlags.size();
    return currentIndex > 0 && transportPlayState() != 0;
}

bool PlaylistsDataModel::canPlayNext() const
{
    if (! hasSongs())
        return false;
    if (randomize)
        return playedCount != (int) playedFlags.size();
    return juce::jmax (0, currentIndex) < activePlaylist->size() - 1 && transportPlayState() != 0;
}

int PlaylistsDataModel::getCurrentSongIndex() const
{
    return activePlaylist != nullptr ? currentIndex : -1;
}

bool PlaylistsDataModel::playRandomSong()
{
    if (activePlaylist == nullptr || transportPlayState() == 0)
        return false;

    const auto count = (size_t) activePlaylist->size();
    // Songs were added or removed since the flags were made, so the old flags no longer match the
    // positions and a new round begins.
    if (playedFlags.size() != count)
    {
        playedFlags.assign (count, false);
        playedCount = 0;
    }
    // An empty playlist also ends here, since 0 equals 0, so count - 1 below cannot wrap around.
    // After the message the flags are cleared, and the next call starts a new round.
    if (playedCount == (int) playedFlags.size())
    {
        message (false, "Playlist: Random Song Playback", "All songs have been played!");
        resetPlayedFlags();
        return false;
    }

    std::uniform_int_distribution<size_t> pick (0, count - 1);
    size_t index = 0;
    bool found = false;
    // Random draws come first; they may keep hitting played songs when few are left, so they stop
    // after 100 and the scan below takes over.
    for (int draw = 0; draw < 100 && ! found; ++draw)
    {
        index = pick (random);
        found = ! playedFlags[index];
    }
    // Walks on from the last drawn position and wraps at the end. With 5 songs, last draw 3 and
    // only song 1 unplayed, it tries 4, 0 and then 1. The count test above guarantees that one is
    // found.
    for (size_t step = 1; ! found && step <= count; ++step)
    {
        const auto candidate = (index + step) % count;
        if (! playedFlags[candidate])
        {
            index = candidate;
            found = true;
        }
    }

    // Marked before playing, so a song whose file is missing counts as played and is not drawn
    // again in this round.
    playedFlags[index] = true;
    ++playedCount;
    return playSongAt ((int) index, true, true);
}

// Goes on only when the song was started from the playlist with auto-advance on. In list order it
// stops after the last song; in random mode the round ends with the message in playRandomSong.
void PlaylistsDataModel::playbackReachedEnd()
{
    if (! autoAdvance || ! playingFromPlaylist || activePlaylist == nullptr || currentIndex < 0)
        return;
    if (randomize)
        playRandomSong();
    else if (currentIndex < activePlaylist->size() - 1 && transportPlayState() != 0)
        playSongAt (currentIndex + 1, true, true);
}

// Follows song changes made outside the playlist. The file name is only tested for being empty;
// the match uses the open document's file, because playlist entries are song files, not audio
// files.
void PlaylistsDataModel::audioFilenameChanged (juce::String fileName)
{
    if (selectingSong)
        return;
    if (activePlaylist == nullptr)
    {
        playingFromPlaylist = false;
        return;
    }
    if (fileName.isEmpty())
        return;

    const auto documentFile = currentDocumentFile();
    if (documentFile == juce::File() || documentFile == activePlaylist->getSongFile (currentIndex))
        return;

    // A song opened elsewhere ends the playlist run even if the playlist contains it, so nothing
    // advances after it. The index still moves to its entry, or to -1 when there is none.
    playingFromPlaylist = false;
    const int index = activePlaylist->indexOfSong (documentFile);
    if (index != currentIndex)
    {
        currentIndex = index;
        listeners.call ([index] (Listener& l) { l.currentSongChanged (index, false); });
    }
}

// Passes on that the content changed, without kind or position. The played flags are left alone
// here; playRandomSong renews them when the size differs.
void PlaylistsDataModel::playlistChanged (int, int)
{
    listeners.call ([] (Listener& l) { l.playlistContentChanged(); });
}

// An unchanged value returns early, so a listener that sets the same value again does not start
// another notification or a new random round.
void PlaylistsDataModel::setRandomize (bool value)
{
    if (value == randomize)
        return;
    randomize = value;
    if (auto tree = settingsTree(); tree.isValid())
        tree.setProperty (IDs::PLRandomize, value, nullptr);
    resetPlayedFlags();
    listeners.call ([value] (Listener& l) { l.randomizeChanged (value); });
}

void PlaylistsDataModel::setAutoAdvance (bool value)
{
    if (value == autoAdvance)
        return;
    autoAdvance = value;
    if (auto tree = settingsTree(); tree.isValid())
        tree.setProperty (IDs::PLAutoAdvance, value, nullptr);
    listeners.call ([value] (Listener& l) { l.autoAdvanceChanged (value); });
}

//==============================================================================
std::shared_ptr<MusicTrackInfo> PlaylistsDataModel::getTrackInfo (const juce::String& path, const juce::String* titles,
                                                                  std::function<void (std::shared_ptr<MusicTrackInfo>)> onDone)
{
    if (const auto found = trackInfoCache.find (path); found != trackInfoCache.end())
    {
        auto info = found->second;
        if (titles != nullptr)
        {
            if (titles[0].isNotEmpty())
                info->tags.title = titles[0];
            if (titles[1].isNotEmpty())
                info->tags.album = titles[1];
            if (titles[2].isNotEmpty())
                info->tags.artist = titles[2];
        }
        if (onDone)
            onDone (info);
        return info;
    }

    const juce::File file (path);
    if (! file.existsAsFile() && ! file.isDirectory())
        return nullptr;

    auto info = std::make_shared<MusicTrackInfo> (path);
    if (titles != nullptr)
    {
        info->tags.title = titles[0];
        info->tags.album = titles[1];
        info->tags.artist = titles[2];
    }
    // Cached before the request is queued, because changeListenerCallback drops results whose path
    // has no entry. A second call during the read also finds this object instead of queueing
    // another.
    trackInfoCache[path] = info;
    if (reader != nullptr)
        reader->addRequest ({ path, 2, std::move (onDone) });
    return info;
}

std::shared_ptr<MusicTrackInfo> PlaylistsDataModel::findTrackInfo (const juce::String& path) const
{
    const auto found = trackInfoCache.find (path);
    return found != trackInfoCache.end() ? found->second : nullptr;
}

// Copies each result into the object already handed out rather than replacing it, so that everyone
// holding the pointer sees the new data.
void PlaylistsDataModel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (reader == nullptr)
        return;
    for (auto& result : reader->takeResults())
    {
        const auto found = trackInfoCache.find (result.info->path);
        if (found == trackInfoCache.end())
            continue;
        auto& cached = *found->second;
        // Taken by value before the tags are overwritten below. For a given title "Intro" and a
        // file tag "Track 01", "Intro" is put back; an empty title leaves "Track 01".
        const auto title = cached.tags.title, artist = cached.tags.artist, album = cached.tags.album;
        const auto& fresh = *result.info;
        cached.path = fresh.path;
        cached.tagStatus = fresh.tagStatus;
        cached.thumbnailRead = fresh.thumbnailRead;
        cached.tags = fresh.tags;
        cached.coverImage = fresh.coverImage;
        cached.thumbnail = fresh.thumbnail;
        cached.clippedThumbnail = fresh.clippedThumbnail;
        cached.colours = fresh.colours;
        cached.extraText = fresh.extraText;
        // Titles given by the caller (the song document's) win over the file's tags.
        if (title.isNotEmpty())
            cached.tags.title = title;
        if (artist.isNotEmpty())
            cached.tags.artist = artist;
        if (album.isNotEmpty())
            cached.tags.album = album;
        if (result.onDone)
            result.onDone (found->second);
    }
}
