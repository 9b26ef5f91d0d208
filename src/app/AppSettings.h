#pragma once

#include "app/SettingsFile.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <functional>
#include <memory>

namespace juce
{
class ApplicationCommandManager;
class RecentlyOpenedFilesList;
}

class OpenSongLabelSets;
class ThemeStore;

/** What the settings reach outside the core library. Views and models that show a setting
    do not appear here: they listen to the trees (getAppSettingsTree(), getUiStateTree()) as
    any other observer, and the setters below announce a value even when it is unchanged, so a
    view that drifted from the stored value takes it again. */
struct AppSettingsHooks
{
    /** The program's colour themes; null: the settings neither install nor load themes. Not
        owned; outlives the settings. */
    ThemeStore* themes = nullptr;

    /** The application's label schemes, which take the built-in schemes while a song is open
        (CoreServices::currentDocument()); null, or no song open: the settings tree takes
        them. Not owned. */
    OpenSongLabelSets* openSongLabelSets = nullptr;

    /** Moves a folder to the trash (default juce::File::moveToTrash). */
    std::function<bool (const juce::File&)> moveToTrash;
};

/** Every per-user setting of the program: nine value trees plus a few lists and strings, kept in
    one properties file ("Lyrovant.settings.xml" in the settings folder).

    The application object makes one instance while it starts (see readSettingsFile()) and deletes
    it near the end of shutdown; everything else reaches it through getInstance(). A change of a
    watched tree ("AppSettings", "Layout", "MarkerLabelSets", "ExternalConnections", "PianoBar",
    "SongSheet", "AudioSettings") rewrites all nine tree keys; "UiState" and "WindowPos" reach the
    file with the next such store or at destruction. The file writes itself 3000 ms after the last
    change (a temporary file renamed over the old one), on saveIfNeeded() and when deleted.

    A file the properties reader rejects leaves loadedOk() false; such an object never writes the
    file, so the caller can keep a backup (backUpAndDeleteSettingsFile()) and retry on defaults.

    Message thread only.
*/
class AppSettings : private juce::ValueTree::Listener
{
public:
    /** What the settings reach outside the core library (AppSettingsHooks). */
    using Hooks = AppSettingsHooks;

    /** The current settings format version. */
    static constexpr int kCurrentSettingsVersion = 10;

    /** How many older settings files backUpAndDeleteSettingsFile() keeps. */
    static constexpr int kNumBackups = 3;

    /** Reads the file the options name, installs default themes and label schemes when they are
        missing, migrates older settings and stores the trees. A file that cannot be read leaves
        loadedOk() false and every accessor at its default; nothing is migrated or written then. */
    explicit AppSettings (const juce::PropertiesFile::Options& options, Hooks hooks = {});

    /** Stops listening, stores the trees and saves (unless the file was unreadable). */
    ~AppSettings() override;

    //==============================================================================
    // The settings file

    /** The options of the settings file: "Lyrovant" + "." + "settings.xml" in the per-user settings
        folder (AppPaths::getAppDataFolder()), XML, saved 3000 ms after a change, no process lock. */
    static juce::PropertiesFile::Options makeFileOptions();

    /** The settings file the options name. */
    static juce::File getSettingsFile (const juce::PropertiesFile::Options& options);

    /** The newest backup: the settings file's name + ".bak" beside it. Older ones add ".1", ".2". */
    static juce::File getBackupFile (const juce::PropertiesFile::Options& options, int age = 0);

    /** Keeps the settings file as a backup (older backups shift one place, the oldest goes), so a
        reset never destroys the user's settings for good. A file identical to the newest backup is
        only deleted. Returns true when no settings file is left; when no backup can be made the file
        is kept and false is returned. */
    static bool backUpAndDeleteSettingsFile (const juce::PropertiesFile::Options& options);

    /** The two-attempt read: constructs the settings; when that throws or the file is unreadable,
        logs "Error reading settings file. Setting to default values.", backs the file up, deletes it
        and tries once more (on defaults). When the file could not be moved away the result runs on
        defaults without ever writing over it (loadedOk() false). Null only when construction keeps
        throwing. */
    static std::unique_ptr<AppSettings> readSettingsFile (const juce::PropertiesFile::Options& options,
                                                          const Hooks& hooks = {});

