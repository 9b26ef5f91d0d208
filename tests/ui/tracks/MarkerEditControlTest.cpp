/*
 * Drives the marker property editor through a real lane and checks what ends up in the marker
 * tree, the undo history and the window. Most tests run the same path: makeSong() builds a lane
 * over the fixture's state tree, open() selects markers and brings up the editor, edit() writes
 * into one of its juce::Value objects, and text(), colour() and undoNames() read back the result.
 * Value changes, clicks and some window closings travel through the message loop, so a test has to
 * pump before it looks. The chord test at the end builds a lane of its own and swaps the plain
 * text field for a chord editor.
 */
#include "ui/StandaloneApplication.h"
#include "ui/tracks/MarkerTrackFixture.h"

#include "model/ChordsDataModel.h"
#include "model/MarkerLabelSet.h"
#include "music/KeyNames.h"
#include "support/PumpUntil.h"
#include "support/ScriptedDialogs.h"
#include "support/TestCoreServices.h"
#include "ui/tracks/ChordLabelEditor.h"
#include "ui/tracks/ChordMarkerTrack.h"
#include "ui/tracks/EditMarkerDialogWindow.h"
#include "ui/tracks/MarkerEditControl.h"

using namespace marker_track_test;
using testing_support::pumpFor;
using testing_support::pumpUntil;

namespace
{
// Children keep the order of the list, and tests rely on it: chooser ids and swatch indices follow
// a label's position in the scheme.
juce::ValueTree labelScheme (std::initializer_list<std::pair<const char*, const char*>> labels)
{
    juce::ValueTree scheme ("TestLabels");
    for (auto& [name, colour] : labels)
    {
        juce::ValueTree l (IDs::Label);
        l.setProperty (IDs::name, name, nullptr);
        l.setProperty (IDs::color, colour, nullptr);
        scheme.appendChild (l, nullptr);
    }
    return scheme;
}

/** A lane whose property editor shows "Ok" and "Cancel". */
struct OkCancelLane : RuleLane
{
    using RuleLane::RuleLane;
    MarkerEditControl* CreateMarkerEditor (MarkerTrack* t) override
    {
        return new MarkerEditControl (t, 1, true, true, true, getLabelSet(), nullptr, true);
    }
};

// Each test gets a fresh label scheme with its fixture object, so a test may recolour or add
// labels without affecting the next one.
class MarkerEditControlTest : public MarkerTrackTest
{
protected:
    // The window is closed while the lane it edits still exists, and the short pump lets deferred
    // work run before the base class tears down the rest. The null check covers tests that make no
    // track, such as the one on field heights.
    void TearDown() override
    {
        if (track != nullptr)
            track->closeEditWindow();
        pumpFor (10);
        MarkerTrackTest::TearDown();
    }

    /** Three free markers "Verse", "Chorus", "Verse" at 10, 30 and 50 s. */
    void makeSong()
    {
        // Two markers share the text "Verse" so that a change to all markers of the same text has
        // a second match at index 2, while "Chorus" at index 1 shows that other texts stay as they
        // were.
        makeTrack (false, { makeMarker (10, 20, "Verse"), makeMarker (30, 40, "Chorus"), makeMarker (50, 60, "Verse") });
        // Attaching the scheme does not recolour the markers: tests still find 0xff336699 on
        // "Chorus" after this, not the scheme's 0xffaa0000.
        track->setLabelSet (labels);
    }

    // Selects the given markers and opens the editor on them, returning once it accepts edits. The
    // selection is made first because an open editor follows it. If a window is already open,
    // clearing the selection here does not lose it: the new selection comes before the message
    // loop runs again, and the same control is returned.
    MarkerEditControl* open (std::vector<int> indices)
    {
        std::vector<GenericMarker*> ms;
        track->deselectAllMarkers();
        for (int i : indices)
        {
            track->selectMarker (track->getMarker (i));
            ms.push_back (track->getMarker (i));
        }
        auto* control = track->editMarkerInDialog (ms, 0);
        // The editor ignores the value changes of its own loading until its timer fired.
        EXPECT_TRUE (pumpUntil ([control] { return ! control->isLoading(); }, 5000));
        return control;
    }

