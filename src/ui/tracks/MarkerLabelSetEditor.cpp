/*
 * Edits one label set as a list of name and colour rows and can recolour a lane's markers from it.
 * The cells are bound straight to the set's ValueTree, so edits take effect at once and a
 * cancelled dialog is undone by copying back snapshots. showDialog wraps the editor in a modal
 * window and routes its result to the caller's callback or to dialogClosed. Menu commands pass
 * through handleMenuResult, which changes this set or all sets and then resets the list where
 * needed. The list data and the tree listener have to follow the same tree, which labelSetChanged
 * looks after.
 */
#include "ui/tracks/MarkerLabelSetEditor.h"

#include "app/AppSettings.h"
#include "app/CoreServices.h"
#include "app/DefaultLabelSets.h"
#include "app/Identifiers.h"
#include "app/SongDocumentDialogs.h"
#include "model/MarkerLabelSets.h"
#include "model/SongDocument.h"
#include "ui/DialogPanelWithOkClose.h"
#include "ui/ProgramAccess.h"
#include "ui/settings/AppLookAndFeel.h"
#include "ui/settings/ThemeColours.h"
#include "ui/tracks/LaneHost.h"
#include "ui/tracks/MarkerColorSwatchPicker.h"
#include "ui/tracks/MarkerTrack.h"

#include <algorithm>

namespace
{
// Keys of the settings tree "WindowPos" (their names are file format, kept from older settings).
const juce::Identifier kPlacementKey { "LabelSetEditor" };
// State of the apply toggle: read in the constructor, where a missing value counts as on, and
// written back in the destructor.
const juce::Identifier kApplyColorsKey { "LabelSetEditor.ApplyColors" };

// addNewLabel completes this prefix to names such as "<color 3>", and nextColourNumber parses the
// number back out, so both depend on the same spelling.
const juce::String kColourPrefix = "<color ";
constexpr int kRowHeight = 28;

// Without settings this gives an invalid tree. Reading a property from that yields an empty value,
// but code that writes to it tests isValid first.
juce::ValueTree windowPosTree()
{
    if (auto* settings = AppSettings::getInstance())
        return settings->getWindowPosTree();
    return {};
}

// Null when there is no running program; the commands for all tracks then do nothing.
MarkerLabelSets* applicationLabelSets()
{
    if (auto* app = getProgramAccess())
        return app->getMarkerLabelSets();
    return nullptr;
}
} // namespace

//==============================================================================
/** The name cell: edits on double click only and hands mouse gestures to its row, so that
    selecting and dragging work over the text. */
class LabelInListBox : public juce::Label
{
public:
    LabelInListBox()
    {
        // Single click off, double click on; the last false keeps the typed text when the editor
        // loses focus instead of discarding it.
        setEditable (false, true, false);
        setFont (juce::Font (16.0f));
    }

    // These overrides do not call juce::Label. Double clicks are not among them, so they still
    // reach the label and open its text editor.
    void mouseMove (const juce::MouseEvent& e) override { toRow (e, &juce::Component::mouseMove); }
    void mouseEnter (const juce::MouseEvent& e) override { toRow (e, &juce::Component::mouseEnter); }
    void mouseExit (const juce::MouseEvent& e) override { toRow (e, &juce::Component::mouseExit); }
    void mouseDown (const juce::MouseEvent& e) override { toRow (e, &juce::Component::mouseDown); }
    void mouseDrag (const juce::MouseEvent& e) override { toRow (e, &juce::Component::mouseDrag); }
    void mouseUp (const juce::MouseEvent& e) override { toRow (e, &juce::Component::mouseUp); }

private:
    // Calling through the member pointer still dispatches virtually, so the row's own override
    // runs. The event is converted to the row's coordinates, because the cell's local position
    // would be off by the cell's offset within the row.
    void toRow (const juce::MouseEvent& e, void (juce::Component::*handler) (const juce::MouseEvent&))
    {
        if (auto* row = getParentComponent())
            (row->*handler) (e.getEventRelativeTo (row));
    }
};

/** The colour cell: a chip whose call-out starts as the scheme's swatch palette; the row sees the
    mouse first, so a press selects the row and then opens the chip. */
