/*
 * Tests for the update checker, run against a local HTTP server with hooks in place of settings,
 * alerts and the web browser. The fixture keeps the canned answer in next, and the hooks read and
 * write its plain members, so a test changes those members, runs a check and inspects what was
 * recorded. Checks and button clicks finish on the message loop, so the tests pump it before they
 * look at results. Covered are silent and user-started checks, the dialog's buttons, overlapping
 * checks and a missing or refused address.
 */
#include "BuildPaths.h"
#include "StandaloneApplication.h"
#include <gtest/gtest.h>

#include "ThemeTestSupport.h"
#include "program/LatestVersionCheckerAndUpdater.h"
#include "support/FakeHttpServer.h"
#include "support/PumpUntil.h"
#include "ui/UpdateDialog.h"

using testing_support::FakeHttpServer;
using testing_support::pumpFor;
using testing_support::pumpUntil;

namespace
{
struct Alert
{
    juce::MessageBoxIconType icon;
    juce::String title, text;
};

/** The checker with its settings, alerts and web pages recorded, asking a local server. */
class UpdateCheckerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip leaves checker null, and TearDown still runs after it, which works because
        // resetting an empty unique_ptr does nothing.
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        checker = std::make_unique<LatestVersionCheckerAndUpdater>();
        // The hooks capture this and read the members at call time, so a test can change address,
        // ignored or pageOpens after SetUp and the next call sees it.
        checker->getServiceAddress = [this] { return address; };
        checker->getIgnoredVersion = [this] { return ignored; };
        checker->setIgnoredVersion = [this] (const juce::String& v) { ignored = v; };
        checker->getDontCheck = [this] { return dontCheck; };
        checker->setDontCheck = [this] (bool on) { dontCheck = on; ++dontCheckStores; };
        checker->showAlert = [this] (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& text)
        { alerts.push_back ({ icon, title, text }); };
        checker->openPage = [this] (const juce::String& page) { pagesOpened.add (page); return pageOpens; };
        checker->clientOptions.timeoutMs = 1000;
        address = server.address();
    }

    void TearDown() override
    {
        // The checker goes first, while the server and the members its hooks refer to still exist;
        // the short pump then delivers messages that were already queued.
        checker.reset();
        pumpFor (20);
    }

    /** Runs a check and waits for its outcome. */
    void check (bool userStarted)
    {
        checker->checkForNewVersion (userStarted);
        ASSERT_TRUE (pumpUntil ([this] { return ! checker->isChecking(); }, 10000));
        pumpFor (50);
    }

    UpdateDialog* dialog() const
    {
        auto* w = checker->getUpdateDialogWindow();
        return w != nullptr ? dynamic_cast<UpdateDialog*> (w->getContentComponent()) : nullptr;
    }

    // Declared before server because the server's handler returns a copy of it; a 204 is the
    // answer for being up to date.
    FakeHttpServer::Response next { 204, {} };
    FakeHttpServer server { [this] (const juce::String&) { return next; } };
    testing_support::ScopedAppLookAndFeel lookAndFeel;
    std::unique_ptr<LatestVersionCheckerAndUpdater> checker;
    juce::String address, ignored;
    bool dontCheck = false, pageOpens = true;
    // Counts the stores as well as keeping the value, since storing the same value twice would not
    // show in dontCheck.
    int dontCheckStores = 0;
    std::vector<Alert> alerts;
    juce::StringArray pagesOpened;
};
}