    /** Sets one of the editor's values as a user edit would; value listeners hear it asynchronously. */
    static void edit (juce::Value& value, const juce::var& newValue)
    {
        // Without this early return the probe below would wait its full 5 seconds and then fail
        // the test, because no notification is sent for an equal value.
        if (value.getValue() == newValue)
            return; // an unchanged value tells nobody
        // The value's source tells all its listeners in one go: once this probe heard it, so did the editor.
        struct Probe : juce::Value::Listener
        {
            void valueChanged (juce::Value&) override { heard = true; }
            bool heard = false;
        } probe;
        // A second Value on the same source hears the change without putting a listener on the
        // editor's own Value object.
        juce::Value watcher;
        watcher.referTo (value);
        watcher.addListener (&probe);
        value = newValue;
        EXPECT_TRUE (pumpUntil ([&] { return probe.heard; }, 5000));
        watcher.removeListener (&probe);
    }

    juce::StringArray undoNames() const { return undo.getUndoDescriptions(); }
    // Reads the stored tree rather than the marker component, so the tests check what would be
    // saved and undone.
    juce::String text (int i) const { return state.getChild (i)[IDs::markerText].toString(); }
    juce::Colour colour (int i) const { return GenericMarker::colourFromText (state.getChild (i)[IDs::markerColor].toString()); }

    // Position matters here. The chooser numbers entries from 1, so "Chorus" is id 4, while the
    // palette counts from 0, so "Chorus" is swatch 3. "Verse*" is a wildcard label that matches
    // texts such as "Verse 2".
    std::shared_ptr<MarkerLabelSet> labels = std::make_shared<MarkerLabelSet> (
        labelScheme ({ { "Verse*", "FF00AA00" }, { "<none>", "FF111111" }, { "<default>", "FF336699" }, { "Chorus", "FFAA0000" } }));
};
} // namespace

TEST_F (MarkerEditControlTest, TypedTextThenAColourAreTwoNamedUndoSteps)
{
    makeSong();
    auto* control = open ({ 1 });
    ASSERT_NE (control, nullptr);
    // Three text changes in a row have to merge into one undo step. The colour change that follows
    // differs in kind and starts a step of its own.
    edit (control->getTextValue(), "C");
    edit (control->getTextValue(), "Ch");
    edit (control->getTextValue(), "Chx");
    edit (control->getColourValue(), "FF00FF00");
    EXPECT_EQ (text (1), "Chx");
    EXPECT_EQ (colour (1), juce::Colour (0xff00ff00));
    ASSERT_EQ (undoNames(), juce::StringArray ({ "marker color", "test marker text" })); // newest first

    // The first undo takes back the colour and leaves "Chx". The second goes straight to "Chorus",
    // not through "Ch" and "C".
    undo.undo();
    EXPECT_EQ (colour (1), juce::Colour (0xff336699));
    EXPECT_EQ (text (1), "Chx");
    undo.undo();
    EXPECT_EQ (text (1), "Chorus");
}

TEST_F (MarkerEditControlTest, ChangeAllWithSameTextRecoloursEveryMatchInOneStep)
{
    makeSong();
    auto* control = open ({ 0 });
    ASSERT_TRUE (control->changeAllToggle.isEnabled());
    // Set without a notification, so no click handler runs: the editor has to read the toggle at
    // the moment it writes the colour.
    control->changeAllToggle.setToggleState (true, juce::dontSendNotification);
    edit (control->getColourValue(), "FFFF8800");
    EXPECT_EQ (colour (0), juce::Colour (0xffff8800));
    EXPECT_EQ (colour (2), juce::Colour (0xffff8800));
    EXPECT_EQ (colour (1), juce::Colour (0xff336699)); // other text
    // Markers 0 and 2 both changed, yet there is one step, so the single undo below must bring
    // both back to 0xff336699.
    EXPECT_EQ (undoNames().size(), 1);
    undo.undo();
    EXPECT_EQ (colour (0), juce::Colour (0xff336699));
    EXPECT_EQ (colour (2), juce::Colour (0xff336699));

    // Two markers: the toggle is off limits.
    control = open ({ 0, 1 });
    EXPECT_FALSE (control->changeAllToggle.isEnabled());
}

