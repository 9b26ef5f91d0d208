#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The "a new version is available" panel: version line, the service's message, a link to the
    release notes, "Download Page", "Ignore this release", "Later" and "Don't check for updates
    automatically". Its window ends with 1 for the download page, -1 otherwise. Message thread. */
class UpdateDialog : public juce::Component
{
public:
    /** dontCheckInitially: the toggle's starting state. */
    UpdateDialog (const juce::String& version, const juce::String& message, bool dontCheckInitially,
                  const juce::String& releaseNotesAddress);
    ~UpdateDialog() override;

    /** Told the toggle's state on every click of the toggle and before each button acts. */
    std::function<void (bool dontCheck)> storeDontCheck;
    /** "Ignore this release": told the version before the window ends. */
    std::function<void (const juce::String& version)> ignoreRelease;

    void setDialogWindow (juce::DialogWindow* window) { dialogWindow = window; }
    bool showsMessage() const noexcept { return hasMessage; }
    juce::TextButton& getDownloadPageButton() noexcept { return downloadPageButton; }
    juce::TextButton& getIgnoreButton() noexcept { return ignoreButton; }
    juce::TextButton& getLaterButton() noexcept { return laterButton; }
    juce::ToggleButton& getDontCheckToggle() noexcept { return dontCheckToggle; }
    juce::HyperlinkButton& getReleaseNotesLink() noexcept { return releaseNotesLink; }
    juce::Label& getVersionLabel() noexcept { return versionLabel; }

    void lookAndFeelChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void finish (int result);

    juce::Label titleLabel, versionLabel, messageLabel;
    juce::HyperlinkButton releaseNotesLink;
    juce::TextButton downloadPageButton { "Download Page" }, ignoreButton { "Ignore this release" },
        laterButton { "Later" };
    juce::ToggleButton dontCheckToggle { "Don't check for updates automatically" };
    bool hasMessage = false;
    juce::String shownVersion;
    juce::DialogWindow* dialogWindow = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateDialog)
};
