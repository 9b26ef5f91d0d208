/*
 * Shows the children of a ValueTree as rows that can be selected, dragged, deleted and restored by
 * undo. Mouse events reach an ExtListboxItem first, which acts on them and hands them to its
 * parent, the list box's own row. A drag runs from the item's mouseDrag through
 * ExtListbox::startRowDrag to the item under the pointer, whose itemDropped reorders the tree with
 * moveRows. Nothing here listens to the tree, so the undo, menu and drop paths call updateContent
 * after an edit.
 */
#include "ui/browser/ExtListbox.h"

#include "ui/settings/ThemeColours.h"

#include <algorithm>
#include <vector>

//==============================================================================
void ExtListboxContentData::deleteRows (const juce::SparseSet<int>& rows)
{
    undoManager.beginNewTransaction ("Delete song(s)");
    // Ranges and the rows in them are taken from the end, because a removal shifts the rows after
    // it down by one. For rows 1, 3 and 4 the order is 4, 3, 1, and the lower indexes still name
    // the right rows.
    for (int r = rows.getNumRanges(); --r >= 0;)
    {
        const auto range = rows.getRange (r);
        for (int i = range.getEnd(); --i >= range.getStart();)
            if (i < items.getNumChildren())
                items.removeChild (i, &undoManager);
    }
    // Closes the step, so that a later edit that begins no transaction of its own is not undone
    // together with the deletion.
    undoManager.beginNewTransaction();
}

ExtListboxItem* ExtListboxContentData::createItemComponent (int row, ExtListbox& owner)
{
    return new ExtListboxItem (owner, *this, row, fillSelection | showMenuButton);
}

ExtListboxItem* ExtListboxContentData::updateItemComponent (ExtListboxItem& existing, int row, bool selected)
{
    existing.row = row;
    existing.selected = selected;
    return &existing;
}

void ExtListboxContentData::paintRow (int row, juce::Graphics& g, juce::Rectangle<int> textArea, ExtListboxItem&)
{
    g.fillAll (juce::Colour (0xffd3d3d3));
    g.setColour (juce::Colours::black);
    g.drawRect (textArea, 1);
    g.drawText (items.getChild (row)[uidProperty].toString(), textArea, juce::Justification::centred, true);
}

// Works out the final order first, then moves rows to match it. With rows A B C D E, rows 1 and 3
// dragged and a drop below row 2, rest is A C E, insertAt ends at 2 and the order becomes A C B D
// E, so the result is (2, 3).
std::pair<int, int> ExtListboxContentData::moveRows (const juce::SparseSet<int>& rows, int dropRow, bool insertAbove)
{
    const int count = items.getNumChildren();
    std::vector<juce::ValueTree> moved, rest;
    int insertAt = 0;
    for (int i = 0; i < count; ++i)
    {
        if (rows.contains (i))
            moved.push_back (items.getChild (i));
        else
        {
            rest.push_back (items.getChild (i));
            // The block goes beside the drop row; a dragged drop row keeps the block where it was.
            if (i < dropRow || (i == dropRow && ! insertAbove))
                insertAt = (int) rest.size();
        }
    }
    // Tested before the transaction begins, so a drop that moves nothing leaves the undo history
    // alone.
    if (moved.empty() || dropRow < 0 || dropRow >= count)
        return { 0, 0 };

    auto order = rest;
    order.insert (order.begin() + insertAt, moved.begin(), moved.end());

    undoManager.beginNewTransaction ("move row(s)");
    // Places are filled from the top. Everything before i is already right, so the wanted row sits
    // at i or later and moving it up disturbs no finished place. Trees compare by the node they
    // refer to, so rows with equal properties are still told apart.
    for (int i = 0; i < count; ++i)
        if (items.getChild (i) != order[(size_t) i])
            items.moveChild (items.indexOf (order[(size_t) i]), i, &undoManager);
    undoManager.beginNewTransaction();

    const int first = items.indexOf (moved.front());
    return { first, first + (int) moved.size() - 1 };
}

//==============================================================================
ExtListbox::ExtListbox (ExtListboxContentData& c) : juce::ListBox ({}, nullptr), content (c)
{
    setModel (this);
}