class ColorEditorComponentInListBox : public ColorEditorComponent
{
public:
    // The chip starts with an empty Value; MarkerSetListboxItem::bind connects it to a label's
    // colour later.
    explicit ColorEditorComponentInListBox (std::shared_ptr<MarkerLabelSet> labelSet)
        : ColorEditorComponent (juce::Value(), std::make_unique<MarkerColorSwatchPicker> (std::move (labelSet), 0x1A),
                                juce::Colour (0xffffffe0))
    {
        setPaletteOnOpen (true);
    }

    void mouseMove (const juce::MouseEvent& e) override { toRow (e, &juce::Component::mouseMove); }
    void mouseEnter (const juce::MouseEvent& e) override { toRow (e, &juce::Component::mouseEnter); }
    void mouseExit (const juce::MouseEvent& e) override { toRow (e, &juce::Component::mouseExit); }
    void mouseUp (const juce::MouseEvent& e) override { toRow (e, &juce::Component::mouseUp); }
    // The press is the one forwarded gesture that also reaches the base class; move, enter, exit
    // and release end at the row.
    void mouseDown (const juce::MouseEvent& e) override
    {
        toRow (e, &juce::Component::mouseDown);
        ColorEditorComponent::mouseDown (e);
    }

private:
    void toRow (const juce::MouseEvent& e, void (juce::Component::*handler) (const juce::MouseEvent&))
    {
        if (auto* row = getParentComponent())
            (row->*handler) (e.getEventRelativeTo (row));
    }
};

/** One label row: name on the left, colour chip on the right, both bound to the label's tree. */
class MarkerSetListboxItem : public ExtListboxItem
{
public:
    // The set is copied into labelSet before it is moved into chip. This relies on labelSet being
    // declared before chip, since members are initialised in declaration order; the other way
    // round labelSet would end up null.
    MarkerSetListboxItem (ExtListbox& listBox, ExtListboxContentData& content, int rowIndex, std::shared_ptr<MarkerLabelSet> set)
        : ExtListboxItem (listBox, content, rowIndex, 0), labelSet (set), chip (std::move (set))
    {
        addAndMakeVisible (nameLabel);
        addAndMakeVisible (chip);
    }

    /** Binds the cells to the label at row r (without undo); nothing when it is bound already. */
    void bind (int r)
    {
        // An index out of range gives an invalid tree, which is remembered below while the cells
        // are left untouched.
        const auto label = data.items.getChild (r);
        // ValueTree equality means the same underlying node, not equal content, so two labels with
        // identical text and colour still cause a rebind.
        if (label == bound)
            return;
        bound = label;
        if (! label.isValid())
            return;
        // referTo makes the cell and the property share one value: typing writes the tree
        // directly, and a change to the tree shows in the cell. With no undo manager these edits
        // form no undo step, so going back depends on the snapshot in listData.backup.
        nameLabel.getTextValue().referTo (bound.getPropertyAsValue (IDs::name, nullptr));
        chip.getColourValue().referTo (bound.getPropertyAsValue (IDs::color, nullptr));
    }

    void resized() override
    {
        ExtListboxItem::resized();
        const auto b = getLocalBounds();
        const int w = b.getWidth(), h = b.getHeight();
        // The name takes the left half and the chip the rest with a 2 pixel border. At 201 by 28
        // the name is 100 wide, and the chip starts at x 102 with a size of 97 by 24, ending 2
        // pixels before the right edge. jmax keeps tiny rows from giving negative sizes.
        nameLabel.setBounds (b.getX(), b.getY(), w / 2, h);
        chip.setBounds (b.getX() + w / 2 + 2, b.getY() + 2, juce::jmax (0, w - w / 2 - 4), juce::jmax (0, h - 4));
    }

    std::shared_ptr<MarkerLabelSet> labelSet;
    LabelInListBox nameLabel;
    ColorEditorComponentInListBox chip;
    // The label the cells are bound to now; bind compares against it to skip needless rebinding.
    juce::ValueTree bound;
};

//==============================================================================
MarkerSetListboxData::MarkerSetListboxData (MarkerLabelSetEditor& owner, std::shared_ptr<MarkerLabelSet> set)
    : editor (owner), labelSet (std::move (set))
{
    if (labelSet != nullptr)
    {
        // items is a second handle on the set's own data, so changing it changes the set.
        // createCopy is deep, so backup keeps the labels as they were when the editor opened, for
        // restoreBackups.
        items = labelSet->getState();
        backup = items.createCopy();
    }
}

