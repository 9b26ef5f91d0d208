#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** What a tip shows. An empty id is never suppressed and never stored. */
struct AppTipInfo
{
    bool detailsStyle = true;       ///< list introduction when listIntro is empty: "Helpful details" / "Why this matters"
    juce::String id;                ///< names the "Tip." + id + ".Suppressed" setting
    juce::String windowTitle;       ///< empty: "Lyrovant"
    juce::String heading;           ///< carried, not shown
    juce::String title;
    juce::String body;
    juce::String listIntro;
    juce::StringArray bullets;
    juce::String actionText;        ///< empty: no action button
    juce::String closeText;
    bool offerDontShowAgain = false;
};

/** How a tip was closed. */
struct AppTipResult
{
    bool actionChosen = false;
    bool dontShowAgain = false;
};

/** A one-off hint in a small modal window: title, text, an optional list of points, the toggle
    "Don't show this tip again" and one or two buttons. Ticking the toggle and closing stores the
    tip's suppression in the settings. Message thread only. */
class AppTipDialog : public juce::Component
{
public:
    explicit AppTipDialog (const AppTipInfo& info);
    ~AppTipDialog() override;

    /** Shows the tip modally over parent (the main window when null); onClosed runs when it closes.
        Returns the window (it deletes itself when dismissed). The tip is an ordinary window, not
        one kept on top, so an alert opened later comes above it; closeOpenTip() takes it away. */
    static juce::DialogWindow* showTip (AppTipInfo info, juce::Component* parent,
                                        std::function<void (const AppTipResult&)> onClosed);

    /** Closes the tip that is open, if any, as "Got it" would (a ticked toggle is kept): an
        alert about to be shown must never sit under a tip. Returns whether one was open. */
    static bool closeOpenTip();

    /** False for an empty id, else whether the running settings do not suppress the tip. */
    static bool isTipEnabled (const juce::String& id);

    /** The start-up tip about project folders. */
    static AppTipInfo makeProjectFilesTip();

    juce::String getBulletText() const;
    int getBulletsHeight() const;
    int getContentHeight() const;
    bool isDontShowAgainChecked() const;

    juce::ToggleButton& getDontShowAgainToggle() noexcept { return dontShowAgain; }

    void resized() override;
    void paint (juce::Graphics&) override;

private:
    juce::Rectangle<int> contentBlock() const;

    AppTipInfo info;
    juce::Label titleLabel;
    juce::TextEditor bodyText;
    juce::Label listIntroLabel;
    juce::TextEditor listText;
    juce::ToggleButton dontShowAgain { "Don't show this tip again" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AppTipDialog)
};
