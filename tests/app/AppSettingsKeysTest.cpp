/*
 * Holds the program's settings table against a second one written out here, and checks how values
 * are read, converted, limited and saved. A key belongs either to a named tree, which is stored as
 * one XML value, or to the properties file itself, shown by an empty tree name. kKeys drives the
 * tests of types and defaults; the range tests walk SettingsKeys::all() and judge values with
 * readsInRange(). Tests get a settings object from the fixture's make(), and those about existing
 * files write the file before calling it.
 */
#include "app/AppSettingsTestHelpers.h"

#include "app/AppPaths.h"
#include "app/SettingsKeys.h"

#include <cmath>
#include <limits>
#include <tuple>

using settings_test::SettingsFixture;
using SettingsKeys::Type;

namespace
{
// Adds nothing to the fixture; it gives these tests a suite name of their own.
class AppSettingsKeysTest : public SettingsFixture
{
};

// A void value, standing for "no default" in the table below. It has to be defined above kKeys:
// both are initialised at start-up in the order they are written.
const juce::var none;

// One row of the test's own table. A void expectedDefault means that the key reads as void until
// something is stored, and the check of the default's type is skipped for it.
struct KeyCase
{
    const char* tree; // "" for a key of the properties file itself
    const char* key;
    Type type;
    juce::var expectedDefault;
};

// Written out independently of the program's table, so a typo in either shows.
const KeyCase kKeys[] = {
    { "AppSettings", "SettingsVersion", Type::Int, 0 },
    { "AppSettings", "GpuRuntimeInstalled", Type::Bool, false },
    { "AppSettings", "UseGpu", Type::Bool, false },
    { "AppSettings", "UseOpenGL", Type::Bool, false },
    { "AppSettings", "ThemeFilename", Type::Text, "" },
    { "AppSettings", "DevMode", Type::Int, 0 },
    { "AppSettings", "PromptToSave", Type::Int, 1 },
    { "AppSettings", "LoadLastSong", Type::Bool, true },
    { "AppSettings", "OnAudioSongLoadedShowTab", Type::Int, 1 },
    { "AppSettings", "OnPlaylistLoadedShowTab", Type::Int, 1 },
    { "AppSettings", "OnAudioSongLoadedStartPlaying", Type::Bool, true },
    { "AppSettings", "KaraokeShown", Type::Bool, false },
    { "AppSettings", "SaveStemsToSongFolder", Type::Bool, false },
    { "AppSettings", "CopyAudioToSongFolder", Type::Bool, false },
    { "AppSettings", "CacheExtractedVideoAudio", Type::Bool, true },
    { "AppSettings", "CacheStems", Type::Bool, false },
    { "AppSettings", "DefaultSnapSetting", Type::Int, 1 },
    { "AppSettings", "DownloadLyrics", Type::Bool, false },
    { "AppSettings", "LyricsServiceAddress", Type::Text, juce::String() },
    { "AppSettings", "WebSearchAddress", Type::Text, juce::String() },
    { "AppSettings", "MarkerTracksScaleFactor", Type::Double, 1.0 },
    { "AppSettings", "BottomPanelScaleFactor", Type::Double, 1.0 },
    { "AppSettings", "ReverseMouseWheel", Type::Bool, false },
    { "AppSettings", "LogOscMessages", Type::Bool, false },
    { "AppSettings", "MidiExpOptions", Type::Int, 7 },
    { "AppSettings", "AutoPitchNewSongs", Type::Bool, true },
    { "AppSettings", "AutoTidyChords", Type::Bool, true },
    { "AppSettings", "ChordModel", Type::Text, "Best" },
    { "AppSettings", "SimplifyChords", Type::Int, 2 },
    { "AppSettings", "SimplifyChordsShowBass", Type::Bool, true },
    { "AppSettings", "ChordNotationFormat", Type::Int, 0 },
    { "AppSettings", "ShowNumBarsInSection", Type::Bool, true },
    { "AppSettings", "AutoPlayChords", Type::Bool, false },
    { "AppSettings", "ClickPlaysChords", Type::Bool, true },
    { "AppSettings", "ChordEdAutoPlay", Type::Bool, false },
    { "AppSettings", "StemAudioFormat", Type::Text, "flac" },
    { "AppSettings", "StemFormatQ", Type::Int, 5 },
    { "AppSettings", "AudioExportFormat", Type::Text, none },
    { "AppSettings", "AudioExportQ", Type::Int, none },
    { "AppSettings", "StemQuality", Type::Int, 0 },
    { "AppSettings", "StemModelId", Type::Int, none },
    { "AppSettings", "StemsAsMono", Type::Bool, true },
    { "AppSettings", "StemsColorBg", Type::Bool, true },
    { "AppSettings", "SpacebarPlaysFromLast", Type::Bool, false },
    { "AppSettings", "CountIn", Type::Bool, false },
    { "AppSettings", "CountInNumBars", Type::Int, 1 },
    { "AppSettings", "MetroSubdivisions", Type::Int, 1 },
    { "AppSettings", "MetroSnds", Type::Text, "0,1,2,5" },
    { "AppSettings", "PLAutoAdvance", Type::Bool, true },
    { "AppSettings", "PLRandomize", Type::Bool, false },
    { "AppSettings", "OXD_KeysControlNotes", Type::Bool, true },

    { "UiState", "masterVolume", Type::Double, 1.0 },
    { "UiState", "AutoScroll", Type::Int, 1 },
    { "UiState", "ZoomRefPt", Type::Int, 3 },
    { "UiState", "MouseWheelAction", Type::Int, 1 },
    { "UiState", "MirrorAudioDirForSongs", Type::Bool, true },
    { "UiState", "CB.ShowTime", Type::Int, 0 },
    { "UiState", "CB.ShowBpm", Type::Bool, false },
    { "UiState", "CB.MasterVolumeMetersEnabled", Type::Bool, true },
    { "UiState", "OVR.ShowWaveform", Type::Int, 1 },
    { "UiState", "OVR.ShowSections", Type::Int, 1 },
    { "UiState", "OVR.LargeText", Type::Int, 1 },
    { "UiState", "SB.ActiveTab", Type::Int, 0 },
    { "UiState", "BP.ActiveTab", Type::Int, 0 },
    { "UiState", "FB.ActiveDirTab", Type::Int, 1 },
    { "UiState", "FB.SongDirectory", Type::Path, none },
    { "UiState", "FB.AudioDirectory", Type::Path, none },
    { "UiState", "FB.OtherDirectory", Type::Path, none },

    { "WindowPos", "MainWindowPosition", Type::Text, none },
    { "WindowPos", "SettingsDlg", Type::Text, none },
    { "WindowPos", "SettingsDlg.ActiveTab", Type::Int, 0 },
    { "WindowPos", "LabelSetEditor", Type::Text, none },
    { "WindowPos", "LabelSetEditor.ApplyColors", Type::Bool, true },
    { "WindowPos", "BarRegionEditorPosition", Type::Text, none },
    { "WindowPos", "MarkerEditorPosition", Type::Text, none },
    { "WindowPos", "LyDwnWS", Type::Text, none },
    { "WindowPos", "SInfoWS", Type::Text, none },
    { "WindowPos", "videoWindowState", Type::Text, none },
    { "WindowPos", "KeyHelpPos", Type::Text, none },
    { "WindowPos", "KaraokePos", Type::Text, none },

    { "Layout", "MainViewerDisplaying", Type::Int, 0 },
    { "Layout", "IsBottomPanelVisible", Type::Bool, true },
    { "Layout", "IsSidePanelDocked", Type::Bool, true },
    { "Layout", "SidePanelWidth", Type::Int, 218 },
    { "Layout", "BottomPanelActiveTab", Type::Int, 0 },
    { "Layout", "IsTimeSignatureTrackVisible", Type::Bool, false },
    { "Layout", "IsSectionTrackVisible", Type::Bool, true },
    { "Layout", "IsSubSectionTrackVisible", Type::Bool, false },
    { "Layout", "IsChordTrackVisible", Type::Bool, true },
    { "Layout", "IsNoteTrackVisible", Type::Bool, false },
    { "Layout", "IsLyricTrackVisible", Type::Bool, false },
    { "Layout", "IsControllerTrackVisible", Type::Bool, false },

    { "SongSheet", "ShowStaff", Type::Bool, true },
    { "SongSheet", "ShowLyrics", Type::Bool, true },
    { "SongSheet", "ShowNotes", Type::Bool, false },
    { "SongSheet", "ColorLyricsBG", Type::Bool, false },
    { "SongSheet", "ColorNotesBG", Type::Bool, false },
    { "SongSheet", "NotesAboveBar", Type::Bool, false },
    { "SongSheet", "ChordEveryBar", Type::Bool, true },
    { "SongSheet", "ShowBeatSlashes", Type::Bool, true },
    { "SongSheet", "HideNcAtStart", Type::Bool, true },
    { "SongSheet", "BarWidth", Type::Int, 40 },
    { "SongSheet", "ChordHeight", Type::Int, 30 },
    { "SongSheet", "LyricFontSize", Type::Int, 16 },
    { "SongSheet", "Notation", Type::Int, 0 },
    { "SongSheet", "ZoomLevel", Type::Int, 100 },

    { "PianoBar", "PB_Shown", Type::Bool, false },
    { "PianoBar", "PB_UseExtController", Type::Bool, true },
    { "PianoBar", "PB_Tone", Type::Double, 1.0 },
    { "PianoBar", "PB_SoundSet", Type::Text, "" },
    { "PianoBar", "PB_Volume", Type::Double, 1.0 },
    { "PianoBar", "PB_Pan", Type::Double, 0.0 },
    { "PianoBar", "PB_Mute", Type::Bool, false },
    { "PianoBar", "midiConnDeviceName", Type::Text, "" },
    { "PianoBar", "midiConnDeviceIdentifier", Type::Text, "" },

    { "AudioSettings", "mainOutChannels", Type::Text, "3" },
    { "AudioSettings", "metroOutChannels", Type::Text, "0" },

    { "", "SongExportPdfOptions", Type::Text, "" },
    { "", "SongExportTextOptions", Type::Text, "" },
    { "", "MusicXmlExport", Type::Text, "" },
    { "", "IgnoreThisReleaseVersion", Type::Text, "" },
    { "", "LastGeneratedStems", Type::Text, "" },
    { "", "RecentFiles", Type::Text, "" },
    { "", "RecentPlaylists", Type::Text, "" },
    { "", "KeyMappings", Type::Xml, none },
    { "", "DrumMidiMappingId", Type::Text, "builtin.general-midi" },
    { "", "DrumMidiMappingName", Type::Text, "General MIDI" },
    { "", "playheadConstant", Type::Double, 0.5 },
    { "", "jumpScrollZone", Type::Text, "" },
    { "", "DontAskIfAutoUpdate", Type::Bool, none },
    { "", "AudioDeviceState", Type::Xml, none },
    { "", "ActivePlaylist", Type::Path, "" },
    { "", "OpenGLAsks", Type::Int, 0 },
};

// The variant's == converts between types, so the number 1 equals true; the held type has to be
// checked separately. Text, Path and Xml are all held as strings and cannot be told apart here.
bool hasType (const juce::var& v, Type type)
{
    switch (type)
    {
        case Type::Bool:   return v.isBool();
        case Type::Int:    return v.isInt();
        case Type::Double: return v.isDouble();
        case Type::Text:
        case Type::Path:   return v.isString();
        case Type::Xml:    return v.isString();
    }
    return false;
}

// Built when a test runs, not at start-up as kKeys is, so it follows the folders in force at that
// moment.
juce::String docs (const char* child) { return AppPaths::getDocumentsFolder().getChildFile ("Lyrovant").getChildFile (child).getFullPathName(); }
}

