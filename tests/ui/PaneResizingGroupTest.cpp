/*
 * Checks how a group divides an area among its panes along one axis, and how dragging a bar moves
 * the edge between the two panes beside it. A table of cases feeds one parameterized test, which
 * lays out real components once and compares their bounds. The drag tests share a fixture whose
 * row is already laid out; they move the bar component themselves and then report each step to the
 * group. Throughout, a negative size is a percentage of the free space and a positive one is
 * pixels.
 */
#include "ui/PaneResizeBar.h"
#include "ui/PaneResizingGroup.h"

#include <gtest/gtest.h>

#include <string_view>

namespace
{
using Group = orvx::PaneResizingGroup;

/** One pane of a layout case: min, max, size (negative: percent), the component's extent before
    the layout (0 = never laid out). */
struct PaneSpec
{
    // Extents are heights when the orientation is 1 and widths when it is 0. A size of -30 asks
    // for 30 percent, 40 for 40 pixels.
    int minimum, maximum, size, currentExtent = 0;
};

struct LayoutCase
{
    std::string_view name;
    int orientation;
    // Pixels between neighbouring panes: a pane of 762 px at x = 10 with a gap of 5 puts the next
    // one at 777.
    int gap;
    juce::Rectangle<int> area;
    std::vector<PaneSpec> panes;
    std::vector<juce::Rectangle<int>> expected;
};

// The first case leaves 500 - 40 - 260 = 200 px, which the only proportional pane takes whole
// despite its 30 percent. In the third, 200 - 40 - 260 is negative, so that pane falls back to its
// minimum of 61 and the row of panes ends at 361. In the seventh, half of 400 exceeds the first
// pane's maximum of 50, so it keeps its 30, and the second pane gets the full 400, not 370.
const LayoutCase kLayoutCases[] = {
    { "SingleProportionalPaneTakesAllFreeSpace", 1, 0, { 0, 0, 300, 500 },
      { { 40, 40, 40 }, { 100, 10000, -30 }, { 260, 260, 260 } },
      { { 0, 0, 300, 40 }, { 0, 40, 300, 200 }, { 0, 240, 300, 260 } } },
    { "SingleProportionalPaneIsLimitedToItsMaximum", 1, 0, { 0, 0, 300, 1000 },
      { { 40, 40, 40 }, { 100, 300, -100 } },
      { { 0, 0, 300, 40 }, { 0, 40, 300, 300 } } },
    { "FixedPanesNeedingMoreThanTheAreaOverflowIt", 1, 0, { 0, 0, 300, 200 },
      { { 40, 40, 40 }, { 61, 10000, -201 }, { 260, 260, 260 } },
      { { 0, 0, 300, 40 }, { 0, 40, 300, 61 }, { 0, 101, 300, 260 } } },
    { "HorizontalGroupKeepsTheComponentsHeightAndUsesTheGap", 0, 5, { 10, 20, 1000, 300 },
      { { 200, 10000, -100 }, { 10, 10, 10 }, { 80, 550, 218 } },
      { { 10, 20, 762, 300 }, { 777, 20, 10, 300 }, { 792, 20, 218, 300 } } },
    { "AFixedPaneNeverLaidOutCountsWithItsSizeNotItsMinimum", 1, 0, { 0, 0, 100, 400 },
      { { 0, 1000, -100 }, { 80, 550, 218 } },
      { { 0, 0, 100, 182 }, { 0, 182, 100, 218 } } },
    { "ProportionalPanesSplitTheFreeSpaceByTheirShares", 1, 0, { 0, 0, 100, 400 },
      { { 0, 1000, -25 }, { 0, 1000, -75 } },
      { { 0, 0, 100, 100 }, { 0, 100, 100, 300 } } },
    { "APaneWhoseShareFallsOutsideItsRangeKeepsItsExtentAndTheOthersShareWithoutIt", 1, 0, { 0, 0, 100, 400 },
      { { 0, 50, -50, 30 }, { 0, 1000, -50, 10 } },
      { { 0, 0, 100, 30 }, { 0, 30, 100, 400 } } },
    { "AFixedPaneThatWasResizedKeepsItsNewExtentWithinItsRange", 1, 0, { 0, 0, 100, 400 },
      { { 20, 100, 40, 70 }, { 0, 1000, -100 } },
      { { 0, 0, 100, 70 }, { 0, 70, 100, 330 } } },
    { "AnEmptyAreaStillPlacesEveryPaneAtItsMinimum", 1, 0, { 0, 0, 0, 0 },
      { { 40, 40, 40 }, { 61, 10000, -201 } },
      { { 0, 0, 0, 40 }, { 0, 40, 0, 61 } } },
};

class PaneLayoutTest : public ::testing::TestWithParam<LayoutCase>
{
};

TEST_P (PaneLayoutTest, PlacesEveryPane)
{
    const auto& c = GetParam();
    Group group (c.orientation, c.gap);
    std::vector<std::unique_ptr<juce::Component>> components;
    for (const auto& p : c.panes)
    {
        auto comp = std::make_unique<juce::Component>();
        // A component left at 0 counts as never laid out, so its fixed size applies. One that has
        // an extent counts as resized: 70 px wins over the size 40 where the range is 20 to 100,
        // leaving 330 of 400.
        if (p.currentExtent > 0)
            comp->setSize (c.orientation == 1 ? c.area.getWidth() : p.currentExtent,
                           c.orientation == 1 ? p.currentExtent : c.area.getHeight());
        group.addPane ({ comp.get(), p.minimum, p.maximum, p.size });
        components.push_back (std::move (comp));
    }
    int layoutCalls = 0;
    group.onLayoutChanged = [&] { ++layoutCalls; };

    group.layout (c.area);

    // Checked first, because the loop indexes the expected bounds by pane.
    ASSERT_EQ (components.size(), c.expected.size());
    for (size_t i = 0; i < components.size(); ++i)
        EXPECT_EQ (components[i]->getBounds(), c.expected[i]) << "pane " << i;
    EXPECT_EQ (layoutCalls, 1);
    EXPECT_EQ (group.getBounds(), c.area);
}

INSTANTIATE_TEST_SUITE_P (PaneResizingGroupTest, PaneLayoutTest, ::testing::ValuesIn (kLayoutCases),
                          [] (const auto& info) { return std::string (info.param.name); });

// The factor 2.0 turns -40 into -80, but the proportion stays 40 / 100 = 0.4. Taken from the
// scaled size it would be 0.8 and grow with the factor.
TEST (PaneResizingGroupTest, PaneSizesAreScaledButTheProportionComesFromTheUnscaledSize)
{
    juce::Component c;
    const Group::Pane fixed (&c, 260, 260, 260, 1.5f);
    EXPECT_EQ (fixed.minSize, 390);
    EXPECT_EQ (fixed.maxSize, 390);
    EXPECT_EQ (fixed.size, 390);
    EXPECT_FLOAT_EQ (fixed.proportion, 0.0f);

    const Group::Pane proportional (&c, 100, 1000, -40, 2.0f);
    EXPECT_EQ (proportional.size, -80);
    EXPECT_FLOAT_EQ (proportional.proportion, 0.4f);
}

// If the deleted pane still claimed its 50 px, the other would start at y = 50 with 250 px instead
// of filling the area.
TEST (PaneResizingGroupTest, APaneWhoseComponentWasDeletedIsSkipped)
{
    Group group (1, 0);
    auto gone = std::make_unique<juce::Component>();
    juce::Component kept;
    group.addPane ({ gone.get(), 50, 50, 50 });
    group.addPane ({ &kept, 0, 1000, -100 });
    gone.reset();
    group.layout ({ 0, 0, 100, 300 });
    EXPECT_EQ (kept.getBounds(), juce::Rectangle<int> (0, 0, 100, 300));
}

//==============================================================================
/** A horizontal row: main panels (200..10000, proportional), a 5-px bar and a side panel
    (80..550, fixed 218), laid out in 1000 x 300. */
class PaneBarDragTest : public ::testing::Test
{
protected:
    // The order of adding makes main and side the bar's neighbours. The layout gives main 1000 - 5
    // - 218 = 777 px and already raises changes to 1.
    PaneBarDragTest()
    {
        parent.setBounds (0, 0, 1000, 300);
        for (auto* c : { &main, static_cast<juce::Component*> (&bar), &side })
            parent.addAndMakeVisible (c);
        group.addPane ({ &main, 200, 10000, -100 });
        group.addPane ({ &bar, 5, 5, 5 });
        group.addPane ({ &side, 80, 550, 218 });
        group.onLayoutChanged = [this] { ++changes; };
        group.layout (parent.getLocalBounds());
    }

