/*
 * Checks the general settings page from stored values to shown rows and back. A test seeds the
 * settings, builds a page on them, edits through the page's values or rows, then calls
 * applyToSettings and reads the settings again. Seeding must come before the page is built, and
 * the settings are inspected only after applying. Rows are looked up by their visible names, so
 * renaming one in the page means renaming it here. The remaining tests cover dropped paths, help
 * texts and whether the row names fit.
 */
#include "SettingsTestSupport.h"

#include "app/Identifiers.h"
#include "ui/settings/FilePathPropertyComponent.h"
#include "ui/settings/GeneralSettingsComponent.h"

using namespace settings_window_test;

namespace
{
// The type a value must have inside its var. Text comparison would not do, since a bool true and
// an int 1 both read as "1".
enum class Kind { Bool, Int, Float, Text };

// The tree is given by name and resolved with getTree, which lets one table cover keys from both
// trees.
struct KeyCase
{
    const char* tree;
    const char* key;
    Kind kind;
};

// Every key OK writes, with the type it is written as.
const KeyCase kWrittenKeys[] = {
    { "AppSettings", "AudioDir", Kind::Text },
    { "AppSettings", "SongDir", Kind::Text },
    { "AppSettings", "PlaylistDir", Kind::Text },
    { "AppSettings", "OtherDir", Kind::Text },
    { "AppSettings", "UseOpenGL", Kind::Bool },
    { "AppSettings", "SpacebarPlaysFromLast", Kind::Bool },
    { "AppSettings", "PromptToSave", Kind::Bool },
    { "AppSettings", "LoadLastSong", Kind::Bool },
    { "AppSettings", "AutoPitchNewSongs", Kind::Bool },
    { "AppSettings", "DownloadLyrics", Kind::Bool },
    { "AppSettings", "ChordNotationFormat", Kind::Int },
    { "AppSettings", "DefaultSnapSetting", Kind::Int },
    { "AppSettings", "ShowNumBarsInSection", Kind::Bool },
    { "AppSettings", "SaveStemsToSongFolder", Kind::Bool },
    { "AppSettings", "CopyAudioToSongFolder", Kind::Bool },
    { "AppSettings", "CacheExtractedVideoAudio", Kind::Bool },
    { "AppSettings", "StemCacheDir", Kind::Text },
    { "AppSettings", "CacheStems", Kind::Bool },
    { "AppSettings", "StemAudioFormat", Kind::Text },
    { "AppSettings", "StemFormatQ", Kind::Int },
    { "AppSettings", "MarkerTracksScaleFactor", Kind::Float },
    { "AppSettings", "BottomPanelScaleFactor", Kind::Float },
    { "UiState", "MirrorAudioDirForSongs", Kind::Bool },
    { "UiState", "AutoScroll", Kind::Int },
    { "UiState", "ZoomRefPt", Kind::Int },
    { "UiState", "MouseWheelAction", Kind::Int },
    { "AppSettings", "ReverseMouseWheel", Kind::Bool },
    { "AppSettings", "OnAudioSongLoadedShowTab", Kind::Bool },
    { "AppSettings", "OnAudioSongLoadedStartPlaying", Kind::Bool },
    { "AppSettings", "OnPlaylistLoadedShowTab", Kind::Bool },
};

// Looks at the type the var holds and converts nothing, so a string "1" fails as Bool and as Int.
// Int takes either integer width, and Float tests for double because a var keeps a float as a
// double.
bool hasKind (const juce::var& v, Kind kind)
{
    switch (kind)
    {
        case Kind::Bool: return v.isBool();
        case Kind::Int: return v.isInt() || v.isInt64();
        case Kind::Float: return v.isDouble();
        case Kind::Text: return v.isString();
    }
    return false;
}

class GeneralSettingsComponentTest : public SettingsWindowFixture
{
protected:
    // Builds a new page on the settings as they are at this moment. Anything a test wants shown
    // has to be stored before this call.
    std::unique_ptr<GeneralSettingsComponent> makePage()
    {
        auto page = std::make_unique<GeneralSettingsComponent> (*settings);
        page->setSize (500, 560);
        return page;
    }

    /** Lets the rebuild that a stem-format change posts run. */
    static void settle() { pump (30); }

    // Returns the text of the first combo box among the row's direct children. The marker text
    // keeps a row without a combo apart from a combo with nothing selected, which gives an empty
    // string.
    static juce::String comboText (juce::PropertyComponent* row)
    {
        for (auto* child : row->getChildren())
            if (auto* combo = dynamic_cast<juce::ComboBox*> (child))
                return combo->getText();
        return "<no combo>";
    }
};
}