TEST_F (AppSettingsKeysTest, EveryKeyHasItsTypeAndDefault)
{
    for (auto& c : kKeys)
    {
        SCOPED_TRACE (juce::String (c.tree) + "/" + c.key);
        const auto* entry = SettingsKeys::find (c.tree, c.key);
        // ASSERT and not EXPECT, because the lines after it dereference the entry.
        ASSERT_NE (entry, nullptr);
        EXPECT_EQ (entry->type, c.type);
        EXPECT_EQ (entry->defaultValue, c.expectedDefault);
        if (! c.expectedDefault.isVoid())
        {
            EXPECT_TRUE (hasType (entry->defaultValue, c.type));
        }
    }

    // And the program lists no key this table lacks (the folders are checked below).
    for (auto& entry : SettingsKeys::all())
    {
        // Computed defaults depend on the user's folders and cannot stand in a fixed table.
        if (entry.computed != SettingsKeys::Computed::none)
            continue;
        // tree and key are char pointers; wrapping them in a String compares the text and not the
        // addresses.
        const bool listed = std::any_of (std::begin (kKeys), std::end (kKeys), [&] (const KeyCase& c)
                                         { return juce::String (c.tree) == entry.tree && juce::String (c.key) == entry.name; });
        EXPECT_TRUE (listed) << entry.tree << "/" << entry.name;
    }
}