// Keeps at least one label: when the selection covers every row, the first is taken out of it.
// With three labels, rows 0 to 2 become rows 1 and 2. Rows 0 and 2 span the same total range but
// number only two, so they pass unchanged. With a single label the selection becomes empty and
// nothing is deleted.
void MarkerSetListboxData::deleteRows (const juce::SparseSet<int>& rows)
{
    auto remaining = rows;
    if (items.getNumChildren() > 0 && remaining.getTotalRange() == juce::Range<int> (0, items.getNumChildren())
        && remaining.size() == items.getNumChildren())
        remaining.removeRange ({ 0, 1 });
    ExtListboxContentData::deleteRows (remaining);
}

ExtListboxItem* MarkerSetListboxData::createItemComponent (int row, ExtListbox& owner)
{
    auto* item = new MarkerSetListboxItem (owner, *this, row, labelSet);
    item->bind (row);
    return item;
}

// A row component can be reused for another index, so it is bound again here; bind returns early
// when the label is the same. Indexes past the last label are not bound.
ExtListboxItem* MarkerSetListboxData::updateItemComponent (ExtListboxItem& existing, int row, bool selected)
{
    ExtListboxContentData::updateItemComponent (existing, row, selected);
    if (auto* item = dynamic_cast<MarkerSetListboxItem*> (&existing); item != nullptr && row < items.getNumChildren())
        item->bind (row);
    return &existing;
}

void MarkerSetListboxData::showPopupMenu (juce::PopupMenu& menu, const juce::SparseSet<int>& selected)
{
    // The ids 1 and 2 are matched in popupMenuItemChosen. Delete is greyed out for the last
    // remaining label, the same rule createOptionsMenu applies.
    menu.addItem (1, "Add new...");
    menu.addItem (2, selected.size() > 1 ? "Delete items" : "Delete item",
                  items.getNumChildren() > 1 && ! selected.isEmpty());
}

bool MarkerSetListboxData::popupMenuItemChosen (int itemId, const juce::SparseSet<int>& selected)
{
    if (itemId == 1)
    {
        // The new label goes in at the first selected row. With no selection -1 is passed, which
        // addNewLabel treats as the end of the list; the options menu passes 0 in that case.
        addNewLabel (selected.isEmpty() ? -1 : selected[0]);
        return false; // the new row stays selected
    }
    if (itemId == 2)
    {
        deleteRows (selected);
        return true;
    }
    return false;
}

// Returns one more than the highest number in use and does not fill gaps: "<color 2>", "<color 7>"
// and "Verse" give 8, and no matching name gives 1. getIntValue stops at the closing bracket, and
// text without leading digits counts as 0.
int MarkerSetListboxData::nextColourNumber (const juce::StringArray& names)
{
    int largest = 0;
    for (const auto& name : names)
        if (name.startsWith (kColourPrefix))
            largest = juce::jmax (largest, name.substring (kColourPrefix.length()).getIntValue());
    return largest + 1;
}

void MarkerSetListboxData::addNewLabel (int index)
{
    if (labelSet == nullptr)
        return;
    const auto name = kColourPrefix + juce::String (nextColourNumber (labelSet->getRawLabelNames())) + ">";
    labelSet->addLabel (name, "0xFFFFFFFF", false, index);
    // Worked out after the insertion, so the count includes the new label: adding to three labels
    // with index -1 gives row 3, while index 1 gives row 1.
    const int row = index < 0 || index >= items.getNumChildren() ? items.getNumChildren() - 1 : index;
    auto& list = editor.getList();
    // The list has to learn the new row count first, because selectRow ignores rows beyond the
    // count it knows. The selection then scrolls the new row into view and replaces the previous
    // selection.
    list.updateContent();
    list.selectRow (row, false, true);
}

