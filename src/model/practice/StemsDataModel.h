#pragma once

#include "app/Identifiers.h"
#include "model/practice/StateTreeModel.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class MarkerLabelSet;
class MultiMixer;
class ProgressMonitorTask;
class ProgressableMemoryAudioSource;

/** What the stems model asks of a stem separation engine. The model holds one; the default says
    that no engine is installed. The program installs the real engine's adapter. Message thread. */
class StemSeparationRunner
{
public:
    /** Separated stems by name: stereo, the left channel's samples followed by the right's. */
    using Result = std::map<juce::String, std::shared_ptr<std::vector<float>>>;
    /** (result, status) on the message thread; status as StemsDataModel::SeparationStatus. */
    using Done = std::function<void (Result, int)>;

    struct Request
    {
        std::shared_ptr<ProgressableMemoryAudioSource> source; ///< the song in memory (may be null)
        int numStems = 4;
        int quality = 0;                                       ///< 0 high (faster), 1 highest
        juce::File modelFolder, outputFolder;
        bool useGpu = false;
    };

    virtual ~StemSeparationRunner() = default;
    /** The engine's stem names for a stem count, in its order (4: "Drums", "Bass", "the rest", "Vocals"). */
    virtual std::vector<juce::String> getStemNames (int stemCount) const;
    /** Starts a separation; done is called once, on the message thread. False when nothing started
        (done is then not called). */
    virtual bool launch (const Request& request, Done done);
    /** Starts a separation of the audio reader gives (taken over; request.source is not read)
        that writes one stem file per stem, named after the stem with stemFileExtension, into
        request.outputFolder (all or none of them). done as for launch; the result map stays
        empty. The default (no engine) starts nothing. */
    virtual bool launchFromReader (std::unique_ptr<juce::AudioFormatReader> reader, const Request& request,
                                   const juce::String& stemFileExtension, Done done);
    /** The engine's model file for the next run. */
    virtual void setModelFile (const juce::File&) {}
    /** Releases the engine's network after a run. */
    virtual void unloadModel() {}
    /** Why the last run failed, in the user's words (empty when the engine gives no reason). */
    virtual juce::String getLastFailure() const { return {}; }
};

