// The folder and value accessors of AppSettings.

#include "app/AppSettings.h"

#include "app/AppPaths.h"
#include "app/CoreServices.h"
#include "app/Identifiers.h"
#include "app/SettingsKeys.h"

namespace
{
// AutoPlayChords, ClickPlaysChords and DefaultSnapSetting are properties of the "AppSettings"
// tree. The other three are keys of the properties file, so they are turned back into strings
// wherever they are used.
const juce::Identifier kAutoPlayChords ("AutoPlayChords");
const juce::Identifier kClickPlaysChords ("ClickPlaysChords");
const juce::Identifier kDefaultSnapSetting ("DefaultSnapSetting");
const juce::Identifier kMusicXmlExport ("MusicXmlExport");
const juce::Identifier kDrumMidiMappingId ("DrumMidiMappingId");
const juce::Identifier kDrumMidiMappingName ("DrumMidiMappingName");

// A value to store under a key of the table, limited to the key's range (others unchanged).
juce::var limitedFor (const juce::String& tree, const juce::Identifier& key, const juce::var& value)
{
    // The lookup needs the tree name and the key together; an empty tree name stands for the
    // properties file.
    if (const auto* entry = SettingsKeys::find (tree, key.toString()))
        return SettingsKeys::limitToRange (*entry, value);
    return value;
}

// Stores a value and tells the tree's listeners even when it is unchanged, so a view or model that
// drifted from the stored value (a song that brought its own notation) takes it again.
void storeAndAnnounce (juce::ValueTree& tree, const juce::Identifier& key, const juce::var& valueAsGiven)
{
    // Limiting comes before the comparison, so a value that is cut back to the stored one counts
    // as unchanged. With a range ending at 4 and 4 stored, a given 9 becomes 4 and is only
    // announced.
    const auto value = limitedFor (tree.getType().toString(), key, valueAsGiven);
    // ValueTree::setProperty() stays silent when the value is the same, so the message has to be
    // sent by hand here. The comparison is loose: a "2" read back from XML equals the number 2.
    // hasProperty() sends an absent key to the other branch, so that it is really written.
    if (tree[key] == value && tree.hasProperty (key))
        tree.sendPropertyChangeMessage (key);
    else
        tree.setProperty (key, value, nullptr);
}

// Built on first use and kept until the program ends, so the returned reference stays valid.
const juce::StringArray& defaultStemNames()
{
    static const juce::StringArray names { "Vocals", "Bass", "Drums", "the rest" };
    return names;
}
}

//==============================================================================
// Generic reading

juce::var AppSettings::getSetting (const juce::Identifier& tree, const juce::Identifier& key) const
{
    // The value is found in three steps: the table's default, then whatever is stored in its
    // place, then the limit to the key's range. An unlisted key skips the first and last step.
    const auto treeName = tree.toString();
    const auto* entry = SettingsKeys::find (treeName, key.toString());
    const auto fallback = entry != nullptr ? SettingsKeys::defaultOf (*entry) : juce::var();

    juce::var stored = fallback;
    if (treeName.isEmpty())
    {
        // Asking containsKey() first keeps a stored empty text apart from a missing key; only the
        // missing key reads as the default. Values from the file arrive as text and are converted
        // by the typed getters.
        if (propertiesFile->containsKey (key.toString()))
            stored = propertiesFile->getValue (key.toString());
    }
    else
    {
        // An unknown tree name gives an invalid tree, whose getProperty() returns the fallback, so
        // reading it is harmless.
        stored = getTree (tree).getProperty (key, fallback);
    }

    // A number out of its range (a hand-edited or damaged file) reads as the nearest value in it.
    return entry != nullptr ? SettingsKeys::limitToRange (*entry, stored) : stored;
}

bool AppSettings::getBool (const juce::Identifier& tree, const juce::Identifier& key) const
{
    // Trees restored from XML hold text, and the cast of a text takes "true", "yes" or a non-zero
    // number as true. An unlisted key with nothing stored is void and reads as false.
    return (bool) getSetting (tree, key);
}

