/*
 * Lays out the content above a button strip and leads every way of answering, click or key, into
 * close(). Return and Escape arrive through a key listener on the top-level component, which is
 * moved whenever the panel's parents change and removed on destruction.
 */
#include "ui/DialogPanelWithOkClose.h"

#include <utility>

namespace
{
constexpr int kButtonStrip = 50;
constexpr int kButtonHeight = 30;
constexpr int kButtonWidth = 90;
constexpr int kButtonGap = 10;
}

DialogPanelWithOkClose::DialogPanelWithOkClose (juce::Component* contentToOwn, int marginPx, juce::Colour bg,
                                                bool showOk, bool showCancel)
    : content (contentToOwn), margin (marginPx), background (bg)
{
    jassert (content != nullptr);
    addAndMakeVisible (*content);
    // Added hidden; the loop below decides which buttons show.
    addChildComponent (okButton);
    addChildComponent (cancelButton);

    okButton.setButtonText ("Ok");
    cancelButton.setButtonText ("Cancel");
    okButton.onClick = [this] { close (true); };
    cancelButton.onClick = [this] { close (false); };
    for (auto [button, shown] : { std::pair { &okButton, showOk }, std::pair { &cancelButton, showCancel } })
    {
        if (shown)
            button->setName ("OnDlg");
        button->setVisible (shown);
    }

    // Comes last because setSize() calls resized(), which uses the content and both buttons.
    // Content of 300 by 200 with a margin of 10 gives a panel of 320 by 270.
    setSize (content->getWidth() + 2 * margin, content->getHeight() + 2 * margin + kButtonStrip);
}

DialogPanelWithOkClose::~DialogPanelWithOkClose()
{
    detachKeys();
}

void DialogPanelWithOkClose::detachKeys()
{
    // The pointer is null if the window was deleted first, so there is nothing to detach from.
    if (auto* w = keyWindow.getComponent())
        w->removeKeyListener (this);
    keyWindow = nullptr;
}

void DialogPanelWithOkClose::parentHierarchyChanged()
{
    detachKeys();
    // Without a parent the panel is its own top-level component, and no listener is added.
    if (auto* top = getTopLevelComponent(); top != nullptr && top != this)
    {
        keyWindow = top;
        top->addKeyListener (this);
    }
}

bool DialogPanelWithOkClose::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if (key == juce::KeyPress::returnKey && okButton.isEnabled())
    {
        // triggerClick() delivers the click asynchronously, so close() runs after this key handler
        // has returned.
        okButton.triggerClick();
        return true;
    }
    if (key == juce::KeyPress::escapeKey && cancelButton.isEnabled())
    {
        cancelButton.triggerClick();
        return true;
    }
    return false;
}

void DialogPanelWithOkClose::close (bool ok)
{
    // A false answer leaves the dialog open.
    if (onClose && ! onClose (ok))
        return;

    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (ok ? 1 : 0);
}

void DialogPanelWithOkClose::setBackgroundColourId (int colourId)
{
    backgroundColourId = colourId;
    repaint();
}

void DialogPanelWithOkClose::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColourId != 0 ? findColour (backgroundColourId) : background);
}

void DialogPanelWithOkClose::resized()
{
    auto area = getLocalBounds().reduced (margin);
    auto strip = area.removeFromBottom (juce::jmin (kButtonStrip, area.getHeight()));
    content->setBounds (area);

    auto row = strip.withSizeKeepingCentre (strip.getWidth(), juce::jmin (kButtonHeight, strip.getHeight()));
    // Renamed buttons ("Open Settings...") grow to fit their text.
    auto widthOf = [&] (juce::TextButton& b) { return juce::jmax (kButtonWidth, b.getBestWidthForHeight (row.getHeight()) + 10); };
    // Cancel takes the right end; OK stands left of it, or at the right end on its own.
    for (auto* button : { &cancelButton, &okButton })
    {
        if (! button->isVisible())
            continue;
        // In a 300 pixel row with short texts, Cancel covers 210 to 300 and OK 110 to 200.
        button->setBounds (row.removeFromRight (juce::jmin (widthOf (*button), row.getWidth())));
        row.removeFromRight (juce::jmin (kButtonGap, row.getWidth()));
    }
}
