/*
 * Runs AppTheme against theme files in a temporary folder and reads the outcome from the live
 * look-and-feel. Colours travel from XML text or a direct edit into the theme's tree, and from
 * there, for a theme built with true, into the look-and-feel, where lafColour looks them up. The
 * themes folder is static state shared by AppTheme objects, so the fixture points it at its own
 * folder and clears it afterwards. The tests cover loading, refusal of bad input, saving, the file
 * list, and start-up through AppSettings.
 */
#include <gtest/gtest.h>

#include "ThemeTestSupport.h"
#include "app/AppSettings.h"
#include "app/Identifiers.h"
#include "support/TempFolder.h"
#include "ui/settings/AppTheme.h"
#include "ui/settings/ThemeColours.h"

#include <sys/stat.h>

namespace TC = ThemeColours;

namespace
{
// Puts one colour line on each row inside a ColorTheme root. The tail after the last colour is 15
// characters long, which matters to the test that cuts a file short.
juce::String makeThemeXml (const juce::String& rootAttributes, const juce::StringArray& colourLines)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ColorTheme " + rootAttributes + ">\n"
           + colourLines.joinIntoString ("\n") + "\n</ColorTheme>\n";
}

juce::String colourLine (const juce::String& name, const juce::String& value)
{
    return "  <COLOR name=\"" + name + "\" color=\"" + value + "\"/>";
}

// Member order matters: themesFolder is initialised from paths.root(), so paths has to be declared
// before it. The constructor body runs once the members exist, and the destructor body clears the
// static folder while they still do.
class AppThemeTest : public ::testing::Test
{
protected:
    AppThemeTest() { AppTheme::setThemesFolder (themesFolder); }
    ~AppThemeTest() override { AppTheme::setThemesFolder ({}); }

    juce::Colour lafColour (int id) { return lookAndFeel.get().findColour (id); }

    // A failed ASSERT_TRUE leaves only this helper and not the calling test, which runs on with
    // the failure recorded.
    void writeTheme (const juce::String& name, const juce::String& text)
    {
        themesFolder.createDirectory();
        ASSERT_TRUE (themesFolder.getChildFile (name + ".theme").replaceWithText (text));
    }

    testing_support::ScopedAppPaths paths;
    testing_support::ScopedAppLookAndFeel lookAndFeel;
    juce::File themesFolder { paths.root().getChildFile ("themes") };
};
}

TEST_F (AppThemeTest, FreshThemeSavesItsDefaultsInSetOrder)
{
    AppTheme theme (true);
    EXPECT_EQ (theme.getColourNames().size(), 26);
    EXPECT_EQ (theme.getColourNames()[0], "Surface 0");
    EXPECT_EQ (theme.getColourNames()[4], "ControlBar Surface");

    const auto file = paths.root().getChildFile ("fresh.theme");
    ASSERT_TRUE (theme.saveToFile (file));
    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("UiFontName"), "Roboto; 13.0");
    EXPECT_EQ (xml->getStringAttribute ("MarkerColorSchemeName"), "1");
    ASSERT_EQ (xml->getNumChildElements(), 26);
    // The index walks the entry table in step with the saved children, so a colour in the wrong
    // place fails on its name. The count check above stops the test before a file with surplus
    // elements could push the index too far.
    int i = 0;
    for (auto* child : xml->getChildIterator())
    {
        const auto& e = TC::getEntries()[(size_t) i++];
        EXPECT_EQ (child->getStringAttribute ("name"), juce::String (e.name));
        EXPECT_EQ (child->getStringAttribute ("color"), TC::toText (juce::Colour (e.defaultArgb)));
    }
    // Saved files use CR LF line ends, on this platform too.
    EXPECT_TRUE (file.loadFileAsString().contains ("\r\n"));
    EXPECT_EQ (theme.getUiFont().getTypefaceName(), "Roboto");
    EXPECT_FLOAT_EQ (theme.getUiFont().getHeight(), 13.0f);
}