ExtListbox::~ExtListbox()
{
    // The ListBoxModel base is destroyed before the ListBox base, so the list box must let go of
    // its model here.
    setModel (nullptr);
}

void ExtListbox::showPopupMenu()
{
    const auto selection = getSelectedRows();
    juce::PopupMenu menu;
    content.showPopupMenu (menu, selection);

    // A menu that holds nothing but separators counts as empty.
    bool hasItems = false;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        hasItems = hasItems || ! it.getItem().isSeparator;
    if (! hasItems)
        return;

    juce::Component::SafePointer<ExtListbox> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options(), [safe, selection] (int id)
                        {
                            if (safe == nullptr)
                                return;
                            // Closing the menu without a choice gives id 0, which is passed on
                            // too, so an override must expect it. The selection is the one copied
                            // when the menu opened.
                            if (safe->content.popupMenuItemChosen (id, selection))
                            {
                                safe->deselectAllRows();
                                safe->updateContent();
                            }
                        });
}

void ExtListbox::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        showPopupMenu();
}

bool ExtListbox::keyPressed (const juce::KeyPress& key)
{
    // Mouse buttons are masked out because the modifiers are compared for equality. That equality
    // also keeps Ctrl+Shift+Z from counting as undo.
    const auto mods = key.getModifiers().withoutMouseButtons();
    const bool isZ = key.getKeyCode() == 'Z' || key.getKeyCode() == 'z';
    const bool undo = isZ && mods == juce::ModifierKeys (juce::ModifierKeys::ctrlModifier);
    const bool redo = isZ && mods == juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier);
    if (undo || redo)
    {
        if (undo)
            content.undoManager.undo();
        else
            content.undoManager.redo();
        // An undo can change the number and order of rows, so the selected indexes may no longer
        // mean the same rows.
        deselectAllRows();
        updateContent();
        repaint();
        return true;
    }
    // The framework list swallows Return with a row selected; the dialog around it uses Return for "Ok".
    if (key.isKeyCode (juce::KeyPress::returnKey))
        return false;
    return juce::ListBox::keyPressed (key);
}

bool ExtListbox::startRowDrag (const juce::MouseEvent& e, int row)
{
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);
    if (container == nullptr || ! isEnabled())
        return false;
    juce::SparseSet<int> rows;
    // Dragging a selected row takes the whole selection along.
    if (isRowSelected (row))
        rows = getSelectedRows();
    else
        rows.addRange ({ row, row + 1 });
    const auto description = getDragSourceDescription (rows);
    if (rows.isEmpty() || description.isVoid())
        return false;
    int x = 0, y = 0;
    const auto snapshot = createSnapshotOfRows (rows, x, y);
    // The snapshot's corner relative to the pointer. An image at (0, 80) with the pointer at (30,
    // 95) gives (-30, -15), so the rows lift off exactly where they lay.
    const auto offset = juce::Point<int> (x, y) - e.getEventRelativeTo (this).position.toInt();
    // Rows are dropped only on rows of a list, so the drag image stays inside the list's window.
    // As a window of its own (the framework's rows drag that way) it takes the keyboard focus from
    // the list's window, and the window system hands the focus back a moment after the drop: a
    // Ctrl+Z pressed at once undid the song's last edit instead of the move.
    container->startDragging (description, this, snapshot, false, &offset, &e.source);
    // Repeats the drag event every 5 ms while the pointer rests, which keeps the auto-scroll in
    // ExtListboxItem::mouseDrag going at the list's edge.
    juce::Desktop::getInstance().beginDragAutoRepeat (5);
    return true;
}

int ExtListbox::getNumRows()
{
    return content.items.getNumChildren();
}

// The list box gives up ownership of existing with this call, so it must be either returned or
// deleted. A component of another type is deleted and replaced by a new item.
juce::Component* ExtListbox::refreshComponentForRow (int row, bool isSelected, juce::Component* existing)
{
    ExtListboxItem* item = nullptr;
    if (auto* old = dynamic_cast<ExtListboxItem*> (existing))
    {
        item = content.updateItemComponent (*old, row, isSelected);
        if (item != old)
            delete old;
    }
    else
    {
        delete existing;
        item = content.createItemComponent (row, *this);
    }
    if (item != nullptr)
    {
        // Set again here, so that a new item and an override that leaves these fields alone both
        // end up with the right row.
        item->row = row;
        item->selected = isSelected;
        item->repaint();
    }
    return item;
}