TEST_F (MarkerEditControlTest, PlaceholderTextsAreStoredEmpty)
{
    makeSong();
    auto* control = open ({ 1 });
    for (const char* placeholder : { "<default>", "<color 3>" })
    {
        SCOPED_TRACE (placeholder);
        // Gives the stored text something to lose. Without it the second pass would start from the
        // empty text left by the first and pass even if the placeholder were ignored.
        edit (control->getTextValue(), "x");
        edit (control->getTextValue(), placeholder);
        EXPECT_EQ (text (1), "");
    }
}

TEST_F (MarkerEditControlTest, PreviousAndNextStopAtTheEnds)
{
    makeSong();
    auto* control = open ({ 0 });
    EXPECT_FALSE (control->previousButton.isEnabled());
    EXPECT_TRUE (control->nextButton.isEnabled());
    // Calling the method directly goes past the disabled button, so the method itself must stop at
    // the first marker. The same is checked at the last marker further down.
    control->editPreviousMarker();
    EXPECT_EQ (control->getMarkerIndex(), 0);

    // Two steps lead from index 0 over 1 to 2. The lane's selection moves along, and afterwards it
    // holds marker 2 alone.
    control->editNextMarker();
    control->editNextMarker();
    EXPECT_EQ (control->getMarkerIndex(), 2);
    EXPECT_EQ (track->getSelectedMarkers(), std::vector<GenericMarker*> { track->getMarker (2) });
    EXPECT_FALSE (control->nextButton.isEnabled());
    control->editNextMarker();
    EXPECT_EQ (control->getMarkerIndex(), 2);
    EXPECT_EQ (track->getEditControl(), control); // still the one window
}

TEST_F (MarkerEditControlTest, AddingAnExistingLabelAsksTheRightQuestion)
{
    testing_support::TestCoreServices services;
    testing_support::ScriptedDialogs dialogs (services);
    makeSong();
    auto* control = open ({ 1 });

    // One attempt to add a label. A null question means that no dialog may appear, answer is the
    // index of the button the scripted dialog presses, and labelsAfter is the running size of the
    // scheme, not the change made by this case.
    struct Case
    {
        const char* text;
        const char* question;
        int answer;
        int labelsAfter;
    };
    // The cases share one scheme, so their order matters. It starts with 4 labels: replacing a
    // colour keeps 4, "Add" makes 5, "Cancel" leaves 5 and the new name makes 6.
    const Case cases[] = {
        { "Verse*", "choice: Label Exists", 0, 4 },                  // the wildcard's own name: replace its colour
        { "Verse 2", "choice: Label with Wildcard Exists", 1, 5 },   // matched by the wildcard: "Add"
        { "Chorus", "choice: Label Exists", 1, 5 },                  // "Cancel"
        { "Bridge", nullptr, 0, 6 },                                 // new: added without a question
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        dialogs.asked.clear();
        dialogs.choiceAnswers = { c.answer };
        edit (control->getTextValue(), c.text);
        // After the first case the editor may already hold this colour; edit() then returns at
        // once instead of waiting for a change that does not come.
        edit (control->getColourValue(), "FF0000FF");
        control->addLabelFromEditor();
        if (c.question != nullptr)
            EXPECT_EQ (dialogs.asked, juce::StringArray (c.question));
        else
            EXPECT_TRUE (dialogs.asked.isEmpty());
        EXPECT_EQ (labels->getState().getNumChildren(), c.labelsAfter);
    }
    juce::Colour c;
    ASSERT_TRUE (labels->getLabelColour ("Verse*", c));
    EXPECT_EQ (c, juce::Colour (0xff0000ff));
    ASSERT_TRUE (labels->getLabelColour ("Chorus", c));
    EXPECT_EQ (c, juce::Colour (0xffaa0000)); // cancelled
    EXPECT_EQ (labels->getRawLabelNames(), juce::StringArray ({ "Bridge", "Verse 2", "Verse*", "<none>", "<default>", "Chorus" }));
}

