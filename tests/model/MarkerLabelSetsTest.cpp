/*
 * Checks the label-colour schemes of the marker lanes: which trees count as valid, what the
 * built-in defaults contain, and how schemes are restored, replaced, exported and imported. The
 * fixture loads the defaults before each of its tests. Tests that go through the dialogs first set
 * the file and, where needed, the answer in a scripted dialog object, then call the scheme object,
 * and finally inspect the recorded questions and messages along with the resulting tree or file.
 * Several tests compare the state before and after a refused import, since a refusal must leave
 * every scheme as it was.
 */
#include <gtest/gtest.h>

#include "app/DefaultLabelSets.h"
#include "app/Identifiers.h"
#include "model/MarkerLabelSetFile.h"
#include "model/MarkerLabelSets.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFolder.h"

#include <map>

namespace
{
using Entries = std::vector<std::pair<juce::String, juce::String>>;

// Each call parses the text again, so a test may remove children from its copy without disturbing
// the trees other tests compare against. Text that does not parse gives an invalid tree instead of
// a null dereference.
juce::ValueTree defaultSchemes()
{
    auto xml = juce::parseXML (DefaultLabelSets::getXmlText());
    return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
}

// Keeps child order and the exact colour text, so a comparison fails on a reordered label or on
// "ff3bb8eb" against "FF3BB8EB". An invalid tree gives an empty list, the same as a scheme without
// labels.
Entries entriesOf (const juce::ValueTree& scheme)
{
    Entries e;
    for (const auto& label : scheme)
        e.emplace_back (label[IDs::name].toString(), label[IDs::color].toString());
    return e;
}

// The children carry no labels or properties, so only the root type and the child types can decide
// whether such a tree is accepted.
juce::ValueTree treeWith (std::initializer_list<const char*> children, const char* type = "MarkerLabelSets")
{
    juce::ValueTree t { juce::Identifier (type) };
    for (auto* c : children)
        t.appendChild (juce::ValueTree { juce::Identifier (c) }, nullptr);
    return t;
}

// Members are built in declaration order and destroyed in reverse, so the scoped paths exist
// before the schemes are created and outlive them. Keep that order when adding members.
class MarkerLabelSetsTest : public ::testing::Test
{
protected:
    // A failed assertion here makes GoogleTest skip the test body, which is why the tests can
    // dereference lane schemes such as sectionLabelSet without checking for null.
    void SetUp() override { ASSERT_TRUE (sets.load (defaultSchemes())); }

    // Writing the same name again replaces the old content, so a loop can reuse one file name for
    // many cases.
    juce::File writeText (const juce::String& name, const juce::String& text)
    {
        auto f = temp / name;
        f.replaceWithText (text);
        return f;
    }

    testing_support::ScopedAppPaths paths;
    testing_support::TempFolder temp;
    MarkerLabelSets sets;
    testing_support::ScriptedDialogs prompts;
};
}

TEST (MarkerLabelSetsValidityTest, ValidTreesNeedTheFourLaneSchemesAndMoreThanThreeChildren)
{
    struct Case
    {
        const char* name;
        juce::ValueTree tree;
        bool valid;
    };
    // Four different required types already imply at least four children, so the three-child row
    // breaks both rules at once. The row with LyricLabelSet has the right count and fails only
    // because NoteLabelSet is absent.
    const Case kCases[] = {
        { "four lane schemes", treeWith ({ "TimeSigLabelSet", "SectionLabelSet", "ChordLabelSet", "NoteLabelSet" }), true },
        { "three children", treeWith ({ "TimeSigLabelSet", "SectionLabelSet", "ChordLabelSet" }), false },
        { "note scheme missing", treeWith ({ "TimeSigLabelSet", "SectionLabelSet", "ChordLabelSet", "LyricLabelSet" }), false },
        { "wrong root type", treeWith ({ "TimeSigLabelSet", "SectionLabelSet", "ChordLabelSet", "NoteLabelSet" }, "Schemes"), false },
        { "built-in defaults", defaultSchemes(), true },
        { "invalid tree", juce::ValueTree(), false },
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (DefaultLabelSets::isValidTree (c.tree), c.valid);
    }

    MarkerLabelSets sets;
    // This object has never been loaded, so a refused tree must leave its lane pointers null.
    EXPECT_FALSE (sets.load (treeWith ({ "TimeSigLabelSet" })));
    EXPECT_EQ (sets.sectionLabelSet, nullptr);

    // Missing optional schemes are appended empty on load.
    auto minimal = treeWith ({ "TimeSigLabelSet", "SectionLabelSet", "ChordLabelSet", "NoteLabelSet" });
    // A ValueTree is a handle to shared data, so the schemes appended by load show up in the
    // caller's own tree: 4 given plus 3 appended makes 7.
    ASSERT_TRUE (sets.load (minimal));
    EXPECT_EQ (minimal.getNumChildren(), 7);
    EXPECT_TRUE (minimal.getChildWithName (IDs::WaveformLabelSet).isValid());
}