//==============================================================================
MarkerLabelSetEditor::MarkerLabelSetEditor (std::shared_ptr<MarkerLabelSet> set, MarkerTrack* lane)
    : track (lane),
      labelSet (std::move (set)),
      menuButton (AppLookAndFeel::createDropDownButton()),
      listData (*this, labelSet),
      listContainer (listData),
      allLabelSets (applicationLabelSets())
{
    setName ("MarkerLabelSetEditor");
    listContainer.list.setMultipleSelectionEnabled (true);
    listContainer.list.setRowHeight (kRowHeight);
    listContainer.list.setColour (juce::ListBox::backgroundColourId, findColour (ThemeColours::surface2));

    if (auto pos = windowPosTree(); pos.isValid())
        applyToggle.setToggleState ((bool) pos.getProperty (kApplyColorsKey, true), juce::dontSendNotification);
    else
        applyToggle.setToggleState (true, juce::dontSendNotification);

    menuButton->setTooltip ("Options");
    // A focused button takes Return as a click: Return must stay the dialog's "Ok".
    menuButton->setWantsKeyboardFocus (false);
    // Capturing this is sound because the button is owned by the editor and goes with it.
    menuButton->onClick = [this] { showOptionsMenu(); };
    addAndMakeVisible (*menuButton);
    addAndMakeVisible (listContainer);
    addAndMakeVisible (applyToggle);

    if (labelSet != nullptr)
    {
        // Two registrations with different jobs: the set reports when it gets another tree, and
        // the tree reports changes inside it. JUCE ties tree listeners to the ValueTree object
        // rather than to the shared data, so the registration is made on a member that lives as
        // long as the editor.
        labelSet->addListener (this);
        listenedTree = labelSet->getState();
        listenedTree.addListener (this);
    }
    // Comes last because it triggers resized, which places the children made above.
    setSize (300, 400);
}

MarkerLabelSetEditor::~MarkerLabelSetEditor()
{
    listenedTree.removeListener (this);
    if (labelSet != nullptr)
    {
        // The editor stops listening before the commit is sent, so it is not called back while
        // being destroyed. The commit goes out however the dialog ended.
        labelSet->removeListener (this);
        labelSet->sendLabelSetCommitted();
    }
    if (auto pos = windowPosTree(); pos.isValid())
        pos.setProperty (kApplyColorsKey, applyToggle.getToggleState(), nullptr);
}

juce::DialogWindow* MarkerLabelSetEditor::showDialog (const juce::String& title, std::shared_ptr<MarkerLabelSet> set,
                                                      MarkerTrack* lane, juce::Component* centreAround,
                                                      const juce::String& toggleText, ClosedCallback onClosed,
                                                      const juce::String& quickImportFolder)
{
    // Without a set no window is made and the callback is never called.
    if (set == nullptr)
        return nullptr;

    auto* editor = new MarkerLabelSetEditor (set, lane);
    editor->quickImportFolder = quickImportFolder;
    if (toggleText.isNotEmpty())
        editor->applyToggle.setButtonText (toggleText);

    auto* panel = new DialogPanelWithOkClose (editor, 10, juce::Colours::black, true, true);

    juce::DialogWindow::LaunchOptions launch;
    launch.dialogTitle = title;
    launch.dialogBackgroundColour = juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    // The window takes ownership of the panel and deletes it with itself.
    launch.content.setOwned (panel);
    launch.componentToCentreAround = centreAround;
    launch.escapeKeyTriggersCloseButton = true;
    launch.useNativeTitleBar = false;
    launch.resizable = true;

    auto* window = launch.create();
    window->setName (title);
    // Empty without settings or on first use; the window then keeps its default placement.
    if (const auto state = windowPosTree()[kPlacementKey].toString(); state.isNotEmpty())
        window->restoreWindowStateFromString (state);
    // Set after restoring the state because this call also fits the present bounds to the limits:
    // a stored width of 900 becomes 600.
    window->setResizeLimits (200, 300, 600, 1000);

    // The modal callback runs later, when either component may already be gone, so it holds weak
    // pointers.
    juce::Component::SafePointer<MarkerLabelSetEditor> safeEditor (editor);
    juce::Component::SafePointer<juce::DialogWindow> safeWindow (window);
    window->setVisible (true);
    // The final true makes the window delete itself once dismissed, so the returned pointer is
    // valid only until then.
    window->enterModalState (true, juce::ModalCallbackFunction::create (
                                       [safeEditor, safeWindow, onClosed = std::move (onClosed)] (int result)
                                       {
                                           auto* e = safeEditor.getComponent();
                                           // With a non-zero result a supplied callback takes over
                                           // completely: it gets the toggle state and the set, and
                                           // no recolouring happens here. A zero result goes to
                                           // dialogClosed, which restores, and the callback is not
                                           // told.
                                           if (e != nullptr && result != 0 && onClosed)
                                               onClosed (result, e->applyToggle.getToggleState(), e->labelSet.get());
                                           else if (e != nullptr)
                                               e->dialogClosed (result);
                                           if (auto* w = safeWindow.getComponent())
                                               if (auto pos = windowPosTree(); pos.isValid())
                                                   pos.setProperty (kPlacementKey, w->getWindowStateAsString(), nullptr);
                                       }),
                             true);
    return window;
}