TEST_F (MarkerEditControlTest, LabelChooserListsShownNamesAndDefaultOnlyRecolours)
{
    makeSong();
    auto* control = open ({ 1 });
    auto* textPart = control->getLabelTextEditor();
    ASSERT_NE (textPart, nullptr);
    ASSERT_NE (textPart->getChooserButton(), nullptr);
    EXPECT_EQ (textPart->getChooserButton()->getTooltip(), juce::String (LabelTextEditor::chooserTooltip));

    std::vector<std::pair<int, juce::String>> items;
    const auto menu = textPart->createChooserMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        items.emplace_back (it.getItem().itemID, it.getItem().text);
    const std::vector<std::pair<int, juce::String>> expected { { 1, "Verse" }, { 3, "<default>" }, { 4, "Chorus" } };
    EXPECT_EQ (items, expected);

    // Choosing the wildcard entry writes the shown name "Verse" as text together with the
    // wildcard's colour 0xff00aa00. Both arrive through the message loop, hence the wait for the
    // pair.
    textPart->labelChosen (1);
    ASSERT_TRUE (pumpUntil ([&] { return text (1) == "Verse" && colour (1) == juce::Colour (0xff00aa00); }, 5000));
    EXPECT_EQ (text (1), "Verse");
    EXPECT_EQ (colour (1), juce::Colour (0xff00aa00));

    // "<default>" has the marker's colour when the editor opened: the value is cleared, the text stays.
    textPart->labelChosen (3);
    ASSERT_TRUE (pumpUntil ([&] { return colour (1) == juce::Colour (0xff336699); }, 5000));
    EXPECT_EQ (text (1), "Verse");
    // The stored marker has a colour again while the editor's value is void, so code that reads
    // this value must cope with there being no colour text in it.
    EXPECT_TRUE (control->getColourValue().getValue().isVoid());
    EXPECT_EQ (colour (1), juce::Colour (0xff336699));
    // A pop-up menu reports 0 when it is closed without a choice, so this id must change nothing.
    textPart->labelChosen (0); // dismissed
    EXPECT_EQ (text (1), "Verse");
}

TEST_F (MarkerEditControlTest, TextFieldHeightsAndLineLimit)
{
    LabelTextEditor one (nullptr, 1);
    EXPECT_EQ (one.getEditorHeight(), 26);
    EXPECT_EQ (one.getChooserButton(), nullptr);
    LabelTextEditor three (nullptr, 3);
    // Two more lines make the field 34 pixels taller than the one-line field's 26.
    EXPECT_EQ (three.getEditorHeight(), 60);
    // Three lines allow two line breaks. The third break in the inserted text turns into a space,
    // which gives "c d" on the last line and loses no characters.
    three.getTextField().insertTextAtCaret ("a\nb\nc\nd");
    EXPECT_EQ (three.getTextField().getText(), "a\nb\nc d");
}

TEST_F (MarkerEditControlTest, OneWindowPerLaneReTargetedBySelectionAndClosedBySongSwitch)
{
    makeSong();
    auto* control = open ({ 0 });
    auto* window = track->getEditWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (window->getName(), "Test");
    EXPECT_EQ (window->getWidth(), control->getPreferredSize().x + 4);

    // Opening again on the same marker must reuse both the control and its window.
    EXPECT_EQ (open ({ 0 }), control);
    EXPECT_EQ (track->getEditWindow(), window);

    // No pumping happens before the checks that follow, so the editor has to switch to "Chorus"
    // within the selection call itself.
    track->selectOnlyMarker (track->getMarker (1));
    EXPECT_EQ (control->getMarkerIndex(), 1);
    EXPECT_EQ (control->getTextValue().toString(), "Chorus");

    track->deselectAllMarkers();
    ASSERT_TRUE (pumpUntil ([&] { return track->getEditWindow() == nullptr; }, 2000));

    open ({ 2 });
    ASSERT_NE (track->getEditWindow(), nullptr);
    // The edited marker belongs to the old tree, so the window must be gone as soon as setState()
    // returns. Unlike the empty selection above, this is checked without waiting.
    juce::ValueTree otherSong ("Markers");
    otherSong.appendChild (makeMarker (0, 5, "X"), nullptr);
    track->setState (otherSong, &undo);
    EXPECT_EQ (track->getEditWindow(), nullptr);
}