TEST_F (MarkerLabelSetsTest, BuiltInDefaultsHoldTheSchemesInOrder)
{
    const auto tree = defaultSchemes();
    EXPECT_EQ ((int) tree[IDs::version], 5);

    juce::StringArray order;
    for (const auto& child : tree)
        order.add (child.getType().toString());
    // The table below looks schemes up by type, so only this comparison notices a changed order or
    // an additional scheme.
    EXPECT_EQ (order, juce::StringArray ({ "TimeSigLabelSet", "SectionLabelSet", "ChordLabelSet", "NoteLabelSet",
                                           "ExtControllersLabelSet", "WaveformLabelSet", "LyricLabelSet" }));

    struct Case
    {
        const char* scheme;
        Entries entries;
    };
    // Other tests depend on these rows: the section scheme has 29 labels, its index 0 is FFE4E4E4
    // and its index 3 is "Verse*" with FF64C864. Changing the defaults means changing those
    // numbers there as well.
    const Case kCases[] = {
        { "TimeSigLabelSet", { { "2/4", "FFFFFFFF" }, { "3/4", "FFFFFFFF" }, { "4/4", "FFFFFFFF" },
                               { "6/4", "FFFFFFFF" }, { "6/8", "FFFFFFFF" }, { "12/8", "FFFFFFFF" } } },
        { "ChordLabelSet", { { "<default>", "FFE1E8C9" } } },
        { "NoteLabelSet", { { "<default>", "FFA1C9FD" }, { "Practice This!", "FFFF1818" } } },
        { "ExtControllersLabelSet", { { "Midi", "FFFFC7D3" }, { "Osc", "FFA3FF71" } } },
        { "WaveformLabelSet", { { "vocals*", "FF48CAE4" }, { "drums*", "FFE44662" }, { "guitar*", "FF74CE88" },
                                { "bass*", "FF5E60CE" }, { "piano*", "FFDBDA53" }, { "the rest", "FFFF9F1C" } } },
        { "LyricLabelSet", { { "<default>", "FF91DCFB" }, { "...", "FF82E5EC" }, { "male", "ff3bb8eb" },
                             { "female", "fff6a1e9" }, { "duet", "ffbd73ef" } } },
        { "SectionLabelSet",
          { { "<default>", "FFE4E4E4" }, { "Intro*", "FFFFD66B" }, { "Pre-Verse*", "FFA9E8A0" }, { "Verse*", "FF64C864" },
            { "Pre-Chorus*", "FFA9CFF5" }, { "Chorus*", "FF5A9FE8" }, { "Post-Chorus*", "FFA9CFF5" },
            { "Riff*", "FFC5B8FF" }, { "Bridge*", "FFFFC857" }, { "Interlude*", "FFFFD27A" }, { "Break*", "FFFFA45C" },
            { "Solo*", "FFC77DFF" }, { "Guitar Solo*", "FFFF8BEA" }, { "Outro", "FFE8E8E8" }, { "Fade out", "FFC9C9C9" },
            { "TODO*", "FFFF3B30" }, { "A*", "FFFFD66B" }, { "B*", "FF7EDC72" }, { "C*", "FF72B7F2" },
            { "D*", "FFFF9BF2" }, { "E*", "FFE4F275" }, { "F*", "FFFFBE78" }, { "G*", "FFFFB6A8" }, { "H*", "FF9FD8FF" },
            { "I*", "FFC9E4FF" }, { "J*", "FFE8F5FF" }, { "K*", "FFC9C9C9" }, { "L*", "FFF0ECEC" }, { "M*", "FFE4E4E4" } } },
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.scheme);
        EXPECT_EQ (entriesOf (tree.getChildWithName (c.scheme)), c.entries);
    }
}