int AppSettings::getInt (const juce::Identifier& tree, const juce::Identifier& key) const
{
    // An unlisted key with nothing stored reads as 0.
    return (int) getSetting (tree, key);
}

double AppSettings::getDouble (const juce::Identifier& tree, const juce::Identifier& key) const
{
    return (double) getSetting (tree, key);
}

juce::String AppSettings::getText (const juce::Identifier& tree, const juce::Identifier& key) const
{
    // A void value becomes an empty string, so callers can't tell a missing unlisted key from an
    // empty text.
    return getSetting (tree, key).toString();
}

void AppSettings::setSetting (const juce::Identifier& tree, const juce::Identifier& key, const juce::var& valueAsGiven)
{
    // Numbers are stored within their key's range; a value that is no number stores the default.
    const auto value = limitedFor (tree.toString(), key, valueAsGiven);

    // An empty tree name selects the properties file, which has no tree listeners to tell.
    if (tree.toString().isEmpty())
    {
        // A void value means "no value": the key is removed, so that the next getSetting() falls
        // back to the default instead of reading an empty text.
        if (value.isVoid())
            propertiesFile->removeValue (key.toString());
        else
            propertiesFile->setValue (key.toString(), value);
        return;
    }

    // This is a handle to the shared tree data, not a copy, so writing through the local variable
    // changes the settings and reaches their listeners.
    auto target = getTree (tree);
    jassert (target.isValid()); // not one of the nine settings trees
    // jassert only acts in debug builds; in a release build a value for an unknown tree is dropped
    // silently here.
    if (! target.isValid())
        return;
    if (value.isVoid())
        target.removeProperty (key, nullptr);
    else
        target.setProperty (key, value, nullptr);
}

// Walks the key table rather than the stored data, so stored keys the table doesn't list, or lists
// without a range, are left as they are.
void AppSettings::limitStoredValues()
{
    for (auto& entry : SettingsKeys::all())
    {
        if (! SettingsKeys::hasRange (entry))
            continue;

        const juce::Identifier key (entry.name);
        const bool inFile = juce::String (entry.tree).isEmpty();
        // The tree is looked up only for a non-empty name, because JUCE asserts when an Identifier
        // is made from an empty text. For a file key the tree stays invalid and is not used.
        auto tree = inFile ? juce::ValueTree() : getTree (entry.tree);
        // Missing keys are skipped, so mending never writes defaults into settings the user has
        // not stored.
        const bool present = inFile ? propertiesFile->containsKey (entry.name) : tree.hasProperty (key);
        if (! present)
            continue;

        const auto stored = inFile ? juce::var (propertiesFile->getValue (entry.name)) : tree[key];
        // Values already in range are not written again, which avoids needless change messages.
        if (SettingsKeys::isInRange (entry, stored))
            continue;

        // The limited value is void when the stored one is no number and the key has no default;
        // the key is then removed below.
        const auto limited = SettingsKeys::limitToRange (entry, stored);
        juce::Logger::writeToLog ("The setting " + juce::String (entry.name) + " (\"" + stored.toString()
                                  + "\") is outside its range; using " + (limited.isVoid() ? juce::String ("no value")
                                                                                        : limited.toString()));
        if (inFile)
        {
            if (limited.isVoid())
                propertiesFile->removeValue (entry.name);
            else
                propertiesFile->setValue (entry.name, limited);
        }
        else if (limited.isVoid())
        {
            tree.removeProperty (key, nullptr);
        }
        else
        {
            tree.setProperty (key, limited, nullptr);
        }
    }
}

//==============================================================================
// Folders

juce::String AppSettings::getDefaultDir (const juce::String& key)
{
    using C = SettingsKeys::Computed;

    if (key == "AudioDir" || key == "OtherDir")
        return SettingsKeys::computedFolder (C::musicFolder).getFullPathName();
    if (key == "SongDir")
        return SettingsKeys::computedFolder (C::songsFolder).getFullPathName();
    if (key == "PlaylistDir")
        return SettingsKeys::computedFolder (C::playlistFolder).getFullPathName();
    if (key == "StemCacheDir")
        return SettingsKeys::computedFolder (C::stemsFolder).getFullPathName();
    // This path is empty when the installed data folder does not exist, see getDataDir().
    if (key == "StemModelDir")
        return getDataDirPath();
    return {};
}