TEST_F (AppSettingsKeysTest, FreshSettingsReadEveryDefaultExceptWhatFirstStartWrites)
{
    // What construction and migration write on a first start.
    const std::map<juce::String, juce::var> written {
        { "AppSettings/SettingsVersion", 10 },
        { "AppSettings/MidiExpOptions", 519 },
        { "AppSettings/UseOpenGL", false },
        { "AppSettings/GpuRuntimeInstalled", false },
    };

    // In the map above, 519 is the default 7 with 512 added. UseOpenGL and GpuRuntimeInstalled are
    // listed with the value they default to, so they read the same whether written or not.
    auto settings = make();
    for (auto& c : kKeys)
    {
        const auto path = juce::String (c.tree) + "/" + c.key;
        SCOPED_TRACE (path);
        // An empty Identifier addresses the properties file itself. It comes from the default
        // constructor, as JUCE asserts on an Identifier made from an empty string.
        const auto tree = juce::String (c.tree).isEmpty() ? juce::Identifier() : juce::Identifier (c.tree);
        const auto value = settings->getSetting (tree, c.key);

        // The path begins with the tree name, so a key of the file itself is looked up as
        // "/OpenGLAsks", without a name before the slash.
        if (auto it = written.find (path); it != written.end())
            EXPECT_EQ (value, it->second);
        else
            EXPECT_EQ (value, c.expectedDefault);
    }

    // The stored name is empty on a fresh start, as the loop has checked; the getter puts the
    // built-in theme in its place.
    EXPECT_EQ (settings->getThemeFileName(), "Orange Crush.theme");
}