TEST_F (MarkerLabelSetsTest, RestoringTheDefaultsUndoesUserEditsInPlace)
{
    auto section = sets.sectionLabelSet;  // a lane's shared scheme keeps working afterwards
    // Three kinds of change have to be undone: a label added to one scheme, another scheme
    // emptied, and a property changed on the root. The loop below covers the first two and the
    // version check the third.
    section->addLabel ("My Part", "FF000000", false, 0);
    sets.lyricLabelSet->getState().removeAllChildren (nullptr);
    sets.getState().setProperty (IDs::version, 3, nullptr);

    ASSERT_TRUE (sets.restoreFromXmlText (DefaultLabelSets::getXmlText()));

    const auto defaults = defaultSchemes();
    // The reference is a fresh parse, not a tree taken from the edited object, so the edits above
    // cannot leak into the expected values.
    for (const auto& scheme : defaults)
    {
        SCOPED_TRACE (scheme.getType().toString());
        EXPECT_EQ (entriesOf (sets.getState().getChildWithName (scheme.getType())), entriesOf (scheme));
    }
    EXPECT_EQ ((int) sets.getState()[IDs::version], 5);
    // Reads through the pointer taken before the restore. If the restore put new scheme objects in
    // place of the old ones, a lane holding such a pointer would go on showing the edited labels.
    EXPECT_EQ (section->getRawLabelNames()[0], "<default>");
    // The second argument is the length in bytes, and the text has 8 of them.
    EXPECT_FALSE (sets.restoreFromXmlText ("<not xml", 8));
}

TEST_F (MarkerLabelSetsTest, ReplaceAllSetsEmptiesSchemesMissingInTheSource)
{
    auto source = defaultSchemes();
    // The lyric scheme is not one of the four required ones, so the source stays valid with six
    // children. Its absence means "no labels" for that lane, not "leave the lane alone".
    source.removeChild (source.getChildWithName (IDs::LyricLabelSet), nullptr);
    ASSERT_TRUE (sets.replaceAllSets (source));
    EXPECT_EQ (sets.lyricLabelSet->getState().getNumChildren(), 0);
    EXPECT_EQ (sets.sectionLabelSet->getState().getNumChildren(), 29);

    // Two of the four required schemes are missing, so the call is refused before anything is
    // replaced and the section lane still has its 29 labels.
    EXPECT_FALSE (sets.replaceAllSets (treeWith ({ "TimeSigLabelSet", "SectionLabelSet" })));
    EXPECT_EQ (sets.sectionLabelSet->getState().getNumChildren(), 29);

    // Replacing the schemes with themselves keeps them.
    ASSERT_TRUE (sets.replaceAllSets (sets.getState()));
    EXPECT_EQ (sets.sectionLabelSet->getState().getNumChildren(), 29);
    // Here one scheme is both source and target. Clearing the target before copying would clear
    // the source too and leave 0 labels instead of 29.
    sets.sectionLabelSet->replaceLabels (sets.sectionLabelSet->getState());
    EXPECT_EQ (sets.sectionLabelSet->getState().getNumChildren(), 29);
}