TEST_F (GeneralSettingsComponentTest, OkWithoutEditsWritesEveryKeyWithItsType)
{
    // Start from a file with none of the keys: each must be written, not left to its default.
    for (auto tree : { settings->getAppSettingsTree(), settings->getUiStateTree() })
        tree.removeAllProperties (nullptr);

    auto page = makePage();
    // Puts the model out of step with the page after the page is built, so the 0 expected at the
    // end must come from applyToSettings.
    chords.setChordNotationFormat (2);
    page->applyToSettings (*settings);

    for (const auto& c : kWrittenKeys)
    {
        SCOPED_TRACE (juce::String (c.tree) + "/" + c.key);
        const auto tree = settings->getTree (c.tree);
        // Stops at the first missing key, because the type check after it would only see a void
        // var.
        ASSERT_TRUE (tree.hasProperty (c.key));
        EXPECT_TRUE (hasKind (tree[c.key], c.kind)) << tree[c.key].toString();
    }
    EXPECT_EQ (chords.getChordNotationFormat(), 0) << "the notation reaches the chords model";
}

TEST_F (GeneralSettingsComponentTest, StemFormatSetsItsDefaultQualityAndRebuildsTheQualityRow)
{
    struct Case
    {
        const char* format;
        int quality;
        int numOptions; // 0: no quality row
        const char* shownQuality;
    };
    // One page runs through all three formats, so the order counts: wav takes the quality row away
    // and flac has to bring it back. The 0 that wav leaves must not stick either, as flac goes to
    // its own default of 5.
    const Case cases[] = {
        { "ogg", 9, 11, "320 kbps" },
        { "wav", 0, 0, "" },
        { "flac", 5, 9, "5 (Default)" },
    };

    auto page = makePage();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.format);
        // The returned Value shares its source with the page, so assigning to it acts like a
        // choice made in the row.
        page->getValue ("StemAudioFormat") = c.format;
        settle();
        EXPECT_EQ ((int) page->getValue ("StemFormatQ").getValue(), c.quality);
        EXPECT_EQ (getQualityOptionsForFormat (c.format).size(), c.numOptions);
        // Looked up again on each pass, after settle, because the rebuild can replace the row
        // found earlier.
        auto* row = page->findRow ("Stem save Quality");
        if (c.numOptions == 0)
        {
            EXPECT_EQ (row, nullptr);
            continue;
        }
        ASSERT_NE (row, nullptr);
        EXPECT_EQ (comboText (row), c.shownQuality);
    }

    // Nothing is applied until here, so the settings receive the last case: flac with quality 5.
    page->applyToSettings (*settings);
    EXPECT_EQ (settings->getAppSettingsTree()[IDs::StemAudioFormat].toString(), "flac");
    EXPECT_EQ ((int) settings->getAppSettingsTree()[IDs::StemFormatQ], 5);
}

TEST_F (GeneralSettingsComponentTest, ChoiceRowsShowStoredValuesAndKeepUnknownOnes)
{
    struct Case
    {
        const char* key;
        juce::var stored;
        const char* row;
        const char* shown;
    };
    // Snap setting 6 matches no choice: the combo stays blank, yet the 6 must survive. (double)
    // 1.3f is about 1.29999995 and not 1.3, and must still find its choice, as must a scale stored
    // as the string "1.5".
    const Case cases[] = {
        { "DefaultSnapSetting", 5, "Default Snap Setting", "Bar if close" },
        { "DefaultSnapSetting", 6, "Default Snap Setting", "" },
        { "MarkerTracksScaleFactor", (double) 1.3f, "Track UI Height", "a bit bigger" },
        { "BottomPanelScaleFactor", "1.5", "Bottom Panel UI Height", "bigger" },
        { "OnPlaylistLoadedShowTab", false, "On Playlist Loaded", "Do nothing" },
        { "ChordNotationFormat", 1, "Chord Notation", "Nashville" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.key) + " = " + c.stored.toString());
        settings->getAppSettingsTree().setProperty (c.key, c.stored, nullptr);
        auto page = makePage();
        EXPECT_EQ (comboText (page->findRow (c.row)), c.shown);
        page->applyToSettings (*settings);
        // Compared as text: the value must read the same, whatever type it now has.
        EXPECT_EQ (settings->getAppSettingsTree()[c.key].toString(), c.stored.toString()) << "written back unchanged";
    }
}

TEST_F (GeneralSettingsComponentTest, AFileDroppedOnAFolderRowGivesItsFolder)
{
    auto page = makePage();
    auto* row = dynamic_cast<FilePathPropertyComponent*> (page->findRow ("Audio Path"));
    ASSERT_NE (row, nullptr);

    const auto folder = paths.root().getChildFile ("Music/Band");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("song.ogg");
    ASSERT_TRUE (file.replaceWithText ("x"));

    row->fileDragEnter ({ file.getFullPathName() }, 5, 5);
    EXPECT_TRUE (row->isDragHovering());
    // Two paths are dropped on a row that holds one. The first decides: song.ogg gives its folder
    // Music/Band, and the root folder after it is ignored.
    row->filesDropped ({ file.getFullPathName(), paths.root().getFullPathName() }, 5, 5);
    EXPECT_FALSE (row->isDragHovering());
    EXPECT_EQ (page->getValue ("AudioDir").toString(), folder.getFullPathName());

    // A folder is taken as it is.
    row->filesDropped ({ paths.root().getFullPathName() }, 5, 5);
    EXPECT_EQ (page->getValue ("AudioDir").toString(), paths.root().getFullPathName());
}

