/*
 * Drives the bar lane's loop-region editor from opening to Ok, Cancel or the close button, and
 * checks what each leaves in the beat grid, the undo history and the next editor's defaults. The
 * fixture builds a regular 4/4 grid with a looping region, and each test opens the editor through
 * the lane, moves its sliders and reads the bar lines back from the song. The lane, the song and
 * the editor share one undo manager, so the tests can tell a single closed step from no change at
 * all.
 */
#include "../StandaloneApplication.h"
#include <gtest/gtest.h>

#include "model/BeatsTestSupport.h"
#include "model/ViewAreaDataModel.h"
#include "model/practice/TransportModel.h"
#include "support/RegisteredModels.h"
#include "support/ScriptedDialogs.h"
#include "support/TestCoreServices.h"
#include "ui/CommandIDs.h"
#include "ui/ThemeTestSupport.h"
#include "ui/tracks/BarEditorInLoopRegion.h"
#include "ui/tracks/BarTrack.h"

namespace
{
constexpr double kSongSeconds = 200.0; // 4/4 at 120 BPM: bars every 2 s

/** The bar lane over an exact 4/4 grid with the loop on over 20..36 s (eight bars). */
class BarEditorInLoopRegionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // At 120 BPM the 200 s hold 400 beats and 100 bars; the first argument adds one more bar
        // of 4 beats, giving 404.
        song.loadGrid (beats_test::makeGrid (int (kSongSeconds * 2) + 4, int (kSongSeconds / 2), 4, 0), kSongSeconds);
        song.beats.setSnapping (SnappingValue::none, nullptr);
        viewArea.totalRange = juce::Range<double> (0.0, kSongSeconds);
        viewArea.setVisibleRange ({ 0.0, 100.0 }, nullptr);
        transport.getState().setProperty ("playState", (int) TransportModel::Stopped, nullptr);
        transport.setLoopInnerRegion ({ 20.0f, 36.0f }, nullptr);
        transport.setLooping (true, nullptr);
        lane = std::make_unique<BarTrack> (&viewArea, &transport, &song.beats);
        lane->setBounds (0, 0, 1000, 35);
        lane->setUndoManager (&song.undo);
        // Starts from an empty history, so that a later canUndo() speaks only of what the editor
        // did.
        song.undo.clearUndoHistory();
    }

    void TearDown() override
    {
        // The lane goes first, while the models it points to and the message loop are still there.
        lane.reset();
        pump(); // windows closed by the editor go after the event that closed them
    }

    static void pump() { juce::MessageManager::getInstance()->runDispatchLoopUntil (20); }

    // The reference is good only while that editor is open: confirm, cancel or another open() ends
    // its use.
    BarEditorInLoopRegion& open()
    {
        lane->modifyBarsInLoopRegion();
        auto* editor = lane->getBarEditor();
        EXPECT_NE (editor, nullptr);
        return *editor;
    }

    /** Bar lines inside [a, b]. */
    std::vector<double> barsIn (double a, double b) const
    {
        std::vector<double> out;
        // The 1 ms of slack keeps lines that sit on the loop ends, so n bars filling the region
        // give n + 1 lines.
        for (double t : song.bars())
            if (t >= a - 1.0e-3 && t <= b + 1.0e-3)
                out.push_back (t);
        return out;
    }

    bool commandActive()
    {
        juce::ApplicationCommandInfo info (CommandIDs::modifyBarsInLoop);
        // The lane fills in the flags for its present state; a clear isDisabled bit means the
        // command can be used.
        lane->getCommandInfo (CommandIDs::modifyBarsInLoop, info);
        return (info.flags & juce::ApplicationCommandInfo::isDisabled) == 0;
    }

    // The order matters: dialogs needs core, song and the two references need models, and the
    // lane, declared last, is destroyed before everything it uses.
    testing_support::ScopedAppLookAndFeel lookAndFeel;
    testing_support::TestCoreServices core;
    testing_support::ScriptedDialogs dialogs { core };
    testing_support::RegisteredModels models;
    beats_test::Song song { models.beats, models.timeSignatures };
    ViewAreaDataModel& viewArea = models.viewArea;
    TransportModel& transport = models.transport;
    std::unique_ptr<BarTrack> lane;
};
} // namespace