    /** Presses the bar, drags it by dx and releases it. */
    void dragBarBy (int dx)
    {
        const auto down = bar.getBounds();
        group.resizeBarMoved (bar, orvx::PaneResizeBar::pressed, dummyEvent());
        // The group has to take the displacement from the bar's own position, since the events all
        // carry the same zero coordinates.
        bar.setTopLeftPosition (down.getX() + dx, down.getY());
        group.resizeBarMoved (bar, orvx::PaneResizeBar::dragged, dummyEvent());
        group.resizeBarMoved (bar, orvx::PaneResizeBar::released, dummyEvent());
    }

    juce::MouseEvent dummyEvent()
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &bar, &bar, now, {}, now, 1, false);
    }

    // Members are destroyed in reverse order, so the group goes before the bar it listens to and
    // the panes it points to.
    juce::Component parent, main, side;
    orvx::PaneResizeBar bar { 1 };
    Group group { 0, 0 };
    int changes = 0;
};

TEST_F (PaneBarDragTest, TheGroupListensToItsBarOnceAndStopsWhenCleared)
{
    EXPECT_TRUE (bar.hasListener (&group));
    // The bar is now in the group twice, and one clear() must still leave no listener behind.
    group.addPane ({ &bar, 5, 5, 5 });
    group.clear();
    EXPECT_FALSE (bar.hasListener (&group));
}