TEST_F (MarkerLabelSetsTest, ExportAddsTheExtensionAndAsksBeforeOverwriting)
{
    prompts.fileToReturn = temp / "Chords Export";
    sets.chordLabelSet->exportToFile (prompts);

    const auto written = temp / "Chords Export.mset";
    ASSERT_TRUE (written.existsAsFile());
    // The raw text is checked because the parser also accepts a file without an XML declaration.
    EXPECT_TRUE (written.loadFileAsString().startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    auto xml = juce::parseXML (written);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("ChordLabelSet"));
    EXPECT_TRUE (prompts.questions.empty());
    // A successful write remembers the folder of the written file, not the file itself.
    EXPECT_EQ (sets.getExportFolder(), temp.get().getFullPathName());

    // Exporting again to the same name asks with the full path; "Cancel" keeps the old file.
    written.replaceWithText ("old");
    prompts.choiceAnswers = { 1 }; // Cancel
    sets.chordLabelSet->exportToFile (prompts);
    // The chosen name still has no extension and no file of that bare name was written, so the
    // question can only come from checking the final name with ".mset" added.
    ASSERT_EQ (prompts.questions.size(), 1u);
    EXPECT_EQ (prompts.questions[0].title, "File already exists");
    EXPECT_EQ (prompts.questions[0].message, "There's already a file called: " + written.getFullPathName()
                                                 + "\n\nAre you sure you want to overwrite it?");
    EXPECT_EQ (written.loadFileAsString(), "old");

    prompts.choiceAnswers = { 0 }; // OK
    sets.chordLabelSet->exportToFile (prompts);
    // The placeholder "old" is not XML, so a file that parses proves the content was really
    // overwritten.
    EXPECT_TRUE (juce::parseXML (written) != nullptr);
}

TEST_F (MarkerLabelSetsTest, AFailedWriteIsReportedAndRemembersNoFolder)
{
    // An ordinary file cannot contain other files, so a path below it makes the write fail without
    // depending on permissions.
    const auto blocker = writeText ("not-a-folder", "x");
    prompts.fileToReturn = blocker.getChildFile ("schemes.mset");
    sets.exportToFile (prompts);

    ASSERT_EQ (prompts.messages.size(), 1u);
    EXPECT_EQ (prompts.messages[0].title, "Couldn't write to the file");
    // With no folder remembered, the getter gives the general scheme folder. Had the failed export
    // stored its target, the path of the blocking file would appear here.
    EXPECT_EQ (sets.getExportFolder(), MarkerLabelSetFolders::getLabelSetsFolder().getFullPathName());
    // This call takes no dialog object, so the return value is its only way to report the failure.
    EXPECT_FALSE (sets.writeAllToFile (blocker.getChildFile ("x.mset")));
}

