/*
 * Shows one slider inside a popup menu, filled from the model when built and writing each later
 * change straight back to it.
 */
#include "ui/transport/CountInOptionsPopup.h"

#include "ui/settings/AppLookAndFeel.h"
#include "ui/settings/ThemeColours.h"

// Passing false keeps the menu open when the item is clicked, so the value can be edited in place.
CountInOptionsPopup::CountInOptionsPopup (MetronomeDataModel& model)
    : juce::PopupMenu::CustomComponent (false), metronome (model)
{
    addAndMakeVisible (label);
    addAndMakeVisible (numBars);
    numBars.setTooltip ("The number of bars to count-in before playing");
    // Set silently, before onValueChange exists, so opening the popup writes nothing.
    numBars.setValue (metronome.getCountInBars(), juce::dontSendNotification);
    numBars.onValueChange = [this] { metronome.setCountInBars ((int) numBars.getValue()); };
}

void CountInOptionsPopup::getIdealSize (int& idealWidth, int& idealHeight)
{
    idealWidth = 225;
    idealHeight = 60;
}

void CountInOptionsPopup::resized()
{
    auto r = getLocalBounds().reduced (10);
    r.removeFromTop (8);
    auto row = r.removeFromTop (24);
    label.setBounds (row.removeFromLeft (150));
    numBars.setBounds (row.removeFromLeft (80));
}

void CountInOptionsPopup::paint (juce::Graphics& g)
{
    g.fillAll (AppLookAndFeel::getThemeColour (ThemeColours::onPrimary));
}
