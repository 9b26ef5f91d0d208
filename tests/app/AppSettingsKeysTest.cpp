#include "app/AppSettingsTestHelpers.h"

#include "app/AppPaths.h"
#include "app/SettingsKeys.h"

using settings_test::SettingsFixture;
using SettingsKeys::Type;

namespace
{
class AppSettingsKeysTest : public SettingsFixture
{
};

const juce::var none;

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

juce::String docs (const char* child) { return AppPaths::getDocumentsFolder().getChildFile ("Lyrovant").getChildFile (child).getFullPathName(); }
}

TEST_F (AppSettingsKeysTest, EveryKeyHasItsTypeAndDefault)
{
    for (auto& c : kKeys)
    {
        SCOPED_TRACE (juce::String (c.tree) + "/" + c.key);
        const auto* entry = SettingsKeys::find (c.tree, c.key);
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
        if (entry.computed != SettingsKeys::Computed::none)
            continue;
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

    auto settings = make();
    for (auto& c : kKeys)
    {
        const auto path = juce::String (c.tree) + "/" + c.key;
        SCOPED_TRACE (path);
        const auto tree = juce::String (c.tree).isEmpty() ? juce::Identifier() : juce::Identifier (c.tree);
        const auto value = settings->getSetting (tree, c.key);

        if (auto it = written.find (path); it != written.end())
            EXPECT_EQ (value, it->second);
        else
            EXPECT_EQ (value, c.expectedDefault);
    }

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
    EXPECT_EQ (AppSettings::getDefaultDir ("StemModelDir"), AppSettings::getDataDirPath());
    EXPECT_EQ (AppSettings::getDefaultDir ("Unknown"), juce::String());
}

TEST_F (AppSettingsKeysTest, ValuesOfAnotherTypeConvertByVariantRules)
{
    auto settings = make();
    settings->setSetting ("AppSettings", "DevMode", true);
    settings->setSetting ("AppSettings", "LoadLastSong", 0);
    settings->setSetting ("UiState", "masterVolume", "0.5");
    settings->setSetting ({}, "OpenGLAsks", 2);

    EXPECT_EQ (settings->getInt ("AppSettings", "DevMode"), 1);
    EXPECT_FALSE (settings->getBool ("AppSettings", "LoadLastSong"));
    EXPECT_DOUBLE_EQ (settings->getDouble ("UiState", "masterVolume"), 0.5);
    EXPECT_EQ (settings->getInt ({}, "OpenGLAsks"), 2);
    EXPECT_EQ (settings->getPropertiesFile().getValue ("OpenGLAsks"), "2");
}

TEST_F (AppSettingsKeysTest, TypedGettersReadTheirKeys)
{
    auto settings = make();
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
    settings->setStemAudioFormat ("wav", 2);
    settings->setAudioExportFormat ("mp3", 4);
    EXPECT_FALSE (settings->getClickPlaysChords());
    EXPECT_EQ (settings->getText ("AppSettings", "StemAudioFormat"), "wav");
    EXPECT_EQ (settings->getInt ("AppSettings", "StemFormatQ"), 2);
    EXPECT_EQ (settings->getText ("AppSettings", "AudioExportFormat"), "mp3");
    EXPECT_EQ (settings->getInt ("AppSettings", "AudioExportQ"), 4);
}
