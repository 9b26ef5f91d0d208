/*
 * Shows a small modal tip with a title and, as needed, body text, a bullet list and a tick box for
 * not showing it again. showTip() puts the content into a button panel and a window and returns at
 * once; the modal callback later reads the tick, tells the settings and calls onClosed. openTip()
 * holds the window so that closeOpenTip() can end the tip from elsewhere. The constructor,
 * getContentHeight(), resized() and contentBlock() repeat the same fixed pixel amounts, so a
 * changed spacing has to be carried through them together.
 */
#include "ui/settings/AppTipDialog.h"

#include "app/AppSettings.h"
#include "ui/DialogPanelWithOkClose.h"
#include "ui/MainWindow.h"
#include "ui/ProgramAccess.h"
#include "ui/settings/AppLookAndFeel.h"
#include "ui/settings/ThemeColours.h"

namespace
{
// Asks the default look-and-feel, not a component's own, so the static showTip() can use it too.
// The constructor fixes the text colours with it once, while paint() asks again at each repaint.
juce::Colour theme (int id) { return juce::LookAndFeel::getDefaultLookAndFeel().findColour (id); }

/** Overlays c with black or white (by its brightness) at alpha. */
juce::Colour contrastingBy (juce::Colour c, float alpha)
{
    // A colour brighter than 0.5 gets black, any other white. At alpha 0.92 an opaque dark surface
    // becomes about 92% white with 8% of the surface left in it.
    return c.overlaidWith ((c.getPerceivedBrightness() > 0.5f ? juce::Colours::black : juce::Colours::white).withAlpha (alpha));
}

void makeReadOnlyText (juce::TextEditor& t, const juce::String& text, float fontHeight, juce::Colour colour)
{
    t.setMultiLine (true, true);
    t.setReadOnly (true);
    t.setCaretVisible (false);
    // Without scroll bars, text taller than the bounds resized() gives it is cut off, so tip texts
    // have to be short.
    t.setScrollbarsShown (false);
    t.setPopupMenuEnabled (false);
    t.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    t.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    t.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    t.setColour (juce::TextEditor::shadowColourId, juce::Colours::transparentBlack);
    // A TextEditor applies its text colour and font to text inserted afterwards, so both must be
    // set before setText().
    t.setColour (juce::TextEditor::textColourId, colour);
    t.setFont (juce::Font (fontHeight));
    t.setText (text, false);
}
}

AppTipDialog::AppTipDialog (const AppTipInfo& i) : info (i)
{
    const int n = info.bullets.size();
    const bool hasBody = info.body.isNotEmpty();
    const auto c1 = contrastingBy (theme (ThemeColours::surface2), 0.92f);

    titleLabel.setText (info.title, juce::dontSendNotification);
    titleLabel.setColour (juce::Label::textColourId, theme (ThemeColours::controlPrimary));
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    titleLabel.setFont (juce::Font (22.0f, juce::Font::bold));
    addAndMakeVisible (titleLabel);

    makeReadOnlyText (bodyText, info.body, 18.0f, c1);
    addChildComponent (bodyText);
    bodyText.setVisible (hasBody);

    listIntroLabel.setText (info.listIntro.isNotEmpty() ? info.listIntro
                                                        : (info.detailsStyle ? "Helpful details" : "Why this matters"),
                            juce::dontSendNotification);
    listIntroLabel.setColour (juce::Label::textColourId, c1.withAlpha (0.9f));
    listIntroLabel.setJustificationType (juce::Justification::centredLeft);
    listIntroLabel.setFont (juce::Font (16.0f, juce::Font::bold));
    addChildComponent (listIntroLabel);

    makeReadOnlyText (listText, getBulletText(), 16.0f, c1);
    addChildComponent (listText);

    listIntroLabel.setVisible (n > 0);
    listText.setVisible (n > 0);
    addChildComponent (dontShowAgain);
    dontShowAgain.setVisible (info.offerDontShowAgain);

    // Equals getContentHeight() plus 64 for the title area and bottom margin, plus 30 when the
    // tick box is offered. With a body, two bullets and the tick box: 164 + 10 + 48 + 52 = 274, of
    // which the content block takes 180.
    const int height = (hasBody ? 164 : 100) + (hasBody && n > 0 ? 10 : 0)
                     + (n > 0 ? juce::jmax (42, 24 * n) + (info.offerDontShowAgain ? 52 : 22)
                              : (info.offerDontShowAgain ? 30 : 0));
    // Comes last because setSize() calls resized(), which lays out the children prepared above.
    setSize (500, height);
}

AppTipDialog::~AppTipDialog() = default;