TEST_F (BarEditorInLoopRegionTest, ABarCountReLaysTheLoopAsOneStepAndBecomesTheNextDefault)
{
    // Each test runs in a process of its own: this is the first editor of the run.
    auto& first = open();
    // 16 s of loop at 2 s a bar.
    EXPECT_EQ (first.getBarCount(), 8);
    EXPECT_TRUE (first.usesBarCount());
    EXPECT_EQ (juce::roundToInt (first.getTempo()), 120);
    EXPECT_TRUE (first.getTopLevelComponent()->isOnDesktop()) << "the editor lives in its own window";

    const auto before = song.bars();
    // The bar times alone could match while the stored tree differs, so the XML is compared as
    // well.
    const auto beforeXml = song.beatsTree.toXmlString();
    // The synchronous notification lets the editor react to the slider before confirm() runs.
    first.barCountSlider.setValue (12, juce::sendNotificationSync);
    first.confirm();
    EXPECT_EQ (lane->getBarEditor(), nullptr) << "Ok closes the window";
    const auto inside = barsIn (20.0, 36.0);
    ASSERT_EQ (inside.size(), 13u) << "twelve equal bars between the loop ends";
    // Twelve bars over 16 s last 1.333 s each, instead of 2 s.
    EXPECT_NEAR (inside[1] - inside[0], 16.0 / 12.0, 1.0e-3);
    EXPECT_EQ (song.undo.getUndoDescription(), "Modify Bars in Loop Region");
    // With no action in the open transaction, the user's next edit can't merge into this one.
    EXPECT_EQ (song.undo.getNumActionsInCurrentTransaction(), 0) << "the step is closed";

    const auto after = song.bars();
    const auto afterXml = song.beatsTree.toXmlString();
    // Repeated cycles would show any drift or leftover that a single undo and redo might hide.
    for (int cycle = 0; cycle < 5; ++cycle)
    {
        SCOPED_TRACE (cycle);
        ASSERT_TRUE (song.undo.undo());
        EXPECT_EQ (song.bars(), before);
        EXPECT_EQ (song.beatsTree.toXmlString(), beforeXml);
        EXPECT_FALSE (song.undo.canUndo()) << "one step";
        ASSERT_TRUE (song.undo.redo());
        EXPECT_EQ (song.bars(), after);
        EXPECT_EQ (song.beatsTree.toXmlString(), afterXml);
    }

    auto& second = open();
    EXPECT_EQ (second.getBarCount(), 12);
    // 5 differs from both 8 and 12, so a cancelled value that leaked into the bars or the default
    // would be seen.
    second.barCountSlider.setValue (5, juce::sendNotificationSync);
    second.cancel();
    EXPECT_EQ (song.bars(), after) << "Cancel changes nothing";
    EXPECT_EQ (open().getBarCount(), 12) << "nor the default";
}

TEST_F (BarEditorInLoopRegionTest, OnlyATempoOtherThanTheSongsOwnChoosesTheFixedTempo)
{
    auto& editor = open();
    editor.bpmSlider.setValue (120, juce::sendNotificationSync); // the song's rounded average
    EXPECT_TRUE (editor.usesBarCount());
    EXPECT_FALSE (editor.useFixedBpmToggle.getToggleState());
    editor.bpmSlider.setValue (100, juce::sendNotificationSync);
    EXPECT_TRUE (editor.useFixedBpmToggle.getToggleState());
    EXPECT_FALSE (editor.usesBarCount());
    editor.confirm();
    const auto inside = barsIn (20.0, 36.0);
    ASSERT_GE (inside.size(), 3u);
    // Four beats at 100 BPM last 4 * 60 / 100 = 2.4 s. The 16 s loop holds no whole number of such
    // bars (6.67), so the test checks the spacing and not an exact count.
    EXPECT_NEAR (inside[1] - inside[0], 2.4, 1.0e-3) << "4/4 at 100 BPM";
    EXPECT_EQ (song.undo.getUndoDescription(), "Modify Bars in Loop Region");
}

