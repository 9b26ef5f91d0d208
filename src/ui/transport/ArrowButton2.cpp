/*
 * Builds the arrow once, at construction, as a triangle turned to the wanted direction. Each paint
 * scales that path into a square at the button's left end and gives the text the remaining width.
 */
#include "ui/transport/ArrowButton2.h"

ArrowButton2::ArrowButton2 (const juce::String& tooltip, float direction, const juce::String& buttonText)
    : juce::Button ({}), text (buttonText)
{
    juce::Path triangle;
    triangle.addTriangle (11.0f, 0.0f, 22.0f, 22.0f, 0.0f, 22.0f);
    // Turns clockwise about the centre of the 22 by 22 box: 0.25 is a quarter turn and moves the
    // tip from (11, 0) to (22, 11).
    triangle.applyTransform (juce::AffineTransform::rotation (direction * juce::MathConstants<float>::twoPi, 11.0f, 11.0f));
    arrow = triangle.createPathWithRoundedCorners (2.0f);
    setTooltip (tooltip);
    setWantsKeyboardFocus (false);
}

juce::Colour ArrowButton2::getArrowColour() const
{
    const auto on = findColour (juce::TextButton::buttonOnColourId);
    if (isEnabled())
        return on;
    // The channel mean as 0 to 1, since 765 is 3 * 255: (255, 128, 0) gives about 0.5.
    const float grey = (float) (on.getRed() + on.getGreen() + on.getBlue()) / 765.0f;
    return juce::Colour::greyLevel (grey).darker (0.3f);
}

void ArrowButton2::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    getLookAndFeel().drawButtonBackground (g, *this,
                                           findColour (getToggleState() ? juce::TextButton::buttonOnColourId
                                                                        : juce::TextButton::buttonColourId),
                                           highlighted, down);
    const int s = juce::jmin (getWidth(), getHeight());
    g.setColour (getArrowColour());
    const auto box = juce::Rectangle<float> (margin, margin, (float) s - 2.0f * margin, (float) s - 2.0f * margin);
    // Margins take 12 pixels, so a button no larger than that gets no arrow.
    if (! box.isEmpty())
        g.fillPath (arrow, arrow.getTransformToScaleToFit (box, false));

    if (text.isNotEmpty())
    {
        auto area = getLocalBounds();
        area.removeFromLeft (juce::jmin (s, area.getWidth()));
        g.setFont (juce::jmin (15.0f, (float) area.getHeight() * 0.75f));
        g.setColour (findColour (juce::Label::textColourId).withAlpha (isEnabled() ? 1.0f : 0.5f));
        g.drawFittedText (text, area, juce::Justification::centredLeft, 2);
    }
}