    /** The running program's settings (the most recently constructed live instance), or null. */
    static AppSettings* getInstance();

    /** Backs up and deletes this object's settings file (backUpAndDeleteSettingsFile()) and stops
        it from ever writing the file again, so a reset before quitting is not undone by the save at
        shutdown. Values stay readable in memory. A PropertiesFile reference taken earlier from
        getPropertiesFile() must not be used afterwards. Returns false when the file is still there. */
    bool resetSettingsFile();

    /** False when the properties reader rejected the file (a missing file counts as loaded). */
    bool loadedOk() const { return fileLoadedOk; }

    /** True when the file held no settings of an earlier run (missing, or without a settings
        version): the program's first start for this user. */
    bool isFirstStart() const { return firstStart; }

    SettingsFile& getPropertiesFile() { return *propertiesFile; }
    juce::File getSettingsFile() const;

    /** The folder that holds the settings file, the themes and the label schemes. */
    juce::File getSettingsFolder() const;

    Hooks& getHooks() { return hooks; }
    void setHooks (Hooks newHooks) { hooks = std::move (newHooks); }

    //==============================================================================
    // Trees and generic reading

    /** The settings tree of that type ("AppSettings", "UiState", ...); invalid for other names.
        The returned tree shares state with the settings: writes go straight into them. */
    juce::ValueTree getTree (const juce::Identifier& type) const;

    juce::ValueTree getAppSettingsTree() const { return appSettings; }
    juce::ValueTree getUiStateTree() const { return uiState; }
    juce::ValueTree getWindowPosTree() const { return windowPos; }
    juce::ValueTree getLayoutTree() const { return layout; }
    juce::ValueTree getMarkerLabelSetsTree() const { return markerLabelSets; }
    juce::ValueTree getExternalConnectionsTree() const { return externalConnections; }
    juce::ValueTree getPianoBarTree() const { return pianoBar; }
    juce::ValueTree getSongSheetTree() const { return songSheet; }
    juce::ValueTree getAudioSettingsTree() const { return audioSettings; }

    /** The stored value of a key, or its listed default (SettingsKeys). tree is a settings tree type
        or an empty Identifier ({}) for a key stored directly in the properties file. Unlisted keys default to void. */
    juce::var getSetting (const juce::Identifier& tree, const juce::Identifier& key) const;
    bool getBool (const juce::Identifier& tree, const juce::Identifier& key) const;
    int getInt (const juce::Identifier& tree, const juce::Identifier& key) const;
    double getDouble (const juce::Identifier& tree, const juce::Identifier& key) const;
    juce::String getText (const juce::Identifier& tree, const juce::Identifier& key) const;

    /** Stores a value without undo (a properties-file key when tree is empty). A number of the key
        table is limited to its key's range first; a value that is no number stores the key's
        default (or removes the key when it has none). Numbers read from the file, or written
        straight into a tree, are limited the same way. */
    void setSetting (const juce::Identifier& tree, const juce::Identifier& key, const juce::var& value);

    //==============================================================================
    // Storage

    /** Writes the nine trees into the properties file, each as XML under its own name. */
    void storeTrees();

    /** Once the key mappings were restored: stores the recent lists and key mappings, then saves
        when anything changed. Does nothing before restoreKeyMappings(). */
    void saveSettings();

    void storeRecentListsAndKeyMappings();
    void storeRecentFiles();
    void storeRecentPlaylists();

    /** Writes the command manager's key mappings (differences from the defaults) under
        "KeyMappings", or removes the key when there are none or no manager is known. */
    void storeKeyMappings();

    /** Marks the file changed; with saveNow writes it at once. */
    void markNeedsSaving (bool saveNow);

    /** Writes the file when it changed; false only when a write failed. */
    bool saveIfNeeded();

    /** Restores the manager's key-press mappings from "KeyMappings" and remembers the manager
        for later stores (it must outlive this object). Errors are logged, never thrown. Call once
        after the commands exist. */
    void restoreKeyMappings (juce::ApplicationCommandManager& commandManager);
    bool areKeyMappingsRestored() const { return keyMappingsRestored; }

    /** Applies the colour theme named by "ThemeFilename" ("Orange Crush.theme" when empty), or
        the built-in theme when that file does not load. */
    void loadTheme();