void MarkerLabelSetEditor::dialogClosed (int result)
{
    // The edits are already in the set's tree, so accepting leaves just the optional recolouring
    // to do.
    if (result != 0)
    {
        if (applyToggle.getToggleState())
            recolourTrack();
        return;
    }
    restoreBackups();
}

void MarkerLabelSetEditor::restoreBackups()
{
    // All schemes are put back first, while the editor still listens to its set, so a tree swapped
    // by that step is followed. This set's own snapshot is then written over the result.
    // allSchemesBackup is valid only if a change to all schemes was confirmed.
    const bool allChanged = allSchemesBackup.isValid() && allLabelSets != nullptr;
    if (allChanged)
        allLabelSets->replaceAllSets (allSchemesBackup);

    if (labelSet != nullptr)
    {
        // Listening stops during the copy so that the single edits do not call labelSetChanged;
        // the view is reset once at the end.
        labelSet->removeListener (this);
        auto tree = labelSet->getState();
        // The existing tree is refilled rather than replaced, so other holders of it stay
        // attached. The labels are copied because a ValueTree node can have one parent only, and
        // the snapshot has to keep its children.
        tree.copyPropertiesFrom (listData.backup, nullptr);
        tree.removeAllChildren (nullptr);
        for (const auto& label : listData.backup)
            tree.appendChild (label.createCopy(), nullptr);
        labelSet->addListener (this);
    }

    // The lanes were recoloured from the replaced schemes: recolour them from the restored ones.
    if (allChanged)
        refreshAllTrackColours();
    resetListView (true);
}

// Hands the lane's child trees to the set, which does the recolouring. The trees are handles on
// the lane's own data, so writes reach the markers, and the lane's undo manager goes along with
// them. Does nothing when the lane has been deleted.
void MarkerLabelSetEditor::recolourTrack()
{
    auto* lane = track.getComponent();
    if (lane == nullptr || labelSet == nullptr)
        return;
    MarkerLabelSet::TrackMarkers markers;
    for (auto child : lane->getState())
        markers.markers.push_back (child);
    markers.undoManager = lane->getUndoManager();
    // Weak, so the callback does nothing if it is called after the lane is gone.
    markers.repaint = [safe = juce::Component::SafePointer<juce::Component> (lane)]
    {
        if (safe != nullptr)
            safe->repaint();
    };
    labelSet->applyColourSchemeToTrack (markers);
}

void MarkerLabelSetEditor::refreshAllTrackColours()
{
    auto* app = getProgramAccess();
    if (app == nullptr || app->isShuttingDownNow() || app->getLaneHost() == nullptr)
        return;
    auto* document = coreServices().currentDocument();
    if (document == nullptr)
        return;
    auto& undo = document->getUndoManager();
    // Opens a named transaction for the recolouring; the second call below closes it, so later
    // edits start a new undo step.
    undo.beginNewTransaction ("Refresh All track colors");
    app->getLaneHost()->refreshAllTrackColours();
    undo.beginNewTransaction();
}

//==============================================================================
juce::Array<juce::Colour> MarkerLabelSetEditor::makeGoldenRatioColours (int n, float startHue)
{
    // Steps the hue by the golden ratio so that neighbours differ clearly for any count. From 0
    // the hues are about 0.618, 0.236 (1.236 wrapped), 0.854 and 0.472. Saturation and brightness
    // are fixed.
    juce::Array<juce::Colour> colours;
    float hue = startHue;
    for (int i = 0; i < n; ++i)
    {
        hue += 0.618034f;
        // A loop, because a start hue may lie above 1: from 2.0 the first sum, 2.618, needs two
        // turns to reach 0.618.
        while (hue > 1.0f)
            hue -= 1.0f;
        colours.add (juce::Colour::fromHSV (hue, 0.5f, 0.95f, 1.0f));
    }
    return colours;
}

