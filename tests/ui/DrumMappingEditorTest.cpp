// The drum mapping editor and its windows, driven as a user would: the note fields ("was 38"
// after a typed note is committed), the shared-note notice, the discard question, New and Edit
// details with the overwrite question, importing one and three presets, the selection kept in
// the settings, and the "Drum Mapping..." button of the External Connections editor. Pictures of
// the window land in the build folder's screenshots.

#include "BuildPaths.h"
#include "SettingsTestSupport.h"
#include "remote/PostedMessages.h"
#include "support/PumpUntil.h"

#include "ui/ExternalConnectionsWindow.h"
#include "ui/drums/DrumMappingDialogs.h"
#include "ui/drums/DrumMappingSelection.h"

#include <sys/stat.h>

using namespace settings_window_test;
using namespace DrumMidi;

namespace
{
// The tests work the editor's child controls, found by component ID, against a MappingStore in the
// fixture's own folder. They then compare what the editor holds as saved, what the store holds and
// what the settings name as selected. Many effects arrive as messages, so a step is often followed
// by a bounded wait or by running the posted messages before its result is read. A test stores its
// selection before open(), because the window starts from what the settings name, and the window
// is destroyed before the store it was built on.
bool pumpUntil (const std::function<bool()>& done)
{
    return testing_support::pumpUntil (done, 5000);
}

// Null when nothing is modal and also when the modal component is of another kind, such as the
// name window. Tests can therefore wait for a question to appear above that window.
juce::AlertWindow* openQuestion()
{
    return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
}

/** Clicks the button of the open question with this text, and waits until the answer ran. */
void answer (const juce::String& buttonText)
{
    auto* alert = openQuestion();
    // An ASSERT leaves just this helper; the calling test runs on, so its next checks may fail as
    // well.
    ASSERT_NE (alert, nullptr) << "no question is open";
    juce::Button* button = nullptr;
    for (auto* c : alert->getChildren())
        if (auto* b = dynamic_cast<juce::Button*> (c); b != nullptr && b->getButtonText() == buttonText)
            button = b;
    ASSERT_NE (button, nullptr) << buttonText;
    button->triggerClick();
    // The alert may already be deleted while this waits, so its pointer is compared but not
    // followed. The wait also ends when no question is open at all.
    ASSERT_TRUE (pumpUntil ([alert] { return openQuestion() != alert; }));
    ASSERT_TRUE (remote_testing::runPosted()); // the answer is called from a message the closing window posted
}

/** Types into a text editor: its change message arrives asynchronously, as with real keys. */
void type (juce::TextEditor& editor, const juce::String& text)
{
    // The second argument asks for the change message; without it the text would change but the
    // listeners would not hear of it.
    editor.setText (text, true);
    ASSERT_TRUE (remote_testing::runPosted());
}

void savePicture (juce::Component& c, const juce::String& name)
{
    const auto file = juce::File (LYROVANT_BUILD_DIR).getChildFile ("screenshots").getChildFile (name);
    file.getParentDirectory().createDirectory();
    // An existing file would be appended to, not replaced.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (c.createComponentSnapshot (c.getLocalBounds()), out);
}

class DrumMappingEditorTest : public SettingsWindowFixture
{
protected:
    // When the base fixture skips the test, this returns with `store` still null. TearDown still
    // runs then, and resetting empty pointers does no harm.
    void SetUp() override
    {
        SettingsWindowFixture::SetUp();
        if (IsSkipped())
            return;
        store = std::make_unique<MappingStore> (folder());
        parent.setSize (800, 700);
        parent.addToDesktop (0);
        parent.setVisible (true);
    }
    void TearDown() override
    {
        // The window goes first, since its editor was given a reference to the store, and the base
        // fixture with its settings goes last.
        window.reset();
        store.reset();
        SettingsWindowFixture::TearDown();
    }

    juce::File folder() const { return paths.root().getChildFile ("DrumMidiMappings"); }

    // Opens the window on the mapping that the settings name at this moment, so a test calls
    // storeDrumMidiMapping first. The returned reference is good until `window` is reset or
    // replaced.
    MappingEditorComponent& open()
    {
        window = createMappingDialog (*store, selectionFromAppSettings (*settings), parent);
        return *window->getEditor();
    }

    // Saves a custom preset that differs from a default Mapping in its name and, if given, its
    // kick, which is notes[0]. The returned id is the one the store filled in; a refused save is
    // reported as a failure.
    std::string createPreset (const std::string& name, int kick = 36)
    {
        Mapping m;
        m.name = name;
        m.notes[0] = kick;
        std::string id;
        EXPECT_TRUE (store->CreateUserPreset (m, id).wasOk());
        return id;
    }

