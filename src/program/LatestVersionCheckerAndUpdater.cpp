/*
 * Asks the update service on a worker thread whether a newer release exists and tells the user.
 * checkForNewVersion checks the address and starts the thread, run() makes the request and posts
 * the reply to the message thread, and handleServerResponse has UpdateCheck interpret it before
 * choosing a dialog, an alert or a failure report. Settings, alerts and the browser are reached
 * through function members that the constructor fills with defaults. userStarted decides whether
 * results other than a new release are shown to the user.
 */
#include "program/LatestVersionCheckerAndUpdater.h"

#include "app/AppSettings.h"
#include "app/FileManagerReveal.h"
#include "app/Identifiers.h"
#include "program/TheApp.h"
#include "ui/MainWindow.h"
#include "ui/UpdateDialog.h"

namespace
{
// Set by the first object constructed, through getInstance() or directly, and cleared by that same
// object's destructor. Further objects leave it alone.
LatestVersionCheckerAndUpdater* instance = nullptr;

// Null when there are no application settings, so callers must check the result.
SettingsFile* settingsFile()
{
    auto* settings = AppSettings::getInstance();
    return settings != nullptr ? &settings->getPropertiesFile() : nullptr;
}

juce::Component* mainWindowForAlerts()
{
    // The alert sits over the program's main window when there is one.
    auto* app = getTheApp();
    return app != nullptr ? app->getMainWindow() : nullptr;
}
} // namespace

LatestVersionCheckerAndUpdater& LatestVersionCheckerAndUpdater::getInstance()
{
    if (instance == nullptr)
        instance = new LatestVersionCheckerAndUpdater();
    return *instance;
}

LatestVersionCheckerAndUpdater* LatestVersionCheckerAndUpdater::getInstanceWithoutCreating() noexcept
{
    return instance;
}

LatestVersionCheckerAndUpdater::LatestVersionCheckerAndUpdater() : juce::Thread ("VersionChecker")
{
    if (instance == nullptr)
        instance = this;

    getServiceAddress = []
    {
        auto* file = settingsFile();
        return UpdateCheck::serviceAddress (file != nullptr ? file->getValue (UpdateCheck::kAddressKey) : juce::String());
    };
    getIgnoredVersion = []
    {
        auto* settings = AppSettings::getInstance();
        return settings != nullptr ? settings->getPropertiesFile().getValue (IDs::IgnoreThisReleaseVersion.toString())
                                   : juce::String();
    };
    setIgnoredVersion = [] (const juce::String& version)
    {
        if (auto* settings = AppSettings::getInstance())
            settings->setIgnoredReleaseVersion (version);
    };
    // Any non-empty stored value means yes. That is why setDontCheck removes the key to say no: a
    // stored "0" would still read as set.
    getDontCheck = []
    {
        auto* file = settingsFile();
        return file != nullptr && file->getValue (IDs::DontAskIfAutoUpdate.toString()).isNotEmpty();
    };
    setDontCheck = [] (bool dontCheck)
    {
        auto* file = settingsFile();
        if (file == nullptr)
            return;
        if (dontCheck)
            file->setValue (IDs::DontAskIfAutoUpdate.toString(), true);
        else
            file->removeValue (IDs::DontAskIfAutoUpdate.toString());
        if (file->needsToBeSaved())
            file->saveIfNeeded();
    };
    showAlert = [] (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& text)
    {
        juce::AlertWindow::showMessageBoxAsync (icon, title, text, {}, mainWindowForAlerts());
    };
    openPage = [] (const juce::String& page) { return openWithDesktop (page); };
}

LatestVersionCheckerAndUpdater::~LatestVersionCheckerAndUpdater()
{
    // The thread is stopped first because run() uses this object's members. The weak references
    // are cleared before the window goes, so a reply or a modal callback still queued finds no
    // checker and does nothing.
    stopThread (6000);
    if (instance == this)
        instance = nullptr;
    masterReference.clear();
    updateDialogWindow.reset();
}

// A user's request during an automatic check turns that check into a user's one: userStarted is
// read when the reply is handled, not when the request is made. The running check's flag is only
// raised here, so an automatic request cannot silence it.
void LatestVersionCheckerAndUpdater::checkForNewVersion (bool startedByUser)
{
    if (isThreadRunning())
    {
        // The running check reports to the user instead of a second one starting.
        if (startedByUser)
            userStarted = true;
        return;
    }

    userStarted = startedByUser;
    // Stored in a member because run() reads it on the worker thread. The return above keeps it
    // from changing while that thread runs.
    requestAddress = getServiceAddress ? getServiceAddress() : juce::String();
    if (requestAddress.isEmpty())
    {
        juce::Logger::writeToLog ("App update check skipped: no update service is configured.");
        if (userStarted && showAlert)
            showAlert (juce::MessageBoxIconType::InfoIcon, UpdateCheck::kAlertTitle,
                       "Checking for updates is not set up in this build of Lyrovant.");
        return;
    }
    if (! UpdateCheck::isAllowedServiceAddress (requestAddress))
    {
        // Status 0 stands for a failure before any request was sent.
        reportCheckFailure (0, "The update service address is not a secure (https) address.", {});
        return;
    }
    ++numChecksStarted;
    startThread();
}

