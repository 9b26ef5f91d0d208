/*
 * Drives the loop panel from both sides: a click must reach the transport's state, and a state
 * property written directly must show on the controls. The tests build the panel over the shared
 * fixture's transport and run the message loop after each simulated click, because the click is
 * delivered as a posted message. Two further tests check layout and wiring: that rows are not
 * clipped by a parent, and that arrows line up with their commands.
 */
#include "TransportTestSupport.h"
#include "ui/transport/LoopControlComponent.h"

#include <gtest/gtest.h>

namespace
{
class LoopControlComponentTest : public ::testing::Test, protected transport_test::Fixture
{
protected:
    // Panels keep a pointer to this; as a fixture member it outlives the panel each test creates
    // on its stack.
    juce::ApplicationCommandManager commandManager;
};
} // namespace

TEST_F (LoopControlComponentTest, ClearSetsRepeatsToZero)
{
    // Written before the panel exists, so the 5.0 below proves that construction reads the current
    // state and does not wait for a change.
    transport.getState().setProperty (IDs::LooperNumRepeats, 5, nullptr);
    LoopControlComponent panel (phraseTrainer, transport, &commandManager);
    EXPECT_DOUBLE_EQ (panel.getRepeatCount().getValue(), 5.0);
    panel.getClearButton().triggerClick();
    transport_test::pump (100);
    EXPECT_EQ (transport.getLooperNumRepeats(), 0);
    EXPECT_EQ (panel.getRepeatCount().getTextFromValue (panel.getRepeatCount().getValue()), "0");
}

TEST_F (LoopControlComponentTest, AtEndTogglesWriteTheModeAndFollowIt)
{
    LoopControlComponent panel (phraseTrainer, transport, &commandManager);
    ASSERT_NE (panel.getModeToggle (4), nullptr);
    EXPECT_TRUE (panel.getModeToggle (0)->getToggleState());

    // Toggle indices are the loop mode numbers: clicking toggle 4 stores mode 4.
    panel.getModeToggle (4)->triggerClick(); // "% of loop"
    transport_test::pump (50);
    EXPECT_EQ ((int) transport.getLoopMode(), 4);

    transport.getState().setProperty (IDs::loopMode, 2, nullptr);
    EXPECT_TRUE (panel.getModeToggle (2)->getToggleState());
    EXPECT_FALSE (panel.getModeToggle (4)->getToggleState());

    // The lit toggle stays where the last mode with a toggle put it, so 2 is still on after the
    // mode becomes 5.
    transport.getState().setProperty (IDs::loopMode, 5, nullptr); // by one bar: no toggle of its own
    EXPECT_TRUE (panel.getModeToggle (2)->getToggleState());
}

TEST_F (LoopControlComponentTest, RepeatControlsCanBeLockedAndThePictureIgnoresTheMouse)
{
    LoopControlComponent panel (phraseTrainer, transport, &commandManager);
    panel.setRepeatControlsEnabled (false);
    EXPECT_FALSE (panel.getRepeatCount().isEnabled());
    EXPECT_FALSE (panel.getClearButton().isEnabled());
    EXPECT_FALSE (panel.getAdjustment().getPicture().isEnabled());
    EXPECT_EQ (panel.getTabs().getNumTabs(), 2);
    EXPECT_EQ (panel.getTabs().getTabNames()[0], "Adjust");

}

namespace
{
/** The part of a component left visible by every parent up to top, in top's coordinates. */
juce::Rectangle<int> shownPart (const juce::Component& c, const juce::Component& top)
{
    auto shown = top.getLocalArea (&c, c.getLocalBounds());
    // Every ancestor's bounds are converted to top's coordinates before intersecting, so nested
    // offsets cannot skew the result. A row 30 high that starts 20 above its page's bottom edge
    // comes back 20 high. The walk stops before top, whose own bounds are applied in the return.
    for (auto* p = c.getParentComponent(); p != nullptr && p != &top; p = p->getParentComponent())
        shown = shown.getIntersection (top.getLocalArea (p, p->getLocalBounds()));
    return shown.getIntersection (top.getLocalBounds());
}
} // namespace

// The loop control fills the Tools tab's row at its own size: every row of both tabs, down to
// "move 'At end'" and "to next Section", is shown whole inside the panel's own frame.
TEST_F (LoopControlComponentTest, EveryRowOfBothTabsIsShownWhole)
{
    LoopControlComponent panel (phraseTrainer, transport, &commandManager);
    // Nothing here sets a size, so this is the one the panel gives itself.
    ASSERT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, 210, 220));
    // Leaves a 2-pixel border on each side: (2, 2, 206, 216).
    const auto frame = panel.getLocalBounds().reduced (2);
    const char* pictures[] = { "loop_control_adjust.png", "loop_control_at_end.png" };
    for (int tab = 0; tab < 2; ++tab)
    {
        SCOPED_TRACE (panel.getTabs().getTabNames()[tab]);
        panel.getTabs().setCurrentTabIndex (tab);
        auto* page = panel.getTabs().getCurrentContentComponent();
        ASSERT_NE (page, nullptr);
        // Without this an empty page would pass, as the loop below would check nothing.
        ASSERT_GT (page->getNumChildComponents(), 4);
        for (auto* row : page->getChildren())
        {
            const auto whole = panel.getLocalArea (row, row->getLocalBounds());
            SCOPED_TRACE (row->getName() + " " + whole.toString());
            // Compared as text so that a failure prints both rectangles.
            EXPECT_EQ (shownPart (*row, panel).toString(), whole.toString());
            EXPECT_TRUE (frame.contains (whole));
        }
        transport_test::saveSnapshot (panel, pictures[tab]);
    }
}

TEST_F (LoopControlComponentTest, ArrowsPointTheirWayAndTriggerTheLoopCommands)
{
    LoopAdjustmentComponent adjust (juce::Colours::gold, juce::Colours::orange, &commandManager);
    const auto& arrows = adjust.getArrows();
    ASSERT_EQ (arrows.size(), 12u);
    EXPECT_EQ (LoopAdjustmentComponent::arrowCommands()[0], 0x30190f);
    // Arrow i must carry command i, so reordering one list without the other fails here. The size
    // check above keeps the index within the arrows.
    for (size_t i = 0; i < arrows.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (arrows[i]->getCommandID(), LoopAdjustmentComponent::arrowCommands()[i]);
        // Left column arrows point left: their tip is the path's left-most point.
        const auto b = arrows[i]->getArrowPath().getBounds();
        const bool left = arrows[i]->getX() < 100;
        juce::Path probe = arrows[i]->getArrowPath();
        EXPECT_EQ (probe.contains (left ? b.getX() + 2.0f : b.getRight() - 2.0f, b.getCentreY()), true);
        // An arrow that took the focus when clicked would draw key presses away from the component
        // that had it.
        EXPECT_FALSE (arrows[i]->getWantsKeyboardFocus());
    }
}