TEST_F (GeneralSettingsComponentTest, ListModeAppendsEveryDroppedPath)
{
    // The old text ends in a separator and blanks. That empty entry must vanish, so the result
    // starts "/a; " followed directly by the first new path.
    juce::Value v ("/a;  ");
    FilePathPropertyComponent row (v, "Paths", true, "*", {}, true);
    const auto folder = paths.root();
    // x.txt is not created here, yet it counts as a file and yields its parent. The same folder is
    // therefore appended twice, which shows that duplicates are kept.
    row.filesDropped ({ folder.getFullPathName(), folder.getChildFile ("x.txt").getFullPathName() }, 0, 0);
    EXPECT_EQ (v.toString(), "/a; " + folder.getFullPathName() + "; " + folder.getFullPathName());
}

// The help texts as mended: each row's text must not carry the old slip.
TEST_F (GeneralSettingsComponentTest, HelpTextsReadCorrectly)
{
    struct Case
    {
        const char* row;
        const char* mustContain;
        const char* mustNotContain;
    };
    const Case cases[] = {
        { "Other Audio Path", "when its 'Other' button", "it's" },
        { "Save Stems to Song project", "migrated to the song's folder", "song song's" },
        { "Use OpenGL", "'Continuous Scrolling'", "Playhead Centered" },
        { "Auto Adjust Pitch", "'Auto Pitch' button).", "button." },
        { "Auto Scroll", "if the playhead moves out of view", "is moves" },
    };
    auto page = makePage();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.row);
        auto* row = page->findRow (c.row);
        ASSERT_NE (row, nullptr);
        const auto tip = row->getTooltip();
        EXPECT_TRUE (tip.contains (c.mustContain)) << tip;
        EXPECT_FALSE (tip.contains (c.mustNotContain)) << tip;
        // retainCharacters leaves only the given bracket, so the lengths are counts: each help
        // text needs as many closing as opening brackets.
        EXPECT_EQ (tip.retainCharacters ("(").length(), tip.retainCharacters (")").length()) << tip;
        ASSERT_NE (page->getGroup().getInfoButtonFor (row), nullptr);
        EXPECT_EQ (page->getGroup().getInfoButtonFor (row)->getInfoText(), tip);
    }
}

TEST_F (GeneralSettingsComponentTest, UpdateCheckRowIsTheInverseOfTheDialogsOptOut)
{
    // The opt-out lives in the properties file and not in a settings tree. With the key absent the
    // row must show true; switching it off stores true under DontAskIfAutoUpdate.
    auto& file = settings->getPropertiesFile();
    file.removeValue ("DontAskIfAutoUpdate");
    auto page = makePage();
    ASSERT_NE (page->findRow ("Check for updates at start-up"), nullptr);
    EXPECT_TRUE ((bool) page->getValue ("CheckForUpdates").getValue());

    page->getValue ("CheckForUpdates") = false;
    page->applyToSettings (*settings);
    EXPECT_TRUE (file.getBoolValue ("DontAskIfAutoUpdate"));

    auto again = makePage();
    EXPECT_FALSE ((bool) again->getValue ("CheckForUpdates").getValue());
    again->getValue ("CheckForUpdates") = true;
    again->applyToSettings (*settings);
    // Switching the checks on again removes the key instead of storing false, which returns the
    // file to its initial state.
    EXPECT_FALSE (file.containsKey ("DontAskIfAutoUpdate"));
}

// At the settings window's width every row's name, wrapped as the look-and-feel draws it, fits its
// row: no name is squeezed or cut ("On Audio/Song Loaded Start Playing" needs two lines).
TEST_F (GeneralSettingsComponentTest, EveryRowNameFitsItsRow)
{
    for (const int width : { 500, 420, 800 })
    {
        SCOPED_TRACE (width);
        auto page = std::make_unique<GeneralSettingsComponent> (*settings);
        page->setSize (width, 560);
        auto& group = page->getGroup();
        int wrappedRows = 0;
        for (int i = 0; i < group.getNumRows(); ++i)
        {
            auto* row = group.getRow (i);
            SCOPED_TRACE (row->getName());
            const auto layout = AppLookAndFeel::layoutPropertyName (row->getName(), row->getWidth(), row->getPreferredHeight());
            EXPECT_LE (layout.getHeight(), (float) row->getHeight());
            float widest = 0.0f;
            for (int l = 0; l < layout.getNumLines(); ++l)
                widest = juce::jmax (widest, layout.getLine (l).getLineBoundsX().getLength());
            // The name column is half the row, but at most 190, less a margin of 5. A row 380 or
            // wider gives 185; one of 300 would give 145.
            EXPECT_LE (widest, (float) juce::jmin (190, row->getWidth() / 2) - 5.0f) << "no line runs into the control";
            wrappedRows += layout.getNumLines() > 1 ? 1 : 0;
        }
        if (width == 500)
        {
            // Guards the test itself: if no name wrapped, the height check above would only ever
            // have seen single lines.
            EXPECT_GT (wrappedRows, 0) << "the long names do wrap at this width";
        }
    }
}