juce::String AppSettings::getFolder (const juce::Identifier& key, const juce::String& fallback) const
{
    // The fallback serves only a missing property. A stored empty path is returned as it is, and
    // no check is made that the folder exists.
    return appSettings.getProperty (key, fallback).toString();
}

void AppSettings::setFolder (const juce::Identifier& key, const juce::String& path)
{
    // Listeners hear of this only when the path differs from the stored one.
    appSettings.setProperty (key, path, nullptr);
}

juce::String AppSettings::getSongDir() const     { return getFolder (IDs::SongDir, getDefaultDir ("SongDir")); }
juce::String AppSettings::getAudioDir() const    { return getFolder (IDs::AudioDir, getDefaultDir ("AudioDir")); }
juce::String AppSettings::getPlaylistDir() const { return getFolder (IDs::PlaylistDir, getDefaultDir ("PlaylistDir")); }
juce::String AppSettings::getOtherDir() const    { return getFolder (IDs::OtherDir, getDefaultDir ("OtherDir")); }

juce::String AppSettings::getLastExportAudioDir() const
{
    // The fallback is the built-in default folder, not the user's own "AudioDir": until an export
    // folder is stored, a changed audio folder has no effect here.
    return getFolder (IDs::LastExportAudioDir, getDefaultDir ("AudioDir"));
}

juce::String AppSettings::getLastExportMusicXmlDir() const
{
    return getFolder (IDs::LastExportMusicXmlDir, getProductDocumentsDir().getFullPathName());
}

juce::String AppSettings::getLastSaveMidiDir() const
{
    return getFolder (IDs::LastSaveMidiDir, getDefaultDir ("SongDir"));
}

// The four lyric folders are remembered separately, but each starts at the default audio folder.
juce::String AppSettings::getLyricImportLrcDir() const  { return getFolder (IDs::LyricImpLrcDir, getDefaultDir ("AudioDir")); }
juce::String AppSettings::getLyricImportTextDir() const { return getFolder (IDs::LyricImpTextDir, getDefaultDir ("AudioDir")); }
juce::String AppSettings::getLyricExportLrcDir() const  { return getFolder (IDs::LyricExpLrcDir, getDefaultDir ("AudioDir")); }
juce::String AppSettings::getLyricExportTextDir() const { return getFolder (IDs::LyricExpTextDir, getDefaultDir ("AudioDir")); }

void AppSettings::setSongDir (const juce::String& path)               { setFolder (IDs::SongDir, path); }
void AppSettings::setAudioDir (const juce::String& path)              { setFolder (IDs::AudioDir, path); }
void AppSettings::setPlaylistDir (const juce::String& path)           { setFolder (IDs::PlaylistDir, path); }
void AppSettings::setOtherDir (const juce::String& path)              { setFolder (IDs::OtherDir, path); }
void AppSettings::setLastExportAudioDir (const juce::String& path)    { setFolder (IDs::LastExportAudioDir, path); }
void AppSettings::setLastExportMusicXmlDir (const juce::String& path) { setFolder (IDs::LastExportMusicXmlDir, path); }
void AppSettings::setLastSaveMidiDir (const juce::String& path)       { setFolder (IDs::LastSaveMidiDir, path); }
void AppSettings::setLyricImportLrcDir (const juce::String& path)     { setFolder (IDs::LyricImpLrcDir, path); }
void AppSettings::setLyricImportTextDir (const juce::String& path)    { setFolder (IDs::LyricImpTextDir, path); }
void AppSettings::setLyricExportLrcDir (const juce::String& path)     { setFolder (IDs::LyricExpLrcDir, path); }
void AppSettings::setLyricExportTextDir (const juce::String& path)    { setFolder (IDs::LyricExpTextDir, path); }

