#pragma once

#include "model/MarkerLabelSet.h"
#include "ui/browser/ExtListbox.h"
#include "ui/tracks/ColorEditorComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class MarkerTrack;
class MarkerLabelSets;
class MarkerLabelSetEditor;

/** The scheme editor's list content: the rows are the label set's "Label" children, edited in place. */
class MarkerSetListboxData : public ExtListboxContentData
{
public:
    MarkerSetListboxData (MarkerLabelSetEditor& owner, std::shared_ptr<MarkerLabelSet> labelSet);

    juce::var getListType() override { return "labelSet"; }
    /** Keeps at least one label: with every row selected the first one stays. */
    void deleteRows (const juce::SparseSet<int>& rows) override;
    ExtListboxItem* createItemComponent (int row, ExtListbox& owner) override;
    ExtListboxItem* updateItemComponent (ExtListboxItem& existing, int row, bool selected) override;
    void showPopupMenu (juce::PopupMenu&, const juce::SparseSet<int>& selected) override;
    bool popupMenuItemChosen (int itemId, const juce::SparseSet<int>& selected) override;
    void paintRow (int, juce::Graphics&, juce::Rectangle<int>, ExtListboxItem&) override {}

    /** Adds "<color N>" (N one above the largest number in use) in white at index (-1: the end)
        and selects the new row alone. */
    void addNewLabel (int index);

    /** The number the next "<color N>" label gets: one above the largest N of the names, 1 when none. */
    static int nextColourNumber (const juce::StringArray& names);

    /** The label set's tree as it was when the dialog opened. */
    juce::ValueTree backup;

private:
    MarkerLabelSetEditor& editor;
    std::shared_ptr<MarkerLabelSet> labelSet;
};

/** The dialog that edits one label-colour scheme: one row per label (name and colour chip), drag
    reordering, adding and deleting, ".mset" import and export, quick import, generated colours and
    saturation and brightness steps. Edits go straight into the scheme; "Cancel" rolls back every
    scheme the dialog changed, "Ok" with "Refresh track colors" on recolours the lane in one undo
    step. Its placement and the toggle live in the settings tree "WindowPos". Message thread only. */
class MarkerLabelSetEditor : public juce::Component,
                             private juce::ValueTree::Listener,
                             private MarkerLabelSet::Listener
{
public:
    /** Called instead of recolouring the lane when the dialog closes with "Ok": (result, toggle state, scheme). */
    using ClosedCallback = std::function<void (int result, bool apply, MarkerLabelSet* labelSet)>;

    /** Opens the modal dialog (asynchronous; deletes itself when dismissed) and returns its window,
        which the caller must not delete. track may be null; toggleText, when not empty, names the
        toggle; quickImportFolder is the sub-folder of the scheme folder that "Quick Import" lists. */
    static juce::DialogWindow* showDialog (const juce::String& title, std::shared_ptr<MarkerLabelSet> labelSet,
                                           MarkerTrack* track, juce::Component* componentToCentreAround,
                                           const juce::String& toggleText, ClosedCallback onClosed,
                                           const juce::String& quickImportFolder);

    MarkerLabelSetEditor (std::shared_ptr<MarkerLabelSet> labelSet, MarkerTrack* track);
    ~MarkerLabelSetEditor() override;

    enum MenuIds
    {
        addNewId = 1, deleteId = 2, importId = 3, exportId = 4, generateId = 5, coverArtId = 6,
        saturateId = 7, desaturateId = 8, lightenId = 9, darkenId = 10, refreshId = 11,
        importAllId = 15, exportAllId = 16, resetDefaultsId = 17, quickImportFirstId = 1000
    };

    /** The options menu as the drop-down button shows it. */
    juce::PopupMenu createOptionsMenu();
    /** Performs a chosen options-menu item (0 or less: nothing). */
    void handleMenuResult (int itemId);

    /** What the dialog does on closing: r != 0 is "Ok", 0 is "Cancel". */
    void dialogClosed (int result);

    /** The scheme set whose members "Import ... ALL tracks" and "Reset DEFAULT" replace; the
        application's unless set (tests). */
    void setAllLabelSets (MarkerLabelSets* sets) { allLabelSets = sets; }

    /** Recolours every lane from its scheme as one song undo step ("Refresh All track colors"),
        only while a song is open and the program is not shutting down. */
    static void refreshAllTrackColours();

    /** n colours of hue steps 0.618034 from startHue (wrapped into 0..1), saturation 0.5, brightness 0.95. */
    static juce::Array<juce::Colour> makeGoldenRatioColours (int n, float startHue);
    /** Each colour's saturation times factor, at most 1; hue, brightness and alpha kept. */
    static juce::Array<juce::Colour> scaleSaturation (const juce::Array<juce::Colour>& colours, float factor);
    /** Each colour with the overlay drawn over it. */
    static juce::Array<juce::Colour> overlayColours (const juce::Array<juce::Colour>& colours, juce::Colour overlay);

    void paint (juce::Graphics&) override;
    void resized() override;

    ExtListbox& getList() noexcept { return listContainer.list; }
    juce::ToggleButton& getApplyToggle() noexcept { return applyToggle; }
    juce::Button& getMenuButton() noexcept { return *menuButton; }
    MarkerSetListboxData& getListData() noexcept { return listData; }
    const juce::Array<juce::File>& getQuickImportFiles() const noexcept { return quickImportFiles; }

    juce::String quickImportFolder;

private:
    friend class MarkerSetListboxData;

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { refreshList(); }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { refreshList(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { refreshList(); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { refreshList(); }
    void valueTreeParentChanged (juce::ValueTree&) override { refreshList(); }
    void labelSetChanged (juce::ValueTree&) override;

    void refreshList();
    void resetListView (bool clearHistory);
    void showOptionsMenu();
    void applyColours (const juce::Array<juce::Colour>& colours);
    /** Asks before a change of all schemes, and keeps a copy of them for Cancel the first time. */
    bool confirmAllSchemesChange (const juce::String& title, const juce::String& message, const juce::String& okText);
    void restoreBackups();
    void recolourTrack();

    juce::Component::SafePointer<MarkerTrack> track;
    std::shared_ptr<MarkerLabelSet> labelSet;
    std::unique_ptr<juce::Button> menuButton;
    MarkerSetListboxData listData;
    ExtListboxDraggable listContainer;
    juce::ToggleButton applyToggle { "Refresh track colors" };
    juce::Array<juce::File> quickImportFiles;
    juce::ValueTree listenedTree;
    MarkerLabelSets* allLabelSets = nullptr;
    juce::ValueTree allSchemesBackup;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarkerLabelSetEditor)
};