void ExtListbox::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    content.rowClicked (row, e);
}

void ExtListbox::listBoxItemDoubleClicked (int row, const juce::MouseEvent& e)
{
    content.rowDoubleClicked (row, e);
}

void ExtListbox::selectedRowsChanged (int lastSelected)
{
    content.selectionChanged (lastSelected);
}

juce::var ExtListbox::getDragSourceDescription (const juce::SparseSet<int>&)
{
    // The description names only the type of list. The dragged rows are read from the source's
    // selection at the drop.
    return content.getListType();
}

//==============================================================================
ExtListboxDraggable::ExtListboxDraggable (ExtListboxContentData& content) : list (content)
{
    addAndMakeVisible (list);
    list.setRowHeight (40);
    list.setMultipleSelectionEnabled (true);
}

//==============================================================================
ExtListboxItem::ExtListboxItem (ExtListbox& o, ExtListboxContentData& d, int r, int f)
    : flags (f), row (r), owner (o), data (d)
{
    menuButton.setName ("Text");
    if ((flags & ExtListboxContentData::showMenuButton) != 0)
    {
        menuButton.setButtonText ("...");
        // The row is read at the click, not captured, since the component may have been rebound to
        // another row by then. Selecting it alone makes the menu apply to this row.
        menuButton.onClick = [this]
        {
            owner.selectRow (row, false, true);
            hover = false;
            owner.showPopupMenu();
        };
        addAndMakeVisible (menuButton);
    }
}

ExtListboxItem::~ExtListboxItem() = default;

// The parent holds the framework's click and selection handling, which would miss events that this
// child component takes. Positions are converted to the parent's coordinates.
void ExtListboxItem::forwardToParent (const juce::MouseEvent& e, void (juce::Component::*handler) (const juce::MouseEvent&))
{
    if (auto* parent = getParentComponent())
        (parent->*handler) (e.getEventRelativeTo (parent));
}

void ExtListboxItem::mouseMove (const juce::MouseEvent& e) { forwardToParent (e, &juce::Component::mouseMove); }
void ExtListboxItem::mouseUp (const juce::MouseEvent& e)
{
    dragStarted = false;
    forwardToParent (e, &juce::Component::mouseUp);
}

void ExtListboxItem::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (auto* parent = getParentComponent())
        parent->mouseWheelMove (e.getEventRelativeTo (parent), wheel);
}

void ExtListboxItem::mouseEnter (const juce::MouseEvent& e)
{
    hover = true;
    repaint();
    forwardToParent (e, &juce::Component::mouseEnter);
}

void ExtListboxItem::mouseExit (const juce::MouseEvent& e)
{
    hover = false;
    repaint();
    forwardToParent (e, &juce::Component::mouseExit);
}

void ExtListboxItem::mouseDown (const juce::MouseEvent& e)
{
    hover = false;
    dragStarted = false;
    // Forwarded before the menu opens, so that the selection can follow the press before
    // showPopupMenu copies it.
    forwardToParent (e, &juce::Component::mouseDown);
    if (e.mods.isRightButtonDown())
    {
        hover = false;
        owner.showPopupMenu();
    }
}

void ExtListboxItem::mouseDrag (const juce::MouseEvent& e)
{
    if (auto* viewport = owner.getViewport())
    {
        const auto* viewed = viewport->getViewedComponent();
        // At least 1, because the next line divides by it.
        const int visible = juce::jmax (1, viewport->getMaximumVisibleHeight());
        const double ratio = viewed != nullptr ? (double) viewed->getHeight() / visible : 1.0;
        // Longer lists scroll faster. Content 1600 high in a view of 400 has ratio 4 and speed 20,
        // while ratios up to 2.5 stay at 5 and those from 12 up stay at 100.
        const int speed = juce::jlimit (5, 100, juce::roundToInt ((ratio - 2.0) * 10.0));
        const auto pos = e.getEventRelativeTo (&owner).getPosition();
        viewport->autoScroll (pos.x, pos.y, 20, speed);
    }
    // This list starts the drag itself; the framework's row, handed the same drag, then finds it
    // under way and only notes it (so that releasing the mouse keeps the selection).
    if (! dragStarted && e.mouseWasDraggedSinceMouseDown())
        dragStarted = owner.startRowDrag (e, row);
    forwardToParent (e, &juce::Component::mouseDrag);
}