juce::File AppSettings::getDataDir()
{
    // Fixed install locations only (AppPaths); the program never searches parent folders for data.
    const auto folder = AppPaths::getInstalledDataFolder();
    // Callers get either an existing folder or an empty File, never a path to a missing folder.
    return folder.isDirectory() ? folder : juce::File();
}

juce::String AppSettings::getDataDirPath()
{
    return getDataDir().getFullPathName();
}

juce::File AppSettings::getApplicationDir()
{
    // In a macOS bundle this is the folder of the binary inside the bundle, not the one that holds
    // the bundle.
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
}

juce::File AppSettings::getGpuRuntimeDir()
{
    // Only builds the path; the folder may be absent, so callers have to check for it.
    return getApplicationDir().getChildFile ("gpu-runtime");
}

juce::File AppSettings::getProductDocumentsDir()
{
    return SettingsKeys::computedFolder (SettingsKeys::Computed::productDocuments);
}

juce::File AppSettings::getCacheDir()
{
    const auto folder = AppPaths::getCacheFolder();
    // createDirectory() also makes missing parent folders, and it runs only when the folder isn't
    // there yet.
    if (! folder.isDirectory() && folder.createDirectory().failed())
    {
        juce::Logger::writeToLog ("Failed: to create cache directory - " + folder.getFullPathName());
        return {};
    }
    return folder;
}

juce::File AppSettings::getThemesDir() const
{
    // Unlike getMarkerLabelSetsDir(), this does not create the folder.
    return getSettingsFolder().getChildFile ("themes");
}

juce::File AppSettings::getMarkerLabelSetsDir() const
{
    const auto folder = getSettingsFolder().getChildFile ("marker_label_sets");
    if (! folder.isDirectory() && folder.createDirectory().failed())
        return {};
    return folder;
}

//==============================================================================
// Values

int AppSettings::getSettingsVersion() const
{
    // A tree without a version gives 0, which is lower than any real version number.
    return appSettings.getProperty (IDs::SettingsVersion, 0);
}

void AppSettings::setStemAudioFormat (const juce::String& formatName, int quality)
{
    // The name is written first and listeners are called at once, so one that reacts to the new
    // name still reads the old quality. The quality goes through setSetting() to be limited to its
    // range.
    appSettings.setProperty (IDs::StemAudioFormat, formatName, nullptr);
    setSetting (IDs::AppSettings, IDs::StemFormatQ, quality);
}

void AppSettings::setAudioExportFormat (const juce::String& formatName, int quality)
{
    appSettings.setProperty (IDs::AudioExportFormat, formatName, nullptr);
    setSetting (IDs::AppSettings, IDs::AudioExportQ, quality);
}

void AppSettings::setStemsAsMono (bool asMono)
{
    storeAndAnnounce (appSettings, IDs::StemsAsMono, asMono);
}

void AppSettings::setStemsColorBg (bool coloured)
{
    storeAndAnnounce (appSettings, IDs::StemsColorBg, coloured);
}

int AppSettings::getChordNotationFormat() const
{
    return getInt (IDs::AppSettings, IDs::ChordNotationFormat);
}

void AppSettings::setChordNotationFormat (int format)
{
    storeAndAnnounce (appSettings, IDs::ChordNotationFormat, format);
}

void AppSettings::setShowNumBarsInSection (bool show)
{
    storeAndAnnounce (appSettings, IDs::ShowNumBarsInSection, show);
}

void AppSettings::setUseGpu (bool useGpu)
{
    // An absent key counts as false, so passing false then writes nothing. An unchanged value is
    // not announced either.
    if ((bool) appSettings.getProperty (IDs::UseGpu, false) != useGpu)
        appSettings.setProperty (IDs::UseGpu, useGpu, nullptr);
}

int AppSettings::getAutoScroll() const { return getInt (IDs::UiState, IDs::AutoScroll); }

void AppSettings::setAutoScroll (int type)
{
    storeAndAnnounce (uiState, IDs::AutoScroll, type);
}

int AppSettings::getZoomRefPoint() const { return getInt (IDs::UiState, IDs::ZoomRefPt); }

void AppSettings::setZoomRefPoint (int refPoint)
{
    storeAndAnnounce (uiState, IDs::ZoomRefPt, refPoint);
}