    // T can stay at plain Component when a check needs just visibility, bounds or the enabled
    // state. The search covers direct children and does not go deeper.
    template <typename T = juce::Component>
    T& child (MappingEditorComponent& e, const juce::String& id)
    {
        auto* c = dynamic_cast<T*> (e.findChildWithID (id));
        EXPECT_NE (c, nullptr) << id;
        return *c;
    }

    // A slider gives no access to its text box, so it is found as the first Label among the
    // slider's children.
    static juce::Label& textBox (juce::Slider& s)
    {
        for (auto* c : s.getChildren())
            if (auto* l = dynamic_cast<juce::Label*> (c))
                return *l;
        throw "no text box";
    }

    /** The texts of the editor's labels that are showing. */
    static juce::StringArray shownTexts (MappingEditorComponent& e)
    {
        juce::StringArray texts;
        for (auto* c : e.getChildren())
            if (auto* l = dynamic_cast<juce::Label*> (c); l != nullptr && l->isVisible() && l->getText().isNotEmpty())
                texts.add (l->getText());
        return texts;
    }

    // Picks an item by its visible text, as a user does, so the caller must give the text exactly
    // as shown, including any file name added to it.
    void chooseItem (MappingEditorComponent& e, const juce::String& text)
    {
        auto& chooser = child<juce::ComboBox> (e, "mappingPresets");
        for (int i = 0; i < chooser.getNumItems(); ++i)
            if (chooser.getItemText (i) == text)
            {
                // The synchronous notification means the editor has handled the choice by the time
                // this returns, so callers can look for a question at once. Selecting the item
                // that is already selected sends nothing.
                chooser.setSelectedId (chooser.getItemId (i), juce::sendNotificationSync);
                return;
            }
        ADD_FAILURE() << "no item " << text;
    }

    // Members are destroyed in reverse order, so `parent`, declared first, outlives the window
    // created with it.
    juce::Component parent;
    std::unique_ptr<MappingStore> store;
    std::unique_ptr<MappingDialogWindow> window;
};
} // namespace