    /** "ThemeFilename", or "Orange Crush.theme" when it is empty. */
    juce::String getThemeFileName() const;

    /** Puts the built-in label-colour schemes back: into the open song's scheme object when a
        song is open, else as the settings' "MarkerLabelSets" tree. */
    void restoreDefaultMarkerLabelSets();

    /** Upgrades a stored label-scheme tree by its "version" (see SettingsMigration). */
    static void createDefaultLabelSets (juce::ValueTree labelSets);

    /** False for an empty name, else whether the user has not suppressed the tip. */
    bool isTipEnabled (const juce::String& tipName) const;
    void setTipSuppressed (const juce::String& tipName, bool suppressed);

    juce::RecentlyOpenedFilesList& getRecentFiles() { return *recentFiles; }
    juce::RecentlyOpenedFilesList& getRecentPlaylists() { return *recentPlaylists; }

    //==============================================================================
    // Folders

    /** The default folder of a folder key: "AudioDir", "OtherDir" the Music folder; "SongDir",
        "PlaylistDir", "StemCacheDir" the product documents folder + "Songs", "Playlist", "Stems";
        "StemModelDir" the data folder; anything else empty. */
    static juce::String getDefaultDir (const juce::String& key);

    juce::String getSongDir() const;
    juce::String getAudioDir() const;
    juce::String getPlaylistDir() const;
    juce::String getOtherDir() const;
    juce::String getLastExportAudioDir() const;
    juce::String getLastExportMusicXmlDir() const;
    juce::String getLastSaveMidiDir() const;
    juce::String getLyricImportLrcDir() const;
    juce::String getLyricImportTextDir() const;
    juce::String getLyricExportLrcDir() const;
    juce::String getLyricExportTextDir() const;

    void setSongDir (const juce::String& path);
    void setAudioDir (const juce::String& path);
    void setPlaylistDir (const juce::String& path);
    void setOtherDir (const juce::String& path);
    void setLastExportAudioDir (const juce::String& path);
    void setLastExportMusicXmlDir (const juce::String& path);
    void setLastSaveMidiDir (const juce::String& path);
    void setLyricImportLrcDir (const juce::String& path);
    void setLyricImportTextDir (const juce::String& path);
    void setLyricExportLrcDir (const juce::String& path);
    void setLyricExportTextDir (const juce::String& path);

    /** The folder of data files installed with the program; an empty File when there is none. */
    static juce::File getDataDir();
    static juce::String getDataDirPath();

    /** The folder that holds the executable. */
    static juce::File getApplicationDir();

    /** The optional GPU runtime package: "gpu-runtime" beside the executable. */
    static juce::File getGpuRuntimeDir();

    /** The user's Documents folder + "Lyrovant". */
    static juce::File getProductDocumentsDir();

    /** The per-user cache folder, created when missing; empty (and logged) when it cannot be. */
    static juce::File getCacheDir();

    /** "themes" in the settings folder. */
    juce::File getThemesDir() const;

    /** "marker_label_sets" in the settings folder, created when missing; empty when it cannot be. */
    juce::File getMarkerLabelSetsDir() const;

    //==============================================================================
    // Values

    int getSettingsVersion() const;
    void setStemAudioFormat (const juce::String& formatName, int quality);
    void setAudioExportFormat (const juce::String& formatName, int quality);
    void setStemsAsMono (bool asMono);
    void setStemsColorBg (bool coloured);
    int getChordNotationFormat() const;

    /** Display values: each stores its key and announces it to the tree's listeners. */
    void setChordNotationFormat (int format);
    void setShowNumBarsInSection (bool show);
    void setUseGpu (bool useGpu);
    int getAutoScroll() const;
    void setAutoScroll (int type);
    int getZoomRefPoint() const;
    void setZoomRefPoint (int refPoint);
    int getMouseWheelAction() const;
    void setMouseWheelAction (int action);
    float getMasterVolume() const;
    void setMasterVolume (float volume);
    float getPlayheadConstant() const;
    juce::Range<double> getJumpScrollZone() const;

    /** Stores the release to skip, then saves; returns the save result. */
    bool setIgnoredReleaseVersion (const juce::String& version);
    const juce::String& getIgnoredReleaseVersion() const { return ignoredReleaseVersion; }