void LatestVersionCheckerAndUpdater::run()
{
    const auto reply = UpdateCheck::requestLatestRelease (requestAddress, clientOptions);
    if (threadShouldExit())
        return;
    // The reply is copied into the message and the checker is held weakly, since it may be deleted
    // before the message is delivered.
    juce::WeakReference<LatestVersionCheckerAndUpdater> self (this);
    juce::MessageManager::callAsync ([self, reply]
    {
        if (auto* checker = self.get())
            checker->handleServerResponse (reply.status, reply.body);
    });
}

void LatestVersionCheckerAndUpdater::handleServerResponse (int status, const juce::String& body)
{
    const auto outcome = UpdateCheck::readReply ({ status, body }, userStarted,
                                                 getIgnoredVersion ? getIgnoredVersion() : juce::String());
    for (const auto& note : outcome.notes)
        juce::Logger::writeToLog (note);

    using Kind = UpdateCheck::Outcome::Kind;
    if (outcome.kind == Kind::failed)
    {
        reportCheckFailure (status, outcome.failure, body);
        return;
    }
    // Reached only when the reply could be read, so a failed check leaves the earlier value in
    // place.
    downloadFile = outcome.downloadFile;
    if (outcome.kind == Kind::newer)
        showUpdateDialog (outcome.version, outcome.message);
    else if (outcome.kind == Kind::upToDate)
        showUpToDate();
}

void LatestVersionCheckerAndUpdater::showUpToDate()
{
    if (userStarted && showAlert)
        showAlert (juce::MessageBoxIconType::InfoIcon, UpdateCheck::kAlertTitle, "You have the latest version!");
}

// Each failure is logged, but the alert appears only for a check the user started, so an automatic
// check stays quiet when the network is down.
void LatestVersionCheckerAndUpdater::reportCheckFailure (int status, const juce::String& failure, const juce::String& body)
{
    juce::Logger::writeToLog (UpdateCheck::failureLogLine (status, failure, body));
    if (userStarted && showAlert)
        showAlert (juce::MessageBoxIconType::WarningIcon, UpdateCheck::kAlertTitle,
                   "Unable to check for updates right now.\nPlease try again later.");
}

void LatestVersionCheckerAndUpdater::showUpdateDialog (const juce::String& version, const juce::String& message)
{
    if (version.isEmpty())
        return;

    auto* dialog = new UpdateDialog (version, message, getDontCheck && getDontCheck(), UpdateCheck::releaseNotesPage());
    dialog->storeDontCheck = [this] (bool on) { if (setDontCheck) setDontCheck (on); };
    dialog->ignoreRelease = [this] (const juce::String& v) { if (setIgnoredVersion) setIgnoredVersion (v); };

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = juce::String ("Download ") + UpdateCheck::kAppName + " version " + version + "?";
    // The window owns the dialog from here on; the plain pointer stays usable below because the
    // window keeps it alive.
    options.content.setOwned (dialog);
    options.componentToCentreAround = mainWindowForAlerts();
    options.useNativeTitleBar = false;
    options.resizable = false;

    // A new dialog replaces one still open.
    updateDialogWindow.reset (options.create());
    dialog->setDialogWindow (updateDialogWindow.get());
    updateDialogWindow->setVisible (true);
    juce::WeakReference<LatestVersionCheckerAndUpdater> self (this);
    // Kept only to be compared in dialogFinished, never dereferenced, as the window may be gone by
    // then. The final false passed to enterModalState stops JUCE from deleting the window, which
    // updateDialogWindow owns.
    juce::Component* window = updateDialogWindow.get();
    updateDialogWindow->enterModalState (true, juce::ModalCallbackFunction::create ([self, window] (int result)
    {
        if (auto* checker = self.get())
            checker->dialogFinished (window, result);
    }), false);
}

void LatestVersionCheckerAndUpdater::dialogFinished (juce::Component* window, int result)
{
    // A dialog that a newer one replaced has nothing more to do.
    if (window != updateDialogWindow.get())
        return;
    // Only result 1 opens the download page; any other result just closes the window.
    if (result == 1)
    {
        const auto page = UpdateCheck::downloadPage();
        // The alert with the address appears when openPage is not set as well as when it reports
        // failure.
        if (! (openPage && openPage (page)) && showAlert)
            showAlert (juce::MessageBoxIconType::WarningIcon, UpdateCheck::kAlertTitle,
                       "Unable to open the download page.\nPlease visit "
                           + (page.isNotEmpty() ? page : juce::String ("the Lyrovant download page")) + " in your web browser.");
    }
    // The window may not be deleted inside its own modal callback: let the call stack unwind.
    juce::Component::SafePointer<juce::DialogWindow> finished (updateDialogWindow.release());
    // release() has already emptied updateDialogWindow, so a new dialog can open before this runs.
    // If the window is deleted earlier by other means, the safe pointer turns null and the delete
    // has no effect.
    juce::MessageManager::callAsync ([finished] { delete finished.getComponent(); });
}