TEST_F (MarkerLabelSetsTest, AllSchemesRoundTripThroughAFile)
{
    prompts.fileToReturn = temp / "all.mset";
    // Index 3 is "Verse*", FF64C864 by default. A colour that differs from the default is needed
    // so the imported value can be told apart from the restored one.
    sets.sectionLabelSet->setColourAt (3, juce::Colour (0xff010203u));
    sets.exportToFile (prompts);

    auto xml = juce::parseXML (temp / "all.mset");
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("MarkerLabelSets"));
    EXPECT_EQ (xml->getNumChildElements(), 7);

    const auto text = DefaultLabelSets::getXmlText();
    // Restoring the defaults between export and import removes the edited colour from memory, so
    // it can only come back from the file. The length is counted in UTF-8 bytes, not in
    // characters.
    ASSERT_TRUE (sets.restoreFromXmlText (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    EXPECT_EQ (sets.sectionLabelSet->getColourAt (3), juce::Colour (0xff64c864u));

    sets.importFromFile (prompts);
    EXPECT_TRUE (prompts.messages.empty());
    EXPECT_EQ (sets.sectionLabelSet->getColourAt (3), juce::Colour (0xff010203u));
    EXPECT_EQ (sets.getImportFolder(), temp.get().getFullPathName());
}

TEST_F (MarkerLabelSetsTest, AllSchemesImportRefusesOtherFiles)
{
    prompts.fileToReturn = temp / "chords.mset";
    // The file picked here is the export target first and the import source afterwards. Its root
    // is ChordLabelSet, which the import of all schemes has to turn down.
    sets.chordLabelSet->exportToFile (prompts);
    // The state is kept as text because a copied ValueTree would share the live data and match it
    // after any change.
    const auto before = sets.getState().createXml()->toString();

    sets.importFromFile (prompts);
    ASSERT_EQ (prompts.messages.size(), 1u);
    EXPECT_EQ (prompts.messages[0].title, "Invalid data file");
    EXPECT_EQ (prompts.messages[0].message, "The selected file doesn't contain the Label-Color schemes for ALL tracks.");

    // A root of the right name that is not a valid set of schemes is refused too, not reported as restored.
    prompts.fileToReturn = writeText ("thin.mset", "<MarkerLabelSets><SectionLabelSet/></MarkerLabelSets>");
    // The version taking XML reports only through its return value, while the one taking a file
    // also shows a message. The root has the expected type but holds just one of the four required
    // schemes.
    EXPECT_FALSE (sets.restoreFromXml (*juce::parseXML (prompts.fileToReturn)));
    EXPECT_FALSE (sets.restoreFromFile (prompts.fileToReturn, prompts));
    // The message of the first refusal is still in the list, so the newest one is read from the
    // end.
    EXPECT_EQ (prompts.messages.back().title, "Invalid data file");
    EXPECT_EQ (sets.getState().createXml()->toString(), before);
}

TEST_F (MarkerLabelSetsTest, ImportingAllSchemesIntoOneLaneAsksFirst)
{
    prompts.fileToReturn = temp / "all.mset";
    sets.sectionLabelSet->setColourAt (0, juce::Colour (0xff0a0b0cu));
    sets.exportToFile (prompts);
    // Puts the default colour back after the export, so memory and file differ: FFE4E4E4 after
    // "Cancel" means nothing was read, and FF0A0B0C after "OK" means the file was taken.
    sets.sectionLabelSet->setColourAt (0, juce::Colour (0xffe4e4e4u));

    prompts.choiceAnswers = { 1 }; // Cancel
    EXPECT_FALSE (sets.sectionLabelSet->importFromFileForTrack (prompts.fileToReturn, prompts));
    ASSERT_EQ (prompts.questions.size(), 1u);
    EXPECT_EQ (prompts.questions[0].title, "This file contains the Label-Color schemes for ALL tracks");
    EXPECT_EQ (sets.sectionLabelSet->getColourAt (0), juce::Colour (0xffe4e4e4u));

    prompts.choiceAnswers = { 0 }; // OK
    EXPECT_TRUE (sets.sectionLabelSet->importFromFileForTrack (prompts.fileToReturn, prompts));
    EXPECT_EQ (sets.sectionLabelSet->getColourAt (0), juce::Colour (0xff0a0b0cu));
}

TEST_F (MarkerLabelSetsTest, OneLaneImportHandlesOtherLanesSchemes)
{
    // A lyric scheme offered to the chord lane: nothing happens and nothing is shown.
    prompts.fileToReturn = temp / "lyrics.mset";
    sets.lyricLabelSet->exportToFile (prompts);
    // The entries are copied out as strings, so this snapshot does not follow later changes to the
    // scheme.
    const auto chordsBefore = entriesOf (sets.chordLabelSet->getState());
    EXPECT_FALSE (sets.chordLabelSet->importFromFileForTrack (prompts.fileToReturn, prompts));
    EXPECT_TRUE (prompts.questions.empty());
    EXPECT_TRUE (prompts.messages.empty());
    EXPECT_EQ (entriesOf (sets.chordLabelSet->getState()), chordsBefore);

    // Another lane's scheme (time signatures into notes) is taken after "Yes".
    prompts.fileToReturn = temp / "timesigs.mset";
    sets.timeSigLabelSet->exportToFile (prompts);
    prompts.choiceAnswers = { 0 }; // OK
    EXPECT_TRUE (sets.noteLabelSet->importFromFileForTrack (prompts.fileToReturn, prompts));
    ASSERT_EQ (prompts.questions.size(), 1u);
    EXPECT_EQ (prompts.questions[0].title, "This file contains the Label-Color scheme for a DIFFERENT track ");
    EXPECT_EQ (prompts.questions[0].message, "It contains the TimeSigLabelSet\n\nDo you still want to import it anyways?");
    // The six time signatures take the place of the two default note labels instead of being added
    // to them, which would give 8.
    EXPECT_EQ (sets.noteLabelSet->getRawLabelNames().size(), 6);
    // Only the labels are taken over. The tree keeps its own type, since schemes are looked up by
    // that type and the lane would otherwise not be found.
    EXPECT_EQ (sets.noteLabelSet->getState().getType(), IDs::NoteLabelSet);

    // An all-schemes file without this lane's scheme.
    prompts.fileToReturn = writeText ("partial.mset", "<MarkerLabelSets><NoteLabelSet/></MarkerLabelSets>");
    EXPECT_FALSE (sets.chordLabelSet->importFromFileForTrack (prompts.fileToReturn, prompts));
    EXPECT_EQ (prompts.messages.back().title, "Invalid data file");
    EXPECT_EQ (prompts.messages.back().message,
               "The selected file doesn't contain an individual Label-Color scheme for this track.");
}

TEST_F (MarkerLabelSetsTest, MalformedSchemeFilesGiveAnErrorAndChangeNothing)
{
    struct Case
    {
        const char* name;
        juce::String content;
    };
    // The rows fail at different stages: the first three are not complete XML, the next three are
    // well formed but hold content a scheme may not have, and the last is only too big. Its spaces
    // alone fill the limit and the two tags add 35 bytes, so it stays over the limit whatever
    // value that has.
    const Case kCases[] = {
        { "empty file", "" },
        { "not XML", "hello, colours" },
        { "truncated", "<?xml version=\"1.0\"?>\n<SectionLabelSet>\n  <Label name=\"Verse*\" col" },
        { "label without a name", "<SectionLabelSet><Label color=\"FF000000\"/></SectionLabelSet>" },
        { "foreign element", "<SectionLabelSet><Script src=\"x\"/></SectionLabelSet>" },
        { "colour without digits", "<SectionLabelSet><Label name=\"V*\" color=\"pink\"/></SectionLabelSet>" },
        { "too large", "<SectionLabelSet>" + juce::String::repeatedString (" ", (int) MarkerLabelSetFile::kMaxFileBytes)
                           + "</SectionLabelSet>" },
    };

    const auto before = sets.getState().createXml()->toString();
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        const auto file = writeText ("bad.mset", c.content);

        prompts.messages.clear();
        EXPECT_FALSE (sets.sectionLabelSet->importFromFileForTrack (file, prompts));
        ASSERT_EQ (prompts.messages.size(), 1u);
        EXPECT_EQ (prompts.messages[0].title, "Error reading file");
        EXPECT_TRUE (prompts.messages[0].message.startsWith ("An error occurred while reading the file:\n"));
        // The fixed opening, including its line break, is 42 characters long, so anything longer
        // means that a reason was appended.
        EXPECT_GT (prompts.messages[0].message.length(), 42);  // the reason follows

        // The same content wrapped as an all-schemes file.
        const auto all = writeText ("bad-all.mset", "<MarkerLabelSets version=\"5\"><TimeSigLabelSet/><ChordLabelSet/>"
                                                    "<NoteLabelSet/>" + c.content + "</MarkerLabelSets>");
        prompts.messages.clear();
        // The wrapper supplies the other three required schemes, so a row with a section scheme is
        // judged by its bad content. The first two rows bring no section scheme and leave the set
        // incomplete. Either way exactly one message is expected.
        EXPECT_FALSE (sets.restoreFromFile (all, prompts));
        EXPECT_EQ (prompts.messages.size(), 1u);

        // Runs after both imports of a row, so schemes that precede the bad one in the wrapped
        // file must not have been applied either.
        EXPECT_EQ (sets.getState().createXml()->toString(), before);
    }
}

