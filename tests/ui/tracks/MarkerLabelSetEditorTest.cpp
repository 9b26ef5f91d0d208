/*
 * Checks the editor for label colour schemes at two levels. LooseEditor puts it over a small
 * scheme without a window, and those tests send menu ids and look at the scheme and the list. The
 * fixture's tests open the real dialog over a lane, change the scheme, close with Ok or Cancel and
 * compare XML snapshots taken before and after. In the fixture, labels shares the section scheme
 * held by allSets, so commands on all schemes also reach the scheme being edited. Dialog tests
 * need a display and skip themselves without one.
 */
#include "ui/StandaloneApplication.h"
#include "ui/tracks/MarkerTrackFixture.h"

#include "app/AppSettings.h"
#include "app/DefaultLabelSets.h"
#include "model/MarkerLabelSet.h"
#include "model/MarkerLabelSets.h"
#include "support/PumpUntil.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFolder.h"
#include "support/TestCoreServices.h"
#include "ui/DialogPanelWithOkClose.h"
#include "ui/tracks/GenericMarker.h"
#include "ui/tracks/MarkerLabelSetEditor.h"

using namespace marker_track_test;
using testing_support::pumpFor;
using testing_support::pumpUntil;

namespace
{
constexpr float kColourTolerance = 0.01f; // colours round-trip through 8-bit text

// The type becomes the name of the root node and so tells which kind of scheme the tree holds, for
// example "SectionLabelSet".
juce::ValueTree labelScheme (const juce::Identifier& type, std::initializer_list<std::pair<const char*, const char*>> labels)
{
    juce::ValueTree scheme (type);
    for (auto& [name, colour] : labels)
    {
        juce::ValueTree l (IDs::Label);
        l.setProperty (IDs::name, name, nullptr);
        l.setProperty (IDs::color, colour, nullptr);
        scheme.appendChild (l, nullptr);
    }
    return scheme;
}

// Looks through sub-menus as well. An unknown id is reported as a failure, since returning false
// alone would pass for a greyed item.
bool isEnabled (const juce::PopupMenu& menu, int id)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().itemID == id)
            return it.getItem().isEnabled;
    ADD_FAILURE() << "no item " << id;
    return false;
}

// An unknown id gives an empty text without a failure of its own; the caller's comparison with the
// expected text then fails.
juce::String itemText (const juce::PopupMenu& menu, int id)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().itemID == id)
            return it.getItem().text;
    return {};
}

bool haveDisplay()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

class MarkerLabelSetEditorTest : public MarkerTrackTest
{
protected:
    void SetUp() override
    {
        MarkerTrackTest::SetUp();
        allSets.load (DefaultLabelSets::createTree());
        // Shares the scheme instead of copying it, so edits through labels, the dialog and allSets
        // meet in the same object.
        labels = allSets.sectionLabelSet;
    }

    void TearDown() override
    {
        // A test that stops early at an ASSERT can leave its dialog open. Cancelling and pumping
        // lets it close while the lane and the schemes still exist.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        pumpFor (20);
        MarkerTrackTest::TearDown();
    }

    /** Markers "Verse", "Chorus", "Bridge" coloured by the section scheme. */
    void makeSongLane()
    {
        makeTrack (false, { makeMarker (10, 20, "Verse"), makeMarker (30, 40, "Chorus"), makeMarker (50, 60, "Bridge") });
        track->setLabelSet (labels);
    }

    /** Opens the dialog over the lane and returns its editor. */
    MarkerLabelSetEditor* open (MarkerLabelSetEditor::ClosedCallback onClosed = nullptr)
    {
        // With an empty callback the dialog itself applies the colours to the lane on Ok. With
        // one, it reports to the callback and leaves the lane as it is.
        window = MarkerLabelSetEditor::showDialog ("Test Label-Color Scheme Editor", labels, track.get(), nullptr, {},
                                                   std::move (onClosed), {});
        if (window == nullptr)
            return nullptr;
        // The editor sits inside the panel that carries the buttons, and the panel is the window's
        // content. If either cast fails, the caller gets null.
        auto* panel = dynamic_cast<DialogPanelWithOkClose*> (window->getContentComponent());
        auto* editor = panel != nullptr ? dynamic_cast<MarkerLabelSetEditor*> (panel->getContent()) : nullptr;
        // Commands that reset or import all schemes need the whole collection, not just the scheme
        // being edited.
        if (editor != nullptr)
            editor->setAllLabelSets (&allSets);
        return editor;
    }

