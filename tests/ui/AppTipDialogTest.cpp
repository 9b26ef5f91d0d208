/*
 * Tests the tip dialog in two ways: as a bare component, for its size and text, and in a real
 * window, for what happens on closing. A shown tip reports through a callback, and the "don't show
 * again" choice ends up in the settings, where suppressed() reads it. Windows close through the
 * message loop, so the tests pump it until a SafePointer turns null. The tip id and the settings
 * are shared by the cases, so a test that closes a tip first resets the suppression.
 */
#include "RootScreenshot.h"
#include "SettingsTestSupport.h"

#include "ui/DialogPanelWithOkClose.h"
#include "ui/FrameworkDialogs.h"
#include "ui/settings/AppTipDialog.h"

using namespace settings_window_test;

namespace
{
class AppTipDialogTest : public SettingsWindowFixture
{
protected:
    /** Shows the tip, lets act close it, and returns what the caller was told. */
    AppTipResult showAndClose (const AppTipInfo& info, bool tick, const std::function<void (juce::DialogWindow&, DialogPanelWithOkClose&)>& act)
    {
        // The callback writes to these locals by reference, so the function has to wait for the
        // window to go before it returns.
        AppTipResult result;
        int calls = 0;
        // A SafePointer turns null when the window is deleted, which makes it usable as the signal
        // that closing has finished.
        juce::Component::SafePointer<juce::DialogWindow> window (
            AppTipDialog::showTip (info, nullptr, [&] (const AppTipResult& r) { result = r; ++calls; }));
        EXPECT_NE (window, nullptr);
        if (window == nullptr)
            return result;
        pump (50);
        auto* panel = dynamic_cast<DialogPanelWithOkClose*> (window->getContentComponent());
        auto* dialog = dynamic_cast<AppTipDialog*> (panel->getContent());
        // Set without a notification, so the tick can take effect only through the closing that
        // follows.
        dialog->getDontShowAgainToggle().setToggleState (tick, juce::dontSendNotification);
        act (*window, *panel);
        // Closing is not immediate. The loop gives it at most 100 short rounds, so a window that
        // stays open fails the test instead of hanging it.
        for (int i = 0; i < 100 && window != nullptr; ++i)
            pump (10);
        EXPECT_EQ (window, nullptr);
        EXPECT_EQ (calls, 1);
        return result;
    }

    bool suppressed() const { return ! settings->isTipEnabled ("project_files_intro"); }
};

struct SizeCase
{
    const char* name;
    bool body;
    int bullets;
    bool toggle;
    int height;
};

// The heights add up from parts: 100 for a bare title, 64 more for a body, 30 for a toggle without
// a list, and the list height plus 52 when both list and toggle are there. A further 10 separates
// body and list. The first case is 164 + 10 + 48 + 52 = 274, the third 164 + 10 + 120 + 52 = 346.
const SizeCase kSizes[] = {
    { "start-up tip: body, two bullets, toggle", true, 2, true, 274 },
    { "one bullet keeps the list at 42 pixels", true, 1, true, 268 },
    { "five bullets: 24 each", true, 5, true, 164 + 10 + 120 + 52 },
    { "no bullets: no list", true, 0, true, 194 },
    { "no body: the body and its gap go", false, 2, true, 100 + 48 + 52 },
    { "no body, no bullets: 64 lower than with a body", false, 0, true, 194 - 64 },
    { "nothing but a title", false, 0, false, 100 },
};
}

TEST_F (AppTipDialogTest, SizeFollowsBodyBulletsAndToggle)
{
    for (const auto& c : kSizes)
    {
        SCOPED_TRACE (c.name);
        auto info = AppTipDialog::makeProjectFilesTip();
        if (! c.body)
            info.body = {};
        info.bullets.clear();
        for (int i = 0; i < c.bullets; ++i)
            info.bullets.add ("Point " + juce::String (i + 1));
        info.offerDontShowAgain = c.toggle;
        AppTipDialog dialog (info);
        EXPECT_EQ (dialog.getWidth(), 500);
        EXPECT_EQ (dialog.getHeight(), c.height);
        // One bullet needs 24 and is raised to 42, two need 48 and five need 120, so the minimum
        // matters only for a single bullet.
        EXPECT_EQ (dialog.getBulletsHeight(), c.bullets > 0 ? juce::jmax (42, 24 * c.bullets) : 0);
        dialog.resized();
        EXPECT_EQ (dialog.getDontShowAgainToggle().isVisible(), c.toggle);
    }
}