TEST_F (BarEditorInLoopRegionTest, ARegionAcrossATimeSignatureChangeIsRefusedWithAMessage)
{
    // 30 s lies inside the 20..36 s loop and on a bar line, 15 bars of 2 s from the start. The
    // bars are recorded after this, so the comparison covers the editor alone.
    song.timeSigs.addTimeSignature ({ 30.0, 3, 4, 15, false }, nullptr, true);
    const auto before = song.bars();
    auto& editor = open();
    editor.barCountSlider.setValue (12, juce::sendNotificationSync);
    editor.confirm();
    EXPECT_EQ (song.bars(), before);
    EXPECT_FALSE (song.undo.canUndo());
    ASSERT_EQ (dialogs.asked.size(), 1);
    EXPECT_EQ (dialogs.asked[0], "warning: Modify Bars in Region");
    EXPECT_EQ (dialogs.lastMessage, "The current loop region includes a Time Signature change. Please select a region that "
                                    "doesn't include a Time Signature.");
    EXPECT_EQ (lane->getBarEditor(), nullptr) << "the window closes";
}

TEST_F (BarEditorInLoopRegionTest, TheCloseButtonCancelsAndANewEditorReplacesAnOpenOne)
{
    auto& first = open();
    // A SafePointer turns null when its component is deleted, so it can be checked after the
    // window is gone. No pump() follows the second open(), so the old window has to be deleted
    // within that call.
    juce::Component::SafePointer<juce::Component> firstWindow (first.getTopLevelComponent());
    open();
    EXPECT_EQ (firstWindow.getComponent(), nullptr) << "one editor per lane";

    const auto before = song.bars();
    auto* window = dynamic_cast<BarEditorDialogWindow*> (lane->getBarEditor()->getTopLevelComponent());
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Modify Bars in Region");
    EXPECT_EQ (window->getPositionKey(), "BarRegionEditorPosition");
    // The editor's 250 x 135 plus the frame and the title bar.
    EXPECT_EQ (window->getWidth(), 254);
    EXPECT_EQ (window->getHeight(), 163);
    window->closeButtonPressed();
    EXPECT_EQ (lane->getBarEditor(), nullptr);
    EXPECT_EQ (song.bars(), before);
    EXPECT_FALSE (song.undo.canUndo());
}

TEST_F (BarEditorInLoopRegionTest, TheMenuItemAndTheCommandFollowLooping)
{
    const auto menuItemEnabled = [this]
    {
        // The menu is built anew on each call, because an item's enabled state is fixed when it is
        // added.
        const auto menu = lane->createContextMenu (100);
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == "Modify bars in loop region...")
                return it.getItem().isEnabled;
        // A missing item fails here; returning false alone would pass for a disabled one once
        // looping is off.
        ADD_FAILURE() << "no menu item";
        return false;
    };
    EXPECT_TRUE (menuItemEnabled());
    EXPECT_TRUE (commandActive());

    juce::Array<juce::CommandID> commands;
    lane->getAllCommands (commands);
    EXPECT_TRUE (commands.contains (CommandIDs::modifyBarsInLoop));

    transport.setLooping (false, nullptr);
    EXPECT_FALSE (menuItemEnabled());
    EXPECT_FALSE (commandActive());
    // Calling perform() directly skips the command manager's own check of the disabled flag, so
    // the lane itself must refuse to open the editor without a loop.
    lane->perform (juce::ApplicationCommandTarget::InvocationInfo (CommandIDs::modifyBarsInLoop));
    EXPECT_EQ (lane->getBarEditor(), nullptr);

    transport.setLooping (true, nullptr);
    lane->perform (juce::ApplicationCommandTarget::InvocationInfo (CommandIDs::modifyBarsInLoop));
    EXPECT_NE (lane->getBarEditor(), nullptr) << "the command opens the editor";
}