juce::String AppTipDialog::getBulletText() const
{
    juce::StringArray lines;
    for (const auto& b : info.bullets)
        lines.add ("- " + b);
    return lines.joinIntoString ("\n");
}

int AppTipDialog::getBulletsHeight() const
{
    const int n = info.bullets.size();
    // Allows 24 pixels per bullet but at least 42: one bullet gets 42, two get 48.
    return n > 0 ? juce::jmax (42, 24 * n) : 0;
}

int AppTipDialog::getContentHeight() const
{
    const int n = info.bullets.size();
    const bool hasBody = info.body.isNotEmpty();
    return (hasBody ? 100 : 36) + (hasBody && n > 0 ? 10 : 0) + (n > 0 ? getBulletsHeight() + 22 : 0);
}

bool AppTipDialog::isDontShowAgainChecked() const
{
    // The tick box exists even when it is not offered, so a hidden one must not count.
    return info.offerDontShowAgain && dontShowAgain.getToggleState();
}

void AppTipDialog::resized()
{
    const auto b = getLocalBounds();
    const int x = b.getX(), y = b.getY(), w = b.getWidth(), h = b.getHeight();
    // Title and gap shrink before anything goes negative. At the full height of 274 the title gets
    // 30 pixels and y1 is 16 + 30 + 10 = 56.
    const int t = juce::jmax (0, juce::jmin (30, h - 32));
    titleLabel.setBounds (x + 18, y + 16, juce::jmax (0, w - 36), t);

    const int y1 = y + 16 + t + juce::jmax (0, juce::jmin (10, h - 32 - t));
    const int blockHeight = juce::jmax (0, juce::jmin (b.getBottom() - y1, getContentHeight()));
    // Insets the text from the painted block by 16 pixels at the sides and 14 at top and bottom. A
    // 180-pixel block leaves 152, from which the parts below are cut off in turn.
    auto inner = juce::Rectangle<int> (x + 34, y1 + 14, juce::jmax (0, w - 68), juce::jmax (0, blockHeight - 28));

    if (info.body.isNotEmpty())
        bodyText.setBounds (inner.removeFromTop (juce::jmin (inner.getHeight(), 54)));

    if (! info.bullets.isEmpty())
    {
        inner.removeFromTop (juce::jmin (inner.getHeight(), 10));
        listIntroLabel.setBounds (inner.removeFromTop (juce::jmin (inner.getHeight(), 18)));
        inner.removeFromTop (juce::jmin (inner.getHeight(), 4));
        listText.setBounds (inner.removeFromTop (juce::jmin (inner.getHeight(), getBulletsHeight())));
    }
    else
    {
        listIntroLabel.setBounds ({});
        listText.setBounds ({});
    }

    if (info.offerDontShowAgain)
    {
        // The tick box sits below the block, and what is left after the gap limits its height. At
        // height 274 the block ends at 236, so the box starts at 246 and gets its full 24 pixels.
        const int blockBottom = y1 + blockHeight;
        const int gap = juce::jmax (0, juce::jmin (10, b.getBottom() - blockBottom));
        const int left = juce::jmax (0, b.getBottom() - blockBottom - gap);
        dontShowAgain.setBounds (x + 18, blockBottom + gap, juce::jmax (0, w - 36), juce::jmin (24, left));
    }
}

// The background rectangle for paint(), worked out apart from resized(). At full height 16 + 32 +
// 8 gives the same top, 56, as the 16 + 30 + 10 there; if the two drift apart, the text no longer
// sits inside its panel.
juce::Rectangle<int> AppTipDialog::contentBlock() const
{
    const auto b = getLocalBounds();
    const int top = b.getY() + 16 + juce::jmax (0, juce::jmin (32, b.getHeight() - 32));
    const int yBlock = top + juce::jmax (0, juce::jmin (8, b.getBottom() - top));
    return { b.getX() + 18, yBlock, juce::jmax (0, b.getWidth() - 36),
             juce::jmax (0, juce::jmin (b.getBottom() - yBlock, getContentHeight())) };
}

void AppTipDialog::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds();
    g.fillAll (theme (ThemeColours::surface1));

    g.setColour (theme (ThemeColours::controlPrimary).withAlpha (0.55f));
    // A one-pixel rule at y = 50 at full height, between the title's end at 46 and the block's
    // start at 56.
    g.fillRect (b.getX() + 18, b.getY() + 18 + juce::jmax (0, juce::jmin (32, b.getHeight() - 32)), juce::jmax (0, b.getWidth() - 36), 1);

    const auto block = contentBlock();
    // The gradient is used only under the program's own look-and-feel; under any other the block
    // gets a flat fill.
    if (dynamic_cast<AppLookAndFeel*> (&getLookAndFeel()) != nullptr)
        AppLookAndFeel::fillPanelGradient (g, block, 1.2f);
    else
    {
        g.setColour (theme (ThemeColours::surface2));
        g.fillRect (block);
    }
    g.setColour (theme (ThemeColours::controlPrimary).withAlpha (0.16f));
    g.drawRect (block, 1);
}