    /** Closes the open dialog the way its buttons do and waits until it is gone. */
    void close (bool ok)
    {
        auto* panel = dynamic_cast<DialogPanelWithOkClose*> (window->getContentComponent());
        ASSERT_NE (panel, nullptr);
        panel->close (ok);
        // The safe pointer turns null when the window is deleted, so after close() a test may
        // compare results or open the dialog again.
        EXPECT_TRUE (pumpUntil ([this] { return window == nullptr; }, 5000));
    }

    // The text covers names, colours and order at once, so equal strings mean that the whole tree
    // is back as it was.
    juce::String xmlOf (const juce::ValueTree& tree) const { return tree.toXmlString(); }
    juce::String marker (int i) const { return state.getChild (i)[IDs::markerColor].toString(); }

    testing_support::TestCoreServices services;
    // Built from services, and members are constructed in order of declaration, so it has to stay
    // below that line.
    testing_support::ScriptedDialogs dialogs { services };
    MarkerLabelSets allSets;
    std::shared_ptr<MarkerLabelSet> labels;
    juce::Component::SafePointer<juce::DialogWindow> window;
};

/** An editor over a scheme of its own (no dialog window). */
struct LooseEditor
{
    explicit LooseEditor (std::initializer_list<std::pair<const char*, const char*>> entries)
        : set (std::make_shared<MarkerLabelSet> (labelScheme ("SectionLabelSet", entries))), editor (set, nullptr)
    {
        editor.setBounds (0, 0, 300, 400);
    }
    juce::StringArray names() const { return set->getRawLabelNames(); }

    // Must stay above editor, which the constructor creates from it. On destruction the editor
    // then goes first.
    std::shared_ptr<MarkerLabelSet> set;
    MarkerLabelSetEditor editor;
};
} // namespace