// With no selection stored, the editor opens on General MIDI. The test follows one edit from there
// into a new custom preset and checks that the editor, the settings and the folder agree on it.
TEST_F (DrumMappingEditorTest, ABuiltInShowsItsNotesAndIsSavedOnlyAsANewCopy)
{
    auto& e = open();
    EXPECT_EQ (window->getName(), "Drum Mapping");
    EXPECT_FALSE (window->isUsingNativeTitleBar()) << "the window draws its title itself";
    EXPECT_GE (window->getTitleBarHeight(), 20);
    EXPECT_EQ (e.getWidth(), 440);
    EXPECT_EQ (e.getHeight(), 576);
    EXPECT_EQ (child<juce::ComboBox> (e, "mappingPresets").getText(), "General MIDI");
    EXPECT_TRUE (shownTexts (e).contains ("Built-in"));
    EXPECT_FALSE (child (e, "mappingEditDetails").isVisible());
    auto& save = child<juce::Button> (e, "mappingSave");
    EXPECT_FALSE (save.isEnabled());
    EXPECT_EQ (save.getTooltip(), "Use New to save a custom copy of a built-in mapping.");
    EXPECT_EQ (child<juce::Slider> (e, "mappingNote.snare").getValue(), 38.0);
    EXPECT_EQ (child (e, "mappingNote.kick").getBounds(), juce::Rectangle<int> (210, 148, 108, 26));
    // These are exact pixels, so a layout change has to update them. The button ends at 276 + 146
    // = 422 and 524 + 34 = 558, which leaves 18 on both sides of the 440 x 576 editor.
    EXPECT_EQ (child (e, "mappingSave").getBounds(), juce::Rectangle<int> (276, 524, 146, 34));
    pump (100);
    savePicture (*window, "drum_mapping_general_midi.png");

    // Edits of a built-in mark it unsaved; New saves them as a custom mapping and selects it.
    child<juce::Slider> (e, "mappingNote.kick").setValue (35, juce::sendNotificationSync);
    EXPECT_TRUE (shownTexts (e).contains ("Unsaved changes"));
    // General MIDI has the kick on 36. A value set on the slider counts as committed, so the old
    // note shows straight away.
    EXPECT_TRUE (shownTexts (e).contains ("was 36"));
    EXPECT_FALSE (save.isEnabled());
    child<juce::Button> (e, "mappingNew").triggerClick();
    // The click is handled later, so the test waits until the name window exists and is modal.
    ASSERT_TRUE (pumpUntil ([&] { return e.getNameWindow() != nullptr && e.getNameWindow()->isCurrentlyModal(); }));
    auto& name = *e.getNameWindow();
    EXPECT_EQ (name.getName(), "New Drum Mapping");
    EXPECT_TRUE (e.isBusy());
    auto& contents = name.getContents();
    // New starts with empty fields, while Edit details starts with the preset's own name.
    EXPECT_EQ (contents.nameEditor.getText(), "");
    EXPECT_EQ (contents.descriptionEditor.getText(), "");
    EXPECT_FALSE (contents.saveButton.isEnabled());
    type (contents.nameEditor, "   ");
    EXPECT_FALSE (contents.saveButton.isEnabled()) << "a blank name";
    // The spaces around the name are dropped on saving: the preset becomes "My Kit" and its file
    // "My Kit.json".
    type (contents.nameEditor, " My Kit ");
    EXPECT_TRUE (contents.saveButton.isEnabled());
    savePicture (name, "drum_mapping_new_preset.png");
    // Calling the handler stands in for the Return key and needs no keyboard focus.
    contents.nameEditor.onReturnKey();
    // The editor is busy from the click on New until the save has ended, so this one wait covers
    // the file, the selection and the reload.
    ASSERT_TRUE (pumpUntil ([&] { return ! e.isBusy(); }));
    // The name window is hidden on closing but not deleted, which is why `name` can still be used
    // here.
    EXPECT_FALSE (name.isVisible());
    EXPECT_FALSE (e.getSavedMapping().isBuiltIn);
    EXPECT_EQ (e.getSavedMapping().name, "My Kit");
    EXPECT_EQ (e.getSavedMapping().notes[0], 35);
    // The copy records the built-in it was made from.
    EXPECT_EQ (e.getSavedMapping().sourcePresetId, "builtin.general-midi");
    EXPECT_EQ (settings->getDrumMidiMappingId(), juce::String (e.getSavedMapping().id));
    EXPECT_EQ (settings->getDrumMidiMappingName(), "My Kit");
    EXPECT_TRUE (folder().getChildFile ("My Kit.json").existsAsFile());
    EXPECT_FALSE (shownTexts (e).contains ("Unsaved changes"));
    EXPECT_TRUE (shownTexts (e).contains ("Custom mapping"));
}

// Covers the two stages of an edit: text still being typed already marks the mapping as changed,
// but the "was" label waits for the commit.
TEST_F (DrumMappingEditorTest, ATypedNoteCountsBeforeItIsCommittedAndShowsWasAfter)
{
    const auto id = createPreset ("Kit");
    ASSERT_TRUE (settings->storeDrumMidiMapping (juce::String (id), "Kit").wasOk());
    auto& e = open();
    ASSERT_EQ (e.getSavedMapping().id, id);
    auto& snare = child<juce::Slider> (e, "mappingNote.snare");
    auto& save = child<juce::Button> (e, "mappingSave");
    EXPECT_FALSE (save.isEnabled());

    auto& box = textBox (snare);
    // Opens the label's own text editor, so that text can be typed without being committed yet.
    box.showEditor();
    ASSERT_NE (box.getCurrentTextEditor(), nullptr);
    type (*box.getCurrentTextEditor(), "40");
    EXPECT_TRUE (shownTexts (e).contains ("Unsaved changes"));
    EXPECT_TRUE (save.isEnabled());
    EXPECT_FALSE (shownTexts (e).contains ("was 38")) << "not before the note is committed";
    // False means the typed text is kept, so this commits 40 to the slider.
    box.hideEditor (false);
    EXPECT_EQ (snare.getValue(), 40.0);
    EXPECT_TRUE (shownTexts (e).contains ("was 38"));

    // Two drums on one note: a notice in the accent colour, gone when they part.
    child<juce::Slider> (e, "mappingNote.kick").setValue (40, juce::sendNotificationSync);
    // The snare still stands at 40 from the typed edit, so a kick on 40 shares its note. At 35 the
    // two differ again and the message is cleared.
    EXPECT_EQ (e.getMessageText(), "Multiple drums share a MIDI note.");
    EXPECT_EQ (e.getMessageColour(), e.findColour (juce::TextButton::buttonOnColourId));
    child<juce::Slider> (e, "mappingNote.kick").setValue (35, juce::sendNotificationSync);
    EXPECT_EQ (e.getMessageText(), "");
    pump (50);
    savePicture (*window, "drum_mapping_edited.png");

    // Save Changes writes the preset in place and keeps it selected.
    save.triggerClick();
    // A new preset has revision 1 and a save in place raises it to 2, so the revision shows that
    // the save has finished.
    ASSERT_TRUE (pumpUntil ([&] { return e.getSavedMapping().revision == 2; }));
    // Index 1 is the snare and index 0 the kick; both edits must arrive in one save.
    EXPECT_EQ (store->FindMapping (id)->notes[1], 40);
    EXPECT_EQ (store->FindMapping (id)->notes[0], 35);
    EXPECT_FALSE (save.isEnabled());
}

