/*
 * Checks a draggable list box and its row data on the five rows P Q R S T, where a changed order
 * such as RPQST is easy to read. Moves, deletions and undo run either straight on a LetterList or
 * through the fixture, which puts an ExtListboxDraggable over one LetterList and feeds it key
 * presses, drops and sizes by direct calls. List and data share the same rows, so a change made on
 * one side is checked on the other. Only the popup menu test pumps messages.
 */
#include "ui/browser/ExtListbox.h"

#include "support/PumpUntil.h"

#include <gtest/gtest.h>

namespace
{
/** Rows named by one letter each, in the order given. */
struct LetterList : ExtListboxContentData
{
    // Each letter becomes the uid of its row, so order() can spell the rows back as one string.
    explicit LetterList (const juce::String& letters)
    {
        for (auto c : letters)
        {
            juce::ValueTree row ("row");
            row.setProperty (uidProperty, juce::String::charToString (c), nullptr);
            items.appendChild (row, nullptr);
        }
    }
    juce::var getListType() override { return "letters"; }

    juce::String order() const
    {
        juce::String s;
        for (const auto& row : items)
            s << row[uidProperty].toString();
        return s;
    }
};

// Ranges are half-open: row 3 goes in as 3 to 4, and neighbours such as 0 and 1 merge into one
// range.
juce::SparseSet<int> rowsOf (std::initializer_list<int> rows)
{
    juce::SparseSet<int> set;
    for (int r : rows)
        set.addRange ({ r, r + 1 });
    return set;
}

class ExtListboxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        container.setBounds (0, 0, 200, 300);
        container.list.updateContent();
    }

    bool press (int key, int mods) { return container.list.keyPressed (juce::KeyPress (key, juce::ModifierKeys (mods), 0)); }

    // data comes before container, which is built over it and so has to be destroyed first.
    LetterList data { "PQRST" };
    ExtListboxDraggable container { data };
};

struct MoveCase
{
    const char* name;
    std::initializer_list<int> rows;
    int dropRow;
    bool above;
    const char* order;
    int first, last;
};

// rows and dropRow count in the order before the move. In the first case, taking P and Q out of
// PQRST leaves RST, and putting them back above S, the old row 3, gives RPQST with the block at
// rows 1 to 2.
const MoveCase kMoves[] = {
    { "leadingPairAboveRow3", { 0, 1 }, 3, true, "RPQST", 1, 2 },
    { "trailingPairBelowRow1", { 3, 4 }, 1, false, "PQSTR", 2, 3 },
    { "rowsOnBothSidesStayOneBlock", { 0, 4 }, 2, true, "QPTRS", 1, 2 },
    { "rowsOnBothSidesBelowDropRow", { 0, 4 }, 2, false, "QRPTS", 2, 3 },
    { "singleRowToTheEnd", { 1 }, 4, false, "PRSTQ", 4, 4 },
};
} // namespace

TEST_F (ExtListboxTest, MovedRowsEndAsOneBlockBesideTheDropRowAndUndoInOneStep)
{
    for (const auto& c : kMoves)
    {
        SCOPED_TRACE (c.name);
        // A new list for each case, so the undo history holds that one move and a single undo()
        // has to restore PQRST.
        LetterList list ("PQRST");
        const auto block = list.moveRows (rowsOf (c.rows), c.dropRow, c.above);
        EXPECT_EQ (list.order(), juce::String (c.order));
        EXPECT_EQ (block.first, c.first);
        EXPECT_EQ (block.second, c.last);
        EXPECT_EQ (list.undoManager.getUndoDescription(), "move row(s)");
        list.undoManager.undo();
        EXPECT_EQ (list.order(), "PQRST");
    }
}

TEST_F (ExtListboxTest, CtrlZUndoesAMoveAndCtrlShiftZRepeatsIt)
{
    data.moveRows (rowsOf ({ 0, 1 }), 3, true);
    // Gives the undo a selection to drop.
    container.list.selectRow (2);
    EXPECT_TRUE (press ('Z', juce::ModifierKeys::ctrlModifier));
    EXPECT_EQ (data.order(), "PQRST");
    EXPECT_EQ (container.list.getNumSelectedRows(), 0);
    EXPECT_TRUE (press ('Z', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier));
    EXPECT_EQ (data.order(), "RPQST");
    // An empty history still answers the key.
    data.undoManager.clearUndoHistory();
    EXPECT_TRUE (press ('Z', juce::ModifierKeys::ctrlModifier));
    EXPECT_EQ (data.order(), "RPQST");
    // Return with a row selected is left to the dialog around the list ("Ok").
    container.list.selectRow (1);
    EXPECT_FALSE (press (juce::KeyPress::returnKey, 0));
}

TEST_F (ExtListboxTest, DeletingScatteredRowsRemovesExactlyThoseAndOneUndoBringsThemBack)
{
    // Removing row 1 shifts S and T down by one, yet 3 and 4 must still mean the original rows: Q,
    // S and T go.
    data.deleteRows (rowsOf ({ 1, 3, 4 }));
    EXPECT_EQ (data.order(), "PR");
    EXPECT_EQ (data.undoManager.getUndoDescription(), "Delete song(s)");
    EXPECT_TRUE (press ('Z', juce::ModifierKeys::ctrlModifier));
    EXPECT_EQ (data.order(), "PQRST");
}

TEST_F (ExtListboxTest, DroppingRowsSelectsTheMovedBlockAndForeignDropsChangeNothing)
{
    container.list.updateContent();
    auto* target = dynamic_cast<ExtListboxItem*> (container.list.getComponentForRowNumber (3));
    ASSERT_NE (target, nullptr);
    container.list.selectRangeOfRows (0, 1, true);

    juce::Component stranger;
    // The type text matches the list's own, so only the source component tells this drop apart.
    target->itemDropped ({ "letters", &stranger, { 5, 2 } });
    EXPECT_EQ (data.order(), "PQRST");
    EXPECT_FALSE (target->dropAbove || target->dropBelow);

    // y 2 is near the top edge of row 3, so the drop goes above it.
    target->itemDragMove ({ "letters", &container.list, { 5, 2 } });
    EXPECT_TRUE (target->dropAbove);
    target->itemDropped ({ "letters", &container.list, { 5, 2 } });
    EXPECT_EQ (data.order(), "RPQST");
    EXPECT_EQ (container.list.getSelectedRows(), rowsOf ({ 1, 2 }));
    EXPECT_FALSE (target->dropAbove || target->dropBelow);
}

TEST_F (ExtListboxTest, NarrowRowHidesItsMenuButtonButKeepsTheStripOutOfTheContent)
{
    ExtListboxItem item (container.list, data, 0, ExtListboxContentData::showMenuButton);
    item.menuButtonMinWidth = 100;
    item.setSize (80, 40);
    EXPECT_FALSE (item.menuButton.isVisible());
    // 80 minus a 30-pixel strip. At 160 such a strip starts at 130, and the button sits one pixel
    // inside it.
    EXPECT_EQ (item.contentArea.getWidth(), 50);
    item.setSize (160, 40);
    EXPECT_TRUE (item.menuButton.isVisible());
    EXPECT_EQ (item.menuButton.getBounds(), juce::Rectangle<int> (131, 8, 28, 24));

    ExtListboxItem plain (container.list, data, 0, 0);
    EXPECT_EQ (plain.menuButton.getParentComponent(), nullptr);
}

TEST_F (ExtListboxTest, RightClickWithAnEmptyMenuShowsNothing)
{
    container.list.showPopupMenu();
    testing_support::pumpFor (20);
    // The call returns true if a menu was open.
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
}
