/*
 * Loads the settings file into a set of ValueTrees, repairs and migrates them, and keeps the
 * file's values in step with later changes. Tree listeners copy changes into propertiesFile in
 * memory, and writing to disk is a separate step. readSettingsFile() wraps construction with
 * backup and retry for an unreadable file. Two flags guard the disk: writesFile goes false after a
 * failed load or a reset, and saveSettings() also waits until restoreKeyMappings() has run.
 */
#include "app/AppSettings.h"

#include "app/AppPaths.h"
#include "app/CoreServices.h"
#include "app/DefaultLabelSets.h"
#include "app/Identifiers.h"
#include "app/OpenSongLabelSets.h"
#include "app/SettingsKeys.h"
#include "app/SettingsMigration.h"
#include "app/ThemeStore.h"
#include "app/UserFiles.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>

namespace
{
AppSettings* currentInstance = nullptr;

const juce::Identifier kWaveformLabelSet ("WaveformLabelSet");
const juce::Identifier kKeyMappings ("KeyMappings");

constexpr int kRecentPlaylistsMax = 3;
}

//==============================================================================
AppSettings::AppSettings (const juce::PropertiesFile::Options& options, Hooks hooksToUse)
    : appSettings (IDs::AppSettings),
      uiState (IDs::UiState),
      windowPos (IDs::WindowPos),
      layout (IDs::Layout),
      markerLabelSets (IDs::MarkerLabelSets),
      externalConnections (IDs::ExternalConnections),
      pianoBar (IDs::PianoBar),
      songSheet (IDs::SongSheet),
      audioSettings (IDs::AudioSettings),
      recentFiles (std::make_unique<juce::RecentlyOpenedFilesList>()),
      recentPlaylists (std::make_unique<juce::RecentlyOpenedFilesList>()),
      hooks (std::move (hooksToUse))
{
    // Must come first: it fills the trees and sets fileLoadedOk, which decides whether the steps
    // below run.
    loadFromFile (options);

    // An unreadable file is the caller's to back up and replace; migrating or storing here would
    // only act on an empty key table (and clear caches for a "version 0" that is not one).
    if (fileLoadedOk)
    {
        // Before anything reads them (the version decides the migration); the store below writes
        // the mended values back, so a bad number does not outlive this start.
        limitStoredValues();
        const int storedVersion = getSettingsVersion();
        firstStart = storedVersion == 0;
        // Takes the version as it was on disk. The property is raised to the current version
        // further down, after which an older file could no longer be told apart.
        installDefaultFiles (storedVersion);

        if (storedVersion < kCurrentSettingsVersion)
        {
            SettingsMigration::Context context { *propertiesFile, appSettings, uiState, windowPos, markerLabelSets,
                                                 [] { return getCacheDir(); }, hooks.moveToTrash };
            SettingsMigration::migrate (storedVersion, context);
            // Set after the migration, so an exception thrown there leaves the old version in
            // place and the next start can migrate again.
            appSettings.setProperty (IDs::SettingsVersion, kCurrentSettingsVersion, nullptr);
        }

        SettingsMigration::applyGpuRuntimeState (appSettings, getGpuRuntimeDir().isDirectory());
        if (storedVersion < kCurrentSettingsVersion)
            limitStoredValues(); // migration moved keys of older files into the trees
        resetMissingFolders();
        // Stored once, before startListening(), so the repairs above do not each trigger a store
        // of all the trees.
        storeTrees();
        logFolders();
        startListening();
    }

    // Attached even when the file could not be read, since the defaults in use then need the same
    // limits. A correction by the guard is itself a change, so a tree that is also listened to is
    // stored again with the limited value.
    for (auto* tree : guardedTrees())
        tree->addListener (&rangeGuard);

    // Set last, so getInstance() does not hand out a half-built object, and a constructor that
    // throws leaves the previous instance registered.
    currentInstance = this;
}

