/*
 * Holds the table of shared settings and answers questions about its rows: which entry a tree and
 * name belong to, what its default is, and what number a reader gets for a stored value. The table
 * is built on the first call to all and then stays unchanged, while find hands out pointers into
 * it. Both isInRange and limitToRange send the stored value through numberIn, so numbers and text
 * are judged alike; the first tests the value, the second clamps or replaces it. Folder defaults
 * are worked out on request instead of being kept in the table.
 */
#include "app/SettingsKeys.h"

#include "app/AppPaths.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

namespace SettingsKeys
{
namespace
{
    constexpr const char* kApp = "AppSettings";
    constexpr const char* kUi = "UiState";
    constexpr const char* kWin = "WindowPos";
    constexpr const char* kLayout = "Layout";
    constexpr const char* kSheet = "SongSheet";
    constexpr const char* kPiano = "PianoBar";
    constexpr const char* kAudio = "AudioSettings";
    constexpr const char* kFile = kPropertiesFile;

    // A void var. In a row with a computed folder it is just a filler, because defaultOf looks at
    // the folder first; in other rows it means the key has no default, which differs from an empty
    // juce::String.
    const juce::var none;

    std::vector<Key> makeTable()
    {
        using T = Type;
        using C = Computed;

        // Rows follow the field order of Key: tree, name, type, default, computed folder, minimum,
        // maximum. Fields left off take Key's own initialisers, so numeric rows must spell out
        // C::none to reach the bounds. An Int or Double row without bounds would get the range 0
        // to 0, and limitToRange would then turn any finite number into 0.
        return {
            // AppSettings: folders
            { kApp, "SongDir", T::Path, none, C::songsFolder },
            { kApp, "AudioDir", T::Path, none, C::musicFolder },
            { kApp, "OtherDir", T::Path, none, C::musicFolder },
            { kApp, "PlaylistDir", T::Path, none, C::playlistFolder },
            { kApp, "StemCacheDir", T::Path, none, C::stemsFolder },
            { kApp, "LastExportAudioDir", T::Path, none, C::musicFolder },
            { kApp, "LastExportMusicXmlDir", T::Path, none, C::productDocuments },
            { kApp, "LastSaveMidiDir", T::Path, none, C::songsFolder },
            { kApp, "LyricImpLrcDir", T::Path, none, C::musicFolder },
            { kApp, "LyricImpTextDir", T::Path, none, C::musicFolder },
            { kApp, "LyricExpLrcDir", T::Path, none, C::musicFolder },
            { kApp, "LyricExpTextDir", T::Path, none, C::musicFolder },

            // AppSettings: application and song files
            { kApp, "SettingsVersion", T::Int, 0, C::none, 0, 1000 },
            { kApp, "GpuRuntimeInstalled", T::Bool, false },
            { kApp, "UseGpu", T::Bool, false },
            { kApp, "UseOpenGL", T::Bool, false },
            { kApp, "ThemeFilename", T::Text, juce::String() },
            { kApp, "DevMode", T::Int, 0, C::none, 0, 9 },
            { kApp, "PromptToSave", T::Int, 1, C::none, 0, 1 },
            { kApp, "LoadLastSong", T::Bool, true },
            { kApp, "OnAudioSongLoadedShowTab", T::Int, 1, C::none, 0, 1 },
            { kApp, "OnPlaylistLoadedShowTab", T::Int, 1, C::none, 0, 1 },
            { kApp, "OnAudioSongLoadedStartPlaying", T::Bool, true },
            { kApp, "KaraokeShown", T::Bool, false },
            { kApp, "SaveStemsToSongFolder", T::Bool, false },
            { kApp, "CopyAudioToSongFolder", T::Bool, false },
            { kApp, "CacheExtractedVideoAudio", T::Bool, true },
            { kApp, "CacheStems", T::Bool, false },
            { kApp, "DefaultSnapSetting", T::Int, 1, C::none, 0, 18 },
            { kApp, "DownloadLyrics", T::Bool, false },
            { kApp, "LyricsServiceAddress", T::Text, juce::String() },
            { kApp, "WebSearchAddress", T::Text, juce::String() },
            { kApp, "MarkerTracksScaleFactor", T::Double, 1.0, C::none, 1.0, 2.0 },
            { kApp, "BottomPanelScaleFactor", T::Double, 1.0, C::none, 1.0, 1.5 },
            { kApp, "ReverseMouseWheel", T::Bool, false },
            { kApp, "LogOscMessages", T::Bool, false },
            { kApp, "MidiExpOptions", T::Int, 7, C::none, 0, 0xffff },

            // AppSettings: analysis, chords and stems
            { kApp, "AutoPitchNewSongs", T::Bool, true },
            { kApp, "AutoTidyChords", T::Bool, true },
            { kApp, "ChordModel", T::Text, juce::String ("Best") },
            { kApp, "SimplifyChords", T::Int, 2, C::none, 0, 3 },
            { kApp, "SimplifyChordsShowBass", T::Bool, true },
            { kApp, "ChordNotationFormat", T::Int, 0, C::none, 0, 2 },
            { kApp, "ShowNumBarsInSection", T::Bool, true },
            { kApp, "AutoPlayChords", T::Bool, false },
            { kApp, "ClickPlaysChords", T::Bool, true },
            { kApp, "ChordEdAutoPlay", T::Bool, false },
            { kApp, "StemAudioFormat", T::Text, juce::String ("flac") },
            { kApp, "StemFormatQ", T::Int, 5, C::none, 0, 10 },
            { kApp, "AudioExportFormat", T::Text, none },
            { kApp, "AudioExportQ", T::Int, none, C::none, 0, 10 },
            { kApp, "StemQuality", T::Int, 0, C::none, 0, 1 },
            { kApp, "StemModelId", T::Int, none, C::none, 0, 4 },
            { kApp, "StemsAsMono", T::Bool, true },
            { kApp, "StemsColorBg", T::Bool, true },

            // AppSettings: playback and practice
            { kApp, "SpacebarPlaysFromLast", T::Bool, false },
            { kApp, "CountIn", T::Bool, false },
            { kApp, "CountInNumBars", T::Int, 1, C::none, 1, 8 },
            { kApp, "MetroSubdivisions", T::Int, 1, C::none, 1, 8 },
            { kApp, "MetroSnds", T::Text, juce::String ("0,1,2,5") },
            { kApp, "PLAutoAdvance", T::Bool, true },
            { kApp, "PLRandomize", T::Bool, false },
            { kApp, "OXD_KeysControlNotes", T::Bool, true },

            // UiState
            { kUi, "masterVolume", T::Double, 1.0, C::none, 0.0, 1.0 },
            { kUi, "AutoScroll", T::Int, 1, C::none, 0, 2 },
            { kUi, "ZoomRefPt", T::Int, 3, C::none, 0, 3 },
            { kUi, "MouseWheelAction", T::Int, 1, C::none, 0, 1 },
            { kUi, "MirrorAudioDirForSongs", T::Bool, true },
            { kUi, "CB.ShowTime", T::Int, 0, C::none, 0, 1 },
            { kUi, "CB.ShowBpm", T::Bool, false },
            { kUi, "CB.MasterVolumeMetersEnabled", T::Bool, true },
            { kUi, "OVR.ShowWaveform", T::Int, 1, C::none, 0, 1 },
            { kUi, "OVR.ShowSections", T::Int, 1, C::none, 0, 1 },
            { kUi, "OVR.LargeText", T::Int, 1, C::none, 0, 1 },
            { kUi, "SB.ActiveTab", T::Int, 0, C::none, 0, 2 },
            { kUi, "BP.ActiveTab", T::Int, 0, C::none, 0, 2 },
            { kUi, "FB.ActiveDirTab", T::Int, 1, C::none, 0, 3 },
            { kUi, "FB.SongDirectory", T::Path, none },
            { kUi, "FB.AudioDirectory", T::Path, none },
            { kUi, "FB.OtherDirectory", T::Path, none },

            // WindowPos: window-state texts, written before they are read
            { kWin, "MainWindowPosition", T::Text, none },
            { kWin, "SettingsDlg", T::Text, none },
            { kWin, "SettingsDlg.ActiveTab", T::Int, 0, C::none, 0, 3 },
            { kWin, "LabelSetEditor", T::Text, none },
            { kWin, "LabelSetEditor.ApplyColors", T::Bool, true },
            { kWin, "BarRegionEditorPosition", T::Text, none },
            { kWin, "MarkerEditorPosition", T::Text, none },
            { kWin, "LyDwnWS", T::Text, none },
            { kWin, "SInfoWS", T::Text, none },
            { kWin, "videoWindowState", T::Text, none },
            { kWin, "KeyHelpPos", T::Text, none },
            { kWin, "KaraokePos", T::Text, none },

            // Layout
            { kLayout, "MainViewerDisplaying", T::Int, 0, C::none, 0, 3 },
            { kLayout, "IsBottomPanelVisible", T::Bool, true },
            { kLayout, "IsSidePanelDocked", T::Bool, true },
            { kLayout, "SidePanelWidth", T::Int, 218, C::none, 80, 550 },
            { kLayout, "BottomPanelActiveTab", T::Int, 0, C::none, 0, 2 },
            { kLayout, "IsTimeSignatureTrackVisible", T::Bool, false },
            { kLayout, "IsSectionTrackVisible", T::Bool, true },
            { kLayout, "IsSubSectionTrackVisible", T::Bool, false },
            { kLayout, "IsChordTrackVisible", T::Bool, true },
            { kLayout, "IsNoteTrackVisible", T::Bool, false },
            { kLayout, "IsLyricTrackVisible", T::Bool, false },
            { kLayout, "IsControllerTrackVisible", T::Bool, false },

            // SongSheet
            { kSheet, "ShowStaff", T::Bool, true },
            { kSheet, "ShowLyrics", T::Bool, true },
            { kSheet, "ShowNotes", T::Bool, false },
            { kSheet, "ColorLyricsBG", T::Bool, false },
            { kSheet, "ColorNotesBG", T::Bool, false },
            { kSheet, "NotesAboveBar", T::Bool, false },
            { kSheet, "ChordEveryBar", T::Bool, true },
            { kSheet, "ShowBeatSlashes", T::Bool, true },
            { kSheet, "HideNcAtStart", T::Bool, true },
            { kSheet, "BarWidth", T::Int, 40, C::none, 10, 400 },
            { kSheet, "ChordHeight", T::Int, 30, C::none, 10, 200 },
            { kSheet, "LyricFontSize", T::Int, 16, C::none, 6, 72 },
            { kSheet, "Notation", T::Int, 0, C::none, 0, 2 },
            { kSheet, "ZoomLevel", T::Int, 100, C::none, 10, 200 },

            // PianoBar
            { kPiano, "PB_Shown", T::Bool, false },
            { kPiano, "PB_UseExtController", T::Bool, true },
            { kPiano, "PB_Tone", T::Double, 1.0, C::none, 0.0, 2.0 },
            { kPiano, "PB_SoundSet", T::Text, juce::String() },
            { kPiano, "PB_Volume", T::Double, 1.0, C::none, 0.0, 2.0 },
            { kPiano, "PB_Pan", T::Double, 0.0, C::none, -1.0, 1.0 },
            { kPiano, "PB_Mute", T::Bool, false },
            { kPiano, "midiConnDeviceName", T::Text, juce::String() },
            { kPiano, "midiConnDeviceIdentifier", T::Text, juce::String() },

            // AudioSettings: output channel masks as hexadecimal text (the readers' defaults)
            { kAudio, "mainOutChannels", T::Text, juce::String ("3") },
            { kAudio, "metroOutChannels", T::Text, juce::String ("0") },

            // Keys stored directly in the properties file
            { kFile, "SongExportPdfOptions", T::Text, juce::String() },
            { kFile, "SongExportTextOptions", T::Text, juce::String() },
            { kFile, "MusicXmlExport", T::Text, juce::String() },
            { kFile, "IgnoreThisReleaseVersion", T::Text, juce::String() },
            { kFile, "LastGeneratedStems", T::Text, juce::String() },
            { kFile, "RecentFiles", T::Text, juce::String() },
            { kFile, "RecentPlaylists", T::Text, juce::String() },
            { kFile, "KeyMappings", T::Xml, none },
            { kFile, "DrumMidiMappingId", T::Text, juce::String (kDefaultDrumMappingId) },
            { kFile, "DrumMidiMappingName", T::Text, juce::String (kDefaultDrumMappingName) },
            { kFile, "playheadConstant", T::Double, 0.5, C::none, 0.0, 1.0 },
            { kFile, "jumpScrollZone", T::Text, juce::String() },
            { kFile, "DontAskIfAutoUpdate", T::Bool, none },
            { kFile, "AudioDeviceState", T::Xml, none },
            { kFile, "ActivePlaylist", T::Path, juce::String() },
            { kFile, "OpenGLAsks", T::Int, 0, C::none, 0, 1 },
        };
    }
}

const std::vector<Key>& all()
{
    // Built once, on first use, and const from then on. The vector never grows or moves, so the
    // pointers that find returns into it stay valid for the rest of the run.
    static const std::vector<Key> table = makeTable();
    return table;
}

const Key* find (const juce::String& tree, const juce::String& name)
{
    // A linear search in which tree and name must both match exactly, including case. If two rows
    // shared a tree and name, the first would win and the second would never be reached.
    for (auto& key : all())
        if (tree == key.tree && name == key.name)
            return &key;
    return nullptr;
}

juce::Identifier tipSuppressedKey (const juce::String& tipName)
{
    // For a tip called "Zoom" the key is "Tip.Zoom.Suppressed". The table has no rows for such
    // keys, so find returns null for them and their reader must bring its own default.
    return juce::Identifier ("Tip." + tipName + ".Suppressed");
}

juce::File computedFolder (Computed which)
{
    // getChildFile only joins path names and creates nothing on disk, so a caller must be ready
    // for a returned folder that does not exist yet.
    const auto documents = AppPaths::getDocumentsFolder().getChildFile (AppPaths::kProgramFolder);

    // There is no default label, which lets the compiler warn when a new Computed value has no
    // case here. Computed::none leaves the switch and ends at the empty File below.
    switch (which)
    {
        case Computed::musicFolder:      return AppPaths::getMusicFolder();
        case Computed::songsFolder:      return documents.getChildFile ("Songs");
        case Computed::playlistFolder:   return documents.getChildFile ("Playlist");
        case Computed::stemsFolder:      return documents.getChildFile ("Stems");
        case Computed::productDocuments: return documents;
        case Computed::none:             break;
    }
    return {};
}

juce::var defaultOf (const Key& key)
{
    // The computed folder takes precedence over defaultValue and is looked up again on each call,
    // so it isn't frozen at the moment the table was built. A Path row with neither, such as
    // "FB.SongDirectory", gives a void var.
    if (key.computed != Computed::none)
        return computedFolder (key.computed).getFullPathName();
    return key.defaultValue;
}

namespace
{
    // The number a stored value spells: numbers and bools as they are, text only when all of it
    // is one decimal number (the settings file stores every value as text).
    std::optional<double> numberIn (const juce::var& value)
    {
        // A bool counts as 1 or 0, so true stored under "CountInNumBars" reads as 1 bar. A double
        // that is NaN or infinite passes through here as it is; the callers filter it out with
        // std::isfinite.
        if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
            return (double) value;

        // Void vars, arrays and objects stop here, and limitToRange then gives the key's default
        // for them.
        if (! value.isString())
            return std::nullopt;

        const auto text = value.toString().trim();
        // The character filter turns away "inf" and "nan", which from_chars would accept as
        // numbers, as well as text with units or a decimal comma such as "0,5". It checks
        // characters only, so malformed text like "1-2" is left for the parser to refuse.
        if (text.isEmpty() || ! text.containsOnly ("0123456789+-.eE"))
            return std::nullopt;

        // from_chars reads the C notation whatever the locale; it takes no leading '+'.
        const auto utf8 = text.trimCharactersAtStart ("+").toStdString();
        // The end pointer is kept because from_chars reports where it stopped, and the check below
        // needs that to tell a whole number from a mere numeric beginning.
        double number = 0.0;
        const auto* end = utf8.data() + utf8.size();
        const auto [stop, error] = std::from_chars (utf8.data(), end, number);
        // Text such as "1e999" is a well-formed number too large for a double. Infinity marks it
        // as not finite, so isInRange refuses it and limitToRange returns the default, not the
        // key's maximum.
        if (error == std::errc::result_out_of_range)
            return std::numeric_limits<double>::infinity();
        // All of the text must be used up: "12-3" parses as 12 and stops at the '-', so it counts
        // as no number. A lone "+" is empty after the trimming and fails with an error code.
        if (error != std::errc() || stop != end)
            return std::nullopt;
        return number;
    }
}

bool hasRange (const Key& key)
{
    // The type alone decides; the bounds are not consulted. Bounds written on a row of another
    // type would therefore have no effect, and a new numeric type must be added here before its
    // bounds are applied.
    return key.type == Type::Int || key.type == Type::Double;
}

bool isInRange (const Key& key, const juce::var& value)
{
    if (! hasRange (key))
        return true;
    const auto number = numberIn (value);
    // Both bounds are inclusive. Whole numbers are not demanded of Int keys: "2.5" for
    // "SimplifyChords" (0 to 3) is in range here, while limitToRange turns it into 2.
    return number.has_value() && std::isfinite (*number) && *number >= key.minimum && *number <= key.maximum;
}

juce::var limitToRange (const Key& key, const juce::var& value)
{
    if (! hasRange (key))
        return value;

    const auto number = numberIn (value);
    // A value that is no usable number gives the default, not the nearest bound. For
    // "SidePanelWidth" (default 218, range 80 to 550) the text "wide" gives 218, whereas "9999" is
    // clamped to 550 and "20" to 80. The stored default suffices because no numeric row has a
    // computed one.
    if (! number.has_value() || ! std::isfinite (*number))
        return key.defaultValue;

    // Clamping comes before the conversion to int, since converting a double that int cannot hold,
    // such as 1e12, is undefined behaviour. The cast then drops the fraction, so "2.9" becomes 2;
    // as the Int rows have whole-number bounds, this cannot leave the range.
    const double limited = juce::jlimit (key.minimum, key.maximum, *number);
    if (key.type == Type::Int)
        return (int) limited;
    // The result is a number even when the setting was stored as text: "0.25" under
    // "playheadConstant" comes back as the double 0.25.
    return limited;
}
}