void ExtListboxItem::mouseDoubleClick (const juce::MouseEvent& e)
{
    hover = false;
    forwardToParent (e, &juce::Component::mouseDoubleClick);
}

void ExtListboxItem::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds();
    // A rowColour of zero means that the row has no colour of its own. Such a row gets the theme's
    // background and, further down, the hover tint.
    g.fillAll (rowColour.getARGB() != 0 ? rowColour : findColour (ThemeColours::surface2));

    auto textArea = bounds;
    if ((flags & ExtListboxContentData::showMenuButton) != 0)
        textArea.removeFromRight (juce::jmin (30, textArea.getWidth()));

    const auto highlight = findColour (juce::DirectoryContentsDisplayComponent::highlightColourId);
    if (selected)
    {
        if ((flags & ExtListboxContentData::fillSelection) != 0)
            g.fillAll (highlight.withAlpha (0.3f));
        g.setColour (highlight.withAlpha (0.7f));
        g.drawRect (bounds, 1);
    }
    else
    {
        if (hover && rowColour.getARGB() == 0)
            g.fillAll (highlight.withAlpha (0.2f));
        g.setColour (findColour (ThemeColours::surface1));
        g.fillRect (0, getHeight() - 1, getWidth(), 1);
    }

    if (dropBelow || dropAbove)
    {
        g.setColour (data.getDropIndicatorColour());
        g.fillRect (0, dropBelow ? getHeight() - 1 : 0, getWidth(), 1);
    }

    data.paintRow (row, g, textArea, *this);
}

void ExtListboxItem::resized()
{
    contentArea = getLocalBounds();
    menuButton.setVisible ((flags & ExtListboxContentData::showMenuButton) != 0 && getWidth() >= menuButtonMinWidth);
    // The strip is taken from contentArea even when the button is hidden. A row of 200 by 40
    // leaves 170 for the content and puts the button at (171, 8).
    auto strip = contentArea.removeFromRight (juce::jmin (30, contentArea.getWidth()));
    menuButton.setBounds (strip.withSizeKeepingCentre (28, 24));
}

void ExtListboxItem::setDropFlags (const SourceDetails& details)
{
    // The same split as in itemDropped, so the marker shows where the block will land. In a row 40
    // high, y 19 is above and y 20 is below.
    dropAbove = details.localPosition.y < getHeight() / 2;
    dropBelow = ! dropAbove;
    repaint();
}

void ExtListboxItem::itemDragEnter (const SourceDetails& details) { setDropFlags (details); }
void ExtListboxItem::itemDragMove (const SourceDetails& details) { setDropFlags (details); }

void ExtListboxItem::itemDragExit (const SourceDetails&)
{
    dropAbove = dropBelow = false;
    repaint();
}

void ExtListboxItem::itemDropped (const SourceDetails& details)
{
    // isInterestedInDragSource accepts every drag, so a source that is no ExtListbox is turned
    // away here.
    auto* source = dynamic_cast<ExtListbox*> (details.sourceComponent.get());
    if (source != nullptr && source->getDragSourceDescription ({}) == details.description)
    {
        const bool above = details.localPosition.y < getHeight() / 2;
        const auto block = data.moveRows (source->getSelectedRows(), row, above);
        // The old selection holds indexes from before the move, so it is replaced by the moved
        // block.
        owner.deselectAllRows();
        owner.selectRangeOfRows (block.first, block.second, true);
        owner.updateContent();
        owner.repaint();
        // The drag image held the keyboard focus; the list takes it back before the next key.
        owner.grabKeyboardFocus();
    }
    // A drop ends the drag without a call to itemDragExit, so the marker is cleared here, also
    // after a refused drop.
    dropAbove = dropBelow = false;
    repaint();
}