AppSettings::~AppSettings()
{
    for (auto* tree : guardedTrees())
        tree->removeListener (&rangeGuard);
    stopListening();

    // False after a failed load or resetSettingsFile(). Writing then would overwrite an unread
    // file or bring back the settings just reset.
    if (writesFile)
    {
        storeTrees();
        saveSettings();
    }

    // A newer instance may have registered itself meanwhile; it must stay reachable.
    if (currentInstance == this)
        currentInstance = nullptr;
}

//==============================================================================
juce::PropertiesFile::Options AppSettings::makeFileOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = AppPaths::kProgramFolder;
    options.filenameSuffix = "settings.xml";
    // On Linux JUCE puts the file under "~/" + folderName; an absolute folder name is kept as is.
    options.folderName = AppPaths::getAppDataFolder().getFullPathName();
    options.osxLibrarySubFolder = "Application Support";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    // JUCE's delay between a change and the automatic save, here three seconds, which lets a burst
    // of changes share one write.
    options.millisecondsBeforeSaving = 3000;
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.processLock = nullptr;
    return options;
}

juce::File AppSettings::getSettingsFile (const juce::PropertiesFile::Options& options)
{
    return options.getDefaultFile();
}

juce::File AppSettings::getBackupFile (const juce::PropertiesFile::Options& options, int age)
{
    const auto file = getSettingsFile (options);
    // Age 0 is the newest backup and ends in ".bak"; age 2 ends in ".bak.2".
    auto name = file.getFileName() + ".bak";
    if (age > 0)
        name << "." << age;
    return file.getSiblingFile (name);
}

bool AppSettings::backUpAndDeleteSettingsFile (const juce::PropertiesFile::Options& options)
{
    const auto file = getSettingsFile (options);
    // A missing file counts as success because nothing stands in the way of new settings. A folder
    // at that path gives false.
    if (! file.existsAsFile())
        return ! file.exists();

    const auto newest = getBackupFile (options);

    // The same content twice (say, defaults reset again and again) must not push out an older,
    // real backup. (A FIFO is never read: that would block.)
    if (UserFiles::isRegularFile (file) && UserFiles::isRegularFile (newest) && newest.hasIdenticalContentTo (file))
        return file.deleteFile();

    // Runs from the oldest down so that each name is free before the younger file moves in. With
    // kNumBackups at 3, ".bak.1" first becomes ".bak.2", replacing the oldest, and then ".bak"
    // becomes ".bak.1".
    for (int age = kNumBackups - 1; age > 0; --age)
    {
        const auto younger = getBackupFile (options, age - 1);
        if (younger.existsAsFile())
            younger.moveFileTo (getBackupFile (options, age));
    }

    if (! file.moveFileTo (newest))
    {
        juce::Logger::writeToLog ("Unable to keep a copy of the settings file as " + newest.getFullPathName()
                                  + "; the file was left in place.");
        return false;
    }

    juce::Logger::writeToLog ("    The old settings were kept as " + newest.getFullPathName());
    return true;
}

std::unique_ptr<AppSettings> AppSettings::readSettingsFile (const juce::PropertiesFile::Options& options,
                                                            const Hooks& hooksToUse)
{
    std::unique_ptr<AppSettings> settings;

    // The first attempt reads the existing file. If that fails, the file is moved to a backup, and
    // the second attempt normally finds no file and starts from defaults.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        try
        {
            settings = std::make_unique<AppSettings> (options, hooksToUse);
        }
        catch (...)
        {
            settings.reset();
        }

        if (settings != nullptr && settings->loadedOk())
            return settings;

        juce::Logger::writeToLog ("Error reading settings file. Setting to default values.");

        // The rejected object never writes, so it may live until the backup is made.
        settings.reset();
        backUpAndDeleteSettingsFile (options);
    }

    // A file that could not be moved away stays unread; run on defaults without writing over it.
    if (settings == nullptr)
    {
        // Reached when both attempts failed. The object built here may still report loadedOk() as
        // false, in which case it works on a property file that does not save. If the constructor
        // throws again the result is null, so callers must check for it.
        try
        {
            settings = std::make_unique<AppSettings> (options, hooksToUse);
        }
        catch (...)
        {
        }
    }
    return settings;
}

