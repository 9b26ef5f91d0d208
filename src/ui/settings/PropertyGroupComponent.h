#pragma once

#include "ui/settings/InfoButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** The freshly made rows a page hands to PropertyGroupComponent::setProperties, in order. */
using PropertyListBuilder = juce::Array<juce::PropertyComponent*>;

/** A titled group of property rows, each with a "?" InfoButton in front of it when the row has a
    tooltip. The owning page calls layoutProperties() from its resize handler; the group sizes
    itself to its content (for a viewport). Message thread only. */
class PropertyGroupComponent : public juce::Component
{
public:
    explicit PropertyGroupComponent (const juce::String& title);
    ~PropertyGroupComponent() override;

    /** Replaces the rows and their info buttons; the group owns the rows from now on. */
    void setProperties (const PropertyListBuilder& rows);

    /** Places title, rows and info buttons inside area, sets the group's bounds to (area x,
        area y, area width, max(used height, area height)) and returns the used height. */
    int layoutProperties (juce::Rectangle<int> area);

    /** How many extra rows of its preferred height a row takes for its name at this row width:
        one per 200 pixels (or half the row) of the name in bold 14 pt, and at least as many as
        its name needs, wrapped as the look-and-feel draws it, beyond the first. */
    static int rowLineCount (const juce::String& name, int rowWidth, int preferredHeight = 25);

    int getNumRows() const noexcept { return rows.size(); }
    juce::PropertyComponent* getRow (int index) const noexcept { return rows[index]; }
    /** The info button made for a row, or null when the row has no help text. */
    InfoButton* getInfoButtonFor (const juce::PropertyComponent* row) const;

    void paint (juce::Graphics&) override;
    /** A theme change recolours the heading: its colour is part of the laid-out text. */
    void lookAndFeelChanged() override;
    void resized() override;

private:
    juce::OwnedArray<juce::PropertyComponent> rows;
    juce::OwnedArray<InfoButton> infoButtons;
    int headerHeight = 0; // the settings pages show no header
    juce::AttributedString title;
    juce::TextLayout titleLayout;
    juce::Rectangle<int> lastArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PropertyGroupComponent)
};