// The ride is set to 59 and BFD3 has it on 60, so the slider tells whether the edit was kept or
// the new preset loaded.
TEST_F (DrumMappingEditorTest, ChoosingAnotherPresetWithEditsAsksFirst)
{
    auto& e = open();
    child<juce::Slider> (e, "mappingNote.ride").setValue (59, juce::sendNotificationSync);

    // Choosing the loaded preset changes nothing.
    chooseItem (e, "General MIDI");
    EXPECT_EQ (openQuestion(), nullptr);

    chooseItem (e, "BFD3");
    ASSERT_NE (openQuestion(), nullptr);
    EXPECT_EQ (openQuestion()->getName(), "Discard unsaved changes?");
    EXPECT_TRUE (e.isBusy());
    // While the question is open the chooser is locked, so a second choice cannot start on top of
    // the first.
    EXPECT_FALSE (child (e, "mappingPresets").isEnabled());
    answer ("Keep Editing");
    EXPECT_FALSE (e.isBusy());
    // The chooser already stood on BFD3 when the question opened, so keeping the edits has to put
    // it back. Without that, choosing BFD3 again below would be no change and would ask nothing.
    EXPECT_EQ (child<juce::ComboBox> (e, "mappingPresets").getText(), "General MIDI");
    EXPECT_EQ (child<juce::Slider> (e, "mappingNote.ride").getValue(), 59.0);

    chooseItem (e, "BFD3");
    answer ("Discard");
    EXPECT_EQ (e.getSavedMapping().id, "builtin.bfd3");
    EXPECT_EQ (child<juce::Slider> (e, "mappingNote.ride").getValue(), 60.0);
    // Choosing a preset stores it as the selection at once; no save is needed.
    EXPECT_EQ (settings->getDrumMidiMappingId(), "builtin.bfd3");
    EXPECT_EQ (settings->getDrumMidiMappingName(), "BFD3");
}

TEST_F (DrumMappingEditorTest, ClosingWithEditsAsksAndDiscardRestoresTheSavedNotes)
{
    auto& e = open();
    int closed = 0;
    // The window's own handler is kept and called from the counting one, so the window still hides
    // itself.
    auto hide = e.onClose;
    e.onClose = [&] { ++closed; hide(); };
    child<juce::Slider> (e, "mappingNote.crash").setValue (57, juce::sendNotificationSync);
    window->closeButtonPressed();
    ASSERT_NE (openQuestion(), nullptr);
    answer ("Keep Editing");
    EXPECT_EQ (closed, 0);
    EXPECT_TRUE (window->isVisible());
    window->closeButtonPressed();
    answer ("Discard");
    EXPECT_EQ (closed, 1);
    EXPECT_FALSE (window->isVisible());
    // The edit to 57 is gone and the crash is back on its saved 49, although the window was closed
    // and not reloaded by hand.
    EXPECT_EQ (child<juce::Slider> (e, "mappingNote.crash").getValue(), 49.0) << "shown again, no edits";

    // The slot brings a showing window forward and makes a new one for a hidden window.
    std::unique_ptr<juce::Component> slot;
    // The slot owns the window. It is a local, so the window is gone before TearDown destroys the
    // store.
    showMappingDialog (slot, *store, selectionFromAppSettings (*settings), parent);
    auto* first = slot.get();
    showMappingDialog (slot, *store, selectionFromAppSettings (*settings), parent);
    EXPECT_EQ (slot.get(), first);
    slot->setVisible (false);
    showMappingDialog (slot, *store, selectionFromAppSettings (*settings), parent);
    // The pointer is not compared here, because a new window may be given the address of the old
    // one.
    EXPECT_TRUE (slot->isVisible());
}

