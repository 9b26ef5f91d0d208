#pragma once

#include "model/AudioDataModel.h"
#include "model/MusicTrackInfo.h"
#include "model/TrackInfoCache.h"
#include "model/practice/MusicTrackInfoReader.h"
#include "model/practice/Playlist.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

class TransportModel;

/** The playlists: every playlist opened during the run (one object per file), the active playlist
    and the index of its current song, the recent playlists, the options "PLRandomize" and
    "PLAutoAdvance", and the cache of track information records with their background reader.

    It opens a playlist's songs as song documents, steps through the playlist in order or at
    random (a seeded std::mt19937; every song once per cycle), advances when a song started from
    the playlist reaches its end, and follows songs opened elsewhere to keep the current index
    right. Registered as "Playlists". Message thread only (the reader reads on its own thread).
*/
class PlaylistsDataModel : public TrackInfoCache,
                           private juce::ChangeListener,
                           private Playlist::Listener,
                           public AudioDataModel::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void activePlaylistChanged (const std::shared_ptr<Playlist>& playlist) = 0;
        virtual void currentSongChanged (int index, bool startedPlaying) = 0;
        virtual void playlistContentChanged() {}
        virtual void randomizeChanged (bool randomize) { juce::ignoreUnused (randomize); }
        virtual void autoAdvanceChanged (bool autoAdvance) { juce::ignoreUnused (autoAdvance); }
    };

    PlaylistsDataModel();
    ~PlaylistsDataModel() override;

    /** Start-up: settings, playlists folder, reader on the thread. The last active playlist is
        opened from the message loop afterwards, so that the window comes up before a long
        playlist is read. Without a thread the reader reads on a thread of its own. */
    void initialise (juce::TimeSliceThread* thread = nullptr);
    /** Stops and deletes the reader. */
    void shutdown();

    std::shared_ptr<Playlist> getPlaylist (const juce::File& file);
    /** A playlist's file was moved (Playlist::setName): the open playlist is found under the new
        file from now on, and the active and recent playlists follow it. */
    void playlistFileMoved (const juce::File& from, const juce::File& to);
    bool openPlaylist (const juce::File& file);
    void setActivePlaylist (std::shared_ptr<Playlist> playlist);
    std::shared_ptr<Playlist> getActivePlaylist() const { return activePlaylist; }
    bool createPlaylistFile (juce::File file, juce::String name, juce::String description);
    bool createPlaylistFolder (const juce::File& folder);
    void addToRecentPlaylists (const juce::File& file);
    std::vector<std::shared_ptr<Playlist>> getRecentPlaylists();

    bool playSongAt (int index, bool startPlaying, bool fromPlaylist);
    bool playPrevious (bool startPlaying);
    bool playNext (bool startPlaying);
    bool playFirst();
    bool playRandomSong();
    bool canPlayPrevious() const;
    bool canPlayNext() const;
    bool hasSongs() const;
    int getCurrentSongIndex() const;

    void setRandomize (bool value);
    void setAutoAdvance (bool value);
    bool getRandomize() const noexcept { return randomize; }
    bool getAutoAdvance() const noexcept { return autoAdvance; }
    void setPlayingFromPlaylist (bool value) { playingFromPlaylist = value; }
    bool isPlayingFromPlaylist() const noexcept { return playingFromPlaylist; }
    void resetPlayedFlags();
    /** Reseeds the random order (start-up seeds it with the time). */
    void setRandomSeed (uint32_t seed) { random.seed (seed); }

    /** The cached record of a path (made and queued for reading when new; null when the path is
        neither file nor folder). titles: song name, album, artist (or null). */
    std::shared_ptr<MusicTrackInfo> getTrackInfo (const juce::String& path, const juce::String* titles,
                                                  std::function<void (std::shared_ptr<MusicTrackInfo>)> onDone);
    std::shared_ptr<MusicTrackInfo> findTrackInfo (const juce::String& path) const override;

    juce::File getPlaylistsFolder() const { return playlistsFolder; }
    /** The folder ordinary playlists store their songs relative to (the settings' songs folder). */
    juce::File getSongsFolder() const;
    /** Tests and tools: a songs folder of their own instead of the settings'. */
    void setSongsFolder (const juce::File& folder) { songsFolderOverride = folder; }
    void setPlaylistsFolder (const juce::File& folder) { playlistsFolder = folder; }

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    /** The song's playback reached its end: with auto-advance the next song starts. The
        program's wiring calls it, as a listener of the song's player. */
    void playbackReachedEnd();
    // AudioDataModel::Listener
    void audioFilenameChanged (juce::String fileName) override;
    // juce::ChangeListener: merges the reader's results
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

private:
    void playlistChanged (int change, int index) override;
    juce::File currentDocumentFile() const;
    int transportPlayState() const;
    void message (bool warning, const juce::String& title, const juce::String& text);
    juce::ValueTree settingsTree() const;

    std::vector<bool> playedFlags;
    int playedCount = 0;
    std::shared_ptr<Playlist> activePlaylist;
    std::vector<std::shared_ptr<Playlist>> recentPlaylists;
    std::unique_ptr<MusicTrackInfoReader> reader;
    std::unique_ptr<juce::TimeSliceThread> ownThread;
    std::unordered_map<juce::String, std::shared_ptr<Playlist>> openPlaylists;
    std::unordered_map<juce::String, std::shared_ptr<MusicTrackInfo>> trackInfoCache;
    bool autoAdvance = false;
    bool randomize = false;
    bool playingFromPlaylist = false;
    bool selectingSong = false;
    int currentIndex = -1;
    juce::File playlistsFolder, songsFolderOverride;
    juce::ListenerList<Listener> listeners;
    std::mt19937 random;
    AudioDataModel* audioModel = nullptr;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PlaylistsDataModel)
    JUCE_DECLARE_NON_COPYABLE (PlaylistsDataModel)
};
