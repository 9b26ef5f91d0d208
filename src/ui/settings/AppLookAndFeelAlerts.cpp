/*
 * Builds and paints alert windows in two stages. When an alert is created, the stock window is
 * made without its message, the message goes in as a text block, and window, text and buttons are
 * then moved and widened to suit the longest line and the icon. When it is painted, the frame
 * colour, the icon and any remaining text layout are placed from the alert's icon type. Both
 * stages reserve the left side for the icon, so their pixel offsets have to be changed together.
 */
#include "ui/settings/AppLookAndFeel.h"

#include "AlertIconData.h"
#include "ui/AssetManager.h"

namespace
{
bool isReadOnlyTextArea (juce::Component* c)
{
    auto* editor = dynamic_cast<juce::TextEditor*> (c);
    return editor != nullptr && editor->isReadOnly();
}

// The pictures are function-local statics, so the returned reference stays valid after the call.
// NoIcon and unknown types share one null image, which callers detect with isValid().
const juce::Image& alertIcon (juce::MessageBoxIconType type)
{
    // Decoded once; a picture that fails to decode leaves the icon area empty.
    static const juce::Image warning = AssetManager::createImage (AlertIconData::warning_png, AlertIconData::warning_pngSize);
    static const juce::Image info = AssetManager::createImage (AlertIconData::info_png, AlertIconData::info_pngSize);
    static const juce::Image question = AssetManager::createImage (AlertIconData::question_png, AlertIconData::question_pngSize);
    static const juce::Image none;
    switch (type)
    {
        case juce::MessageBoxIconType::WarningIcon:  return warning;
        case juce::MessageBoxIconType::InfoIcon:     return info;
        case juce::MessageBoxIconType::QuestionIcon: return question;
        case juce::MessageBoxIconType::NoIcon:
        default:                                     return none;
    }
}
} // namespace

// Estimates the additional width from the longest line at 4 px per character, starting above 55
// characters. A line of 80 characters gives 4 * 80 - 220 = 100; one of 40 gives -60, clamped to 0;
// from 135 characters on the result stays at 320.
int AppLookAndFeel::alertExtraWidth (const juce::String& message)
{
    if (message.isEmpty())
        return 0;
    int longest = 0;
    for (const auto& line : juce::StringArray::fromLines (message))
        longest = juce::jmax (longest, line.length());
    return juce::jlimit (0, 320, 4 * longest - 220);
}

juce::Colour AppLookAndFeel::alertTypeColour (juce::MessageBoxIconType type, juce::Colour noIconColour)
{
    switch (type)
    {
        case juce::MessageBoxIconType::WarningIcon:  return juce::Colour (218, 81, 81);
        case juce::MessageBoxIconType::InfoIcon:     return juce::Colour (84, 196, 241);
        case juce::MessageBoxIconType::QuestionIcon: return juce::Colour (213, 208, 128);
        case juce::MessageBoxIconType::NoIcon:
        default:                                     return noIconColour;
    }
}