TEST_F (MarkerLabelSetsTest, FoldersFallBackToEachOtherThenToTheSchemeFolder)
{
    const auto schemeFolder = paths.root().getFullPathName();
    // Neither folder has been set yet, so the default below the scoped root is used, and it must
    // already exist as a directory.
    EXPECT_TRUE (sets.getExportFolder().startsWith (schemeFolder));
    EXPECT_TRUE (sets.getExportFolder().endsWith ("marker_label_sets"));
    EXPECT_TRUE (juce::File (sets.getExportFolder()).isDirectory());

    sets.setImportFolder ("/tmp/in");
    // Only the import folder is set, so the export folder borrows it. Once the export folder has a
    // value of its own, the two no longer affect each other.
    EXPECT_EQ (sets.getExportFolder(), "/tmp/in");
    sets.setExportFolder ("/tmp/out");
    EXPECT_EQ (sets.getImportFolder(), "/tmp/in");
    EXPECT_EQ (sets.getExportFolder(), "/tmp/out");

    // The one-lane dialogs start in the remembered folders too (shared with the schemes).
    prompts.fileToReturn = juce::File();
    // The empty file gives the dialog nothing to import. Only the folder it opened in and its
    // title matter here.
    sets.chordLabelSet->importFromFile (prompts);
    EXPECT_EQ (prompts.lastStartFolder, juce::File ("/tmp/in"));
    EXPECT_EQ (prompts.asked[0], "open: Import Marker track Label-Color Scheme...");
}