bool AppSettings::resetSettingsFile()
{
    // The order matters: with listening and saving switched off before the file is moved, neither
    // a late change nor the destructor can create it again. The values in memory stay usable until
    // this object goes.
    stopListening();
    writesFile = false;
    makeFileReadOnly();
    return backUpAndDeleteSettingsFile (fileOptions);
}

void AppSettings::makeFileReadOnly()
{
    // Swaps in a property file with doNotSave set, so the rest of the class can go on reading and
    // storing values without touching the disk.
    auto readOnly = fileOptions;
    readOnly.doNotSave = true;
    const auto file = getSettingsFile (fileOptions);
    auto replacement = std::make_unique<SettingsFile> (file, readOnly);
    if (propertiesFile != nullptr)
    {
        // Drops whatever the replacement read from disk, so that it holds exactly the values in
        // memory.
        replacement->clear();
        replacement->addAllPropertiesFrom (*propertiesFile);
        // A JUCE PropertiesFile saves pending changes when it is destroyed. Without this,
        // replacing the old object below would write the very file being protected.
        propertiesFile->setNeedsToBeSaved (false);
    }
    propertiesFile = std::move (replacement);
}

AppSettings* AppSettings::getInstance()
{
    return currentInstance;
}

juce::File AppSettings::getSettingsFile() const
{
    return getSettingsFile (fileOptions);
}

juce::File AppSettings::getSettingsFolder() const
{
    return getSettingsFile().getParentDirectory();
}

//==============================================================================
void AppSettings::loadFromFile (const juce::PropertiesFile::Options& options)
{
    fileOptions = options;
    const auto file = getSettingsFile (options);
    // Read by the program's own reader: a FIFO, a device, an over-large or over-deep file is
    // refused (and the values holding XML are parsed by the same reader later).
    propertiesFile = std::make_unique<SettingsFile> (file, options);
    if (! propertiesFile->isValidFile())
        juce::Logger::writeToLog ("The settings file cannot be read: " + propertiesFile->getLoadError());
    fileLoadedOk = propertiesFile->isValidFile();
    writesFile = fileLoadedOk;

    // Never write over a file we could not read: it may still hold the user's settings.
    if (! fileLoadedOk)
        makeFileReadOnly();

    // Each tree is stored under its own type name. One that is missing from the file keeps the
    // empty tree made by the constructor. The label sets are absent from this list because they
    // need the checks in loadMarkerLabelSets().
    for (auto* tree : { &appSettings, &uiState, &windowPos, &layout, &pianoBar, &songSheet, &audioSettings,
                        &externalConnections })
        if (auto xml = propertiesFile->getXmlValue (tree->getType().toString()))
            *tree = juce::ValueTree::fromXml (*xml);

    loadMarkerLabelSets();

    songExportPdfOptions = propertiesFile->getValue (IDs::SongExportPdfOptions.toString());
    songExportTextOptions = propertiesFile->getValue (IDs::SongExportTextOptions.toString());
    musicXmlExportOptions = propertiesFile->getValue ("MusicXmlExport");
    ignoredReleaseVersion = propertiesFile->getValue (IDs::IgnoreThisReleaseVersion.toString());

    lastGeneratedStems = juce::StringArray::fromLines (propertiesFile->getValue (IDs::LastGeneratedStems.toString()));
    lastGeneratedStems.removeEmptyStrings();

    recentFiles->restoreFromString (propertiesFile->getValue (IDs::RecentFiles.toString()));
    recentFiles->removeNonExistentFiles();
    // The limit is set before restoring, so that a longer stored list is cut to
    // kRecentPlaylistsMax entries.
    recentPlaylists->setMaxNumberOfItems (kRecentPlaylistsMax);
    recentPlaylists->restoreFromString (propertiesFile->getValue (IDs::RecentPlaylists.toString()));
    recentPlaylists->removeNonExistentFiles();

    // No listener is attached yet, so this only changes the tree; the constructor stores it later
    // if the file was readable.
    appSettings.setProperty (IDs::AudioDir, getAudioDir(), nullptr);
}

