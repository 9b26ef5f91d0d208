// The dialog frame's two buttons: which are shown, where they stand, and which keys reach them.

#include "BuildPaths.h"
#include "SettingsTestSupport.h"
#include "ui/DialogPanelWithOkClose.h"

#include <gtest/gtest.h>

using namespace settings_window_test;

namespace
{
// Every case gets a fresh dialog from open(), has its layout checked, and is then closed by one
// key that press() sends through the window's peer. The modal callback writes the outcome to
// `result`, which starts at -1, so a dialog that did not close cannot pass for a 0 or a 1.
// `window` is a SafePointer because the dialog is deleted when its modal state ends.
class DialogPanelWithOkCloseTest : public SettingsWindowFixture
{
protected:
    /** A 300 x 100 content in a panel with these flags, opened as a modal dialog window whose
        result lands in `result`. */
    DialogPanelWithOkClose* open (bool showOk, bool showCancel)
    {
        auto* content = new juce::Component();
        content->setSize (300, 100);
        auto* panel = new DialogPanelWithOkClose (content, 10, juce::Colours::darkgrey, showOk, showCancel);
        juce::DialogWindow::LaunchOptions options;
        options.dialogTitle = "Frame";
        // The dialog takes ownership of the panel, so the pointer open() returns is good only
        // while the window lives.
        options.content.setOwned (panel);
        options.useNativeTitleBar = false;
        options.resizable = false;
        window = options.create();
        window->setVisible (true);
        result = -1;
        // The last argument has the window deleted once it is dismissed; that is what sets
        // `window` back to null.
        window->enterModalState (true, juce::ModalCallbackFunction::create ([this] (int r) { result = r; }), true);
        pump (50);
        return panel;
    }

    /** Presses the key in the window and waits for the dialog to close. */
    void press (int keyCode)
    {
        ASSERT_NE (window, nullptr);
        ASSERT_NE (window->getPeer(), nullptr);
        window->getPeer()->handleKeyPress (juce::KeyPress (keyCode));
        // The window can vanish during a pump, so the SafePointer is tested again before each look
        // at it. After 100 rounds the loop gives up without failing; the caller's check of
        // `result` then reports it.
        for (int i = 0; i < 100 && window != nullptr && window->isCurrentlyModal(); ++i)
            pump (10);
    }

    static void saveSnapshot (juce::Component& c, const juce::String& name)
    {
        const auto file = juce::File (LYROVANT_BUILD_DIR).getChildFile ("screenshots").getChildFile (name);
        file.getParentDirectory().createDirectory();
        // FileOutputStream writes at the end of an existing file, so an old picture has to go
        // first.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (c.createComponentSnapshot (c.getLocalBounds()), out);
    }

    juce::Component::SafePointer<juce::DialogWindow> window;
    int result = -1;
};

TEST_F (DialogPanelWithOkCloseTest, TheFlagsShowTheButtonsAndBothKeysWorkEitherWay)
{
    struct Case
    {
        const char* name;
        bool showOk, showCancel;
        int key;
        int expectedResult;
    };
    const Case cases[] = {
        { "both shown, Return", true, true, juce::KeyPress::returnKey, 1 },
        { "both shown, Escape", true, true, juce::KeyPress::escapeKey, 0 },
        { "only Ok, Escape still cancels", true, false, juce::KeyPress::escapeKey, 0 },
        { "only Cancel, Return still confirms", false, true, juce::KeyPress::returnKey, 1 },
        { "neither shown, Return", false, false, juce::KeyPress::returnKey, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto* panel = open (c.showOk, c.showCancel);
        auto& ok = panel->getOkButton();
        auto& cancel = panel->getCancelButton();
        EXPECT_EQ (ok.isVisible(), c.showOk);
        EXPECT_EQ (cancel.isVisible(), c.showCancel);
        EXPECT_EQ (ok.getName() == "OnDlg", c.showOk);
        EXPECT_EQ (cancel.getName() == "OnDlg", c.showCancel);

        // A shown button stands in the bottom strip; Cancel rightmost, Ok at the right end alone.
        const int rightEdge = panel->getWidth() - 10;
        if (c.showCancel)
            EXPECT_EQ (cancel.getRight(), rightEdge);
        // With both buttons shown, Ok ends 10 pixels left of Cancel; alone, it takes Cancel's
        // place at the right edge.
        if (c.showOk)
            EXPECT_EQ (ok.getRight(), c.showCancel ? cancel.getX() - 10 : rightEdge);
        for (auto* b : { &ok, &cancel })
            if (b->isVisible())
                EXPECT_GE (b->getY(), panel->getContent()->getBottom());

        if (c.showOk && ! c.showCancel)
            saveSnapshot (*panel, "dialog_panel_only_ok.png");
        // Closing deletes the panel with both buttons, so every check that uses `panel`, `ok` or
        // `cancel` has to come before this line.
        press (c.key);
        EXPECT_EQ (result, c.expectedResult);
        // A dialog that the key did not close is removed here, or it would stay modal over the
        // next case.
        if (window != nullptr)
            delete window.getComponent();
    }
}
} // namespace