// Multiplies the saturation and caps it at 1, keeping hue, brightness and alpha: with factor 1.4,
// 0.5 becomes 0.7 and 0.8 becomes 1. Greys have no saturation and stay as they are. The menu's two
// factors do not cancel exactly: 0.5 raised and then lowered ends at 0.49.
juce::Array<juce::Colour> MarkerLabelSetEditor::scaleSaturation (const juce::Array<juce::Colour>& colours, float factor)
{
    juce::Array<juce::Colour> result;
    for (const auto c : colours)
    {
        float h, s, v;
        c.getHSB (h, s, v);
        result.add (juce::Colour::fromHSV (h, juce::jmin (1.0f, s * factor), v, c.getFloatAlpha()));
    }
    return result;
}

// The overlay's alpha sets the strength. On an opaque colour, white at 0.2 moves each channel a
// fifth of the way to 255, so 100 becomes about 131; black at 0.1 takes 200 to about 180.
juce::Array<juce::Colour> MarkerLabelSetEditor::overlayColours (const juce::Array<juce::Colour>& colours, juce::Colour overlay)
{
    juce::Array<juce::Colour> result;
    for (const auto c : colours)
        result.add (c.overlaidWith (overlay));
    return result;
}

void MarkerLabelSetEditor::applyColours (const juce::Array<juce::Colour>& colours)
{
    if (labelSet != nullptr)
        labelSet->setLabelColours (colours);
}

//==============================================================================
juce::PopupMenu MarkerLabelSetEditor::createOptionsMenu()
{
    const auto selected = listContainer.list.getSelectedRows();
    const int count = labelSet != nullptr ? labelSet->getState().getNumChildren() : 0;

    juce::PopupMenu menu;
    menu.addItem (addNewId, "Add new...");
    menu.addItem (deleteId, selected.size() > 1 ? "Delete items" : "Delete item", count >= 2 && ! selected.isEmpty());
    menu.addSeparator();
    menu.addItem (refreshId, "Refresh track colors");
    menu.addSeparator();

    // The list is rebuilt for each menu, since handleMenuResult turns a chosen id back into an
    // index into it.
    quickImportFiles.clear();
    juce::File folder;
    if (quickImportFolder.isNotEmpty())
        if (auto* settings = AppSettings::getInstance())
            folder = settings->getMarkerLabelSetsDir().getChildFile (quickImportFolder);
    // Without a folder name or settings, folder is an empty File, which is no directory, and the
    // submenu shows its placeholder.
    if (folder.isDirectory())
    {
        auto files = folder.findChildFiles (juce::File::findFiles, false, "*.mset", juce::File::FollowSymlinks::yes);
        // Directory order is not guaranteed, so the files are sorted by path.
        std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
                   { return a.getFullPathName() < b.getFullPathName(); });
        quickImportFiles = files;
    }
    juce::PopupMenu quick;
    // The third file gets quickImportFirstId + 2. The other ids have to stay below
    // quickImportFirstId, because handleMenuResult tests for this range first.
    for (int i = 0; i < quickImportFiles.size(); ++i)
        quick.addItem (quickImportFirstId + i, quickImportFiles[i].getFileNameWithoutExtension());
    if (quickImportFiles.isEmpty())
        quick.addItem (quickImportFirstId, "No Label-Color scheme files found", false);
    menu.addSubMenu ("Quick Import", quick);

    menu.addItem (importId, "Import...");
    menu.addItem (importAllId, "Import Label-Color Schemes from ALL tracks...");
    menu.addItem (exportId, "Export...");
    menu.addItem (exportAllId, "Export Label-Color Schemes from ALL tracks...");
    menu.addSeparator();
    menu.addItem (resetDefaultsId, "Reset DEFAULT Label-Color Schemes for ALL tracks");
    menu.addSeparator();
    menu.addItem (generateId, "Generate colors");
    menu.addItem (coverArtId, "Generate colors from Cover Art");
    menu.addItem (saturateId, "Increase saturation");
    menu.addItem (desaturateId, "Decrease saturation");
    menu.addItem (lightenId, "Lighten");
    menu.addItem (darkenId, "Darken");
    return menu;
}