/** The stems of the open song ("Stems" tree): one "StemTrack" child per stem with its name,
    display name and mix settings, whether stem playback is switched on, and the attached
    MultiMixer that plays the stems. Also the stem files and folders, the loading of stem files,
    separation runs, stem saving and the fifteen "StemMixer" commands.

    Message thread only. Invariants: the track count equals the number of "StemTrack" children;
    while a track is soloed every other track is muted and it is not.
*/
class StemsDataModel : public StateTreeModel,
                       private juce::Timer
{
public:
    /** Told about stem changes on the message thread. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** Another mixer was attached, or a loaded song found the attached one to fit. */
        virtual void stemsMixerChanged (std::shared_ptr<MultiMixer>, bool /*songHasOwnAudio*/) {}
        /** 0 a load of generated stem files started, 1 it finished, 2 it failed or was cancelled. */
        virtual void stemsLoadStateChanged (int) {}
        virtual void generatedStemsLoaded (std::shared_ptr<MultiMixer>) {}
        virtual void stemsEnabledChanged (bool /*available*/, bool /*enabled*/) {}
        virtual void separationStateChanged (bool /*running*/) {}
        virtual void stemsSavedChanged (bool) {}
        virtual void trackNameChanged (int, juce::String /*name*/, juce::String /*displayName*/) {}
        virtual void stemVolumeChanged (int, float) {}
        virtual void stemPanChanged (int, float) {}
        virtual void stemMuteChanged (int, bool) {}
        virtual void stemSoloChanged (int, bool) {}
        virtual void tracksReordered() {}
        virtual void trackIgnoredChanged (int, bool) {}
    };

    /** Status codes of a separation run. */
    enum SeparationStatus : int
    {
        separationDone = 0,
        separationAborted = 1,
        separationReadFailed = 2,
        separationFailed = 3,
        separationNoEngine = 97,
        separationNoAudio = 99
    };

    /** Mixer command IDs (category "StemMixer"). */
    enum CommandID : int
    {
        toggleStemMixerCommand = 0x305028,
        enableStemMixerCommand = 0x305000,
        disableStemMixerCommand = 0x305001,
        firstSoloCommand = 0x305014,
        firstMuteCommand = 0x30501D,
        numCommandTracks = 6
    };

    /** Binds "StemsEnabled"; no tracks are read until loadState. */
    explicit StemsDataModel (juce::ValueTree tree);
    ~StemsDataModel() override;

    /** Start-up step after registration (the engine is installed separately). */
    void initialise() {}

    /** Replaces the separation engine (null: none installed). */
    void setSeparationRunner (std::unique_ptr<StemSeparationRunner> runner);
    StemSeparationRunner& getSeparationRunner() { return *separationRunner; }

    /** Where the stem label-colour scheme comes from (the program's "WaveformLabelSet"); without
        it an empty scheme is used. */
    void setLabelSetProvider (std::function<std::shared_ptr<MarkerLabelSet>()> provider);

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }
    /** Calls every listener (the mixer controller reports volume and pan changes this way). */
    void callListeners (const std::function<void (Listener&)>& call) { listeners.call (call); }

    // ---- song state

    /** Replaces the tracks with copies of the saved song's tracks, re-sorts them when their order
        values are not a permutation, restores a single unmuted track as the solo, and applies the
        tracks to an attached mixer of the same size. */
    void loadState (const juce::ValueTree& saved, juce::UndoManager* undoManager = nullptr) override;

    /** The audio model installed a source: the stem mixer (or null) and whether the song has audio
        of its own. Rebuilds or renames the tracks from the mixer. */
    void attachMixer (std::shared_ptr<MultiMixer> mixer, bool songHasOwnAudio);

    /** Switches stem playback (see the class comment of the audio data model for availability). */
    void setStemsEnabled (bool on, bool force, bool updatePlayer);
    void toggleStemsEnabled() { setStemsEnabled (! stemsEnabled.get(), false, true); }
    bool isStemsEnabled() const { return stemsEnabled.get(); }
    bool isStemsAvailable() const { return stemsAvailable; }
    bool isMixerActive() const { return mixer != nullptr; }
    std::shared_ptr<MultiMixer> getMixer() const { return mixer; }

    // ---- tracks (indices outside the list read as empty values)

    int getTrackCount() const { return trackCount; }
    std::vector<juce::String> getStemNames() const;
    std::vector<juce::String> getStemDisplayNames() const;
    juce::String getTrackName (int track) const;
    juce::String getTrackDisplayName (int track) const;
    float getTrackVolume (int track) const;
    float getTrackPan (int track) const;
    bool isTrackMuted (int track) const;
    bool isTrackIgnored (int track) const;
    int getTrackOrder (int track) const;
    double getTrackHeightScale (int track) const;
    juce::ValueTree getTrackTree (int track) const;
    void getTrackInfo (int track, juce::String& displayName, float& volume, float& pan, bool& muted, bool& solo) const;
    int getSoloTrack() const { return soloTrack; }

    void setSoloTrack (int track);
    void setTrackMute (int track, bool muted, juce::UndoManager* undoManager, bool notify);
    void setTrackIgnored (int track, bool ignored, juce::UndoManager* undoManager, bool notify);
    /** Orders the tracks by the stem label-colour scheme ("StemOrder"); the children stay. */
    void sortTracks();

    std::shared_ptr<MarkerLabelSet> getLabelSet();
    /** The engine's names for a 4-stem split, offered by the generate dialog. */
    std::vector<juce::String> getFourStemNames() const;

    // ---- flags other parts read
    bool getSongHasOwnAudio() const { return songHasOwnAudio; }
    bool isSeparating() const { return separating; }
    bool isSavingStems() const { return savingStems; }
    bool areStemsSaved() const { return stemsSaved; }
    bool isLoadPending() const { return loadPending; }

    // ---- stem files and folders (StemsDataModelFiles.cpp)

    /** The stem file extension from "StemAudioFormat" (".flac" by default). */
    static juce::String getStemFileExtension();
    static bool getSaveStemsToSongFolder();
    /** The cache folder of the song's stems (see the source for the rules). */
    juce::File getSongStemsFolder (bool checkLegacy, const juce::File& documentFile = {}) const;
    /** The folder the stems are read from. */
    juce::File getStemsFolder (bool force) const;
    /** The folder the stems are saved to, opened and generated into. */
    juce::File getStemsDestinationFolder() const;
    /** The stem file of each track that has one, in track order (exact name match). */
    std::vector<juce::File> listStemFilesForTracks (const juce::File& folder) const;
    bool hasStemFiles() const;
    int countStemFiles() const;
    juce::File findStemFileForTrack (int track) const;

    /** Loads the tracks' stem files into a new mixer; false when refused or nothing to load. */
    bool LoadGeneratedStems (bool notifyEnabled);
    /** Reads the audio of one ignored track again. */
    void loadIgnoredTrackAudioSource (int track, bool notify);
    /** Stops both kinds of load; late results are dropped. */
    void cancelPendingJobs();
    /** Moves cached stems into the song folder's "stems" folder (with "SaveStemsToSongFolder"). */
    void copyStemsToSongFolder (const juce::File& documentFile, const juce::File& documentFolder);
    void openStemsFolder();

    // ---- separation and saving (StemsDataModelSeparation.cpp)

    /** Separates the open song, keeping the named stems. Without a song it says so and starts
        nothing. */
    void GenerateStems (const std::vector<juce::String>& stemNames, int unused = 0);
    /** The 4-stem separation model's file, "assets4.dat": the one in the user's program folder
        (AppPaths::getAppDataFolder), else the one in the program's data folder, else where the
        user puts one (the user's program folder). */
    static juce::File getSeparationModelFile();
    /** Empty while the separation model is installed; otherwise where to put it. */
    static juce::String getMissingModelNote();
    /** What "Generate Stems" says when no song is open. */
    static juce::String noSongToSeparateMessage();

    /** The memory a separation wants (MB); below it the user is asked first. */
    static constexpr int kStemsMemoryMegabytes = 7000;
    /** True with more than 6999 MB; otherwise asks the user (OK "Try anyways", Cancel) and
        answers whether to go on. megabytes < 0 reads the machine's memory (physicalMemory). */
    static bool checkMemoryForStems (int megabytes = -1);
    /** The warning checkMemoryForStems shows for that much memory. */
    static juce::String insufficientMemoryMessage (int megabytes);
    /** How the machine's memory is read (megabytes); replaceable in tests. */
    static inline std::function<int()> physicalMemory;
    using GenerateDone = std::function<void (int status, std::shared_ptr<MultiMixer>)>;
    bool GenerateStemsFromAudioSource (std::shared_ptr<ProgressableMemoryAudioSource> source,
                                       const std::vector<juce::String>& requested, int stemCount, int quality,
                                       const juce::File& folder, const juce::String& extension, bool convert,
                                       GenerateDone done);
    /** Separates an audio file straight from disk into stem files in folder (named after the
        stems, with extension); with convert the finished files then become a mixer (status 99
        when none can be opened), handed to done with the status. False, with nothing started,
        when the file cannot be opened, no engine takes it, or the machine is short of memory and
        the user stops (checkMemoryForStems). */
    bool GenerateStemsFromAudioFile (const juce::String& path, int stemCount, const juce::File& folder,
                                     const juce::String& extension, bool convert, GenerateDone done);
    /** A mixer of the stem files in folder (the tracks' files, else every stem audio file there),
        named after the files; null without files or when one cannot be opened. */
    std::shared_ptr<MultiMixer> openMixerFromStemFiles (const juce::File& folder) const;
    /** Builds the playable mixer from a separation result: stems not requested are folded into
        "the rest" when it is requested, else dropped; the engine's order is kept. */
    std::shared_ptr<MultiMixer> buildMixerFromSeparatedStems (StemSeparationRunner::Result result, double sampleRate,
                                                              const std::vector<juce::String>& requested, int stemCount);
    /** Writes the stems of the attached mixer to the destination folder unless already saved. */
    void saveStemFiles();
    /** Starts writing each track's audio (a parked source for an empty slot of the attached mixer)
        as folder/name + extension at 44.1 kHz, through the "Saving Stems" job; returns false when
        no track had audio. The stems stay marked saved only when every file was written; a
        failure is logged and the user told. */
    bool SaveStems (std::shared_ptr<MultiMixer> mixerToSave, const juce::File& folder, const juce::String& extension,
                    juce::AudioFormatManager* formats, int quality, const juce::StringPairArray& metadata);
    /** Moves the tracks' stem files (.flac, .ogg, .wav) to the trash. */
    void deleteStemFiles (const juce::File& folder, bool removeFolderIfEmpty);
    /** Opens the generate dialog of the stems panel (installed by the program). */
    void showGenerateStemsDialog();
    std::function<void()> onShowGenerateStemsDialog;

    // ---- the "StemMixer" commands
    void getAllCommands (juce::Array<juce::CommandID>& commands) const;
    bool getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info) const;
    bool perform (const juce::ApplicationCommandTarget::InvocationInfo& info);