void AppSettings::loadMarkerLabelSets()
{
    const auto xml = propertiesFile->getXmlValue (IDs::MarkerLabelSets.toString());

    if (xml != nullptr)
    {
        auto stored = juce::ValueTree::fromXml (*xml);

        // A stored tree that has the waveform set but fails validation is not taken over:
        // markerLabelSets keeps its earlier value, and the check at the end decides whether the
        // built-in schemes are needed.
        if (stored.getChildWithName (kWaveformLabelSet).isValid())
        {
            if (DefaultLabelSets::isValidTree (stored))
            {
                markerLabelSets = stored;
                createDefaultLabelSets (markerLabelSets);
            }
        }
        else
        {
            // Written before the stem scheme existed: the built-in schemes replace it below.
            markerLabelSets = juce::ValueTree (IDs::MarkerLabelSets);
        }
    }

    // A stored tree that is not usable would leave every lane without colours; take the built-in
    // schemes instead (the stored value was unusable, so nothing of the user's is lost).
    if (xml == nullptr || ! DefaultLabelSets::isValidTree (markerLabelSets))
        restoreDefaultMarkerLabelSets();
}

void AppSettings::installDefaultFiles (int storedVersion)
{
    const auto themes = getThemesDir();
    // Themes are installed again for every older settings version, and also when the user's folder
    // has gone. The label set examples below have a fixed limit instead: from version 7 on they
    // are written only if their folder is missing.
    if (storedVersion < kCurrentSettingsVersion || ! themes.isDirectory())
    {
        if (hooks.themes != nullptr)
        {
            juce::Logger::writeToLog ("Copying default themes to user directory: " + themes.getFullPathName());
            hooks.themes->installDefaultThemes (themes);
        }
    }

    const auto labelSets = getSettingsFolder().getChildFile ("marker_label_sets");
    if (storedVersion < 7 || ! labelSets.isDirectory())
    {
        juce::Logger::writeToLog ("Copying default marker label sets to user directory: " + labelSets.getFullPathName());
        labelSets.createDirectory();
        if (labelSets.isDirectory() && ! DefaultLabelSets::installExampleFiles (getSettingsFolder()))
            juce::Logger::writeToLog ("ERROR: could not write every example label set to " + labelSets.getFullPathName());
    }
}

void AppSettings::resetMissingFolders()
{
    for (auto* key : { &IDs::AudioDir, &IDs::OtherDir, &IDs::SongDir, &IDs::PlaylistDir })
    {
        const auto defaultDir = getDefaultDir (key->toString());
        const auto path = getFolder (*key, defaultDir);
        // The absolute check comes first because juce::File expects a full path; a relative one is
        // replaced by the default without being looked up.
        if (! (juce::File::isAbsolutePath (path) && juce::File (path).isDirectory()))
            setFolder (*key, defaultDir);
    }
}

void AppSettings::logFolders() const
{
    juce::Logger::writeToLog ("  Song  Dir: " + getSongDir());
    juce::Logger::writeToLog ("  Audio Dir: " + getAudioDir());
    juce::Logger::writeToLog ("  Other Dir: " + getOtherDir());
    juce::Logger::writeToLog ("  Playl Dir: " + getPlaylistDir());
}

//==============================================================================
void AppSettings::startListening()
{
    if (listening)
        return;
    // uiState and windowPos are left out, so a change to them causes no store by itself. Their
    // values reach propertiesFile with the next storeTrees() call, at the latest in the destructor
    // if the file may be written.
    for (auto* tree : { &appSettings, &layout, &markerLabelSets, &externalConnections, &pianoBar, &songSheet,
                        &audioSettings })
        tree->addListener (this);
    listening = true;
}