TEST_F (AppThemeTest, BuiltInThemesAreFourteenCompleteThemes)
{
    ASSERT_TRUE (AppTheme::installDefaultThemes (themesFolder));
    const auto names = AppTheme::getBuiltInThemeNames();
    EXPECT_EQ (names.size(), 14);
    for (const auto* expected : { "A Whiter Shade of Pale", "BTW which ones pink", "Black and Blue", "Dancing in the Dark",
                                  "Green Manalishi", "In the Navy", "Lights", "Orange Crush", "Prism", "Purple Glaze",
                                  "Purple Rain", "Red Hot Chilli", "Lyrovant", "Tangerine" })
    {
        SCOPED_TRACE (expected);
        EXPECT_TRUE (names.contains (expected));
        const auto xml = juce::parseXML (themesFolder.getChildFile (juce::String (expected) + ".theme"));
        ASSERT_NE (xml, nullptr);
        EXPECT_TRUE (xml->hasTagName ("ColorTheme"));
        // Names are collected first and each table entry is then looked up, so neither the order
        // of colours in a file nor extra ones matter here.
        juce::StringArray colourNames;
        for (auto* child : xml->getChildWithTagNameIterator ("COLOR"))
            colourNames.add (child->getStringAttribute ("name"));
        for (const auto& e : TC::getEntries())
            EXPECT_TRUE (colourNames.contains (e.name)) << e.name;
    }
}

TEST_F (AppThemeTest, LoadingAThemeRecoloursTheLookAndFeel)
{
    AppTheme theme (true);
    // Counts the callbacks. A theme sets many colours, so a count of 1 shows that they are applied
    // together.
    int applied = 0;
    theme.onApplied = [&] { ++applied; };

    ASSERT_TRUE (theme.loadThemeFile ("Orange Crush.theme"));
    EXPECT_EQ (applied, 1); // one apply per file, not one per colour
    EXPECT_EQ (lafColour (TC::controlPrimary).getARGB(), 0xffff981bu);
    EXPECT_EQ (lafColour (TC::barLineColor).getARGB(), 0xccb0e0e6u);
    EXPECT_EQ (lafColour (juce::TextEditor::backgroundColourId).getARGB(), 0xff181818u);
    EXPECT_EQ (theme.getUiFont().getTypefaceName(), "<Monospaced>");

    // A name without an extension gets ".theme".
    ASSERT_TRUE (theme.loadThemeFile ("Prism"));
    EXPECT_EQ (lafColour (TC::controlPrimary).getARGB(), 0xffb388ffu);
}

TEST_F (AppThemeTest, ColoursMissingFromAFileKeepTheirValues)
{
    AppTheme theme (true);
    // Loads a complete theme first, so that a kept value can be told from a default: the bar line
    // colour 0xccb0e0e6 comes from this file and has to survive the partial one.
    ASSERT_TRUE (theme.loadThemeFile ("Orange Crush"));
    writeTheme ("Partial", makeThemeXml ("UiFontName=\"Roboto; 13.0\"",
                                         { colourLine ("Surface 0", "FF010203"), colourLine ("Unknown Colour", "ffffffff") }));
    ASSERT_TRUE (theme.loadThemeFile ("Partial"));
    EXPECT_EQ (lafColour (TC::surface0).getARGB(), 0xff010203u);
    EXPECT_EQ (lafColour (TC::barLineColor).getARGB(), 0xccb0e0e6u);
    EXPECT_EQ (lafColour (TC::dragReferenceLine).getARGB(), 0xff5c9df4u);
    EXPECT_EQ (theme.getColourNames().size(), 26);
    EXPECT_FALSE (theme.getColourNames().contains ("Unknown Colour"));

    // The file had no "MarkerColorSchemeName": the property is gone and is not saved again.
    EXPECT_FALSE (theme.getTree().hasProperty (IDs::MarkerColorSchemeName));
    const auto saved = paths.root().getChildFile ("saved.theme");
    ASSERT_TRUE (theme.saveToFile (saved));
    EXPECT_FALSE (saved.loadFileAsString().contains ("MarkerColorSchemeName"));
}