TEST (MarkerLabelSetEditorNumbers, NewLabelsAreNumberedAfterTheLargestColourNumber)
{
    struct Case { const char* name; juce::StringArray names; int expected; };
    // The new number is the largest one plus one, not the count plus one: 2 and 7 give 8, not 3.
    // Numbers compare as numbers, so 12 beats 3 whatever the order. "color 9" does not count
    // because the angle brackets are absent.
    const Case cases[] = {
        { "twoAndSeven", { "<color 2>", "<color 7>" }, 8 },
        { "none", {}, 1 },
        { "otherNames", { "Verse", "<default>", "color 9" }, 1 },
        { "unordered", { "<color 12>", "Chorus", "<color 3>" }, 13 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (MarkerSetListboxData::nextColourNumber (c.names), c.expected);
    }
}

TEST (MarkerLabelSetEditorColours, GoldenRatioHuesStepByTheRatioAtFixedSaturationAndBrightness)
{
    // The start of 1.9 lies beyond a full turn and must wrap around like any other hue.
    for (float start : { 0.0f, 0.7f, 1.9f })
    {
        SCOPED_TRACE (start);
        const auto colours = MarkerLabelSetEditor::makeGoldenRatioColours (5, start);
        ASSERT_EQ (colours.size(), 5);
        for (int i = 0; i < colours.size(); ++i)
        {
            EXPECT_NEAR (colours[i].getSaturation(), 0.5f, kColourTolerance);
            EXPECT_NEAR (colours[i].getBrightness(), 0.95f, kColourTolerance);
            EXPECT_FLOAT_EQ (colours[i].getFloatAlpha(), 1.0f);
            if (i > 0)
            {
                // Hue runs from 0 to 1 and wraps, so a plain difference can be negative. From 0.7
                // to 0.318 it is -0.382; adding 1 and taking the remainder gives the true step of
                // 0.618.
                const float step = std::fmod (colours[i].getHue() - colours[i - 1].getHue() + 1.0f, 1.0f);
                EXPECT_NEAR (step, 0.618034f, kColourTolerance);
            }
        }
    }
}

TEST (MarkerLabelSetEditorColours, SaturationStepsStopAtFullAndLeaveGreyGrey)
{
    struct Case { const char* name; juce::Colour in; float factor; float saturation; };
    // Saturation is multiplied by the factor and capped at 1: 0.5 * 1.4 = 0.7, 0.5 * 0.7 = 0.35,
    // and 0.9 * 1.4 = 1.26 becomes 1.0. Grey has 0 and stays 0 under any factor.
    const Case cases[] = {
        { "fullStaysFull", juce::Colour (0xffff0000), 1.4f, 1.0f },
        { "greyStaysGrey", juce::Colour (0xff808080), 1.4f, 0.0f },
        { "halfGrows", juce::Colour::fromHSV (0.3f, 0.5f, 0.8f, 1.0f), 1.4f, 0.7f },
        { "halfShrinks", juce::Colour::fromHSV (0.3f, 0.5f, 0.8f, 1.0f), 0.7f, 0.35f },
        { "nearFullCapped", juce::Colour::fromHSV (0.6f, 0.9f, 0.8f, 1.0f), 1.4f, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto out = MarkerLabelSetEditor::scaleSaturation ({ c.in }, c.factor)[0];
        EXPECT_NEAR (out.getSaturation(), c.saturation, kColourTolerance);
        EXPECT_NEAR (out.getBrightness(), c.in.getBrightness(), kColourTolerance);
        // A grey has no meaningful hue, so hues are compared just where some saturation is
        // expected.
        if (c.saturation > 0.0f)
        {
            EXPECT_NEAR (out.getHue(), c.in.getHue(), kColourTolerance);
        }
    }
}

TEST (MarkerLabelSetEditorMenu, GenerateColoursWritesEveryLabelInOrder)
{
    LooseEditor e { { "A", "0xFF000000" }, { "B", "0xFF000000" }, { "C", "0xFF000000" }, { "D", "0xFF000000" }, { "E", "0xFF000000" } };
    // Goes through the menu as a user would. The checks compare neighbouring labels and leave the
    // first hue open.
    e.editor.handleMenuResult (MarkerLabelSetEditor::generateId);
    const auto colours = e.set->getLabelColours();
    ASSERT_EQ (colours.size(), 5);
    for (int i = 1; i < colours.size(); ++i)
    {
        EXPECT_NEAR (colours[i].getSaturation(), 0.5f, kColourTolerance);
        EXPECT_NEAR (std::fmod (colours[i].getHue() - colours[i - 1].getHue() + 1.0f, 1.0f), 0.618034f, kColourTolerance);
    }
    EXPECT_EQ (e.names(), juce::StringArray ({ "A", "B", "C", "D", "E" }));

    e.editor.handleMenuResult (MarkerLabelSetEditor::lightenId);
    // Lightening lays white at 20 percent over the colour, which moves each channel a fifth of the
    // way towards 255. The copy taken before serves as the starting point.
    EXPECT_EQ (e.set->getLabelColours()[0], colours[0].overlaidWith (juce::Colours::white.withAlpha (0.2f)));
}

TEST (MarkerLabelSetEditorMenu, AddNewGoesToTheSelectedRowOrTheTopAndIsSelectedAlone)
{
    LooseEditor e { { "<color 2>", "0xFF112233" }, { "<color 7>", "0xFF445566" } };
    // With no selection the new label goes to the top. The largest number is 7, so it becomes
    // "<color 8>", and it starts out white.
    e.editor.handleMenuResult (MarkerLabelSetEditor::addNewId);
    EXPECT_EQ (e.names(), juce::StringArray ({ "<color 8>", "<color 2>", "<color 7>" }));
    EXPECT_EQ (e.set->getState().getChild (0)[IDs::color].toString(), "0xFFFFFFFF");
    EXPECT_EQ (e.editor.getList().getSelectedRows().size(), 1);
    EXPECT_TRUE (e.editor.getList().isRowSelected (0));

    // Row 2 now holds "<color 7>". The new label takes that position, pushes it down to row 3 and
    // becomes the selected row itself.
    e.editor.getList().selectRow (2);
    e.editor.handleMenuResult (MarkerLabelSetEditor::addNewId);
    EXPECT_EQ (e.names()[2], "<color 9>");
    EXPECT_TRUE (e.editor.getList().isRowSelected (2));
}

TEST (MarkerLabelSetEditorMenu, ListMenuAppendsWithoutSelectionAndSelectsTheLastRow)
{
    LooseEditor e { { "Verse", "0xFF112233" }, { "Chorus", "0xFF445566" } };
    auto& data = e.editor.getListData();
    juce::PopupMenu menu;
    data.showPopupMenu (menu, {});
    EXPECT_EQ (itemText (menu, 1), "Add new...");
    EXPECT_FALSE (isEnabled (menu, 2));
    // The list's own menu appends when nothing is selected, unlike the options menu, which inserts
    // at the top. No name carries a colour number yet, so counting starts at 1.
    data.popupMenuItemChosen (1, {});
    EXPECT_EQ (e.names(), juce::StringArray ({ "Verse", "Chorus", "<color 1>" }));
    EXPECT_EQ (e.editor.getList().getSelectedRows().size(), 1);
    EXPECT_TRUE (e.editor.getList().isRowSelected (2));
}

TEST (MarkerLabelSetEditorMenu, DeleteIsGreyedForOneLabelAndDeletingAllKeepsTheFirst)
{
    LooseEditor single { { "Only", "0xFF112233" } };
    single.editor.getList().selectRow (0);
    // The row is selected, yet deleting stays greyed, because a scheme must keep at least one
    // label.
    EXPECT_FALSE (isEnabled (single.editor.createOptionsMenu(), MarkerLabelSetEditor::deleteId));

    LooseEditor e { { "A", "0xFF112233" }, { "B", "0xFF445566" }, { "C", "0xFF778899" } };
    EXPECT_FALSE (isEnabled (e.editor.createOptionsMenu(), MarkerLabelSetEditor::deleteId)); // nothing selected
    e.editor.getList().selectRangeOfRows (0, 2, true);
    const auto menu = e.editor.createOptionsMenu();
    EXPECT_TRUE (isEnabled (menu, MarkerLabelSetEditor::deleteId));
    EXPECT_EQ (itemText (menu, MarkerLabelSetEditor::deleteId), "Delete items");
    // All three rows are selected, but "A" is spared for the same reason. The deletion forms one
    // undo step, so a single undo can bring back "B" and "C" in their old places.
    e.editor.handleMenuResult (MarkerLabelSetEditor::deleteId);
    EXPECT_EQ (e.names(), juce::StringArray ({ "A" }));
    EXPECT_EQ (e.editor.getList().getNumSelectedRows(), 0);
    // One Ctrl+Z in the list brings both rows back.
    EXPECT_TRUE (e.editor.getList().keyPressed (juce::KeyPress ('Z', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_EQ (e.names(), juce::StringArray ({ "A", "B", "C" }));
}

TEST (MarkerLabelSetEditorMenu, QuickImportWithoutFolderOffersOneGreyedItem)
{
    LooseEditor e { { "A", "0xFF112233" } };
    for (const auto* folder : { "", "NoSuchFolder" })
    {
        SCOPED_TRACE (folder);
        e.editor.quickImportFolder = folder;
        const auto menu = e.editor.createOptionsMenu();
        // The greyed entry uses the id that otherwise stands for the first file, so the id alone
        // does not mean there is a file to import: the file list is empty.
        EXPECT_EQ (itemText (menu, MarkerLabelSetEditor::quickImportFirstId), "No Label-Color scheme files found");
        EXPECT_FALSE (isEnabled (menu, MarkerLabelSetEditor::quickImportFirstId));
        EXPECT_TRUE (e.editor.getQuickImportFiles().isEmpty());
    }
}

TEST_F (MarkerLabelSetEditorTest, CancelRestoresNamesColoursAndOrderOfTheOpening)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    ASSERT_NE (labels, nullptr);
    makeSongLane();
    // Taken before the dialog opens, as this is the state Cancel has to reach.
    const auto before = xmlOf (labels->getState());
    auto* editor = open();
    ASSERT_NE (editor, nullptr);

    editor->handleMenuResult (MarkerLabelSetEditor::generateId);
    editor->handleMenuResult (MarkerLabelSetEditor::addNewId);
    // The range excludes its end, so rows 0 and 1 move down to before row 4. This makes the order
    // part of what Cancel must restore.
    editor->getListData().moveRows ([] { juce::SparseSet<int> s; s.addRange ({ 0, 2 }); return s; }(), 4, false);
    // Written straight into the tree without an undo manager, so Cancel cannot get the old name
    // back by undoing; it needs the state kept from the opening.
    labels->getState().getChild (1).setProperty (IDs::name, "Renamed", nullptr);
    // Guards the final comparison: had the edits changed nothing, it would pass without Cancel
    // doing any work.
    ASSERT_NE (xmlOf (labels->getState()), before);

    close (false);
    EXPECT_EQ (xmlOf (labels->getState()), before);
    EXPECT_TRUE (undo.getUndoDescriptions().isEmpty()); // the lane's history is untouched
}

TEST_F (MarkerLabelSetEditorTest, OkWithTheToggleRecoloursTheLaneInOneUndoStepThatCyclesCleanly)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    ASSERT_NE (labels, nullptr);
    makeSongLane();
    const auto laneBefore = xmlOf (state);
    auto* editor = open();
    ASSERT_NE (editor, nullptr);
    editor->getApplyToggle().setToggleState (true, juce::dontSendNotification);
    // The names match texts in the lane, so Ok has markers to recolour. "Bridge" keeps its label.
    labels->addLabel ("Verse", "0xFF0000FF", true, 0);
    labels->addLabel ("Chorus", "0xFF00FF00", true, 0);
    close (true);

    EXPECT_EQ (GenericMarker::colourFromText (marker (0)), juce::Colour (0xff0000ff));
    EXPECT_EQ (GenericMarker::colourFromText (marker (1)), juce::Colour (0xff00ff00));
    // Several markers can change, but the lane gets one step with its own name.
    EXPECT_EQ (undo.getUndoDescriptions().size(), 1);
    EXPECT_EQ (undo.getUndoDescription(), "Apply color scheme to track");

    const auto laneAfter = xmlOf (state);
    // Repeating the cycle shows that undo and redo hit exactly the same two states each time and
    // that no small differences add up.
    for (int cycle = 0; cycle < 5; ++cycle)
    {
        SCOPED_TRACE (cycle);
        ASSERT_TRUE (undo.undo());
        EXPECT_EQ (xmlOf (state), laneBefore);
        ASSERT_TRUE (undo.redo());
        EXPECT_EQ (xmlOf (state), laneAfter);
    }
}

TEST_F (MarkerLabelSetEditorTest, OkWithTheToggleOffOrACallbackLeavesTheLaneAlone)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    ASSERT_NE (labels, nullptr);
    makeSongLane();
    const auto laneBefore = xmlOf (state);

    auto* editor = open();
    ASSERT_NE (editor, nullptr);
    // With the toggle off, Ok still keeps the edited scheme but must not touch the markers.
    editor->getApplyToggle().setToggleState (false, juce::dontSendNotification);
    labels->addLabel ("Verse", "0xFF0000FF", true, 0);
    close (true);
    EXPECT_EQ (xmlOf (state), laneBefore);
    EXPECT_EQ (labels->getColourForText ("Verse", {}), juce::Colour (0xff0000ff)); // Ok keeps the edit

    int calls = 0;
    bool applied = false;
    // Receives 1 for Ok, the state of the toggle and the edited scheme. It captures locals by
    // reference, which holds because close() waits for the window to go before the test moves on.
    editor = open ([&] (int result, bool apply, MarkerLabelSet* set)
                   {
                       ++calls;
                       applied = apply && result == 1 && set == labels.get();
                   });
    ASSERT_NE (editor, nullptr);
    editor->getApplyToggle().setToggleState (true, juce::dontSendNotification);
    close (true);
    EXPECT_EQ (calls, 1);
    EXPECT_TRUE (applied);
    // The toggle was on, yet the lane is unchanged: with a callback, applying the colours is left
    // to the caller.
    EXPECT_EQ (xmlOf (state), laneBefore);
}

TEST_F (MarkerLabelSetEditorTest, ChangesOfAllSchemesAskFirstAndCancelRestoresEveryScheme)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    ASSERT_NE (labels, nullptr);
    makeSongLane();
    // Every scheme differs from the defaults before the dialog opens.
    for (const auto& set : { allSets.timeSigLabelSet, allSets.sectionLabelSet, allSets.chordLabelSet, allSets.noteLabelSet,
                             allSets.lyricLabelSet, allSets.extControllersLabelSet, allSets.waveformLabelSet })
        set->addLabel ("Mine", "0xFF010203", false, 0);
    // Holds the extra "Mine" label in all seven schemes. Without it a reset to the defaults could
    // leave the tree equal and go unnoticed.
    const auto before = xmlOf (allSets.getState());

    auto* editor = open();
    ASSERT_NE (editor, nullptr);

    dialogs.choiceAnswers = { 1 }; // "Cancel" to the question
    editor->handleMenuResult (MarkerLabelSetEditor::resetDefaultsId);
    EXPECT_EQ (dialogs.asked, juce::StringArray ({ "okcancel: Reset Label-Color Schemes" }));
    // The question comes before any change, so declining it must leave all schemes as they were.
    EXPECT_EQ (xmlOf (allSets.getState()), before);

    dialogs.choiceAnswers = { 0 };
    editor->handleMenuResult (MarkerLabelSetEditor::resetDefaultsId);
    EXPECT_NE (xmlOf (allSets.getState()), before);
    // Looks at the chord scheme, not the section scheme being edited, to show that the reset
    // reaches the others too.
    EXPECT_EQ (allSets.chordLabelSet->getRawLabelNames().indexOf ("Mine"), -1);

    // Import of all schemes: asked, then an all-schemes file chosen.
    testing_support::TempFolder temp;
    const auto file = temp.get().getChildFile ("all.mset");
    auto other = DefaultLabelSets::createTree();
    // Marks the file's content: the renamed first note label tells an import apart from the
    // defaults that the reset just put in place.
    other.getChildWithName ("NoteLabelSet").getChild (0).setProperty (IDs::name, "Imported", nullptr);
    ASSERT_TRUE (file.replaceWithText (other.toXmlString()));
    dialogs.asked.clear();
    dialogs.choiceAnswers = { 0 };
    dialogs.fileAnswers = { file };
    editor->handleMenuResult (MarkerLabelSetEditor::importAllId);
    EXPECT_EQ (dialogs.asked[0], "okcancel: Import Label-Color Schemes");
    EXPECT_EQ (allSets.noteLabelSet->getRawLabelNames()[0], "Imported");

    // The reset and the import were both confirmed, yet closing with Cancel takes them back in all
    // schemes, "Mine" labels included.
    close (false);
    EXPECT_EQ (xmlOf (allSets.getState()), before);
}

TEST_F (MarkerLabelSetEditorTest, ExportedSchemeFileImportsIntoAnotherScheme)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    ASSERT_NE (labels, nullptr);
    makeSongLane();
    testing_support::TempFolder temp;
    const auto file = temp.get().getChildFile ("sections.mset");

    auto* editor = open();
    ASSERT_NE (editor, nullptr);
    // Makes the exported scheme differ from the defaults, so the import cannot be mistaken for a
    // reset.
    labels->addLabel ("Solo", "0xFF123456", false, 0);
    dialogs.fileAnswers = { file };
    editor->handleMenuResult (MarkerLabelSetEditor::exportId);
    ASSERT_TRUE (file.existsAsFile());
    const auto exported = xmlOf (labels->getState());

    // Empties the scheme and leaves one foreign label in it. The import has to replace the
    // content; merging would keep "Other" and fail the comparison.
    labels->getState().removeAllChildren (nullptr);
    labels->addLabel ("Other", "0xFF000000", false, 0);
    dialogs.fileAnswers = { file };
    editor->handleMenuResult (MarkerLabelSetEditor::importId);
    EXPECT_EQ (xmlOf (labels->getState()), exported);
    // The list must show the imported rows at once, without being opened again.
    EXPECT_EQ (editor->getList().getNumRows(), labels->getState().getNumChildren());
    close (true);
}