TEST_F (UpdateCheckerTest, UpToDateAndFailuresAreShownOnlyWhenTheUserAsked)
{
    check (false);
    EXPECT_TRUE (alerts.empty());
    check (true);
    ASSERT_EQ (alerts.size(), 1u);
    EXPECT_EQ (alerts[0].title, "App Update");
    EXPECT_EQ (alerts[0].text, "You have the latest version!");
    EXPECT_EQ (alerts[0].icon, juce::MessageBoxIconType::InfoIcon);

    next = { 500, "oops" };
    check (false);
    EXPECT_EQ (alerts.size(), 1u);
    check (true);
    ASSERT_EQ (alerts.size(), 2u);
    EXPECT_EQ (alerts[1].text, "Unable to check for updates right now.\nPlease try again later.");
    EXPECT_EQ (alerts[1].icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (checker->getUpdateDialogWindow(), nullptr);
}

TEST_F (UpdateCheckerTest, ANewerReleaseOpensTheDialogAndItsButtonsAct)
{
    // 5.10.0 is newer than 5.2.0 because 10 is above 2 as a number, though plain text order would
    // put it first.
    next = { 200, R"({"version":"5.10.0","user_message":"Faster stems and a new chord lane."})" };
    check (false);
    ASSERT_NE (dialog(), nullptr);
    EXPECT_EQ (checker->getUpdateDialogWindow()->getName(), "Download Lyrovant 5 version 5.10.0?");
    EXPECT_EQ (dialog()->getWidth(), 600);
    EXPECT_EQ (dialog()->getHeight(), 250);
    EXPECT_EQ (dialog()->getVersionLabel().getText(), "Version 5.10.0 is available.  You have version 5.2.0");
    EXPECT_TRUE (checker->getUpdateDialogWindow()->isCurrentlyModal());
    pumpFor (200);
    {
        const auto image = dialog()->createComponentSnapshot (dialog()->getLocalBounds());
        const auto file = juce::File (LYROVANT_BUILD_DIR).getChildFile ("screenshots").getChildFile ("update_dialog.png");
        file.getParentDirectory().createDirectory();
        // FileOutputStream appends to an existing file, so an earlier picture is deleted first;
        // the closing brace destroys the stream, which flushes it.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    // The toggle is stored on its own click and before a button acts.
    dialog()->getDontCheckToggle().triggerClick();
    // triggerClick posts the click instead of running it at once, so the loop has to turn before
    // the stored value is checked.
    pumpFor (50);
    EXPECT_TRUE (dontCheck);
    dialog()->getIgnoreButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return checker->getUpdateDialogWindow() == nullptr; }, 3000));
    EXPECT_EQ (ignored, "5.10.0");
    EXPECT_EQ (dontCheckStores, 2);
    EXPECT_TRUE (pagesOpened.isEmpty());

    // The ignored release: silent for the automatic check, shown when the user asks.
    check (false);
    EXPECT_EQ (checker->getUpdateDialogWindow(), nullptr);
    // By now both the ignored version and the don't-check setting are stored, and a user request
    // goes past both.
    check (true);
    ASSERT_NE (dialog(), nullptr);
    EXPECT_EQ (dialog()->getHeight(), 250);
    EXPECT_TRUE (dialog()->getDontCheckToggle().getToggleState());

    // "Download Page" opens the page; when that fails the user is told.
    pageOpens = false;
    dialog()->getDownloadPageButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return checker->getUpdateDialogWindow() == nullptr; }, 3000));
    EXPECT_EQ (pagesOpened.size(), 1);
    ASSERT_FALSE (alerts.empty());
    EXPECT_TRUE (alerts.back().text.startsWith ("Unable to open the download page.\n"));
}

TEST_F (UpdateCheckerTest, AUserRequestDuringARunningCheckIsFoldedIntoIt)
{
    next = { 204, {}, {}, 400 };
    checker->checkForNewVersion (false);
    ASSERT_TRUE (checker->isChecking());
    checker->checkForNewVersion (true);
    // The second call starts no new request but makes the running automatic check report its
    // outcome, which it would otherwise keep silent.
    EXPECT_EQ (checker->getNumChecksStarted(), 1);
    ASSERT_TRUE (pumpUntil ([this] { return ! alerts.empty(); }, 10000));
    EXPECT_EQ (alerts[0].text, "You have the latest version!");
    EXPECT_EQ (server.getRequestLines().size(), 1);
}

TEST_F (UpdateCheckerTest, WithoutAServiceNothingIsSent)
{
    address = {};
    checker->checkForNewVersion (false);
    EXPECT_FALSE (checker->isChecking());
    EXPECT_TRUE (alerts.empty());
    checker->checkForNewVersion (true);
    ASSERT_EQ (alerts.size(), 1u);
    EXPECT_EQ (alerts[0].text, "Checking for updates is not set up in this build of Lyrovant.");

    // A plain web address is refused without a request.
    address = "http://updates.example.org/latest";
    // Refusals come before a check is counted or sent; the user still gets an alert, the second
    // one here.
    checker->checkForNewVersion (true);
    EXPECT_FALSE (checker->isChecking());
    EXPECT_EQ (alerts.size(), 2u);
    EXPECT_EQ (checker->getNumChecksStarted(), 0);
    EXPECT_TRUE (server.getRequestLines().isEmpty());
}
