/*
 * Builds the chevron once, in the constructor: an open path in a unit square is stroked into an
 * outline 0.1 thick and filled with the theme colour. setImages keeps its own copy, so the local
 * drawable can go.
 */
#include "ui/transport/ContextMenuButton.h"

#include "ui/settings/AppLookAndFeel.h"
#include "ui/settings/ThemeColours.h"

ContextMenuButton::ContextMenuButton() : juce::DrawableButton ("Text", juce::DrawableButton::ImageOnButtonBackground)
{
    juce::Path chevron;
    chevron.startNewSubPath (0.1f, 0.3f);
    chevron.lineTo (0.5f, 0.8f);
    chevron.lineTo (0.9f, 0.3f);
    juce::Path stroked;
    juce::PathStrokeType (0.1f).createStrokedPath (stroked, chevron);

    juce::DrawablePath image;
    image.setPath (stroked);
    image.setFill (AppLookAndFeel::getThemeColour (ThemeColours::onControl));
    setImages (&image);
    setTooltip (TRANS ("Display the context menu"));
    setWantsKeyboardFocus (false);
    setBounds (0, 0, 16, 12);
}

ContextMenuButton::~ContextMenuButton() = default;
