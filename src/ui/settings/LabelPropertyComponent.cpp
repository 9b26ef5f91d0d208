/*
 * Builds a row from one label laid over its whole area, with the row's normal name drawing
 * switched off by its own look-and-feel. The colours are copied from the application's default
 * look-and-feel into that private one, so applyColours() has to run again after a theme change,
 * which lookAndFeelChanged() does.
 */
#include "ui/settings/LabelPropertyComponent.h"

#include "ui/settings/ThemeColours.h"

LabelPropertyComponent::LabelPropertyComponent (const juce::String& name, int height, bool shouldHighlight,
                                                juce::Font font, juce::Justification justification)
    : juce::PropertyComponent (name, height), highlight (shouldHighlight)
{
    label.setText (name, juce::dontSendNotification);
    label.setJustificationType (justification);
    label.setFont (font);
    label.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (label);
    setLookAndFeel (&ownLookAndFeel);
    applyColours();
}

LabelPropertyComponent::~LabelPropertyComponent()
{
    // The component must let go of ownLookAndFeel before that member is destroyed.
    setLookAndFeel (nullptr);
}

void LabelPropertyComponent::resized()
{
    label.setBounds (getLocalBounds());
}

void LabelPropertyComponent::lookAndFeelChanged()
{
    applyColours();
}

void LabelPropertyComponent::applyColours()
{
    // The own look-and-feel is a fresh AppLookAndFeel: take the colours from the application's.
    auto& app = juce::LookAndFeel::getDefaultLookAndFeel();
    if (highlight)
    {
        label.setColour (juce::Label::textColourId, app.findColour (ThemeColours::onPrimary));
        ownLookAndFeel.setColour (juce::PropertyComponent::backgroundColourId, app.findColour (ThemeColours::controlPrimary));
        ownLookAndFeel.setColour (juce::PropertyComponent::labelTextColourId, app.findColour (ThemeColours::onPrimary));
    }
    else
    {
        // The label still holds the row's name, so a spacer hides it with a fully transparent text
        // colour.
        label.setColour (juce::Label::textColourId, juce::Colours::transparentBlack);
        ownLookAndFeel.setColour (juce::PropertyComponent::backgroundColourId,
                                  app.findColour (juce::PropertyComponent::backgroundColourId));
        ownLookAndFeel.setColour (juce::PropertyComponent::labelTextColourId,
                                  app.findColour (juce::PropertyComponent::labelTextColourId));
    }
    // Setting colours on a look-and-feel does not repaint the components that use it.
    repaint();
}