int AppSettings::getMouseWheelAction() const { return getInt (IDs::UiState, IDs::MouseWheelAction); }

void AppSettings::setMouseWheelAction (int action)
{
    storeAndAnnounce (uiState, IDs::MouseWheelAction, action);
}

float AppSettings::getMasterVolume() const
{
    return (float) getDouble (IDs::UiState, IDs::masterVolume);
}

void AppSettings::setMasterVolume (float volume)
{
    // Uses setSetting() rather than storeAndAnnounce(), so setting the same volume again does not
    // call the listeners.
    setSetting (IDs::UiState, IDs::masterVolume, volume);
}

float AppSettings::getPlayheadConstant() const
{
    // The empty Identifier makes getSetting() read the key from the properties file instead of a
    // tree.
    return (float) getDouble ({}, IDs::playheadConstant);
}

juce::Range<double> AppSettings::getJumpScrollZone() const
{
    // The zone is stored as "start|end": "0.25|0.75" gives the range 0.25 to 0.75. A missing key
    // or a text without a bar gives the empty range 0 to 0. juce::Range raises an end that lies
    // below the start, so "0.8|0.2" becomes an empty range at 0.8.
    const auto text = propertiesFile->getValue (IDs::jumpScrollZone.toString());
    if (! text.containsChar ('|'))
        return {};
    const auto start = text.upToFirstOccurrenceOf ("|", false, false).getDoubleValue();
    const auto end = text.fromFirstOccurrenceOf ("|", false, false).getDoubleValue();
    return { start, end };
}

bool AppSettings::setIgnoredReleaseVersion (const juce::String& version)
{
    // The getter returns this member, so the new version applies for the running program even when
    // the save below fails.
    ignoredReleaseVersion = version;
    propertiesFile->setValue (IDs::IgnoreThisReleaseVersion.toString(), version);
    return saveIfNeeded();
}

void AppSettings::setBottomPanelScaleFactor (float factorAsGiven)
{
    // Both sides are compared as float. A stored double 1.1 differs from the float 1.1 until it is
    // narrowed, and would otherwise look like a change every time.
    const auto factor = (float) (double) limitedFor ("AppSettings", IDs::BottomPanelScaleFactor, factorAsGiven);
    // The hasProperty() test means that an absent key is always written, even when the factor is
    // 0.
    if (appSettings.hasProperty (IDs::BottomPanelScaleFactor)
        && (float) (double) appSettings.getProperty (IDs::BottomPanelScaleFactor, 0.0) == factor)
        return;

    appSettings.setProperty (IDs::BottomPanelScaleFactor, factor, nullptr);
}

void AppSettings::setMarkerTracksScaleFactor (double factor)
{
    storeAndAnnounce (appSettings, IDs::MarkerTracksScaleFactor, (float) factor);
}

const juce::StringArray& AppSettings::getLastGeneratedStems()
{
    // An empty list is replaced by the default names on reading, so storing an empty list brings
    // the defaults back on the next call.
    if (lastGeneratedStems.isEmpty())
        lastGeneratedStems = defaultStemNames();
    return lastGeneratedStems;
}

void AppSettings::setLastGeneratedStems (const juce::StringArray& stems)
{
    lastGeneratedStems = stems;
    // The names are joined into one text with one name per line, so a name must not contain a line
    // break itself.
    propertiesFile->setValue (IDs::LastGeneratedStems.toString(), stems.joinIntoString ("\n"));
}

void AppSettings::setSongExportPdfOptions (const juce::String& options)
{
    // The getter reads only the member, so member and file key have to be set together. The same
    // holds for the text and MusicXML options below.
    songExportPdfOptions = options;
    propertiesFile->setValue (IDs::SongExportPdfOptions.toString(), options);
}

void AppSettings::setSongExportTextOptions (const juce::String& options)
{
    songExportTextOptions = options;
    propertiesFile->setValue (IDs::SongExportTextOptions.toString(), options);
}

void AppSettings::setMusicXmlExportOptions (const juce::String& options)
{
    musicXmlExportOptions = options;
    propertiesFile->setValue (kMusicXmlExport.toString(), options);
}