bool AppTipDialog::isTipEnabled (const juce::String& id)
{
    // A tip without an id cannot be remembered as suppressed and counts as disabled; with an id
    // but no settings object it counts as enabled. showTip() does not ask this itself, so the
    // caller has to.
    if (id.isEmpty())
        return false;
    if (auto* settings = AppSettings::getInstance())
        return settings->isTipEnabled (id);
    return true;
}

namespace
{
// The tip on screen, if any (at most one is shown at a time).
juce::Component::SafePointer<juce::DialogWindow>& openTip()
{
    // The SafePointer turns null when the window is deleted, so a tip closed by its buttons needs
    // no clearing here.
    static juce::Component::SafePointer<juce::DialogWindow> window;
    return window;
}
}

bool AppTipDialog::closeOpenTip()
{
    auto window = openTip();
    if (window == nullptr)
        return false;
    // Cleared first because the window outlives this call: modal callbacks and deletion follow
    // later, and a second call meanwhile must return false. The local copy keeps the window
    // reachable for exitModalState().
    openTip() = nullptr;
    // The modal callback reports the close (as "Got it"); the window deletes itself.
    window->exitModalState (0);
    return true;
}

juce::DialogWindow* AppTipDialog::showTip (AppTipInfo info, juce::Component* parent,
                                           std::function<void (const AppTipResult&)> onClosed)
{
    auto* dialog = new AppTipDialog (info);
    const bool hasAction = info.actionText.isNotEmpty();

    auto* panel = new DialogPanelWithOkClose (dialog, 12, theme (ThemeColours::surface1), true, hasAction);
    // With an action, OK carries the action text and Cancel the closing text. Without one, OK
    // itself is the closing button.
    panel->setOkText (hasAction ? info.actionText : info.closeText);
    if (hasAction)
        panel->setCancelText (info.closeText);

    if (parent == nullptr)
        if (auto* app = getProgramAccess())
            parent = app->getMainWindow();

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = info.windowTitle.isNotEmpty() ? info.windowTitle : juce::String ("Lyrovant");
    options.dialogBackgroundColour = theme (juce::ResizableWindow::backgroundColourId);
    options.content.setOwned (panel);
    options.componentToCentreAround = parent;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = false;

    auto* window = options.create();
    openTip() = window;
    // The callback runs after showTip() has returned, so it must not rely on the dialog still
    // existing; if it is gone, the tick counts as not set.
    juce::Component::SafePointer<AppTipDialog> safeDialog (dialog);
    window->setVisible (true);
    // Does not block. info and onClosed are captured by copy because the caller's objects may be
    // gone by then. The final true makes the window delete itself when dismissed, so the caller
    // must not delete the returned pointer or keep it beyond that.
    window->enterModalState (true, juce::ModalCallbackFunction::create ([info, hasAction, safeDialog, onClosed] (int r)
    {
        AppTipResult result;
        // OK may be just the closing button, so a nonzero result means the action only when there
        // is one.
        result.actionChosen = hasAction && r != 0;
        result.dontShowAgain = safeDialog != nullptr && safeDialog->isDontShowAgainChecked();
        // The tick is stored whichever button closed the tip, and before onClosed runs. Without an
        // id nothing is stored, but onClosed still sees the tick.
        if (info.id.isNotEmpty() && result.dontShowAgain)
            if (auto* settings = AppSettings::getInstance())
                settings->setTipSuppressed (info.id, true);
        if (onClosed)
            onClosed (result);
    }), true);
    return window;
}

AppTipInfo AppTipDialog::makeProjectFilesTip()
{
    AppTipInfo tip;
    tip.detailsStyle = false;
    // The key under which the settings remember the suppression; with a different id, an earlier
    // "don't show again" would no longer match.
    tip.id = "project_files_intro";
    tip.windowTitle = "What's New";
    tip.heading = "What's New";
    tip.title = "Project Files";
    tip.body = "Lyrovant can keep song data and related audio together in one folder so everything stays self-contained.";
    tip.listIntro = "Enable options in Settings to:";
    tip.bullets = { "Store stem audio in the project folder", "Store a copy of the main audio in the project folder" };
    // Only labels the button: showTip() reports the choice as actionChosen, and opening the
    // settings is left to the caller's onClosed.
    tip.actionText = "Open Settings...";
    tip.closeText = "Got it";
    tip.offerDontShowAgain = true;
    return tip;
}