void MarkerLabelSetEditor::showOptionsMenu()
{
    auto menu = createOptionsMenu();
    // The menu returns at once and reports later, by which time the editor may have been closed.
    juce::Component::SafePointer<MarkerLabelSetEditor> safe (this);
    menu.setLookAndFeel (&getLookAndFeel());
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (menuButton.get()),
                        [safe] (int result)
                        {
                            if (safe != nullptr)
                                safe->handleMenuResult (result);
                        });
}

bool MarkerLabelSetEditor::confirmAllSchemesChange (const juce::String& title, const juce::String& message,
                                                    const juce::String& okText)
{
    if (allLabelSets == nullptr
        || ! coreServices().getDialogs().askOkCancel (title, message, okText, "Cancel"))
        return false;
    // Taken once, before the first confirmed change. After several imports or resets, cancelling
    // therefore goes back to the schemes as they stood before the first of them.
    if (! allSchemesBackup.isValid())
        allSchemesBackup = allLabelSets->getState().createCopy();
    return true;
}

void MarkerLabelSetEditor::handleMenuResult (int itemId)
{
    // Zero means the menu was dismissed without a choice.
    if (itemId <= 0 || labelSet == nullptr)
        return;
    auto& dialogs = coreServices().getDialogs();
    const auto selected = listContainer.list.getSelectedRows();
    bool resetView = false;
    bool replaced = false; // the rows of the list's undo history may be gone

    if (itemId >= quickImportFirstId)
    {
        const int index = itemId - quickImportFirstId;
        if (index < quickImportFiles.size())
            resetView = replaced = labelSet->importFromFileForTrack (quickImportFiles[index], dialogs);
    }
    else switch (itemId)
    {
        case addNewId:
            // Returns at once because resetListView would deselect the row just added.
            listData.addNewLabel (selected.isEmpty() ? 0 : selected[0]);
            return;
        case deleteId:
            if (labelSet->getState().getNumChildren() >= 2 && ! selected.isEmpty())
                listData.deleteRows (selected);
            // replaced stays false here, so deleting leaves the list's undo history in place.
            resetView = true;
            break;
        case refreshId: recolourTrack(); break;
        case importId:
            labelSet->importFromFile (dialogs);
            resetView = replaced = true;
            break;
        case importAllId:
            if (confirmAllSchemesChange ("Import Label-Color Schemes",
                                         "Importing replaces the label-color schemes of ALL tracks. Continue?", "Import"))
            {
                allLabelSets->importFromFile (dialogs);
                refreshAllTrackColours();
            }
            resetView = replaced = true;
            break;
        case exportId: labelSet->exportToFile (dialogs); break;
        case exportAllId:
            if (allLabelSets != nullptr)
                allLabelSets->exportToFile (dialogs);
            break;
        case resetDefaultsId:
            if (confirmAllSchemesChange ("Reset Label-Color Schemes",
                                         "This replaces the label-color schemes of ALL tracks with the default schemes. Continue?",
                                         "Reset"))
            {
                allLabelSets->restoreFromXmlText (DefaultLabelSets::getXmlText());
                refreshAllTrackColours();
            }
            resetView = replaced = true;
            break;
        case generateId:
            // The random start hue lies between 0 and about 2, which makeGoldenRatioColours wraps,
            // so repeated use gives different palettes.
            applyColours (makeGoldenRatioColours (labelSet->getState().getNumChildren(),
                                                  (float) juce::Random::getSystemRandom().nextInt (32768) * (1.0f / 16383.0f)));
            break;
        case coverArtId:
            // The palette comes from the application's look and feel; under another one the
            // command does nothing.
            if (auto* laf = dynamic_cast<AppLookAndFeel*> (&getLookAndFeel()))
            {
                std::vector<juce::Colour> palette;
                laf->generateMarkerColours (false, palette, labelSet->getState().getNumChildren());
                juce::Array<juce::Colour> colours;
                for (auto c : palette)
                    colours.add (c);
                applyColours (colours);
            }
            break;
        // These four commands start from the present colours, so choosing one repeatedly adds up.
        case saturateId: applyColours (scaleSaturation (labelSet->getLabelColours(), 1.4f)); break;
        case desaturateId: applyColours (scaleSaturation (labelSet->getLabelColours(), 0.7f)); break;
        case lightenId: applyColours (overlayColours (labelSet->getLabelColours(), juce::Colours::white.withAlpha (0.2f))); break;
        case darkenId: applyColours (overlayColours (labelSet->getLabelColours(), juce::Colours::black.withAlpha (0.1f))); break;
        default: break;
    }
    // The colour commands do not set resetView, so the selection and the undo history survive
    // them.
    if (resetView)
        resetListView (replaced);
}