TEST_F (MarkerEditControlTest, EditorClosesWhenItsMarkersLeaveTheLane)
{
    makeSong();
    // Delete on the last marker: nothing to move on to, and the marker goes.
    auto* control = open ({ 2 });
    // Becomes null when the editor is deleted, which the raw pointer could not show. It is pointed
    // at the second editor further down.
    juce::Component::SafePointer<MarkerEditControl> safe (control);
    control->deleteEditedMarkers();
    EXPECT_EQ (state.getNumChildren(), 2);
    ASSERT_TRUE (pumpUntil ([&] { return safe == nullptr; }, 2000));
    EXPECT_EQ (track->getEditWindow(), nullptr);

    // An undo that removes the edited marker.
    track->deselectAllMarkers();
    // The marker is added in a transaction of its own, closed again right after, so that the undo
    // below removes this marker and does not also bring back the one deleted before.
    undo.beginNewTransaction ("Add marker");
    track->addMarker (80.0f, -1, -1, nullptr);
    undo.beginNewTransaction();
    auto* added = track->getMarker (track->getNumMarkers() - 1);
    ASSERT_NE (added, nullptr);
    track->selectOnlyMarker (added);
    safe = track->editMarkerInDialog ({ added }, 0);
    undo.undo();
    ASSERT_TRUE (pumpUntil ([&] { return safe == nullptr; }, 2000));
    // "Verse" and "Chorus" are left: the added marker is gone and the earlier deletion still
    // stands.
    EXPECT_EQ (state.getNumChildren(), 2);
}

TEST_F (MarkerEditControlTest, DeleteMovesToTheNextMarkerInOneStep)
{
    makeSong();
    auto* control = open ({ 0 });
    control->deleteEditedMarkers();
    // Gives a deferred close the chance to run, so that finding the same control afterwards means
    // something.
    pumpFor (10);
    EXPECT_EQ (state.getNumChildren(), 2);
    EXPECT_EQ (track->getEditControl(), control);
    EXPECT_EQ (control->getTextValue().toString(), "Chorus");
    EXPECT_EQ (undoNames(), juce::StringArray ("Delete marker(s)"));
}

TEST_F (MarkerEditControlTest, CancelAndEscapePutBackWhatTheEditorChanged)
{
    state.appendChild (makeMarker (10, 20, "Verse"), nullptr);
    state.appendChild (makeMarker (30, 40, "Chorus"), nullptr);
    // Built by hand instead of with makeTrack(), because this test needs the lane type whose
    // editor has the two buttons.
    track = std::make_unique<OkCancelLane> (state, laneOptions (false));
    track->finishSetup();
    track->setBounds (0, 0, kWidth, 30);
    track->setState (state, &undo);
    // Puts one step into the history before the editor opens, to show that cancelling stops at the
    // editor's own changes. The empty transaction after it keeps those changes from merging into
    // this step.
    undo.beginNewTransaction ("Earlier edit");
    state.getChild (1).setProperty (IDs::markerText, "Chorus 1", &undo);
    undo.beginNewTransaction();
    const auto before = state.toXmlString();

    // Both ways out start from the same tree, because the first pass has to restore it completely
    // before the second one opens.
    for (const bool escape : { false, true })
    {
        SCOPED_TRACE (escape ? "Escape" : "Cancel");
        auto* control = open ({ 0 });
        ASSERT_TRUE (control->okButton.isVisible());
        // 26 is the height of the one-line text field. The other 136 pixels belong to the rest of
        // the editor, buttons included.
        EXPECT_EQ (control->getPreferredSize().y, 26 + 136);
        edit (control->getTextValue(), "Intro");
        edit (control->getColourValue(), "FF123456");
        if (escape)
            control->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        else
            control->cancelButton.triggerClick();
        // triggerClick() posts its click to the message loop, so the button takes effect while
        // this pumps.
        pumpUntil ([&] { return track->getEditWindow() == nullptr; }, 2000);
        EXPECT_EQ (state.toXmlString(), before);
        EXPECT_EQ (undoNames(), juce::StringArray ("Earlier edit")); // and the edit before stays undoable
    }

    // Ok keeps the edit.
    auto* control = open ({ 0 });
    edit (control->getTextValue(), "Intro");
    control->okButton.triggerClick();
    pumpUntil ([&] { return track->getEditWindow() == nullptr; }, 2000);
    EXPECT_EQ (text (0), "Intro");
}