TEST_F (AppSettingsKeysTest, FolderKeysDefaultToTheUsersFolders)
{
    const auto music = AppPaths::getMusicFolder().getFullPathName();
    struct Case
    {
        const char* key;
        juce::String expected;
    };
    // Some keys default to the music folder itself, others to a subfolder of the product's
    // documents folder, and LastExportMusicXmlDir to that folder without a subfolder.
    const Case cases[] = {
        { "SongDir", docs ("Songs") },
        { "AudioDir", music },
        { "OtherDir", music },
        { "PlaylistDir", docs ("Playlist") },
        { "StemCacheDir", docs ("Stems") },
        { "LastExportAudioDir", music },
        { "LastExportMusicXmlDir", AppPaths::getDocumentsFolder().getChildFile ("Lyrovant").getFullPathName() },
        { "LastSaveMidiDir", docs ("Songs") },
        { "LyricImpLrcDir", music },
        { "LyricImpTextDir", music },
        { "LyricExpLrcDir", music },
        { "LyricExpTextDir", music },
    };

    auto settings = make();
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        EXPECT_EQ (settings->getText ("AppSettings", c.key), c.expected);
        EXPECT_EQ (SettingsKeys::find ("AppSettings", c.key)->type, Type::Path);
    }

    EXPECT_EQ (settings->getSongDir(), docs ("Songs"));
    EXPECT_EQ (settings->getLastExportAudioDir(), music);
    EXPECT_EQ (settings->getLastExportMusicXmlDir(), AppSettings::getProductDocumentsDir().getFullPathName());
    EXPECT_EQ (settings->getLastSaveMidiDir(), docs ("Songs"));
    EXPECT_EQ (settings->getLyricExportTextDir(), music);
    // StemModelDir has a default folder though it is not among the cases above; an unknown name
    // gives an empty string and not some fallback folder.
    EXPECT_EQ (AppSettings::getDefaultDir ("StemModelDir"), AppSettings::getDataDirPath());
    EXPECT_EQ (AppSettings::getDefaultDir ("Unknown"), juce::String());
}