TEST_F (PaneBarDragTest, DraggingTheBarMovesTheBoundaryBetweenItsNeighbours)
{
    ASSERT_EQ (main.getBounds(), juce::Rectangle<int> (0, 0, 777, 300));
    dragBarBy (-100);
    EXPECT_EQ (main.getBounds(), juce::Rectangle<int> (0, 0, 677, 300));
    EXPECT_EQ (bar.getBounds(), juce::Rectangle<int> (677, 0, 5, 300));
    EXPECT_EQ (side.getBounds(), juce::Rectangle<int> (682, 0, 318, 300));
    EXPECT_GE (changes, 3) << "each drag step and the release report a layout change";

    // A fixed neighbour keeps its new extent at the next layout.
    group.layout (parent.getLocalBounds());
    EXPECT_EQ (side.getWidth(), 318);
    EXPECT_EQ (main.getWidth(), 677);
}

TEST_F (PaneBarDragTest, ADragStopsAtTheNeighboursLimitsAndTheBarIsPutBackBesideThem)
{
    dragBarBy (-900); // the side panel would be 1118 px: it stops at 550
    EXPECT_EQ (side.getWidth(), 550);
    EXPECT_EQ (main.getWidth(), 445);
    EXPECT_EQ (bar.getX(), 445);
    EXPECT_EQ (side.getRight(), 1000);

    // The bar starts at 445 and lands at 1345, past the parent's right edge at 1000.
    dragBarBy (900); // the side panel would be negative: it stops at 80
    EXPECT_EQ (side.getWidth(), 80);
    EXPECT_EQ (main.getWidth(), 915);
    EXPECT_EQ (bar.getX(), 915);
}

TEST_F (PaneBarDragTest, ABarThatIsTheFirstOrLastPaneIsIgnored)
{
    Group edgeGroup (0, 0);
    orvx::PaneResizeBar edgeBar (1);
    juce::Component other;
    edgeGroup.addPane ({ &edgeBar, 5, 5, 5 });
    edgeGroup.addPane ({ &other, 0, 1000, -100 });
    edgeGroup.layout ({ 0, 0, 200, 50 });
    // The bar is pane 0, so there is no pane before it whose edge it could move, and the other
    // keeps its 195 px.
    const auto before = other.getBounds();
    edgeBar.setTopLeftPosition (50, 0);
    edgeGroup.resizeBarMoved (edgeBar, orvx::PaneResizeBar::dragged, dummyEvent());
    EXPECT_EQ (other.getBounds(), before);
}

TEST_F (PaneBarDragTest, ReleasingUpdatesTheProportionOfAProportionalNeighbour)
{
    Group column (1, 0);
    juce::Component top, bottom;
    orvx::PaneResizeBar hbar (0);
    column.addPane ({ &top, 0, 1000, -50 });
    column.addPane ({ &hbar, 4, 4, 4 });
    column.addPane ({ &bottom, 0, 1000, -50 });
    column.layout ({ 0, 0, 100, 404 });
    ASSERT_EQ (top.getHeight(), 200);

    column.resizeBarMoved (hbar, orvx::PaneResizeBar::pressed, dummyEvent());
    hbar.setTopLeftPosition (0, 100);
    column.resizeBarMoved (hbar, orvx::PaneResizeBar::dragged, dummyEvent());
    column.resizeBarMoved (hbar, orvx::PaneResizeBar::released, dummyEvent());
    EXPECT_EQ (top.getHeight(), 100);
    EXPECT_EQ (bottom.getBounds(), juce::Rectangle<int> (0, 104, 100, 300));

    // The new proportions survive a re-layout of the whole column.
    column.layout ({ 0, 0, 100, 404 });
    // 100 and 300 of the 400 free px are 25 and 75 percent. With the old 50 and 50 this layout
    // would go back to 200 each.
    EXPECT_EQ (top.getHeight(), 100);
    EXPECT_EQ (bottom.getHeight(), 300);
}
} // namespace