void AppSettings::stopListening()
{
    for (auto* tree : { &appSettings, &layout, &markerLabelSets, &externalConnections, &pianoBar, &songSheet,
                        &audioSettings })
        tree->removeListener (this);
    listening = false;
}

// Whichever tree changed, all of them are stored again. This updates only the values in
// propertiesFile; the disk write follows separately.
void AppSettings::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) { storeTrees(); }
void AppSettings::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) { storeTrees(); }
void AppSettings::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) { storeTrees(); }
void AppSettings::valueTreeChildOrderChanged (juce::ValueTree&, int, int) { storeTrees(); }
void AppSettings::valueTreeParentChanged (juce::ValueTree&) { storeTrees(); }

void AppSettings::RangeGuard::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& key)
{
    const auto* entry = SettingsKeys::find (tree.getType().toString(), key.toString());
    // Keys without an entry in SettingsKeys pass unchecked. Removing a property also triggers this
    // callback, and the hasProperty() test keeps the guard from putting a removed value back.
    if (entry == nullptr || ! tree.hasProperty (key) || SettingsKeys::isInRange (*entry, tree[key]))
        return;

    // Setting the limited value calls this again, with a value in range.
    const auto limited = SettingsKeys::limitToRange (*entry, tree[key]);
    // A void result means that no usable value could be made, so the property is removed and
    // readers fall back to their own default.
    if (limited.isVoid())
        tree.removeProperty (key, nullptr);
    else
        tree.setProperty (key, limited, nullptr);
}

//==============================================================================
juce::ValueTree AppSettings::getTree (const juce::Identifier& type) const
{
    // The returned ValueTree shares its data with the member, so edits through it reach the
    // listeners here. A handle to the label sets goes stale when takeLabelSetsTree() points the
    // member at another tree. An unknown type gives an invalid tree.
    for (auto* tree : { &appSettings, &uiState, &windowPos, &layout, &markerLabelSets, &externalConnections,
                        &pianoBar, &songSheet, &audioSettings })
        if (tree->hasType (type))
            return *tree;
    return {};
}

void AppSettings::storeTrees()
{
    for (auto* tree : { &appSettings, &uiState, &windowPos, &layout, &externalConnections, &markerLabelSets,
                        &pianoBar, &songSheet, &audioSettings })
    {
        const auto key = tree->getType().toString();
        if (tree->isValid())
            propertiesFile->setValue (key, tree->createXml().get());
        else
            propertiesFile->setValue (key, juce::var (juce::String()));
    }
}

void AppSettings::saveSettings()
{
    // Until restoreKeyMappings() has run, commandManager may be null, and storeKeyMappings() would
    // then remove the user's stored shortcuts.
    if (! keyMappingsRestored || ! writesFile)
        return;

    storeRecentListsAndKeyMappings();
    propertiesFile->saveIfNeeded();
}

void AppSettings::storeRecentListsAndKeyMappings()
{
    storeRecentFiles();
    storeRecentPlaylists();
    storeKeyMappings();
}

void AppSettings::storeRecentFiles()
{
    propertiesFile->setValue (IDs::RecentFiles.toString(), recentFiles->toString());
}

void AppSettings::storeRecentPlaylists()
{
    propertiesFile->setValue (IDs::RecentPlaylists.toString(), recentPlaylists->toString());
}

void AppSettings::storeKeyMappings()
{
    std::unique_ptr<juce::XmlElement> differences;
    if (commandManager != nullptr)
        differences = commandManager->getKeyMappings()->createXml (true);

    // Written only when it differs, so an unchanged set does not mark the file as changed.
    if (differences != nullptr && differences->getNumChildElements() > 0)
        propertiesFile->setValue (kKeyMappings.toString(), differences.get());
    else
        propertiesFile->removeValue (kKeyMappings.toString());
}