TEST_F (MarkerLabelSetEditorTest, TheWindowComesBackWhereItWasAndKeepsTheToggle)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    ASSERT_NE (labels, nullptr);
    // In place before the settings object is created and, as the earlier local, destroyed after
    // it.
    testing_support::ScopedAppPaths paths;
    // The dialog is not handed this object, yet it stores its state here on closing, so the
    // settings have to exist before open().
    AppSettings settings (AppSettings::makeFileOptions());
    makeSongLane();

    auto* editor = open();
    ASSERT_NE (editor, nullptr);
    window->setBounds (40, 60, 420, 520);
    editor->getApplyToggle().setToggleState (false, juce::dontSendNotification);
    close (true);
    // Position and toggle are kept under separate keys, and both are written when the dialog
    // closes.
    EXPECT_TRUE (settings.getWindowPosTree()["LabelSetEditor"].toString().isNotEmpty());
    EXPECT_FALSE ((bool) settings.getWindowPosTree()["LabelSetEditor.ApplyColors"]);

    editor = open();
    ASSERT_NE (editor, nullptr);
    // The second window is a new one, so its bounds and toggle can come from nowhere but the
    // stored values.
    EXPECT_EQ (window->getBounds(), juce::Rectangle<int> (40, 60, 420, 520));
    EXPECT_FALSE (editor->getApplyToggle().getToggleState());
    close (false);
}