TEST_F (AppTipDialogTest, TheStartUpTipReadsAsWritten)
{
    const auto info = AppTipDialog::makeProjectFilesTip();
    AppTipDialog dialog (info);
    // Each bullet gets a "- " prefix, and line breaks stand between bullets only, with none after
    // the last.
    EXPECT_EQ (dialog.getBulletText(),
               "- Store stem audio in the project folder\n- Store a copy of the main audio in the project folder");
    EXPECT_TRUE (AppTipDialog::isTipEnabled (info.id));
    // An empty id counts as not enabled, whatever the settings hold.
    EXPECT_FALSE (AppTipDialog::isTipEnabled ({}));
}

TEST_F (AppTipDialogTest, ClosingWaysDecideActionAndSuppression)
{
    struct Case
    {
        const char* name;
        bool tick;
        int how; // 0 "Got it", 1 "Open Settings...", 2 Escape
        bool action;
        bool suppressedAfter;
    };
    // The action flag depends on the button alone and the suppression on the tick alone. Escape
    // with the tick set therefore suppresses the tip just as "Got it" does.
    const Case cases[] = {
        { "Got it with the toggle ticked", true, 0, false, true },
        { "Got it without the tick", false, 0, false, false },
        { "Open Settings...", false, 1, true, false },
        { "Escape with the toggle ticked", true, 2, false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The cases share one settings object, so a suppression left by the case before would
        // spoil the result of this one.
        settings->setTipSuppressed ("project_files_intro", false);
        const auto r = showAndClose (AppTipDialog::makeProjectFilesTip(), c.tick, [&] (juce::DialogWindow& w, DialogPanelWithOkClose& panel)
        {
            if (c.how == 0)
            {
                // "Got it" sits on the panel's cancel button, so it closes without choosing the
                // action. The OK button carries the action.
                EXPECT_EQ (panel.getCancelButton().getButtonText(), "Got it");
                panel.getCancelButton().triggerClick();
            }
            else if (c.how == 1)
            {
                EXPECT_EQ (panel.getOkButton().getButtonText(), "Open Settings...");
                panel.getOkButton().triggerClick();
            }
            else
            {
                // The key press is sent to the native window, so there has to be one. A failure
                // here leaves only the lambda.
                ASSERT_NE (w.getPeer(), nullptr);
                w.getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
            }
        });
        EXPECT_EQ (r.actionChosen, c.action);
        EXPECT_EQ (r.dontShowAgain, c.tick);
        EXPECT_EQ (suppressed(), c.suppressedAfter);
        // Checks the stored property under its full key as well. A property that was never written
        // also reads as false.
        EXPECT_EQ ((bool) settings->getUiStateTree()["Tip.project_files_intro.Suppressed"], c.suppressedAfter);
    }
}

// An error alert shown while the start-up tip is open is never covered by it: the tip is no
// always-on-top window, and the program's dialogs close it before they show anything.
TEST_F (AppTipDialogTest, AnAlertShownOverTheTipClosesTheTip)
{
    settings->setTipSuppressed ("project_files_intro", false);
    AppTipResult result;
    int calls = 0;
    juce::Component::SafePointer<juce::DialogWindow> tip (AppTipDialog::showTip (
        AppTipDialog::makeProjectFilesTip(), nullptr, [&] (const AppTipResult& r) { result = r; ++calls; }));
    ASSERT_NE (tip, nullptr);
    pump (50);
    EXPECT_FALSE (tip->isAlwaysOnTop());
    EXPECT_TRUE (ui_test::takeScreenshot ("tip_before_alert.png").existsAsFile());

    FrameworkDialogs dialogs;
    dialogs.showWarning ("Failed to open file...", "There was an error while trying to load the file.");
    // The warning is already requested here. The tip needs further rounds of the message loop
    // before its window is deleted.
    for (int i = 0; i < 100 && tip != nullptr; ++i)
        pump (10);
    EXPECT_EQ (tip, nullptr) << "the tip went";
    EXPECT_EQ (calls, 1);
    EXPECT_FALSE (result.actionChosen);
    EXPECT_FALSE (suppressed()) << "an interrupted tip comes back at the next start";

    auto& modal = *juce::ModalComponentManager::getInstance();
    // Exactly one modal component means that the tip has left the modal stack and only the alert
    // is on it.
    ASSERT_EQ (modal.getNumModalComponents(), 1);
    auto* alert = dynamic_cast<juce::AlertWindow*> (modal.getModalComponent (0));
    ASSERT_NE (alert, nullptr);
    EXPECT_TRUE (alert->isShowing());
    pump (200);
    // The alert alone on the screen, no tip over or under it.
    EXPECT_TRUE (ui_test::takeScreenshot ("tip_closed_by_alert.png").existsAsFile());
    alert->exitModalState (0);
    // Waits until the alert is off the modal stack, so that it does not reach into the next test.
    for (int i = 0; i < 100 && modal.getNumModalComponents() > 0; ++i)
        pump (10);
    EXPECT_FALSE (AppTipDialog::closeOpenTip()) << "nothing left to close";
}