TEST_F (AppThemeTest, ColoursApplyByNameAndSaveInSetOrder)
{
    AppTheme theme (true);
    // The file lists Playhead before Surface 0 and writes the values in two styles: upper case
    // without a prefix, and lower case with "#". Both have to parse.
    writeTheme ("Reordered", makeThemeXml ("", { colourLine ("Playhead", "FF00FF00"), colourLine ("Surface 0", "#ff0000ff") }));
    ASSERT_TRUE (theme.loadThemeFile ("Reordered"));
    EXPECT_EQ (lafColour (TC::playhead).getARGB(), 0xff00ff00u);
    EXPECT_EQ (lafColour (TC::surface0).getARGB(), 0xff0000ffu);

    const auto saved = paths.root().getChildFile ("ordered.theme");
    ASSERT_TRUE (theme.saveToFile (saved));
    const auto xml = juce::parseXML (saved);
    ASSERT_NE (xml, nullptr);
    // Saving goes back to the set's own order and to one style: "#ff0000ff" was read, "ff0000ff"
    // is written. Playhead, first in the loaded file, returns to index 16.
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("name"), "Surface 0");
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("color"), "ff0000ff");
    EXPECT_EQ (xml->getChildElement (16)->getStringAttribute ("name"), "Playhead");
}

TEST_F (AppThemeTest, BadThemeFilesAreRefusedAndChangeNothing)
{
    AppTheme theme (true);
    ASSERT_TRUE (theme.loadThemeFile ("Orange Crush"));
    // Takes the whole tree as text and one live colour, so the loop can detect both a
    // half-finished load and a stray recolour.
    const auto treeBefore = theme.getTree().toXmlString();
    const auto primaryBefore = lafColour (TC::controlPrimary);

    writeTheme ("NotXml", "this is { not xml");
    writeTheme ("Empty", "");
    writeTheme ("WrongRoot", "<LabelSet><COLOR name=\"Surface 0\" color=\"ff00ff00\"/></LabelSet>");
    // Dropping 20 characters removes the 15 of the closing tag and its two line ends, then 5 more
    // from the colour line. The text stops inside the attribute, at color="ff00ff.
    writeTheme ("Truncated", makeThemeXml ("", { colourLine ("Surface 0", "ff00ff00") }).dropLastCharacters (20));
    {
        // The stream starts at the end of an existing file, so it is moved to 0 and truncated
        // before writing. The block is 2 * 1024 * 1024 = 2097152 zero bytes, and the inner scope
        // closes the stream before the file is loaded.
        juce::FileOutputStream big (themesFolder.getChildFile ("Huge.theme"));
        big.setPosition (0);
        big.truncate();
        juce::MemoryBlock block (2 * 1024 * 1024, true);
        big.write (block.getData(), block.getSize());
    }
    // The content is a well-formed theme one level above the themes folder, so the refusal of
    // "../Outside" has to come from its path.
    paths.root().getChildFile ("Outside.theme").replaceWithText (makeThemeXml ("", { colourLine ("Surface 0", "ff00ff00") }));
    // Deep enough to overflow the stack of a recursive reader, at every start-up.
    writeTheme ("Deep", "<?xml version=\"1.0\"?>\n<ColorTheme>" + juce::String::repeatedString ("<COLOR>", 140000)
                            + juce::String::repeatedString ("</COLOR>", 140000) + "</ColorTheme>");
    // Opening it for reading would wait for a writer forever.
    ASSERT_EQ (::mkfifo (themesFolder.getChildFile ("Pipe.theme").getFullPathName().toRawUTF8(), 0600), 0);

    // "Missing" has no file at all. The empty name, the absolute path and the "../" path test the
    // name itself, the others test what is found under it.
    for (const auto* name : { "NotXml", "Empty", "WrongRoot", "Truncated", "Huge", "Missing", "../Outside", "", "/etc/passwd",
                              "Deep", "Pipe" })
    {
        SCOPED_TRACE (name);
        EXPECT_FALSE (theme.loadThemeFile (name));
        EXPECT_TRUE (theme.getLastError().isNotEmpty());
        EXPECT_EQ (theme.getTree().toXmlString(), treeBefore);
        EXPECT_EQ (lafColour (TC::controlPrimary), primaryBefore);
    }

    // 11 is the length of the text without its terminator: a root tag that is never closed. Null
    // with length 0 has to be refused in the same way.
    EXPECT_FALSE (theme.loadFromXmlText ("<ColorTheme", 11));
    EXPECT_FALSE (theme.loadFromXmlText (nullptr, 0));
    EXPECT_EQ (theme.getTree().toXmlString(), treeBefore);
}