// Kit has its kick on 36 and Other on 35, so notes[0] shows whose settings a preset holds after
// the overwrite.
TEST_F (DrumMappingEditorTest, EditDetailsAsksBeforeOverwritingAnotherPreset)
{
    const auto kitId = createPreset ("Kit");
    const auto otherId = createPreset ("Other", 35);
    ASSERT_TRUE (settings->storeDrumMidiMapping (juce::String (kitId), "Kit").wasOk());
    auto& e = open();
    ASSERT_TRUE (child (e, "mappingEditDetails").isVisible());
    child<juce::Button> (e, "mappingEditDetails").triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return e.getNameWindow() != nullptr; }));
    auto& name = *e.getNameWindow();
    auto& contents = name.getContents();
    EXPECT_EQ (name.getName(), "Save Drum Mapping");
    EXPECT_EQ (contents.nameEditor.getText(), "Kit");
    EXPECT_FALSE (contents.saveButton.isEnabled()) << "nothing changed yet";
    type (contents.nameEditor, " Kit ");
    EXPECT_FALSE (contents.saveButton.isEnabled()) << "only spaces around the name";
    // It differs from "Other" in case alone, yet it counts as the same name, so saving has to ask.
    type (contents.nameEditor, "other");
    EXPECT_TRUE (contents.saveButton.isEnabled());

    contents.saveButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([] { return openQuestion() != nullptr; }));
    EXPECT_EQ (openQuestion()->getName(), "Overwrite drum mapping?");
    // The fields are disabled under the question, so a second save cannot begin while the first
    // waits for its answer.
    EXPECT_FALSE (contents.isEnabled());
    answer ("Cancel");
    EXPECT_TRUE (name.isVisible());
    // After Cancel the same window can be used again, with the typed name still in it.
    EXPECT_TRUE (contents.isEnabled());
    EXPECT_EQ (store->FindMapping (otherId)->name, "Other");

    contents.saveButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([] { return openQuestion() != nullptr; }));
    answer ("Overwrite");
    ASSERT_TRUE (pumpUntil ([&] { return ! e.isBusy(); }));
    EXPECT_FALSE (name.isVisible());
    // The overwritten preset keeps its id but takes the new spelling of the name.
    EXPECT_EQ (store->FindMapping (otherId)->name, "other");
    EXPECT_EQ (store->FindMapping (otherId)->notes[0], 36) << "the other preset takes these settings";
    EXPECT_EQ (store->FindMapping (kitId)->name, "Kit") << "the source stays";
    // The editor moves on to the overwritten preset, and the settings follow it, although Kit was
    // the one being edited.
    EXPECT_EQ (e.getSavedMapping().id, otherId);
    EXPECT_EQ (settings->getDrumMidiMappingId(), juce::String (otherId));
}

TEST_F (DrumMappingEditorTest, ImportingOnePresetSelectsItAndThreeKeepTheSelection)
{
    // Kit stays in the store while its own export is imported, which forces the import to find
    // another name, "Kit (2)".
    const auto kitId = createPreset ("Kit");
    juce::String exported;
    ASSERT_TRUE (store->ExportUserPreset (kitId, exported).wasOk());
    const auto one = paths.root().getChildFile ("one.json");
    one.replaceWithText (exported);
    Mapping a, b, c;
    a.id = "user.a"; a.name = "Alpha";
    b.id = "user.b"; b.name = "Beta";
    c.id = "user.c"; c.name = "Gamma";
    juce::Array<juce::var> list { MappingToVar (a), MappingToVar (b), MappingToVar (c) };
    // The object is reference counted; the var made from it below takes it over, so it is not
    // deleted by hand.
    auto* top = new juce::DynamicObject();
    top->setProperty ("schemaVersion", 1);
    top->setProperty ("presets", list);
    const auto three = paths.root().getChildFile ("three.json");
    three.replaceWithText (juce::JSON::toString (juce::var (top)));

    auto& e = open();
    // importFile works synchronously, so its effects can be checked without a wait.
    ASSERT_TRUE (e.importFile (one).wasOk());
    EXPECT_EQ (e.getMessageText(), "Imported 1 custom mapping.");
    EXPECT_EQ (e.getSavedMapping().name, "Kit (2)");
    EXPECT_EQ (settings->getDrumMidiMappingName(), "Kit (2)");

    ASSERT_TRUE (e.importFile (three).wasOk());
    EXPECT_EQ (e.getMessageText(), "Imported 3 custom mappings. Choose one from Active mapping to use it.");
    EXPECT_EQ (e.getSavedMapping().name, "Kit (2)") << "the selection stays";
    // Five of the 13 are custom: Kit, Kit (2), Alpha, Beta and Gamma. The other eight are built
    // in, so adding a built-in changes this number.
    EXPECT_EQ (store->GetMappings().size(), 13u);

    EXPECT_EQ (e.importFile (paths.root().getChildFile ("missing.json")).getErrorMessage(), "Cannot read the selected mapping file.");
    // A named pipe is refused at once, not waited on for a writer that never comes.
    const auto pipe = paths.root().getChildFile ("pipe.json");
    // Opening a pipe for reading blocks until something opens it for writing, so a broken check
    // would show as a hanging test and not as a failed one.
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ (e.importFile (pipe).getErrorMessage(), "Cannot read the selected mapping file.");
    EXPECT_EQ (e.getMessageColour(), mappingWarningColour());
    pump (50);
    savePicture (*window, "drum_mapping_imported.png");
}

