#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace video { struct AudioMemoryExtractionResult; }

class AppSettings;
class DataModelStore;
class SongDocument;

/** Decides what to do with a file the user drops, chooses, picks from the recent files or names
    on the command line: song folders and song files, videos, audio files, folders of stems,
    playlists, lyric files and reference annotations. Media without a song gets a new
    SongDocument; every document goes to the document sink (the main window's EditDocument),
    which makes it the current song.

    Questions and messages go through SongDocumentDialogs. Message thread only.
*/
class FileOpener
{
public:
    /** Makes a document current; false when refused. The second argument runs once the document
        is current (may be empty). */
    using DocumentSink = std::function<bool (std::shared_ptr<SongDocument>, std::function<void (SongDocument&)> postLoad)>;

    /** What the opener calls outside the models. Each may stay empty (noted per member). */
    struct Hooks
    {
        /** Shift held: build a new song even when one exists. Empty: Shift is read from the keyboard. */
        std::function<bool()> isShiftDown;
        /** PlaylistsDataModel::openPlaylist and addToRecentPlaylists. */
        std::function<bool (const juce::File&)> openPlaylist;
        std::function<void (const juce::File&)> addToRecentPlaylists;
        /** Analyzers::loadReferenceLabFile / loadReferenceBeatsFile (file, 0.0). */
        std::function<void (const juce::File&, double)> loadReferenceLabFile;
        std::function<void (const juce::File&, double)> loadReferenceBeatsFile;
        /** Whether the main window exists, and whether it is still loading a song. Empty: there is
            a window and it loads nothing. A video's import is started only with a window, and its
            result dropped when the window is gone or busy by then. */
        std::function<bool()> hasMainWindow;
        std::function<bool()> isLoadingDocument;
    };

    /** The main window as the opener reaches it after a file opened: the work area's lanes, the
        side panel's tabs and the keyboard focus. Without one (null) none of these follow. */
    class Window
    {
    public:
        virtual ~Window() = default;

        /** The work area's lane visibility (the lyric lane is kind 6). */
        virtual bool isTrackVisible (int kind) = 0;
        virtual void setTrackVisible (int kind, bool visible) = 0;
        /** Shows the side tab for a loaded item of a kind (a playlist, lyrics). */
        virtual void showTabForLoadedItem (int kind) = 0;
        /** The pending tab action for a song being opened (1: show its tab once it is loaded). */
        virtual void setPendingTabAction (int action) = 0;
        /** The main window's content takes the keyboard focus. */
        virtual void focusMainContent() = 0;
    };

    /** What openFile reports. */
    enum Kind : int { nothingToShow = 0, songOpening = 1, playlistOpened = 2 };

    /** The most files a folder or a drop may bring as one stems song. */
    static constexpr int kMaxStemFiles = 20;

    /** window: the main window's side (may be null; not owned, must outlive the opener). */
    FileOpener (DataModelStore& store, AppSettings& settings, DocumentSink sink, Hooks hooks = {},
                Window* window = nullptr);

    /** The dispatcher; returns a Kind. */
    int openFile (const juce::File& file);

    /** A ".song" file or ".lvsong" folder; mode 3 takes the start-playback mode from the settings. */
    std::shared_ptr<SongDocument> openSongDocument (const juce::File& file, int startPlaybackMode);
    bool openAudioFile (const juce::File& file, bool preferExistingSong);
    bool openAudioFiles (const std::vector<juce::File>& files, bool preferExistingSong);
    /** Opens the video's song when it has one (and preferExistingSong), else imports its
        soundtrack in the background (video::VideoImportTask) into a new video song, which the
        sink makes current with the soundtrack installed. Only the newest import's result is used,
        and only while the song that was current when it started still is. False when nothing was
        started. Failures show "Unable to Import Video" with the text for the failure's kind. */
    bool createFromVideo (const juce::File& video, bool preferExistingSong);

    /** Imports the current video song's soundtrack again (asking for the video when it is
        missing) and installs it, after which the saved soundtrack is written anew on the next save.
        False when nothing was started (not the current song, not a video song, no video given).
        Failures show "Unable to Recreate Video Audio". */
    bool reextractVideoAudio (SongDocument& document);
    void openRecentFile (int menuItemId);
    void chooseAndOpenSong();
    void chooseAndOpenAudioOrVideo();
    void openDroppedFileList (const juce::StringArray& paths);
    void resolveAndOpenPath (const juce::String& path);
    bool openPlaylistFile (const juce::File& file);

    /** For a ".lvsong" folder, the song file inside it; else an empty File. */
    static juce::File getSongFileInFolder (const juce::File& folder);
    /** An existing file with one of the video extensions. */
    static bool isVideoFile (const juce::File& file);
    /** A reader exists for the extension (".mogg" read as ".ogg"). */
    static bool isAudioFile (const juce::File& file);
    /** The audio files directly inside a folder; empty when there are more than maxCount. */
    static std::vector<juce::File> listStemAudioFiles (const juce::File& folder, int maxCount);

    juce::File lastSongFolder, lastMediaFolder;

private:
    bool shiftDown() const;
    int newSongMode() const;
    bool importLyrics (const juce::File& file);
    bool windowExists() const;
    /** Starts an import whose result goes to completion unless a newer import was started, the
        program is shutting down, the window is gone or busy, or the current song changed. */
    void startVideoImport (const juce::File& video,
                           std::function<void (const video::AudioMemoryExtractionResult&)> completion);

    /** The metronome model's count-in-running flag (false when no metronome is registered). */
    bool countInRunning() const;

    DataModelStore& store;
    AppSettings& settings;
    DocumentSink sink;
    Hooks hooks;
    Window* window = nullptr;
    /** Counts the video imports: only the newest one's result is used. */
    std::uint64_t videoImportRequestId = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (FileOpener)
    JUCE_DECLARE_NON_COPYABLE (FileOpener)
};
