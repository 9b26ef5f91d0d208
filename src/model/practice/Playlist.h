#pragma once

#include "model/MusicTrackInfo.h"

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <vector>

class PlaylistsDataModel;
class SongPathProbe;

/** One playlist file (".lvpl") in memory: its name, description, the duration text last computed,
    whether its songs are stored relative to its own folder, and the ordered song entries with
    their track information. Made only by PlaylistsDataModel::getPlaylist and held by shared
    pointers. addSong, removeSong and moveSong change memory only; their callers save. Message
    thread only.

    The file is UTF-8 text, CR LF after every line:
        # Lyrovant Playlist v1.00
        # Name=<name>
        # Description=<description>
        # Duration=<duration text>
        # IsBundled=1          (with a trailing blank; own-folder playlists only)
        <one song path per line>
*/
class Playlist
{
public:
    static constexpr const char* kHeader = "# Lyrovant Playlist v";
    static constexpr const char* kExtension = ".lvpl";

    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** change 0: a song was added (index = its position); 1: removed (index -1); 2: moved
            (index = its new position). */
        virtual void playlistChanged (int change, int index) = 0;
        virtual void trackInfoLoaded (std::shared_ptr<MusicTrackInfo> info) { juce::ignoreUnused (info); }
    };

    enum Change : int { songAdded = 0, songRemoved = 1, songMoved = 2 };

    struct Entry
    {
        juce::String path;  ///< the stored text (relative to the base folder when possible)
        std::shared_ptr<MusicTrackInfo> info;
        bool counted = false;  ///< counted in loadedInfoCount
        int id = 0;            ///< stable identity, so that a late read finds its entry
    };

    /** owner: the model whose track-information service and songs folder are used (may be null:
        then the settings' songs folder and no track information). */
    explicit Playlist (PlaylistsDataModel* owner);
    ~Playlist();

    /** Reads a file into this new, empty playlist; false when refused (not a regular file, larger
        than kMaxFileBytes, fewer than two lines, or a first line that does not begin with the
        header). A file that cannot be read is logged with the reason ("... is a pipe (FIFO), not a
        file"): a FIFO or a device named by the settings or a remote control never blocks. */
    bool load (const juce::File& fileToRead);
    /** Whether load would read the file at all: a regular file of at most kMaxFileBytes, checked
        without waiting. A refusal is logged with the same sentence load logs. Any thread. */
    static juce::Result checkReadable (const juce::File& file);
    /** The largest playlist file read: a million songs' lines fit many times over. */
    static constexpr juce::int64 kMaxFileBytes = 256 * 1024 * 1024;
    /** Rewrites the whole file (through a temporary file); false when it could not be written. */
    bool save();
    /** The text save() writes. */
    juce::String toText() const;
    /** Writes a new playlist file without songs; false without writing when the file exists. */
    static bool createFile (const juce::File& target, const juce::String& name, const juce::String& description);

    const juce::File& getFile() const noexcept { return file; }
    const juce::String& getName() const noexcept { return name; }
    const juce::String& getDescription() const noexcept { return description; }
    void setDescription (const juce::String& text) { description = text; }
    bool isOwnFolder() const noexcept { return ownFolder; }
    void setOwnFolder (bool own) { ownFolder = own; }
    int size() const noexcept { return (int) entries.size(); }
    const juce::String& getStoredPath (int index) const { return entries[(size_t) index].path; }
    int getLoadedInfoCount() const noexcept { return loadedInfoCount; }

    /** The folder entries are relative to: the file's folder for an own-folder playlist, else the
        songs folder. */
    juce::File getBaseFolder() const;
    /** The entry's song file; an empty File outside the list. */
    juce::File getSongFile (int index) const;
    /** First entry whose song file is the file, else -1. */
    int indexOfSong (const juce::File& songFile) const;
    /** Reads the entry's song document; returns the audio path (empty when the song file is
        missing). titles: song name, album, artist (or null). */
    juce::String getSongInfo (int index, juce::String* titles, bool* isVideo, juce::File* audioFile) const;

    /** Applies the path rules to a path to add: only ".song" paths ("\" read as a separator);
        absolute paths relative to the base folder; the song-folder correction for relative ones.
        Empty when refused. */
    juce::String makeStoredPath (const juce::String& path) const;
    /** When the file at the stored path is missing but the same path with ".lvsong" exists, the
        path of the same-named file inside that song folder, relative to base; else the path. */
    static juce::String correctSongFolderPath (const juce::String& stored, const juce::File& base);
    /** Replaces an entry's stored path (memory only). */
    void setStoredPath (int index, const juce::String& stored) { entries[(size_t) index].path = stored; }

    void addSong (const juce::String& path, int index, bool loadInfo);
    void removeSong (int index);
    void moveSong (int from, int to);
    /** Renames the playlist and moves its file to fileNameFor (newName) beside it (its owner
        then finds the playlist under the new file), then saves. A name that leaves no file name
        is refused: false, nothing changes. The same name: true, nothing done. */
    bool setName (const juce::String& newName);
    /** The file name a playlist name becomes (the twelve forbidden characters removed, 128 at most). */
    static juce::String cleanFileName (const juce::String& name);
    /** The file name (without extension) a playlist named so is stored under: cleanFileName
        without leading dots (which would hide the file) and blanks; empty for a name of nothing
        but those. */
    static juce::String fileNameFor (const juce::String& name);

    std::shared_ptr<MusicTrackInfo> getTrackInfo (int index);
    void loadTrackInfo (int index);
    /** Forgets which entries were counted (before they are all loaded again). */
    void resetLoadedInfoCount();
    void onTrackInfoRead (std::shared_ptr<MusicTrackInfo> info, int entryIdentity, int likelyIndex);

    const juce::String& getDurationText() const noexcept { return durationText; }
    /** Sums the read lengths and saves when the text changed. */
    void updateDuration();
    /** "1 hrs 2 mins" or "0 mins 59 secs". */
    static juce::String formatDuration (float totalSeconds);

    juce::Image& getThumbnail();
    void clearThumbnail() { thumbnail = {}; }
    bool isThumbnailDirty() const noexcept { return thumbnailDirty; }

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    /** The twelve characters no playlist file name may hold. */
    static constexpr const char* kForbiddenCharacters = "\"#@:<>*^|?\\/";

private:
    void applyProperty (const juce::String& line);
    /** makeStoredPath against a probe of the base folder (reused for every line of a file). */
    static juce::String makeStoredPath (const juce::String& path, const SongPathProbe& base);
    /** The entry of an identity, looked for first at likelyIndex; null when it is gone. */
    Entry* findEntry (int entryIdentity, int likelyIndex);
    /** addSong of a path already stored (empty: nothing added). */
    void addStoredSong (const juce::String& stored, int index, bool loadInfo);
    juce::File songsFolder() const;
    std::shared_ptr<MusicTrackInfo> requestInfo (int index, bool withCallback);

    int loadedInfoCount = 0;
    juce::File file;
    juce::String name, description, durationText;
    juce::Image thumbnail;
    bool ownFolder = false;
    bool thumbnailDirty = false;
    bool thumbnailFileTried = false;
    std::vector<Entry> entries;
    int nextEntryId = 1;
    juce::ListenerList<Listener> listeners;
    PlaylistsDataModel* owner = nullptr;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Playlist)
};