// The settings name an id that the store does not have. The editor then falls back to General
// MIDI, and this must stay a matter of display.
TEST_F (DrumMappingEditorTest, AnUnavailableSelectionShowsGeneralMidiWithAWarning)
{
    ASSERT_TRUE (settings->storeDrumMidiMapping ("user.gone", "Gone").wasOk());
    auto& e = open();
    EXPECT_EQ (e.getSavedMapping().id, "builtin.general-midi");
    EXPECT_EQ (child<juce::ComboBox> (e, "mappingPresets").getText(), "General MIDI");
    EXPECT_EQ (e.getMessageText(), "Selected drum mapping is unavailable; using General MIDI: user.gone");
    EXPECT_EQ (e.getMessageColour(), mappingWarningColour());
    // Revert can be used here although nothing was edited.
    EXPECT_TRUE (child (e, "mappingRevert").isEnabled());
    // Falling back writes nothing to the settings, unlike choosing General MIDI in the chooser,
    // which would store it.
    EXPECT_EQ (settings->getDrumMidiMappingId(), "user.gone") << "the selection is left as it is";
}

TEST_F (DrumMappingEditorTest, ARenamedSelectionIsStoredOnlyWhileItIsStillSelected)
{
    const auto kitId = createPreset ("Kit");
    auto selection = selectionFromAppSettings (*settings);
    // This is a copy, so the new name exists here alone and the store still says "Kit".
    auto kit = *store->FindMapping (kitId);
    kit.name = "Renamed";
    // The call succeeds without writing, because the stored id is that of General MIDI and not
    // Kit's. After selectMapping the ids match, and the same call stores "Renamed".
    EXPECT_TRUE (selection.refreshSelectedName (kit).wasOk());
    EXPECT_EQ (settings->getDrumMidiMappingId(), "builtin.general-midi") << "another mapping is selected";
    EXPECT_EQ (settings->getDrumMidiMappingName(), "General MIDI");
    ASSERT_TRUE (selection.selectMapping (*store->FindMapping (kitId)).wasOk());
    EXPECT_TRUE (selection.refreshSelectedName (kit).wasOk());
    EXPECT_EQ (settings->getDrumMidiMappingName(), "Renamed");
}

TEST_F (DrumMappingEditorTest, TheExternalConnectionsEditorOpensTheDrumMappingWindow)
{
    juce::ValueTree root (IDs::OscConnectionDefs);
    OscConnectionManager connections (root);
    Lyrovant_OscReceiver receiver;
    {
    // The inner block ends the editor's life before the shared store is deleted below. This editor
    // is not given the fixture's store.
    ExternalConnectionsEditor editor (connections, receiver, settings->getAppSettingsTree());
    editor.addToDesktop (0);
    editor.setVisible (true);
    ASSERT_EQ (editor.drumMappingButton.getButtonText(), "Drum Mapping...");
    editor.drumMappingButton.triggerClick();
    juce::Component* found = nullptr;
    ASSERT_TRUE (pumpUntil ([&]
    {
        // The test has no pointer to the new window, so it looks through all top-level windows for
        // a visible one with the right title.
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* w = juce::TopLevelWindow::getTopLevelWindow (i); w->getName() == "Drum Mapping" && w->isVisible())
                found = w;
        return found != nullptr;
    }));
    pump (100);
    savePicture (*found, "drum_mapping_from_external_connections.png");
    }
    DefaultMappingStore::deleteInstance(); // after the window that listens to it
}