TEST_F (MarkerEditControlTest, DoubleClickAndMenuOpenTheEditor)
{
    makeSong();
    auto& t = *track;
    // The x position has to fall inside the "Chorus" marker at 30 to 40 s. A different time scale
    // or lane width in the fixture would move the target.
    t.mouseDoubleClick (lane_test::mouseEvent (t, { 335.0f, 15.0f }, lane_test::kLeft, 2));
    ASSERT_NE (t.getEditControl(), nullptr);
    EXPECT_EQ (t.getEditControl()->getTextValue().toString(), "Chorus");
    t.closeEditWindow();
    EXPECT_EQ (t.getEditWindow(), nullptr);

    t.selectOnlyMarker (t.getMarker (0));
    // Stays false if the menu has no entry with this text, so an absent item fails the check just
    // like a greyed one.
    bool enabled = false;
    const auto menu = t.createContextMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == "Edit marker properties...")
            enabled = it.getItem().isEnabled;
    EXPECT_TRUE (enabled);
    t.handleMenuResult (3);
    ASSERT_NE (t.getEditControl(), nullptr);
    EXPECT_EQ (t.getEditControl()->getTextValue().toString(), "Verse");
    EXPECT_TRUE (t.getEditControl()->schemeButton.isEnabled());

    // Writes a picture for looking at; no check here depends on it.
    lane_test::savePng (lane_test::render (*t.getEditWindow()), "marker_property_editor.png");
}

TEST_F (MarkerEditControlTest, ReturnInTheTextFieldKeepsTheEditAndCloses)
{
    makeSong();
    auto* control = open ({ 1 });
    // Return straight after typing: the last edit is not lost to the values' asynchronous notification.
    control->getLabelTextEditor()->getTextField().setText ("Bridge", true);
    control->getLabelTextEditor()->getTextField().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (pumpUntil ([&] { return track->getEditWindow() == nullptr; }, 2000));
    EXPECT_EQ (text (1), "Bridge");
    // The typed text is one step, and closing the window adds no second one.
    EXPECT_EQ (undoNames(), juce::StringArray ("test marker text"));
}

TEST_F (MarkerEditControlTest, PaletteCallOutPicksASwatchAndFollowsCustomColour)
{
    makeSong();
    auto* control = open ({ 1 });
    auto& chip = control->getChip();
    chip.mouseDown (lane_test::mouseEvent (chip, { 5.0f, 5.0f }, lane_test::kLeft));
    EXPECT_TRUE (chip.isPopupOpen());
    // The chip reports its pop-up as open at once, but the call-out box itself appears later.
    ASSERT_TRUE (pumpUntil ([&] { return chip.getCallOut() != nullptr; }, 5000));
    chip.mouseDown (lane_test::mouseEvent (chip, { 5.0f, 5.0f }, lane_test::kLeft)); // no second pop-up
    pumpFor (10);
    auto* box = chip.getCallOut();
    ASSERT_NE (box, nullptr);
    auto& picker = chip.getPicker();
    EXPECT_EQ (picker.getNumSwatchButtons(), 4);
    EXPECT_EQ (picker.getWidth(), 300);
    lane_test::savePng (lane_test::render (*box), "marker_colour_callout.png");

    // Switching to the custom colour view must resize the picker inside the open box: the width
    // stays 300, the height becomes 400 and the box is not replaced.
    picker.getCustomColourButton().triggerClick();
    pumpFor (20);
    ASSERT_EQ (chip.getCallOut(), box);
    EXPECT_EQ (picker.getBounds().getWidth(), 300);
    EXPECT_EQ (picker.getHeight(), 400);
    EXPECT_EQ (picker.getParentComponent()->getHeight(), 400); // the call-out's content followed
    lane_test::savePng (lane_test::render (*box), "marker_colour_callout_custom.png");

    // Back to the palette on the next opening; a single swatch click picks and closes.
    chip.dismissPopup();
    pumpFor (10);
    chip.showPopup();
    // The custom view was showing at the last closing; a new opening must not keep it.
    EXPECT_EQ (picker.getFlags(), ColorPicker::paletteFlags);
    juce::Component* swatch = picker.getSwatchButton (3); // "Chorus"
    swatch->mouseDown (lane_test::mouseEvent (*swatch, { 3.0f, 3.0f }, lane_test::kLeft));
    ASSERT_TRUE (pumpUntil ([&] { return chip.getCallOut() == nullptr && colour (1) == juce::Colour (0xffaa0000); }, 5000));
    EXPECT_FALSE (chip.isPopupOpen());
    // Opening the palette twice and visiting the custom view write nothing. The one step comes
    // from the swatch.
    EXPECT_EQ (undoNames(), juce::StringArray ("marker color"));
}

