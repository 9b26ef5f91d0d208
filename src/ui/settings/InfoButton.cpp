/*
 * Keeps a help text in plain or rich form and shows it in a call-out box made anew for each
 * opening. setInfoText() and setRichText() select the form by setting useRich, so the later call
 * wins, except that an empty plain text changes nothing. A click or the entering mouse, depending
 * on showOnHover, leads to showInfo(), which sizes an InfoWindow to its text and passes it to the
 * box. The window wraps its text again in paint(), so the margins used for measuring and for
 * painting must agree.
 */
#include "ui/settings/InfoButton.h"

#include "ui/settings/ThemeColours.h"

namespace
{
constexpr float kInfoFontHeight = 17.0f;
constexpr int kMaxInfoWidth = 300;
constexpr float kMaxLayoutWidth = 400.0f;

juce::Colour themeColour (const juce::Component& c, int id)
{
    return c.findColour (id);
}
}

InfoButton::InfoButton() : juce::Button ({}) {}

InfoButton::~InfoButton() = default;

void InfoButton::setInfoText (const juce::String& newText)
{
    if (newText.isEmpty())
        return;

    helpText = newText;
    useRich = false;

    // The width is clamped to 1..300 and the line count is a rough one from it. A text 700 pixels
    // wide gives infoWidth 300, then 720 / 300 + 1 = 3 lines, raised to 4 because it is over 2;
    // line breaks in the text are added on top.
    const int w = juce::Font (kInfoFontHeight).getStringWidth (newText);
    // At least one pixel: an empty-looking text must not divide by zero. The estimate starts
    // afresh on every call so setting the same text twice gives the same count.
    infoWidth = juce::jmax (1, juce::jmin (w, kMaxInfoWidth));
    infoLineCount = (w + 20) / infoWidth + 1;
    if (infoLineCount > 2)
        ++infoLineCount;
    infoLineCount += newText.retainCharacters ("\n").length();
}

void InfoButton::setRichText (const juce::AttributedString& newText)
{
    richText = newText;
    useRich = true;
}

void InfoButton::clicked()
{
    // With showOnHover the entering mouse has already opened the box, so a click must not open a
    // second one.
    if (! showOnHover)
        showInfo();
}

void InfoButton::mouseEnter (const juce::MouseEvent& e)
{
    // The base class tracks the mouse-over state that paintButton() receives as highlighted, so it
    // has to see the event too.
    juce::Button::mouseEnter (e);
    if (showOnHover)
        showInfo();
}

void InfoButton::showInfo()
{
    // The window needs its final size before the launch, because the call-out box fits itself
    // around its content.
    std::unique_ptr<InfoWindow> window;
    if (useRich)
    {
        window = std::make_unique<InfoWindow> (richText);
        juce::TextLayout layout;
        // Rich text wraps at infoWidth, which is 300 until setInfoText() has stored a non-empty
        // text. The 10 extra pixels are the 5 per side that paint() takes off again, so both
        // layouts break lines alike.
        layout.createLayout (richText, (float) infoWidth);
        window->setSize (infoWidth + 10, juce::roundToInt (layout.getHeight()) + 10);
    }
    else
    {
        window = std::make_unique<InfoWindow> (helpText);
        window->setSize (InfoWindow::measurePlainText (helpText).getWidth(),
                         InfoWindow::measurePlainText (helpText).getHeight());
    }

    const auto target = getScreenBounds();
    // The box takes over the window and deletes itself when dismissed. With no parent component it
    // sits on the desktop, which is why target is in screen coordinates.
    auto& box = juce::CallOutBox::launchAsynchronously (std::move (window), target, nullptr);

    if (keepOnDisplay == 1)
    {
        const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (target);
        if (display == nullptr)
            return;
        const auto area = display->userArea;
        // The box goes above the button if it fits there; otherwise it gets the strip right of the
        // button, moved left until the box fits. With an area ending at 1920, a box 320 wide and a
        // button ending at 1700, the strip starts at 1600. A box wider than the area gets the
        // whole area.
        juce::Rectangle<int> region;
        if (target.getY() - area.getY() >= box.getHeight())
            region = area.withBottom (target.getY());
        else
        {
            const int x = box.getWidth() > area.getWidth() ? area.getX()
                                                           : juce::jmin (target.getRight(), area.getRight() - box.getWidth());
            region = area.withLeft (x);
        }
        box.updatePosition (target, region);
    }
}

void InfoButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto area = getLocalBounds().toFloat().reduced (2.0f);
    const auto base = themeColour (*this, ThemeColours::controlPrimary);
    juce::Colour ink;
    if (down)
        ink = base;
    else if (highlighted)
    {
        g.setColour (base.darker (0.6f));
        g.fillEllipse (area);
        ink = base.brighter (0.4f);
    }
    else
        ink = base.withAlpha (0.7f);

    g.setColour (ink);
    g.drawEllipse (area, 1.0f);
    // The font follows the button's size: 16 pixels high leaves a 12 pixel circle and an 8 pixel
    // question mark. The lower bound keeps the font height positive on a tiny button.
    g.setFont (juce::Font (juce::jmax (1.0f, area.getHeight() - 4.0f), juce::Font::bold));
    g.drawText ("?", area.reduced (2.0f), juce::Justification::centred, false);
}

//==============================================================================
InfoButton::InfoWindow::InfoWindow (const juce::String& t) : text (t) {}

InfoButton::InfoWindow::InfoWindow (const juce::AttributedString& r) : richText (r), rich (true) {}

juce::Rectangle<int> InfoButton::InfoWindow::measurePlainText (const juce::String& text)
{
    juce::AttributedString s;
    s.append (text, juce::Font (kInfoFontHeight));
    s.setJustification (juce::Justification::left);
    juce::TextLayout layout;
    layout.createLayout (s, kMaxLayoutWidth);
    const auto w = juce::jmax (0, juce::roundToInt (layout.getWidth()) + 20);
    const auto h = juce::jmax (0, juce::roundToInt (layout.getHeight()) + 16);
    return { 0, 0, w, h };
}

void InfoButton::InfoWindow::paint (juce::Graphics& g)
{
    const auto inner = getLocalBounds().reduced (5);
    g.setColour (findColour (ThemeColours::onTooltip));
    if (rich)
    {
        // The colour is set on a copy at paint time, so the text follows the current theme and the
        // stored one stays as given.
        juce::AttributedString s (richText);
        s.setColour (findColour (ThemeColours::onTooltip));
        juce::TextLayout layout;
        layout.createLayout (s, (float) inner.getWidth());
        layout.draw (g, inner.toFloat());
        return;
    }
    g.setFont (juce::Font (kInfoFontHeight));
    g.drawMultiLineText (text, 5, 22, inner.getWidth(), juce::Justification::left);
}