TEST_F (AppSettingsKeysTest, ValuesOfAnotherTypeConvertByVariantRules)
{
    auto settings = make();
    // The first three calls store a bool for an Int key, an int for a Bool key and text for a
    // Double key. The readers convert, so true reads as 1 and "0.5" as 0.5.
    settings->setSetting ("AppSettings", "DevMode", true);
    settings->setSetting ("AppSettings", "LoadLastSong", 0);
    settings->setSetting ("UiState", "masterVolume", "0.5");
    settings->setSetting ({}, "OpenGLAsks", 1);

    EXPECT_EQ (settings->getInt ("AppSettings", "DevMode"), 1);
    EXPECT_FALSE (settings->getBool ("AppSettings", "LoadLastSong"));
    EXPECT_DOUBLE_EQ (settings->getDouble ("UiState", "masterVolume"), 0.5);
    EXPECT_EQ (settings->getInt ({}, "OpenGLAsks"), 1);
    // Keys of the file itself are kept as text, so the number 1 comes back as "1".
    EXPECT_EQ (settings->getPropertiesFile().getValue ("OpenGLAsks"), "1");
}

TEST_F (AppSettingsKeysTest, TypedGettersReadTheirKeys)
{
    auto settings = make();
    // The values up to the playhead constant repeat defaults from kKeys, so a changed default has
    // to be entered in both places.
    EXPECT_FALSE (settings->getAutoPlayChords());
    EXPECT_TRUE (settings->getAutoTidyChords());
    EXPECT_TRUE (settings->getClickPlaysChords());
    EXPECT_TRUE (settings->getLoadLastSong());
    EXPECT_TRUE (settings->getOnAudioSongLoadedStartPlaying());
    EXPECT_EQ (settings->getDefaultSnapSetting(), 1);
    EXPECT_TRUE (settings->getCacheExtractedVideoAudio());
    EXPECT_EQ (settings->getAutoScroll(), 1);
    EXPECT_EQ (settings->getZoomRefPoint(), 3);
    EXPECT_EQ (settings->getMouseWheelAction(), 1);
    EXPECT_FLOAT_EQ (settings->getMasterVolume(), 1.0f);
    EXPECT_FLOAT_EQ (settings->getPlayheadConstant(), 0.5f);

    settings->setClickPlaysChords (false);
    // This setter and the next write two keys each, the format and its quality, which belong
    // together.
    settings->setStemAudioFormat ("wav", 2);
    settings->setAudioExportFormat ("mp3", 4);
    EXPECT_FALSE (settings->getClickPlaysChords());
    EXPECT_EQ (settings->getText ("AppSettings", "StemAudioFormat"), "wav");
    EXPECT_EQ (settings->getInt ("AppSettings", "StemFormatQ"), 2);
    EXPECT_EQ (settings->getText ("AppSettings", "AudioExportFormat"), "mp3");
    EXPECT_EQ (settings->getInt ("AppSettings", "AudioExportQ"), 4);
}

namespace
{
// A number as the key's reader sees it.
double numberOf (const juce::var& v) { return v.isString() ? v.toString().getDoubleValue() : (double) v; }

// Both limits are included. The void check matters because a void value converts to 0, which lies
// in ranges such as 0 to 1 and would pass as a real number; isfinite() keeps out NaN and infinity.
bool readsInRange (const SettingsKeys::Key& entry, const juce::var& v)
{
    const double x = numberOf (v);
    return ! v.isVoid() && std::isfinite (x) && x >= entry.minimum && x <= entry.maximum;
}
}

