#pragma once

#include "ui/settings/AppLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A property row that shows only a label: a section title when highlighted ("On Primary" on
    "Control Primary"), a blank spacer otherwise. Message thread only. */
class LabelPropertyComponent : public juce::PropertyComponent
{
public:
    LabelPropertyComponent (const juce::String& name, int preferredHeight, bool highlight,
                            juce::Font font, juce::Justification justification);
    ~LabelPropertyComponent() override;

    void refresh() override {}
    void resized() override;
    void lookAndFeelChanged() override;

    bool isHighlighted() const noexcept { return highlight; }
    const juce::Label& getLabel() const noexcept { return label; }

    /** Draws no name column, so the row shows only its label. */
    class LabelLookAndFeel : public AppLookAndFeel
    {
    public:
        void drawPropertyComponentLabel (juce::Graphics&, int, int, juce::PropertyComponent&) override {}
    };

private:
    void applyColours();

    bool highlight;
    LabelLookAndFeel ownLookAndFeel;
    juce::Label label;
};