TEST_F (AppThemeTest, BuiltInFallbackApplies)
{
    AppTheme theme (true);
    ASSERT_TRUE (theme.applyBuiltInTheme());
    EXPECT_EQ (lafColour (TC::controlPrimary).getARGB(), 0xffceaf5au);
    EXPECT_EQ (lafColour (TC::surface2).getARGB(), 0xff0d0d0du);
    EXPECT_EQ (lafColour (TC::tooltipSurface).getARGB(), 0x9e141414u);
    // The raw property is compared, not the parsed font, so the trailing space in the stored text
    // counts.
    EXPECT_EQ (theme.getTree()[IDs::UiFontName].toString(), "<Monospaced>; 19.1 ");
}

TEST_F (AppThemeTest, FileListRefreshesAndRecreatesTheFolder)
{
    AppTheme theme (true);
    // Nothing has been installed in this test, so the 14 files have to come from the refresh
    // itself.
    theme.refreshThemeFileList();
    EXPECT_EQ (theme.getThemeFiles().size(), 14);
    EXPECT_TRUE (theme.getThemeNames().contains ("Orange Crush"));

    const auto firstList = theme.getThemeFiles();
    // The address of the first element is kept as well as a copy of the list. Equal contents alone
    // would also pass if the list had been rebuilt, whereas an equal address shows that the
    // storage was left in place.
    const auto* firstData = theme.getThemeFiles().begin();
    theme.refreshThemeFileList();
    EXPECT_EQ (theme.getThemeFiles(), firstList);
    EXPECT_EQ (theme.getThemeFiles().begin(), firstData); // unchanged list kept as is

    // The size is the first index past the end and -1 is what indexOf gives for an unknown name.
    // Both return an empty name instead of loading something.
    EXPECT_TRUE (theme.loadThemeAt (theme.getThemeFiles().size()).isEmpty());
    EXPECT_TRUE (theme.loadThemeAt (-1).isEmpty());
    // The index is found in the list of names and used on the list of files, so the two lists have
    // to stay in the same order.
    const auto index = theme.getThemeNames().indexOf ("Tangerine");
    EXPECT_EQ (theme.loadThemeAt (index), "Tangerine.theme");

    ASSERT_TRUE (themesFolder.deleteRecursively());
    theme.refreshThemeFileList();
    EXPECT_TRUE (themesFolder.isDirectory());
    EXPECT_EQ (theme.getThemeFiles().size(), 14);
}

TEST_F (AppThemeTest, EditingAColourValueRecoloursAtOnce)
{
    AppTheme theme (true);
    // The value is tied to the theme's tree. No message loop runs between the assignment and the
    // check, so the recolouring has to happen inside the assignment.
    auto value = theme.getColourValue ("Audio Waveform");
    value = "ff336699";
    EXPECT_EQ (lafColour (TC::audioWaveform).getARGB(), 0xff336699u);
    // One theme colour also feeds a second look-and-feel id, which has to change with it.
    EXPECT_EQ (lafColour (AppLookAndFeel::overviewWaveform).getARGB(), 0xff336699u);

    theme.setColour ("Playhead", juce::Colour (0xff123456));
    EXPECT_EQ (lafColour (TC::playhead).getARGB(), 0xff123456u);
    juce::Colour read;
    EXPECT_TRUE (theme.getColour ("Playhead", read));
    EXPECT_EQ (read.getARGB(), 0xff123456u);
    EXPECT_FALSE (theme.getColour ("No Such Colour", read));

    // A theme that does not listen changes nothing by itself.
    AppTheme quiet (false);
    quiet.setColour ("Playhead", juce::Colour (0xff00ff00));
    EXPECT_EQ (lafColour (TC::playhead).getARGB(), 0xff123456u);
}

