/*
 * Hosts the stems panel as a one-component row and lays that row out again when the mixer changes
 * size.
 */
#include "ui/transport/StemsTab.h"

#include "ui/transport/RowLayout.h"

StemsTab::StemsTab (AudioStemController* controller) : panel (controller)
{
    setName ("MixPanel");
    getContent().addAndMakeVisible (panel);
    panel.getMixer().addComponentListener (this);
}

StemsTab::~StemsTab()
{
    // Done in the body, while the panel member still exists.
    panel.getMixer().removeComponentListener (this);
}

void StemsTab::visibilityChanged()
{
    BottomPanelTab::visibilityChanged();
    if (isShowing())
        panel.panelShown();
}

void StemsTab::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    // Skips the layout when the panel already has its preferred width, as after a change of height
    // alone.
    if (wasResized && panel.getWidth() != panel.getPreferredBounds().getWidth())
        resized();
}

void StemsTab::layoutRow (juce::Rectangle<int> area)
{
    // The panel's width follows its strips: re-read each time, as stems come and go.
    layoutComponentsInRow (area, { &panel }, { panel.getPreferredBounds().getWidth() }, getScaleFactor(), 30);
}