// Saving has two steps, first the preset and then the selection. The hand-made settings below let
// the second fail on demand while the first goes through.
TEST_F (DrumMappingEditorTest, ASaveWhoseSelectionCannotBeStoredRetriesOnlyTheSelection)
{
    const auto kitId = createPreset ("Kit");
    std::string selectedId = kitId, selectedName = "Kit";
    bool failing = false;
    SelectionSettings selection;
    selection.getSelectedId = [&] { return selectedId; };
    selection.getSelectedName = [&] { return selectedName; };
    // `failing` is captured by reference, so changing it later changes what the next save meets.
    selection.selectMapping = [&] (const Mapping& m)
    {
        if (failing)
            return juce::Result::fail ("Cannot save the selected drum mapping to application settings.");
        selectedId = m.id;
        selectedName = m.name;
        return juce::Result::ok();
    };
    // Both members share one function, so refreshing a name fails in the same way as selecting
    // does.
    selection.refreshSelectedName = selection.selectMapping;
    window = createMappingDialog (*store, selection, parent);
    auto& e = *window->getEditor();
    auto& save = child<juce::Button> (e, "mappingSave");

    child<juce::Slider> (e, "mappingNote.snare").setValue (40, juce::sendNotificationSync);
    failing = true;
    save.triggerClick();
    // The editor remembers that the saved mapping still has to be made active, and the save button
    // now stands for that step.
    ASSERT_TRUE (pumpUntil ([&] { return e.isActivationPending(); }));
    EXPECT_EQ (store->FindMapping (kitId)->revision, 2) << "the preset itself was saved";
    EXPECT_EQ (e.getMessageText(), "Mapping saved, but selection could not be saved: "
                                   "Cannot save the selected drum mapping to application settings.");
    EXPECT_TRUE (save.isEnabled());
    EXPECT_EQ (save.getTooltip(), "Retry making this saved mapping active.");

    failing = false;
    save.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return ! e.isActivationPending(); }));
    // Writing the preset a second time would have made this 3.
    EXPECT_EQ (store->FindMapping (kitId)->revision, 2) << "only the selection was retried";
    EXPECT_EQ (e.getMessageText(), "");
    // With the selection stored, nothing is left to save or to retry.
    EXPECT_FALSE (save.isEnabled());
}

TEST_F (DrumMappingEditorTest, TheChooserNamesFilesOfLookAlikesAndAPresetThatWentAway)
{
    // The presets are written as files, not through CreateUserPreset, so the test decides their
    // ids, file names and clashing names.
    folder().createDirectory();
    auto twin = [] (const char* id, const char* name)
    {
        Mapping m;
        m.id = id;
        m.name = name;
        return MappingToFileText (m);
    };
    folder().getChildFile ("a.json").replaceWithText (twin ("user.a", "Twin"));
    folder().getChildFile ("b.json").replaceWithText (twin ("user.b", "twin"));
    ASSERT_TRUE (settings->storeDrumMidiMapping ("user.a", "Twin").wasOk());
    // The store was created in SetUp, before these files existed, so it has to read the folder
    // again.
    store->Reload();
    auto& e = open();
    auto& chooser = child<juce::ComboBox> (e, "mappingPresets");
    // "Twin" and "twin" are equal when case is ignored, so both items carry their file name.
    // General MIDI is unique and is shown without one.
    EXPECT_EQ (chooser.getText(), "Twin (a.json)");
    juce::StringArray items;
    for (int i = 0; i < chooser.getNumItems(); ++i)
        items.add (chooser.getItemText (i));
    EXPECT_TRUE (items.contains ("twin (b.json)"));
    EXPECT_TRUE (items.contains ("General MIDI"));

    // Edited while another copy of the program deletes it: the edits stay, with a warning.
    child<juce::Slider> (e, "mappingNote.kick").setValue (35, juce::sendNotificationSync);
    // A second store on the same folder plays the other copy of the program. The first store
    // learns of the deletion through the Reload below.
    MappingStore other (folder());
    ASSERT_TRUE (other.DeleteUserPreset ("user.a").wasOk());
    store->Reload();
    // The editor hears of the reload through a message, so its warning does not appear at once.
    ASSERT_TRUE (pumpUntil ([&] { return e.getMessageText().isNotEmpty(); }));
    EXPECT_EQ (e.getMessageText(), "This preset changed elsewhere. Revert to load the saved mapping.");
    // The preset is no longer in the store, but the chooser still names it, because its notes are
    // still being edited.
    EXPECT_EQ (chooser.getText(), "Twin (unavailable)");
    EXPECT_EQ (child<juce::Slider> (e, "mappingNote.kick").getValue(), 35.0);

    // Revert: the selection is gone, so General MIDI with the warning.
    child<juce::Button> (e, "mappingRevert").triggerClick();
    // The settings still name user.a, so loading the selection again ends in the same fallback as
    // for any missing preset.
    ASSERT_TRUE (pumpUntil ([&] { return e.getSavedMapping().id == "builtin.general-midi"; }));
    EXPECT_EQ (e.getMessageText(), "Selected drum mapping is unavailable; using General MIDI: user.a");
}