TEST_F (MarkerLabelSetsTest, ExampleSchemeFilesAreValidSchemesWithTheDefaultNames)
{
    ASSERT_TRUE (DefaultLabelSets::installExampleFiles (temp.get()));
    const auto examples = DefaultLabelSets::getExampleFilePaths();
    // Fixing the count also keeps the loop below from passing without having checked a single
    // file.
    ASSERT_EQ (examples.size(), 23);

    const auto defaults = defaultSchemes();
    // The parent folder's name tells which scheme a file must hold. Looking it up with at() throws
    // for an unlisted folder, so a new example folder fails the test until it is added here.
    const std::map<juce::String, juce::String> schemeOfFolder {
        { "Chords", "ChordLabelSet" }, { "Sections", "SectionLabelSet" }, { "Stems", "WaveformLabelSet" }
    };

    for (const auto& path : examples)
    {
        SCOPED_TRACE (path);
        const auto file = temp.get().getChildFile (path);
        auto read = MarkerLabelSetFile::read (file);
        // Has to be a fatal check, because the following lines dereference the root. The read
        // error is added to the failure output.
        ASSERT_NE (read.root, nullptr) << read.error;
        EXPECT_TRUE (MarkerLabelSetFile::checkScheme (*read.root).isEmpty());

        const auto folder = file.getParentDirectory().getFileName();
        const auto type = schemeOfFolder.at (folder);
        EXPECT_TRUE (read.root->hasTagName (type));

        juce::StringArray names, defaultNames;
        for (auto* label : read.root->getChildIterator())
            names.add (label->getStringAttribute ("name"));
        for (const auto& label : defaults.getChildWithName (type))
            defaultNames.add (label[IDs::name].toString());
        // Names and their order must equal the defaults. Colours are not compared, so an example
        // may use its own.
        EXPECT_EQ (names, defaultNames);

        // And each imports into its lane without a question.
        auto& lane = type == "ChordLabelSet" ? *sets.chordLabelSet
                     : type == "SectionLabelSet" ? *sets.sectionLabelSet : *sets.waveformLabelSet;
        EXPECT_TRUE (lane.importFromFileForTrack (file, prompts));
    }
    // Checked once after the loop, which is enough because a question or message from any of the
    // imports would still be in these lists.
    EXPECT_TRUE (prompts.questions.empty());
    EXPECT_TRUE (prompts.messages.empty());
}