    /** Stores "BottomPanelScaleFactor" when it differs from the stored value (absent counts as 0). */
    void setBottomPanelScaleFactor (float factor);
    /** Stores "MarkerTracksScaleFactor" (as float) and announces it; the lanes compare it with the
        process-wide lane scale. */
    void setMarkerTracksScaleFactor (double factor);

    /** The stems of the last separation; "Vocals", "Bass", "Drums", "the rest" when none stored. */
    const juce::StringArray& getLastGeneratedStems();
    void setLastGeneratedStems (const juce::StringArray& stems);

    const juce::String& getSongExportPdfOptions() const { return songExportPdfOptions; }
    void setSongExportPdfOptions (const juce::String& options);
    const juce::String& getSongExportTextOptions() const { return songExportTextOptions; }
    void setSongExportTextOptions (const juce::String& options);
    const juce::String& getMusicXmlExportOptions() const { return musicXmlExportOptions; }
    void setMusicXmlExportOptions (const juce::String& options);

    juce::String getDrumMidiMappingId() const;
    juce::String getDrumMidiMappingName() const;

    /** Ok at once when id is the stored one, else storeDrumMidiMapping(). */
    juce::Result setDrumMidiMapping (const juce::String& id, const juce::String& name);

    /** Writes both keys and saves; a failed save puts the old pair back and fails with
        "Cannot save the selected drum mapping to application settings." */
    juce::Result storeDrumMidiMapping (const juce::String& id, const juce::String& name);

    /** "ChordModel": the chord model the user chose, "Best" by default. */
    juce::String getChordModel() const;
    bool getAutoPlayChords() const;
    bool getAutoTidyChords() const;
    bool getClickPlaysChords() const;
    void setClickPlaysChords (bool plays);
    bool getLoadLastSong() const;
    bool getOnAudioSongLoadedStartPlaying() const;
    int getDefaultSnapSetting() const;
    bool getCacheExtractedVideoAudio() const;

    /** The swatches the colour pickers share: empty at start, kept while the program runs, never
        saved. Message thread. */
    juce::Array<juce::Colour>& getColourSwatches() noexcept { return colourSwatches; }

private:
    void loadFromFile (const juce::PropertiesFile::Options& options);
    void makeFileReadOnly();
    void loadMarkerLabelSets();
    void installDefaultFiles (int storedVersion);
    void resetMissingFolders();
    void logFolders() const;
    void startListening();
    void stopListening();
    juce::String getFolder (const juce::Identifier& key, const juce::String& fallback) const;
    void setFolder (const juce::Identifier& key, const juce::String& path);
    void takeLabelSetsTree (const juce::ValueTree& tree);

    /** Puts every stored number of the key table that is out of its range (or no number) back
        into it, with a log line each; the next store writes the mended values to the file. */
    void limitStoredValues();

    /** The trees whose properties the key table lists. */
    std::array<juce::ValueTree*, 7> guardedTrees()
    {
        return { &appSettings, &uiState, &windowPos, &layout, &pianoBar, &songSheet, &audioSettings };
    }

    /** Puts a number written straight into a settings tree (by a view or model holding the tree)
        back into its key's range. */
    struct RangeGuard : juce::ValueTree::Listener
    {
        void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& key) override;
    };

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override;
    void valueTreeParentChanged (juce::ValueTree&) override;

    juce::ValueTree appSettings, uiState, windowPos, layout, markerLabelSets, externalConnections,
        pianoBar, songSheet, audioSettings;
    RangeGuard rangeGuard;
    juce::StringArray lastGeneratedStems;
    juce::Array<juce::Colour> colourSwatches;
    std::unique_ptr<juce::RecentlyOpenedFilesList> recentFiles, recentPlaylists;
    juce::String songExportPdfOptions, songExportTextOptions, musicXmlExportOptions, ignoredReleaseVersion;
    std::unique_ptr<SettingsFile> propertiesFile;
    Hooks hooks;
    juce::ApplicationCommandManager* commandManager = nullptr;
    bool keyMappingsRestored = false;
    juce::PropertiesFile::Options fileOptions;
    bool fileLoadedOk = false;
    bool firstStart = false;
    bool writesFile = false; // false for an unread file and after resetSettingsFile()
    bool listening = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AppSettings)
};
