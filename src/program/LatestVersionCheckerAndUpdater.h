#pragma once

#include "services/UpdateCheck.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

class UpdateDialog;

/** Asks the update service for the latest release on a thread of its own ("VersionChecker") and
    tells the user: a newer release opens the update dialog; "up to date" and failures are shown
    only when the user asked for the check. There is no download or install step: "Download Page"
    opens the page. One instance at most, deleted at shutdown; replies and dialog results that
    arrive after it are dropped. Message thread, except the request. */
class LatestVersionCheckerAndUpdater : public juce::DeletedAtShutdown,
                                       private juce::Thread
{
public:
    /** The instance, made on first use. */
    static LatestVersionCheckerAndUpdater& getInstance();
    /** The instance if one exists. */
    static LatestVersionCheckerAndUpdater* getInstanceWithoutCreating() noexcept;

    LatestVersionCheckerAndUpdater();
    ~LatestVersionCheckerAndUpdater() override;

    /** Starts a check; a user's request during a running check makes that check report to the
        user instead of starting another. */
    void checkForNewVersion (bool userStarted);

    bool isChecking() const { return isThreadRunning(); }
    /** Number of checks started (a request folded into a running check does not count). */
    int getNumChecksStarted() const noexcept { return numChecksStarted; }
    juce::DialogWindow* getUpdateDialogWindow() const noexcept { return updateDialogWindow.get(); }
    const juce::String& getDownloadFile() const noexcept { return downloadFile; }

    //==============================================================================================
    /** Seams the tests replace; the defaults use the program's settings, alerts and desktop. */
    /** The service address (the settings' override, else the built-in one). */
    std::function<juce::String()> getServiceAddress;
    /** The ignored release version of the settings. */
    std::function<juce::String()> getIgnoredVersion;
    std::function<void (const juce::String&)> setIgnoredVersion;
    /** "DontAskIfAutoUpdate": whether it holds a value, and storing the toggle. */
    std::function<bool()> getDontCheck;
    std::function<void (bool)> setDontCheck;
    /** Shows an alert (information or warning) with the given title and text. */
    std::function<void (juce::MessageBoxIconType, const juce::String&, const juce::String&)> showAlert;
    /** Opens a web page; false when it could not be opened. */
    std::function<bool (const juce::String&)> openPage;
    UpdateCheck::ClientOptions clientOptions;

    /** Handles a reply on the message thread (what the thread posts). */
    void handleServerResponse (int status, const juce::String& body);

private:
    void run() override;
    void showUpToDate();
    void reportCheckFailure (int status, const juce::String& failure, const juce::String& body);
    void showUpdateDialog (const juce::String& version, const juce::String& message);
    void dialogFinished (juce::Component* window, int result);

    bool userStarted = false;
    int numChecksStarted = 0;
    juce::String downloadFile, requestAddress;
    std::unique_ptr<juce::DialogWindow> updateDialogWindow;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LatestVersionCheckerAndUpdater)
    JUCE_DECLARE_NON_COPYABLE (LatestVersionCheckerAndUpdater)
};