TEST_F (MarkerEditControlTest, ChordLaneEditsTheStoredLabelWithTheChordEditor)
{
    initKeySpellingMap();
    ChordsDataModel chordsModel;
    juce::ValueTree tonal (IDs::Tonal);
    // The key decides how roots are spelled on screen: in Bb the stored root "F#" is shown as
    // "Gb".
    tonal.setProperty (IDs::Key, "Bb", nullptr);
    chordsModel.setChordsState (tonal, nullptr);
    auto chords = chordsModel.getChords();
    chords.removeAllChildren (nullptr);
    chords.appendChild (makeMarker (0, 10, "F#:min"), nullptr);
    chords.appendChild (makeMarker (10, 200, "C:7sus4"), nullptr);
    ChordMarkerTrack lane (chords, "Chords", &viewArea, &song.beats, &chordsModel, AppLookAndFeel::chordLaneGroup, "Chord", true);
    lane.finishSetup();
    lane.setBounds (0, 0, kWidth, 40);
    lane.setState (chords, &undo);
    lane.flushPendingLayout();
    // Starts from an empty history so that the final check sees the editor's steps alone.
    undo.clearUndoHistory();

    lane.selectOnlyMarker (lane.getMarker (0));
    auto* control = lane.editMarkerInDialog (lane.getSelectedMarkers(), 0);
    ASSERT_NE (control, nullptr);
    auto* chordEditor = dynamic_cast<ChordLabelEditor*> (control->getEditor());
    ASSERT_NE (chordEditor, nullptr);
    // The stored label, not the symbol the lane shows.
    EXPECT_EQ (control->getTextValue().toString(), "F#:min");
    EXPECT_EQ (chordEditor->getRoot(), "F#");
    // The stored quality "min" appears in the editor as base "m".
    EXPECT_EQ (chordEditor->getBase(), "m");
    // The button is found by its stored name "F#", whatever the key makes it show.
    EXPECT_EQ (chordEditor->rootGroup.findButton ("F#")->getButtonText(), "Gb");
    EXPECT_EQ (chordEditor->getCaption().getText(), "Chord:");
    EXPECT_EQ (lane.getEditWindow()->getWidth(), 495 + 20 + 4);
    lane_test::savePng (lane_test::render (*lane.getEditWindow()), "chord_editor_window.png");

    // Re-targeted at a 7sus4 chord, opening writes nothing; a button press writes one named step.
    lane.selectOnlyMarker (lane.getMarker (1));
    ASSERT_TRUE (pumpUntil ([&] { return ! control->isLoading(); }, 5000));
    // The editor shows base "sus4" for this label, but loading must not write its reading back, or
    // "7sus4" would change without an edit.
    EXPECT_EQ (chords.getChild (1)[IDs::markerText].toString(), "C:7sus4");
    EXPECT_EQ (chordEditor->getBase(), "sus4");
    // The label is now rebuilt from the pressed buttons: root "C", base "sus4" and extension "9"
    // give "C:sus49", and the former 7 is dropped.
    chordEditor->extendedGroup.findButton ("9")->setToggleState (true, juce::sendNotificationSync);
    ASSERT_TRUE (pumpUntil ([&] { return chords.getChild (1)[IDs::markerText].toString() == "C:sus49"; }, 5000));
    EXPECT_EQ (undoNames(), juce::StringArray ("Chords marker text"));
    // TearDown() closes the window of the fixture's track alone, so this local lane has to close
    // its own before it goes out of scope.
    lane.closeEditWindow();
    pumpFor (10);
}