TEST_F (AppSettingsKeysTest, EveryNumberHasARangeHoldingItsDefault)
{
    for (auto& entry : SettingsKeys::all())
    {
        // A new Int or Double key needs limits, and its default must lie within them, or this test
        // fails.
        if (entry.type != Type::Int && entry.type != Type::Double)
            continue;
        SCOPED_TRACE (juce::String (entry.tree) + "/" + entry.name);
        EXPECT_TRUE (SettingsKeys::hasRange (entry));
        EXPECT_LT (entry.minimum, entry.maximum);
        if (! entry.defaultValue.isVoid())
        {
            EXPECT_TRUE (readsInRange (entry, entry.defaultValue));
        }
    }

    // The ranges the settings dialog and the views offer, written out here on their own.
    const std::tuple<const char*, const char*, double, double> fixed[] = {
        { "AppSettings", "MarkerTracksScaleFactor", 1.0, 2.0 }, { "AppSettings", "BottomPanelScaleFactor", 1.0, 1.5 },
        { "AppSettings", "SimplifyChords", 0, 3 },               { "AppSettings", "ChordNotationFormat", 0, 2 },
        { "AppSettings", "DefaultSnapSetting", 0, 18 },          { "AppSettings", "StemQuality", 0, 1 },
        { "AppSettings", "CountInNumBars", 1, 8 },               { "AppSettings", "MetroSubdivisions", 1, 8 },
        { "UiState", "masterVolume", 0.0, 1.0 },                 { "UiState", "AutoScroll", 0, 2 },
        { "UiState", "ZoomRefPt", 0, 3 },                        { "UiState", "MouseWheelAction", 0, 1 },
        { "Layout", "SidePanelWidth", 80, 550 },                 { "SongSheet", "ZoomLevel", 10, 200 },
        { "PianoBar", "PB_Volume", 0.0, 2.0 },                   { "PianoBar", "PB_Pan", -1.0, 1.0 },
        { "", "playheadConstant", 0.0, 1.0 },
    };
    for (auto& [tree, key, lo, hi] : fixed)
    {
        SCOPED_TRACE (key);
        const auto* entry = SettingsKeys::find (tree, key);
        ASSERT_NE (entry, nullptr);
        EXPECT_EQ (entry->minimum, lo);
        EXPECT_EQ (entry->maximum, hi);
    }
}