TEST_F (AppThemeTest, EnsureThemeFileWritesOnlyMissingFilesAndNeverRecolours)
{
    AppTheme::installDefaultThemes (themesFolder);
    const auto before = lafColour (TC::surface0);
    // This text sets Surface 0 to green, so a theme that was applied by mistake would show up in
    // the comparison with the colour taken before.
    const auto text = makeThemeXml ("", { colourLine ("Surface 0", "ff00ff00") });

    AppTheme::ensureThemeFile (text, "Mine");
    const auto mine = themesFolder.getChildFile ("Mine.theme");
    ASSERT_TRUE (mine.existsAsFile());
    EXPECT_TRUE (mine.loadFileAsString().contains ("ff00ff00"));
    EXPECT_EQ (lafColour (TC::surface0), before);

    const auto orange = themesFolder.getChildFile ("Orange Crush.theme").loadFileAsString();
    // This file already exists, so the green text has to be ignored and the installed content kept
    // byte for byte as text.
    AppTheme::ensureThemeFile (text, "Orange Crush");
    EXPECT_EQ (themesFolder.getChildFile ("Orange Crush.theme").loadFileAsString(), orange);
}

TEST_F (AppThemeTest, FailedSaveReportsAndKeepsTheOldFile)
{
    AppTheme theme (true);
    // A plain file stands where the parent folder should be, so nothing can be created below it
    // and the save has to fail.
    const auto blocker = paths.root().getChildFile ("not-a-folder");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    EXPECT_FALSE (theme.saveToFile (blocker.getChildFile ("x.theme")));
    EXPECT_TRUE (theme.getLastError().isNotEmpty());

    const auto target = paths.root().getChildFile ("keep.theme");
    ASSERT_TRUE (theme.saveToFile (target));
    theme.setColour ("Surface 0", juce::Colour (0xff445566));
    // The second save replaces an existing file. It has to hold the new colour, and no "*.tmp"
    // file may remain beside it.
    ASSERT_TRUE (theme.saveToFile (target));
    EXPECT_TRUE (target.loadFileAsString().contains ("ff445566"));
    EXPECT_EQ (target.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.tmp").size(), 0);
}

TEST_F (AppThemeTest, SettingsHooksInstallAndLoadTheThemes)
{
    AppTheme::setThemesFolder ({}); // use the folder beside the settings file, as the program does
    AppTheme theme (true);
    AppSettings::Hooks hooks;
    // The settings reach the theme through this pointer, so the theme has to outlive them.
    hooks.themes = &theme.getThemeStore();

    // Reading the settings sets the static themes folder and fills it: the checks below find 14
    // files before any theme has been loaded.
    auto settings = AppSettings::readSettingsFile (AppSettings::makeFileOptions(), hooks);
    ASSERT_NE (settings, nullptr);
    const auto folder = settings->getThemesDir();
    EXPECT_EQ (AppTheme::getThemesFolder(), folder);
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*.theme").size(), 14);

    settings->loadTheme(); // no "ThemeFilename": "Orange Crush.theme"
    EXPECT_EQ (lafColour (TC::controlPrimary).getARGB(), 0xffff981bu);
    EXPECT_EQ (theme.getThemeFiles().size(), 14);

    // A theme file that went bad falls back to the built-in theme.
    ASSERT_TRUE (folder.getChildFile ("Broken.theme").replaceWithText ("<ColorTheme><COLOR"));
    // Only the setting changes here. The colours stay as they are until loadTheme reads the name,
    // fails on the unclosed XML and applies the built-in theme, whose primary colour is
    // 0xffceaf5a.
    settings->getAppSettingsTree().setProperty (IDs::ThemeFilename, "Broken.theme", nullptr);
    settings->loadTheme();
    EXPECT_EQ (lafColour (TC::controlPrimary).getARGB(), 0xffceaf5au);
    EXPECT_EQ (lafColour (TC::surface2).getARGB(), 0xff0d0d0du);

    // Ends the settings while the theme behind the hook still exists.
    settings.reset();
}