TEST (MarkerLabelSetEditorMenu, QuickImportListsTheFolderSchemesSortedAndImportsTheChosenOne)
{
    testing_support::ScopedAppPaths paths;
    AppSettings settings (AppSettings::makeFileOptions());
    const auto folder = settings.getMarkerLabelSetsDir().getChildFile ("QuickTest");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    // The single label carries the file's name, so the scheme's content shows later which file was
    // imported.
    const auto scheme = [] (const char* name)
    {
        return labelScheme ("SectionLabelSet", { { name, "0xFF102030" } }).toXmlString();
    };
    // Written in reverse order, so that finding "a" first in the menu means the list is sorted and
    // does not just follow creation.
    ASSERT_TRUE (folder.getChildFile ("b.mset").replaceWithText (scheme ("FromB")));
    ASSERT_TRUE (folder.getChildFile ("a.mset").replaceWithText (scheme ("FromA")));
    ASSERT_TRUE (folder.getChildFile ("notes.txt").replaceWithText ("not a scheme"));

    LooseEditor e { { "Verse", "0xFF112233" } };
    e.editor.quickImportFolder = "QuickTest";
    // Entries show the file name without its extension, and ids count up from quickImportFirstId
    // in list order: +0 is a.mset, +1 is b.mset. The text file gets no entry.
    const auto menu = e.editor.createOptionsMenu();
    EXPECT_EQ (itemText (menu, MarkerLabelSetEditor::quickImportFirstId), "a");
    EXPECT_EQ (itemText (menu, MarkerLabelSetEditor::quickImportFirstId + 1), "b");
    EXPECT_EQ (e.editor.getQuickImportFiles().size(), 2);

    testing_support::TestCoreServices services;
    testing_support::ScriptedDialogs dialogs { services };
    // Picks the second entry, b.mset. Its one label replaces "Verse" instead of joining it.
    e.editor.handleMenuResult (MarkerLabelSetEditor::quickImportFirstId + 1);
    EXPECT_EQ (e.names(), juce::StringArray ({ "FromB" }));
    EXPECT_EQ (e.editor.getList().getNumRows(), 1);
}

TEST (MarkerLabelSetEditorMenu, TheListFollowsASchemeWhoseTreeIsReplaced)
{
    LooseEditor e { { "A", "0xFF112233" }, { "B", "0xFF445566" } };
    e.editor.getList().selectRow (1);
    // Swaps the scheme's whole tree behind the editor's back. The list must switch to the new rows
    // and drop its selection, since row 1 now means another label.
    e.set->setLabelSetState (labelScheme ("SectionLabelSet", { { "X", "0xFF000000" }, { "Y", "0xFF000000" }, { "Z", "0xFF000000" } }));
    EXPECT_EQ (e.editor.getList().getNumRows(), 3);
    EXPECT_EQ (e.editor.getList().getNumSelectedRows(), 0);
    // Confirms that the old selection has no effect left: a remembered row 1 would put the new
    // label between "X" and "Y" instead of at the top.
    e.editor.handleMenuResult (MarkerLabelSetEditor::addNewId);
    EXPECT_EQ (e.names(), juce::StringArray ({ "<color 1>", "X", "Y", "Z" }));
}