// The four ways are the Cancel button, Escape in the name field, the window's close button and
// Escape in the window itself.
TEST_F (DrumMappingEditorTest, TheNameWindowCancelsEveryWayAndCloseWaitsForIt)
{
    const auto kitId = createPreset ("Kit");
    ASSERT_TRUE (settings->storeDrumMidiMapping (juce::String (kitId), "Kit").wasOk());
    auto& e = open();
    const std::function<void (PresetNameWindow&)> cancels[] = {
        [] (PresetNameWindow& w) { w.getContents().cancelButton.triggerClick(); },
        [] (PresetNameWindow& w) { w.getContents().nameEditor.onEscapeKey(); },
        [] (PresetNameWindow& w) { w.closeButtonPressed(); },
        [] (PresetNameWindow& w) { static_cast<juce::Component&> (w).keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); },
    };
    for (size_t i = 0; i < std::size (cancels); ++i)
    {
        SCOPED_TRACE (i);
        // The name window is opened anew for each way, which also shows that the way before left
        // the editor usable.
        child<juce::Button> (e, "mappingEditDetails").triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return e.getNameWindow() != nullptr && e.getNameWindow()->isCurrentlyModal(); }));
        auto& name = *e.getNameWindow();
        if (i == 0)
        {
            // While it is open, closing the editor only brings it forward.
            e.RequestClose();
            // Closing the editor is refused without a question while the name window is open.
            EXPECT_TRUE (window->isVisible());
            EXPECT_TRUE (name.isVisible());
            // Return in the name field does nothing while Save is disabled; the description takes Return.
            name.getContents().nameEditor.onReturnKey();
            EXPECT_TRUE (name.isVisible());
            EXPECT_TRUE (name.getContents().descriptionEditor.getReturnKeyStartsNewLine());
        }
        cancels[i] (name);
        pump (50);
        // `name` stays valid because cancelling hides the window and does not delete it.
        EXPECT_FALSE (name.isVisible());
        EXPECT_FALSE (name.isCurrentlyModal());
        EXPECT_FALSE (e.isBusy());
    }
    // Revision 1 comes from creating the preset; a save by any of the four ways would have raised
    // it.
    EXPECT_EQ (store->FindMapping (kitId)->revision, 1) << "nothing was saved";
}

// The warnings stay open until the end, so the count adds up: 0, then 1, still 1 after two
// repeats, and 2 after a good export in between.
TEST_F (DrumMappingEditorTest, AnExportShowsEachNewWarningOnce)
{
    auto alerts = []
    {
        int n = 0;
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* a = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i));
                a != nullptr && a->getName() == "Drum Mapping" && a->isVisible())
                ++n;
        return n;
    };
    // One selection object serves the whole test, because it reads the settings anew at each
    // export.
    const auto selection = selectionFromAppSettings (*settings);
    // The last warning shown is one for the whole process: start after an export without one.
    ASSERT_TRUE (settings->storeDrumMidiMapping ("builtin.general-midi", "General MIDI").wasOk());
    // An export that finds its mapping clears the remembered warning, so the result does not
    // depend on which tests ran before.
    resolveMappingForExport (*store, selection);
    ASSERT_EQ (alerts(), 0);
    ASSERT_TRUE (settings->storeDrumMidiMapping ("user.gone", "Gone").wasOk());
    EXPECT_EQ (resolveMappingForExport (*store, selection).id, "builtin.general-midi");
    EXPECT_EQ (alerts(), 1);
    resolveMappingForExport (*store, selection);
    resolveMappingForExport (*store, selection);
    EXPECT_EQ (alerts(), 1) << "the same warning is shown once";
    ASSERT_TRUE (settings->storeDrumMidiMapping ("builtin.bfd3", "BFD3").wasOk());
    EXPECT_EQ (resolveMappingForExport (*store, selection).id, "builtin.bfd3");
    ASSERT_TRUE (settings->storeDrumMidiMapping ("user.gone", "Gone").wasOk());
    resolveMappingForExport (*store, selection);
    EXPECT_EQ (alerts(), 2) << "again after an export without one";
    // Closes the open warnings one by one, or they would stay modal into the next test. The pump
    // lets each closed one finish, since leaving the modal state is completed by a message.
    while (auto* modal = juce::Component::getCurrentlyModalComponent())
    {
        modal->exitModalState (0);
        pump (20);
    }
}
