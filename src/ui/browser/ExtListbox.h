#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>

class ExtListbox;
class ExtListboxItem;

/** The data side of an ExtListbox: owns the row tree ("lbitems", child n is row n) and the undo
    manager of row moves and deletions, and answers what differs between lists through virtual
    operations. Outlives the list box that shows it. Message thread only. */
class ExtListboxContentData
{
public:
    /** Bits passed to each row component. */
    enum OptionFlags
    {
        fillSelection = 1,  ///< a selected row is also filled with the highlight at alpha 0.3
        showMenuButton = 2  ///< the row carries a "..." button that opens the context menu
    };

    ExtListboxContentData() = default;
    virtual ~ExtListboxContentData() = default;

    /** The description of every row drag from this list; drops only accept their own type. */
    virtual juce::var getListType() = 0;
    /** Removes the rows through undoManager as one step ("Delete song(s)"). */
    virtual void deleteRows (const juce::SparseSet<int>& rows);
    /** A new row component (the caller owns it). */
    virtual ExtListboxItem* createItemComponent (int row, ExtListbox& owner);
    /** Rebinds a reused row component; may return a different one (the old one is then deleted). */
    virtual ExtListboxItem* updateItemComponent (ExtListboxItem& existing, int row, bool selected);
    virtual juce::Colour getDropIndicatorColour() { return juce::Colour (0xff32cd32); }
    /** Fills the context menu for the selected rows. */
    virtual void showPopupMenu (juce::PopupMenu&, const juce::SparseSet<int>&) {}
    /** Handles a chosen menu item; true makes the list clear its selection and refresh. */
    virtual bool popupMenuItemChosen (int, const juce::SparseSet<int>&) { return false; }
    virtual void rowDoubleClicked (int, const juce::MouseEvent&) {}
    virtual void rowClicked (int, const juce::MouseEvent&) {}
    virtual void selectionChanged (int) {}
    /** Draws the row's own content inside the text area (the default shows uidProperty). */
    virtual void paintRow (int row, juce::Graphics&, juce::Rectangle<int> textArea, ExtListboxItem&);

    /** Moves the rows (kept in order) into one block just above or below dropRow, as one undo
        step ("move row(s)"); returns the block's first and last index, (0, 0) when nothing moved. */
    std::pair<int, int> moveRows (const juce::SparseSet<int>& rows, int dropRow, bool insertAbove);

    juce::Identifier uidProperty { "uid" };
    juce::ValueTree items { "lbitems" };
    juce::UndoManager undoManager { 30000, 30 };

    JUCE_DECLARE_NON_COPYABLE (ExtListboxContentData)
};

/** A juce::ListBox that is its own model and forwards the model's questions to its content.
    Ctrl+Z / Ctrl+Shift+Z undo and redo the content's row edits; a right press opens the menu the
    content fills. Row drags need an enclosing ExtListboxDraggable. Message thread only. */
class ExtListbox : public juce::ListBox,
                   public juce::ListBoxModel
{
public:
    explicit ExtListbox (ExtListboxContentData& content);
    ~ExtListbox() override;

    ExtListboxContentData& getContent() noexcept { return content; }

    /** Shows the content's menu for the current selection (nothing when it has no items). */
    void showPopupMenu();

    void mouseDown (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    /** Starts dragging the selected rows (or `row` alone when it is not selected) from a row's
        mouse drag; false when nothing can be dragged. */
    bool startRowDrag (const juce::MouseEvent&, int row);

    int getNumRows() override;
    void paintListBoxItem (int, juce::Graphics&, int, int, bool) override {}
    juce::Component* refreshComponentForRow (int row, bool isSelected, juce::Component* existing) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    void selectedRowsChanged (int lastSelected) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>&) override;

private:
    ExtListboxContentData& content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExtListbox)
};

/** What owners place on screen: the drag-and-drop container that row drags need, holding the
    list box over its whole bounds (row height 40 and multiple selection by default). */
class ExtListboxDraggable : public juce::Component,
                            public juce::DragAndDropContainer
{
public:
    explicit ExtListboxDraggable (ExtListboxContentData& content);

    void resized() override { list.setBounds (getLocalBounds()); }

    ExtListbox list;
};

/** The base of every row component: draws background, selection, separator and drop marker,
    takes dropped rows of the same list, passes mouse events to the list's own row handling and
    may show a "..." menu button. */
class ExtListboxItem : public juce::Component,
                       public juce::DragAndDropTarget
{
public:
    ExtListboxItem (ExtListbox& owner, ExtListboxContentData& data, int row, int flags);
    ~ExtListboxItem() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    bool isInterestedInDragSource (const SourceDetails&) override { return true; }
    void itemDragEnter (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;
    bool shouldDrawDragImageWhenOver() override { return true; }

    const int flags;
    int row;
    bool hover = false;
    bool selected = false;
    bool dropBelow = false;
    bool dropAbove = false;
    int menuButtonMinWidth = 0;
    ExtListbox& owner;
    ExtListboxContentData& data;
    juce::Colour rowColour { 0 };
    juce::Rectangle<int> contentArea;
    juce::TextButton menuButton;

private:
    void forwardToParent (const juce::MouseEvent&, void (juce::Component::*handler) (const juce::MouseEvent&));
    void setDropFlags (const SourceDetails&);

    bool dragStarted = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExtListboxItem)
};