juce::String AppSettings::getDrumMidiMappingId() const
{
    // The default id is returned only while the key is missing, so before any choice the default
    // mapping counts as the selected one.
    return propertiesFile->getValue (kDrumMidiMappingId.toString(), SettingsKeys::kDefaultDrumMappingId);
}

juce::String AppSettings::getDrumMidiMappingName() const
{
    return propertiesFile->getValue (kDrumMidiMappingName.toString(), SettingsKeys::kDefaultDrumMappingName);
}

juce::Result AppSettings::setDrumMidiMapping (const juce::String& id, const juce::String& name)
{
    // Only the id is compared: the same id with a different name stores nothing, and neither does
    // choosing the default while no mapping is stored.
    if (id == getDrumMidiMappingId())
        return juce::Result::ok();
    return storeDrumMidiMapping (id, name);
}

juce::Result AppSettings::storeDrumMidiMapping (const juce::String& id, const juce::String& name)
{
    const auto idKey = kDrumMidiMappingId.toString();
    const auto nameKey = kDrumMidiMappingName.toString();

    // Remembers whether the key existed as well as its text, because an absent key and an empty
    // one both read as an empty string.
    struct Saved
    {
        bool present;
        juce::String value;
    };
    const Saved oldId { propertiesFile->containsKey (idKey), propertiesFile->getValue (idKey) };
    const Saved oldName { propertiesFile->containsKey (nameKey), propertiesFile->getValue (nameKey) };
    // Has to be read before the two writes below, since they mark the file as changed themselves.
    const bool wasChanged = propertiesFile->needsToBeSaved();

    propertiesFile->setValue (idKey, id);
    propertiesFile->setValue (nameKey, name);

    // Saves at once instead of waiting for the delayed save, so the caller learns the outcome.
    // Other pending changes are written along with the pair.
    if (propertiesFile->saveIfNeeded())
        return juce::Result::ok();

    // Puts one key back exactly as it was; a key that was absent is removed, so that its getter
    // returns the default again.
    auto restore = [this] (const juce::String& key, const Saved& saved)
    {
        if (saved.present)
            propertiesFile->setValue (key, saved.value);
        else
            propertiesFile->removeValue (key);
    };
    restore (idKey, oldId);
    restore (nameKey, oldName);
    // Must come last, as restoring the keys marks the file as changed too. If nothing was pending
    // before the call, the file counts as unchanged again; earlier pending changes stay marked for
    // the next save.
    propertiesFile->setNeedsToBeSaved (wasChanged);

    return juce::Result::fail ("Cannot save the selected drum mapping to application settings.");
}

// These getters go through getSetting(), so a key that was never stored reads as its default from
// the key table.
bool AppSettings::getAutoPlayChords() const  { return getBool (IDs::AppSettings, kAutoPlayChords); }
juce::String AppSettings::getChordModel() const { return getText (IDs::AppSettings, IDs::ChordModel); }
bool AppSettings::getAutoTidyChords() const  { return getBool (IDs::AppSettings, IDs::AutoTidyChords); }
bool AppSettings::getClickPlaysChords() const { return getBool (IDs::AppSettings, kClickPlaysChords); }
bool AppSettings::getLoadLastSong() const    { return getBool (IDs::AppSettings, IDs::LoadLastSong); }

void AppSettings::setClickPlaysChords (bool plays)
{
    // Written directly, so listeners are told only when the value changes, unlike the setters that
    // use storeAndAnnounce().
    appSettings.setProperty (kClickPlaysChords, plays, nullptr);
}

bool AppSettings::getOnAudioSongLoadedStartPlaying() const
{
    return getBool (IDs::AppSettings, IDs::OnAudioSongLoadedStartPlaying);
}

int AppSettings::getDefaultSnapSetting() const { return getInt (IDs::AppSettings, kDefaultSnapSetting); }

bool AppSettings::getCacheExtractedVideoAudio() const
{
    return getBool (IDs::AppSettings, IDs::CacheExtractedVideoAudio);
}
