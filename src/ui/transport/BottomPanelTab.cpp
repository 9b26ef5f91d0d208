/*
 * Scales the tab with a transform and lays its row out in unscaled coordinates, then sizes the
 * scrolled content from where layoutRow put the children, so the row must be placed before the
 * content is measured.
 */
#include "ui/transport/BottomPanelTab.h"

#include "ui/settings/AppLookAndFeel.h"
#include "ui/settings/ThemeColours.h"

BottomPanelTab::BottomPanelTab()
{
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (false, true, false, false);
    viewport.setScrollBarThickness (7);
    addAndMakeVisible (viewport);
}

BottomPanelTab::~BottomPanelTab()
{
    viewport.setViewedComponent (nullptr, false);
}

void BottomPanelTab::setScaleFactor (float s)
{
    scale = s > 0.0f ? s : 1.0f;
    setTransform (juce::AffineTransform::scale (scale));
    resized();
}

void BottomPanelTab::paint (juce::Graphics& g)
{
    g.fillAll (AppLookAndFeel::getThemeColour (ThemeColours::surface0));
}

int BottomPanelTab::contentWidth() const
{
    int right = 0;
    for (auto* child : content.getChildren())
        right = juce::jmax (right, child->getRight());
    return right + 2;
}

void BottomPanelTab::resized()
{
    // Dividing by the scale makes the drawn row fit the tab: a width of 800 at scale 2 gives a
    // 400-wide area.
    const juce::Rectangle<int> area (0, 0, (int) ((float) getWidth() / scale), kRowHeight);
    viewport.setBounds (area);
    layoutRow (area);
    content.setSize (juce::jmax (0, contentWidth()), getHeight());
}