private:
    void timerCallback() override { refreshMixDisplay(); }
    void applyTrackMixToMixer();
    void rebuildTracksFromMixer (const std::shared_ptr<MultiMixer>& newMixer);
    void updateTrackNames (const std::shared_ptr<MultiMixer>& newMixer);
    void markMixChanged();
    void refreshMixDisplay();
    void setSeparating (bool running);
    void finishSeparation (int status, std::shared_ptr<MultiMixer> built, const GenerateDone& done);
    StemSeparationRunner::Request separationRequest (int stemCount, int quality, const juce::File& folder) const;
    void setStemsSavedFlag (bool saved);
    void reportStemSaveFailure (const juce::File& folder);
    void onStemsGenerated (int status, std::shared_ptr<MultiMixer> newMixer);
    void onGeneratedStemsLoaded (std::shared_ptr<MultiMixer> loaded, int status, bool notifyEnabled);
    void onTrackLoaded (std::shared_ptr<MultiMixer> loaded, int status, int track, int generation, bool notify,
                        std::shared_ptr<MultiMixer> keptMixer);
    void clearTrackLoad (int track, int generation);
    bool validTrack (int track) const { return track >= 0 && track < trackCount; }
    void switchPlayer (bool toStems);
    void sendReseek();
    void applyMuteToMixer (int track);

    juce::CachedValue<bool> stemsEnabled;
    int trackCount = 0;
    bool stemsAvailable = false;
    int soloTrack = -1;
    bool songHasOwnAudio = false;
    bool savingStems = false;
    bool stemsSaved = false;
    bool loadPending = false;
    std::shared_ptr<ProgressMonitorTask> loadTask;
    int loadGeneration = 0;
    std::shared_ptr<ProgressMonitorTask> trackLoadTask;
    int trackLoadIndex = -1;
    int trackLoadGeneration = 0;
    bool mixRefreshPending = false;
    std::shared_ptr<MultiMixer> mixer;
    std::map<int, std::shared_ptr<juce::PositionableAudioSource>> parkedSources;
    bool separating = false;
    std::unique_ptr<StemSeparationRunner> separationRunner;
    juce::ListenerList<Listener> listeners;
    std::shared_ptr<MarkerLabelSet> labelSet;
    std::function<std::shared_ptr<MarkerLabelSet>()> labelSetProvider;

    JUCE_DECLARE_WEAK_REFERENCEABLE (StemsDataModel)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StemsDataModel)
};

/** The audio files directly inside a folder (".mogg" read as ".ogg"); empty when more than maxCount. */
std::vector<juce::File> listStemAudioFiles (const juce::File& folder, int maxCount);
/** The paths that are stem audio files; empty when more than maxCount. */
std::vector<juce::File> filterAudioFiles (const juce::StringArray& paths, int maxCount);
/** The folder holds 1 to 20 stem audio files, or its name has the extension "stems". */
bool folderHasStems (const juce::File& folder);
/** A file whose extension the audio engine's formats can read. */
bool isStemAudioFile (const juce::File& file);