juce::AlertWindow* AppLookAndFeel::createAlertWindow (const juce::String& title, const juce::String& message,
                                                      const juce::String& button1, const juce::String& button2,
                                                      const juce::String& button3, juce::MessageBoxIconType iconType,
                                                      int numButtons, juce::Component* associatedComponent)
{
    // The base class gets an empty message, otherwise the text would appear twice: once drawn and
    // once in the text block added below.
    auto* alert = juce::LookAndFeel_V4::createAlertWindow (title, {}, button1, button2, button3, iconType, numButtons,
                                                           associatedComponent);
    // A text block wraps long lines and can be selected and copied, unlike the drawn message.
    if (message.isNotEmpty())
        alert->addTextBlock (message);
    alert->setAlwaysOnTop (true);

    int extra = alertExtraWidth (message);
    for (auto* child : alert->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
        {
            button->setTopLeftPosition (button->getX() + 20, button->getY());
            button->getProperties().set ("HasFocus", true);
        }

    // Remembers how far the text block was pushed right to clear the icon, because the window must
    // grow by that amount too. A block at x = 80 moves to 120 and gives a shift of 40.
    int shift = 0;
    for (auto* child : alert->getChildren())
    {
        if (! isReadOnlyTextArea (child))
            continue;
        // With an icon the text starts right of it.
        if (iconType != juce::MessageBoxIconType::NoIcon && child->getX() < 120)
        {
            shift = juce::jmax (shift, 120 - child->getX());
            child->setTopLeftPosition (120, child->getY());
        }
        // Only the message's extra width is added here; the shift changed the block's position,
        // not its size.
        child->setSize (child->getWidth() + extra, child->getHeight());
    }

    extra += shift;
    if (extra > 0)
    {
        // Moving left by half the growth keeps the window centred where it was. With extra 100 and
        // shift 40 it becomes 140 wider and starts 70 further left, and the buttons move 70 right
        // to stay in the middle.
        alert->setBounds (alert->getX() - extra / 2, alert->getY(), alert->getWidth() + extra, alert->getHeight());
        for (auto* child : alert->getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child))
                button->setTopLeftPosition (button->getX() + extra / 2, button->getY());
    }
    return alert;
}

void AppLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                                   juce::TextLayout& layout)
{
    const auto type = alert.getAlertType();
    const auto typeColour = alertTypeColour (type, alert.findColour (juce::AlertWindow::outlineColourId));

    const auto bounds = alert.getLocalBounds().toFloat();
    const auto background = alert.findColour (juce::AlertWindow::backgroundColourId);
    const float w = juce::jmax (0.0f, bounds.getWidth() - 2.0f), h = juce::jmax (0.0f, bounds.getHeight() - 2.0f);
    g.setGradientFill (juce::ColourGradient (background.brighter (0.1f), w * 0.5f, 0.0f, background.darker (0.05f),
                                             w * 0.55f, h, false));
    g.fillRoundedRectangle (bounds, 3.0f);
    g.setColour (typeColour);
    g.drawRoundedRectangle (bounds.reduced (1.0f), 3.0f, 2.0f);

    int offset = 0;
    if (type != juce::MessageBoxIconType::NoIcon)
    {
        if (const auto& icon = alertIcon (type); icon.isValid())
            g.drawImage (icon, juce::Rectangle<float> (10.0f, 10.0f, 80.0f, 80.0f), juce::RectanglePlacement::stretchToFit);
        // The space is reserved even when the picture is invalid, so the text position depends on
        // the type alone.
        offset = 90;
    }

    // The alert sized itself for the text plus 80 px of icon, less than the icon and its gap take
    // here: the text keeps a margin to the frame (its last character was cut there) and moves
    // left as far as the icon allows; without an icon it is centred.
    constexpr float kTextMargin = 12.0f;
    juce::Range<float> ink;
    for (int i = 0; i < layout.getNumLines(); ++i)
    {
        const auto line = layout.getLine (i).getLineBoundsX();
        // The first line replaces the default range instead of joining it; a union with the empty
        // range at 0 would stretch the ink to the left edge.
        ink = i == 0 ? line : ink.getUnionWith (line);
    }
    // In a 400 px window with textArea.x = 20, ink of 250 starts at min (130, 138) = 130, ink of
    // 280 at 108, and ink of 300 would start at 88 but is held at 100, clear of the icon.
    float left = (bounds.getWidth() - ink.getLength()) / 2.0f;
    if (offset > 0)
        left = juce::jmax ((float) offset + 10.0f,
                           juce::jmin ((float) (textArea.getX() + offset + 20), bounds.getRight() - kTextMargin - ink.getLength()));

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    // Subtracting the ink's start puts the leftmost glyph, not the layout's origin, at the
    // computed position.
    layout.draw (g, juce::Rectangle<float> (left - ink.getStart(), (float) textArea.getY(), layout.getWidth(),
                                            (float) textArea.getHeight()));
}