void AppSettings::markNeedsSaving (bool saveNow)
{
    // Sets the flag even if no value changed. Unlike saveSettings(), this does not refresh the
    // recent lists or key mappings first, so a save made here writes them as last stored.
    propertiesFile->setNeedsToBeSaved (true);
    if (saveNow)
        propertiesFile->saveIfNeeded();
}

bool AppSettings::saveIfNeeded()
{
    return propertiesFile->saveIfNeeded();
}

void AppSettings::restoreKeyMappings (juce::ApplicationCommandManager& manager)
{
    // The pointer is kept and used again by storeKeyMappings(), which the destructor can reach, so
    // the manager must outlive this object.
    commandManager = &manager;

    try
    {
        if (auto xml = propertiesFile->getXmlValue (kKeyMappings.toString()))
            if (! manager.getKeyMappings()->restoreFromXml (*xml))
                juce::Logger::writeToLog ("Error restoring KeyMappings from settings file.");
    }
    catch (...)
    {
        juce::Logger::writeToLog ("Error restoring KeyMappings from settings file.");
    }

    // Set after a failed restore as well; otherwise one bad entry would block saveSettings() for
    // the whole run.
    keyMappingsRestored = true;
}

//==============================================================================
juce::String AppSettings::getThemeFileName() const
{
    const auto name = appSettings[IDs::ThemeFilename].toString();
    return name.isEmpty() ? juce::String (SettingsKeys::kDefaultThemeFile) : name;
}

void AppSettings::loadTheme()
{
    if (hooks.themes == nullptr)
        return;

    // The list is refreshed before loading so that files added or removed since the last scan are
    // taken into account. If the chosen theme does not load, the built-in one is applied.
    hooks.themes->refreshThemeFileList();
    if (! hooks.themes->loadThemeFile (getThemeFileName()))
        hooks.themes->applyBuiltInTheme();
}

void AppSettings::restoreDefaultMarkerLabelSets()
{
    // With a document open, the open song's label sets get the first chance to take the defaults.
    // If they accept, this object's own tree is not touched here; if not, the code below replaces
    // it.
    if (hooks.openSongLabelSets != nullptr && coreServices().currentDocument() != nullptr
        && hooks.openSongLabelSets->restoreFromXmlText (DefaultLabelSets::getXmlText()))
        return;

    auto defaults = DefaultLabelSets::createTree();
    if (defaults.hasType (IDs::MarkerLabelSets) && DefaultLabelSets::isValidTree (defaults))
    {
        defaults.setProperty (IDs::version, DefaultLabelSets::kVersion, nullptr);
        takeLabelSetsTree (defaults);
    }
}

void AppSettings::takeLabelSetsTree (const juce::ValueTree& tree)
{
    // Assigning keeps this object's listener on the variable, but a redirect is not a change.
    markerLabelSets = tree;
    // While the constructor is loading, listening is still false and the trees are stored later.
    // After resetSettingsFile() it is false too, so nothing is stored.
    if (listening)
        storeTrees();
}

void AppSettings::createDefaultLabelSets (juce::ValueTree labelSets)
{
    // The argument is a copy of the handle, not of the data, so an upgrade made in place shows up
    // in the caller's tree.
    SettingsMigration::upgradeLabelSets (labelSets);
}

bool AppSettings::isTipEnabled (const juce::String& tipName) const
{
    if (tipName.isEmpty())
        return false;
    // The stored flag means suppressed, so a tip with no entry is enabled.
    return ! (bool) uiState.getProperty (SettingsKeys::tipSuppressedKey (tipName), false);
}

void AppSettings::setTipSuppressed (const juce::String& tipName, bool suppressed)
{
    // An empty name is ignored, matching isTipEnabled(), which reports such a tip as disabled.
    if (tipName.isNotEmpty())
        uiState.setProperty (SettingsKeys::tipSuppressedKey (tipName), suppressed, nullptr);
}
