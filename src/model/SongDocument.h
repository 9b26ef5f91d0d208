#pragma once

#include "app/Identifiers.h"
#include "app/ProgressMonitorTask.h"
#include "app/SongDocumentServices.h"
#include "model/AnalysisRunFactory.h"
#include "model/AudioDataModel.h"
#include "model/BeatsDataModel.h"
#include "model/ChordsDataModel.h"
#include "model/LyricDataModel.h"
#include "model/NotesDataModel.h"
#include "model/SectionsDataModel.h"
#include "model/SongInfoDataModel.h"
#include "model/SongPaths.h"
#include "model/TimeSignatureDataModel.h"
#include "model/practice/PitchDataModel.h"
#include "model/practice/StemsDataModel.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

/** The current song: the "SongData" tree of the song file with the song's one undo manager.

    A document comes into being for a new audio file, a set of stem files, a video, or an existing
    song file; the main window loads it (loadFromCurrentFile), binds it to the data models
    (attachDataModels), saves it and finally detaches it. Saving moves a flat ".song" file into its
    own ".lvsong" song folder and always writes through a temporary file, so a failed write leaves
    the previous file intact.

    The framework base provides the changed flag and the file; the load, save, save-copy and
    closing flows are the document's own, and every question they ask goes through
    SongDocumentDialogs. Message thread only.
*/
class SongDocument : public juce::FileBasedDocument,
                     public juce::AsyncUpdater,
                     public SectionsDataModel::Listener,
                     public ChordsDataModel::Listener,
                     public NotesDataModel::Listener,
                     public LyricDataModel::Listener,
                     public TimeSignatureDataModel::Listener,
                     public BeatsDataModel::Listener,
                     public juce::ValueTree::Listener,
                     public juce::ChangeListener,
                     public AudioDataModel::Listener,
                     public StemsDataModel::Listener,
                     public SongInfoDataModel::Listener,
                     public PitchDataModel::Listener
{
public:
    /** What the document reaches outside the models (see SongDocumentServices). */
    using Services = SongDocumentServices;

    void setServices (Services newServices) { services = std::move (newServices); }

    /** Start-playback modes. */
    enum StartPlayback : int { noPlayback = 0, playIfNew = 1, playFromStart = 2 };

    /** The lyrics lane's kind in the work area. */
    static constexpr int kLyricsLane = 6;

    SongDocument (AudioDataModel& audioModel, const juce::File* songFile, int startPlaybackMode);
    ~SongDocument() override;

    //==============================================================================
    // New songs (each leaves the document new, unsaved and changed; nothing is written)

    /** Sets up a new song for an audio file; returns its song file. */
    juce::File createForMediaFile (const juce::File& mediaFile);
    /** Sets up a new song made of stem files (the first file's folder is the media). */
    juce::File createForExternalStems (const std::vector<juce::File>& stemFiles);
    /** Sets up a new video song; fails with "The selected video file does not exist". */
    juce::Result createVideoSong (const juce::File& videoFile);

    //==============================================================================
    // Reading and writing

    /** Reads the document's file (nothing for a new song). Errors are returned, not shown. */
    juce::Result loadFromCurrentFile();
    juce::Result loadDocument (const juce::File& file) override;
    juce::Result saveDocument (const juce::File& file) override;

    /** Saves to the document's file (asking for one when none is set); failures are shown. */
    SaveResult save();
    /** Saves a copy elsewhere; the document keeps its own file afterwards. */
    SaveResult saveCopyTo (const juce::File& target);
    /** Writes the song file without dialogs, migration or model copying. */
    juce::Result writeSongFile();

    /** A song file write taken apart from its document: made on the message thread, it may be
        carried out on any thread (it only writes the file). */
    struct PendingSongFileWrite
    {
        juce::File file;
        std::unique_ptr<juce::XmlElement> xml;
        juce::Result write() const;
    };
    /** The write writeSongFile would do now, for a song without extracted video audio to save
        (a video song: writeSongFile). The document counts as saved to its file from here on. */
    PendingSongFileWrite prepareSongFileWrite();
    /** The closing question; savedOk when the song may be let go. */
    SaveResult saveIfNeededAndUserAgrees();

    juce::String getDocumentTitle() override;
    juce::File getLastDocumentOpened() override;
    void setLastDocumentOpened (const juce::File& file) override;

    //==============================================================================
    // Names and paths

    juce::String getFileTitle() const;
    /** "songName", or the song file's name without extension when that is empty. */
    juce::String getSongName() const;
    void setSongName (const juce::String& name, bool markChanged);
    void setArtistName (const juce::String& name, bool markChanged);
    void setAlbumName (const juce::String& name, bool markChanged);
    void setSongInfoTexts (const juce::String& name, const juce::String& album, const juce::String& artist, bool onlyIfEmpty);
    juce::String getArtistName() const { return songTree[IDs::artistNameMeta].toString(); }
    juce::String getAlbumName() const { return songTree[IDs::albumNameMeta].toString(); }

    /** The song file's full path, or relative to "SongDir". */
    juce::String getSongFilePath (bool relative) const;
    /** The song tree's child of that type, created (without undo) when missing. */
    juce::ValueTree getChildTree (const juce::Identifier& type);
    juce::ValueTree getSongTree() const { return songTree; }

    juce::String getAudioFileName (bool resolved) const;
    juce::String getAudioFilePath (bool resolved) const;
    juce::String getVideoFilePath (bool resolved) const;
    juce::String getExternalStemsFolder (bool resolved) const;
    bool isExternalStems() const { return (bool) songTree[IDs::externalStem]; }

    /** Stores a media path by the storing rule, through the undo manager. */
    void setMediaFile (const juce::String& path);

    /** The first three numbers of "version" (0 for parts that are missing or not numbers). */
    std::array<int, 3> getVersionNumbers() const;

    /** The song file for a media file by the settings' folders. A song file that already belongs
        to another media file of the same name is not shared: the media gets "<name> (<ext>)". */
    static juce::File getSongFileForMediaFile (const juce::File& media);
    static juce::File getSongFileForMediaFile (const juce::File& media, const SongPaths::Folders& folders);
    static juce::File resolveMediaPath (const juce::String& stored, const juce::File& songFile);

    /** What the preview reader finds in a song file without opening it. */
    struct Metadata
    {
        juce::File audioFile;
        juce::String mediaPath, songName, albumName, artistName;
        bool isVideo = false;
    };
    /** Reads a song file's preview; the audio file is empty for an unreadable file. */
    static Metadata readSongFileMetadata (const juce::File& songFile);

    //==============================================================================
    // Undo

    juce::UndoManager& getUndoManager() noexcept { return undoManager; }
    void beginNewTransaction() { undoManager.beginNewTransaction(); }
    void beginNewTransactionNamed (const juce::String& name) { undoManager.beginNewTransaction (name); }
    bool performUndoable (juce::UndoableAction* action, const juce::String& name);
    void clearUndoHistory() { undoManager.clearUndoHistory(); }

    //==============================================================================
    // Binding, analysis and audio

    void attachDataModels();
    void detachDataModels();
    void abortBackgroundWork();
    /** Starts loading the song's audio or stems. */
    void loadAudio (bool runInBackground = true);
    /** Lets the user pick another audio file and loads it; false when nothing usable was picked. */
    bool browseForAudioFile (const juce::String& title);
    void runAllAlgorithms (bool withUndo);
    bool hasAnalysesToRun() const;
    bool isAnalysisRunning() const;
    /** The running or last analysis run; null before the first. Owned by the document. */
    AnalysisRun* getAnalysisRun() const noexcept { return analysisRun.get(); }
    void updateTrackLanes();
    void importLrcBesideAudio();
    void startLyricsDownloadIfWanted();
    void fillLyricsSongInfo();

    //==============================================================================
    // Video songs

    bool isVideoSong() const;
    bool isVideoWindowVisible() const;
    void setVideoWindowVisible (bool visible);
    juce::String getVideoWindowState() const;
    void setVideoWindowState (const juce::String& state);
    bool isExtractedAudioUpToDate() const;
    /** The video file exists and its size or modification time is no longer the one recorded
        when its soundtrack was extracted: the saved soundtrack may not match it. False without a
        record (a song from before records were kept): nothing to compare. */
    bool hasSourceVideoChanged() const;
    void discardExtractedVideoAudio();
    juce::Result saveExtractedVideoAudio (const juce::File& songFile);
    bool browseForVideoFile (const juce::String& title);
    bool browseForExtractedVideoAudio (const juce::String& title);

    //==============================================================================
    // State (read by the main window and tests)

    bool isNewUnsaved() const noexcept { return newUnsaved; }
    bool isAttached() const noexcept { return attached; }
    bool isClosing() const noexcept { return closing; }
    bool isRestoringStems() const noexcept { return restoringStems; }
    bool wasOpenedWithoutView() const noexcept { return openedWithoutView; }
    /** Where the song audio's load stands: loading until it ends; a failure is kept until the next
        load. Numbered as AudioFileLoader::CallbackStatus, whose failures it records. */
    enum class LoadStatus : int
    {
        unreadable = AudioFileLoader::NoReader,
        notFound = AudioFileLoader::FileNotFound,
        loading = 6
    };
    LoadStatus getLoadStatus() const noexcept { return loadStatus; }
    int getStartPlaybackMode() const noexcept { return startPlaybackMode; }
    std::shared_ptr<ProgressMonitorTask> getLoadTask() const { return loadTask; }

    /** The analysis flags of "Analyzers". */
    bool getComputeFlag (const juce::Identifier& flag) const;
    void setComputeFlag (const juce::Identifier& flag, bool value);

    /** The folder of the last audio file picked in a relink chooser (shared by all documents). */
    static juce::File lastAudioFolder;

    /** Video and audio file patterns of the choosers. */
    static constexpr const char* kVideoPatterns = "*.mp4;*.mov;*.m4v;*.avi;*.mkv;*.webm;*.wmv;*.mpeg;*.mpg";

    //==============================================================================
    // Listener callbacks
    void sectionsChanged (juce::ValueTree newList, juce::UndoManager* source) override;
    void chordsChanged (juce::ValueTree& chords, juce::UndoManager* undo) override;
    void keyChanged (const juce::String& realKey, int totalTranspose, const juce::String& key) override;
    void estimatedTuningChanged (float tuningHz, float centsOff) override;
    void notesChanged (juce::ValueTree& markers, juce::UndoManager* source) override;
    void lyricsChanged (LyricDataModel&, juce::ValueTree& lyrics, juce::UndoManager* undo) override;
    void timeSignaturesChanged (juce::ValueTree& timeSigsTree, void* source) override;
    void beatTimingsChanged (std::shared_ptr<const BeatTimings> timings, bool isPreview, bool isRefresh) override;
    void audioSourceChanged (std::shared_ptr<juce::PositionableAudioSource> source, double lengthSeconds,
                             bool isStems, int reason) override;
    void audioLoadFinished (int status, std::shared_ptr<juce::PositionableAudioSource> source, double lengthSeconds) override;
    void songInfoChanged (SongInfoDataModel* model) override;
    void stemsMixerChanged (std::shared_ptr<MultiMixer> mixer, bool songHasOwnAudio) override;
    void separationStateChanged (bool running) override;
    void trackNameChanged (int track, juce::String name, juce::String displayName) override;
    void stemVolumeChanged (int, float) override { setChangedFlag (true); }
    void stemPanChanged (int, float) override { setChangedFlag (true); }
    void stemMuteChanged (int, bool) override { setChangedFlag (true); }
    void stemSoloChanged (int, bool) override { setChangedFlag (true); }
    void trackIgnoredChanged (int, bool) override { setChangedFlag (true); }
    void pitchGroupNotesShown (juce::String, int, bool) override { pitchViewChanged(); }
    void pitchSettingChanged (int, float, juce::String) override { pitchViewChanged(); }

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { changed(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { changed(); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { changed(); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    /** The missing- or unreadable-audio dialogs. */
    void handleAsyncUpdate() override;

private:
    void bindSongTree();
    /** A pitch-view setting is part of the song, except while the saved stems are being restored
        (the pitch model replays its state then). */
    void pitchViewChanged();
    void setRootText (const juce::Identifier& id, const juce::String& text, bool markChanged);
    void createNewSong (const juce::File& media, bool externalStems);
    juce::File askSaveLocation (const juce::File& proposed);
    void copyModelStatesIntoTree();
    void replaceChildAtSameIndex (const juce::Identifier& type, const juce::ValueTree& replacement);
    void ensureSongLengthKnown();
    double knownSongLength() const;

    void postBound();
    void postSourceSwitch (bool isStems);
    void postLoadFinished();
    void postStemsReady (std::shared_ptr<MultiMixer> mixer);
    void finishStemsReady (bool withMixer);
    void postReset();
    void finishLoad();
    void runPostLoadReset();
    void startAnalysis (juce::UndoManager* withUndo);
    void showMissingAudioDialogs();

    bool writeExtractedAudioFlac (const juce::File& target, juce::String& error);

    juce::UndoManager undoManager { 30000, 30 };
    juce::ValueTree songTree { IDs::SongData };

    std::shared_ptr<ProgressMonitorTask> loadTask;
    bool closing = false;
    bool attached = false;
    bool markChangedAfterLoad = false;
    bool openedWithoutView = false;
    bool newUnsaved = false;
    int startPlaybackMode = 0;
    bool restoringStems = false;
    bool pendingPostLoadReset = false;
    bool awaitingExtractedAudio = false;
    bool saveCancelled = false;
    juce::File lastLoadedAudioFile;
    LoadStatus loadStatus = LoadStatus::loading;
    AudioDataModel& audioModel;
    Services services;
    // The running or last analysis sequence; deleted with the document.
    std::unique_ptr<AnalysisRun> analysisRun;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SongDocument)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SongDocument)
};