//==============================================================================
void MarkerLabelSetEditor::labelSetChanged (juce::ValueTree& tree)
{
    // The scheme sends this for each of its own edits too; only a new tree needs the list rebuilt.
    if (tree != listData.items)
    {
        // Assigning to a ValueTree that still has listeners carries them over and reports a
        // redirect, so the listener is taken off first and added again afterwards. listData.backup
        // is not renewed, so cancelling still returns to the labels from when the editor opened.
        listenedTree.removeListener (this);
        listData.items = tree;
        listenedTree = tree;
        listenedTree.addListener (this);
        resetListView (true);
    }
}

void MarkerLabelSetEditor::refreshList()
{
    listContainer.list.updateContent();
    resized();
    repaint();
}

void MarkerLabelSetEditor::resetListView (bool clearHistory)
{
    // Rows moved or deleted before a whole replacement no longer exist: their undo steps go too.
    if (clearHistory)
        listData.undoManager.clearUndoHistory();
    // Selected indexes could now point at different labels.
    listContainer.list.deselectAllRows();
    refreshList();
}

void MarkerLabelSetEditor::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds();
    // The margins, header height and half-width split repeat those in resized and in the rows, and
    // have to change together to keep the titles over their columns. At a width of 300, w is 284,
    // "Text" starts at x 12 and "Color" at x 154.
    const int w = juce::jmax (0, b.getWidth() - 16), h = juce::jmax (0, b.getHeight() - 16);
    const int headerHeight = juce::jmin (h, 26);
    g.fillAll (findColour (ThemeColours::surface1));
    const juce::Rectangle<int> header (b.getX() + 8, b.getY() + 8, w, headerHeight);
    g.setColour (findColour (ThemeColours::surface2));
    g.fillRect (header);
    g.setColour (findColour (ThemeColours::controlPrimary).withAlpha (0.08f));
    g.fillRect (header);
    g.setFont (juce::Font (16.0f, juce::Font::bold));
    g.setColour (findColour (juce::Label::textColourId));
    g.drawText ("Text", b.getX() + 12, b.getY() + 8, juce::jmax (0, w / 2 - 8), headerHeight, juce::Justification::centredLeft, true);
    g.drawText ("Color", b.getX() + w / 2 + 12, b.getY() + 8, w - w / 2 - 8, headerHeight, juce::Justification::centredLeft, true);
}

void MarkerLabelSetEditor::resized()
{
    const auto b = getLocalBounds();
    const int x = b.getX(), y = b.getY();
    // At 300 by 400 the inner area is 284 by 384: header 26, toggle row 32, and 326 left for the
    // list. The list then runs from y 36 to 360, and the toggle from 367 to 390. When height runs
    // short the list shrinks to nothing first, then the toggle row, then the header; the jmin and
    // jmax calls keep sizes from going negative.
    const int w = juce::jmax (0, b.getWidth() - 16), h = juce::jmax (0, b.getHeight() - 16);
    menuButton->setBounds (x + w - 18, y + 9, 24, 24);
    const int headerHeight = juce::jmin (h, 26);
    const int toggleRow = juce::jmin (h - headerHeight, 32);
    const int listHeight = h - headerHeight - toggleRow;
    const int listTop = y + headerHeight + 8;
    const int gap = juce::jmin (listHeight, 2);
    listContainer.setBounds (x + 8, listTop + gap, w, listHeight - gap);
    applyToggle.setBounds (x + 8, listTop + listHeight + 7, w, juce::jmax (0, juce::jmax (0, toggleRow - 4) - 5));
}