// Every number of the table, stored out of its range, as NaN or infinity or as text that is no
// number, reads within its range; the file is kept (its other values too) and written back mended.
TEST_F (AppSettingsKeysTest, EveryNumberReadFromTheFileComesBackInItsRange)
{
    // One bad text and what a number key must read after it: its lower limit, its upper limit or
    // its default.
    struct Bad
    {
        const char* text;
        enum { minimum, maximum, byDefault } expect;
    };
    // Finite numbers move to the nearer limit; what is infinite or no number falls back to the
    // default, so "inf" does not become the maximum. "1e999" is too large for a double and counts
    // as infinite. "-5" fits every key only while no minimum lies below -5, and "1e9" only while
    // no maximum lies above it.
    const Bad bads[] = { { "-1e9", Bad::minimum }, { "1e9", Bad::maximum }, { "-5", Bad::minimum },
                         { "nan", Bad::byDefault }, { "inf", Bad::byDefault }, { "-inf", Bad::byDefault },
                         { "1e999", Bad::byDefault }, { "lots", Bad::byDefault }, { "", Bad::byDefault },
                         { "<x/>", Bad::byDefault } };

    // Numbers that migration rewrites after reading are checked for their range only.
    auto rewrittenOnStart = [] (const SettingsKeys::Key& e)
    { return juce::String (e.name) == "SettingsVersion" || juce::String (e.name) == "MidiExpOptions"; };

    for (auto& bad : bads)
    {
        SCOPED_TRACE (bad.text);
        // Each bad text starts without a file, so nothing mended in the round before is left over.
        settingsFile().deleteFile();

        // One XML element per tree collects its keys; each is later turned into the single text
        // value under which the properties file keeps that tree.
        std::map<juce::String, std::unique_ptr<juce::XmlElement>> trees;
        // The release version, like the theme name further down, is a good value among bad ones:
        // both must survive, which they would not if the whole file were thrown away.
        std::map<juce::String, juce::String> keys { { "IgnoreThisReleaseVersion", "9.9.9" } };
        for (auto& entry : SettingsKeys::all())
        {
            if (! SettingsKeys::hasRange (entry))
                continue;
            const juce::String tree (entry.tree);
            if (tree.isEmpty())
            {
                // Keys without a tree go straight into the file as plain values.
                keys[entry.name] = bad.text;
                continue;
            }
            // operator[] makes a null pointer the first time a tree turns up; the reference lets
            // the element be created in place.
            auto& xml = trees[tree];
            if (xml == nullptr)
                xml = std::make_unique<juce::XmlElement> (tree);
            xml->setAttribute (juce::Identifier (entry.name), bad.text);
        }
        // Relies on AppSettings having at least one key with a range; otherwise the element would
        // not exist and the pointer would be null.
        trees["AppSettings"]->setAttribute ("ThemeFilename", "Mine.theme");
        for (auto& [tree, xml] : trees)
            keys[tree] = xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
        writeFile (keys);

        {
            // The inner block destroys the settings object before the file is opened again below,
            // so the two do not have it in use together.
            auto settings = make();
            // A bad number must not make the whole file count as unreadable.
            ASSERT_TRUE (settings->loadedOk());
            EXPECT_EQ (settings->getThemeFileName(), "Mine.theme");
            EXPECT_EQ (settings->getIgnoredReleaseVersion(), "9.9.9");

            for (auto& entry : SettingsKeys::all())
            {
                if (! SettingsKeys::hasRange (entry))
                    continue;
                SCOPED_TRACE (juce::String (entry.tree) + "/" + entry.name);
                const juce::String treeName (entry.tree);
                const auto tree = treeName.isEmpty() ? juce::Identifier() : juce::Identifier (treeName);
                // value goes through getSetting(), while stored is what lies in the tree or the
                // file. Both are compared, so correcting the number on reading but leaving the bad
                // one stored would fail.
                const auto value = settings->getSetting (tree, entry.name);

                // What a view holding the tree reads, too.
                const auto stored = treeName.isEmpty() ? juce::var (settings->getPropertiesFile().getValue (entry.name))
                                                       : settings->getTree (tree)[juce::Identifier (entry.name)];
                // Keys such as StemModelId have no default to fall back to, so an unusable number
                // leaves them void. The range check would reject that, hence the early continue.
                if (entry.defaultValue.isVoid() && bad.expect == Bad::byDefault)
                {
                    EXPECT_TRUE (value.isVoid());
                    continue;
                }
                EXPECT_TRUE (readsInRange (entry, value)) << value.toString();
                EXPECT_TRUE (readsInRange (entry, stored)) << stored.toString();
                if (rewrittenOnStart (entry))
                    continue;

                // For SidePanelWidth, with limits 80 and 550 and default 218, "-5" gives 80, "1e9"
                // gives 550 and "lots" gives 218.
                const double expected = bad.expect == Bad::minimum   ? entry.minimum
                                        : bad.expect == Bad::maximum ? entry.maximum
                                                                     : (double) entry.defaultValue;
                // Goes through numberOf() because keys of the file itself come back as text.
                EXPECT_DOUBLE_EQ (numberOf (value), expected);
                EXPECT_DOUBLE_EQ (numberOf (stored), expected);
            }
        }

        // Written back in range: the next start reads the mended numbers, and the rest of the file.
        juce::PropertiesFile reread (settingsFile(), options);
        const auto app = reread.getXmlValue ("AppSettings");
        ASSERT_NE (app, nullptr);
        EXPECT_EQ (app->getStringAttribute ("ThemeFilename"), "Mine.theme");
        EXPECT_EQ (reread.getValue ("IgnoreThisReleaseVersion"), "9.9.9");
        const auto* scale = SettingsKeys::find ("AppSettings", "MarkerTracksScaleFactor");
        EXPECT_TRUE (readsInRange (*scale, app->getStringAttribute ("MarkerTracksScaleFactor")));
        const auto* playhead = SettingsKeys::find ("", "playheadConstant");
        EXPECT_TRUE (readsInRange (*playhead, reread.getValue ("playheadConstant")));
    }
}

TEST_F (AppSettingsKeysTest, NumbersAreLimitedWhenSet)
{
    auto settings = make();

    // Setting limits in the same way as loading: -5 goes to the lower limit 1.0, 1e9 further down
    // to the upper limit 1.5, and NaN to the default.
    settings->setSetting ("AppSettings", "MarkerTracksScaleFactor", -5.0);
    EXPECT_DOUBLE_EQ (settings->getDouble ("AppSettings", "MarkerTracksScaleFactor"), 1.0);
    settings->setBottomPanelScaleFactor (1e9f);
    EXPECT_DOUBLE_EQ ((double) settings->getAppSettingsTree()["BottomPanelScaleFactor"], 1.5);
    settings->setMarkerTracksScaleFactor (std::numeric_limits<double>::quiet_NaN());
    EXPECT_DOUBLE_EQ ((double) settings->getAppSettingsTree()["MarkerTracksScaleFactor"], 1.0);
    settings->setMasterVolume (7.0f);
    EXPECT_FLOAT_EQ (settings->getMasterVolume(), 1.0f);
    settings->setAutoScroll (-3);
    EXPECT_EQ (settings->getAutoScroll(), 0);
    settings->setSetting ({}, "playheadConstant", 4.0);
    EXPECT_FLOAT_EQ (settings->getPlayheadConstant(), 1.0f);
    // Text that is no number, given to a key with no default, leaves nothing stored: the property
    // is absent, not 0.
    settings->setSetting ("AppSettings", "StemModelId", "lots");
    EXPECT_FALSE (settings->getAppSettingsTree().hasProperty ("StemModelId"));

    // A view or model holding a tree writes into it directly: the number is put back in range.
    settings->getLayoutTree().setProperty ("SidePanelWidth", 5000, nullptr);
    // Read straight after the write, so the correction has to happen within setProperty(), not at
    // the next load or save.
    EXPECT_EQ ((int) settings->getLayoutTree()["SidePanelWidth"], 550);
    settings->getUiStateTree().setProperty ("masterVolume", std::numeric_limits<double>::infinity(), nullptr);
    // Infinity gives the default, which for masterVolume is 1.0, the same as its upper limit.
    EXPECT_DOUBLE_EQ ((double) settings->getUiStateTree()["masterVolume"], 1.0);
    settings->getPianoBarTree().setProperty ("PB_Pan", -2.0, nullptr);
    EXPECT_DOUBLE_EQ ((double) settings->getPianoBarTree()["PB_Pan"], -1.0);

    // Values in range are kept as given.
    settings->setSetting ("AppSettings", "MarkerTracksScaleFactor", 1.6);
    // 1.6 lies inside 1 to 2, and 300 below inside 80 to 550, so limiting must neither round nor
    // move them.
    EXPECT_DOUBLE_EQ (settings->getDouble ("AppSettings", "MarkerTracksScaleFactor"), 1.6);
    settings->getLayoutTree().setProperty ("SidePanelWidth", 300, nullptr);
    EXPECT_EQ ((int) settings->getLayoutTree()["SidePanelWidth"], 300);
}

// An older file keeps some numbers at the top of the file; migration moves them into the trees,
// where they are held in range too.
TEST_F (AppSettingsKeysTest, NumbersMovedByMigrationAreHeldInTheirRange)
{
    // Version 1 in the file makes the migration run. The two numbers stand outside the trees, 9
    // above AutoScroll's range of 0 to 2 and -4 below ZoomRefPt's range of 0 to 3.
    writeFile ({ { "AppSettings", "<AppSettings SettingsVersion=\"1\"/>" }, { "AutoScroll", "9" }, { "ZoomRefPt", "-4" } });
    auto settings = make();
    ASSERT_TRUE (settings->loadedOk());
    // The results 2 and 0 are limits and differ from the defaults 1 and 3, so they show that the
    // old numbers were moved and limited, not dropped.
    EXPECT_EQ ((int) settings->getUiStateTree()["AutoScroll"], 2);
    EXPECT_EQ ((int) settings->getUiStateTree()["ZoomRefPt"], 0);
    EXPECT_EQ (settings->getAutoScroll(), 2);
}
