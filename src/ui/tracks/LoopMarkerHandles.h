#pragma once

#include "ui/tracks/BaseMarker.h"

/** Invokes "Toggle Loop" through the application's command manager (a double click on a loop handle). */
void invokeToggleLoopCommand();

/** An edge handle of a loop region: a flag whose lower 6 px form a point. */
class LoopPointMarker : public BaseMarker
{
public:
    LoopPointMarker (const juce::String& label, juce::Colour colour, Callback onDown, Callback onDrag, Callback onUp);

    const juce::String& getLabel() const noexcept { return label; }
    void setColour (juce::Colour c) { colour = c; repaint(); }

    void paint (juce::Graphics&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

protected:
    juce::Path createShape (juce::Rectangle<float> bounds) override;

private:
    juce::String label;   // kept for the owner; not drawn
    juce::Colour colour;
};

/** A body piece of a loop region; the inner body also shows the looper's and trainers' status. */
class LoopCenterMarker : public BaseMarker
{
public:
    LoopCenterMarker (juce::Colour colour, Callback onDown, Callback onDrag, Callback onUp);

    /** Leaves room at the bottom for a status text (2 px) or not (6 px). */
    void setShowsText (bool showsText);
    int getTextInset() const noexcept { return textInset; }

    /** The width (px) at each end of the body that the edge handles cover: the label is fitted
        between them, and left out where no text fits. */
    void setLabelSideMargin (float px);

    void setLabel (const juce::String& text);
    const juce::String& getLabel() const noexcept { return label; }
    void setColour (juce::Colour c) { colour = c; repaint(); }
    juce::Rectangle<float> getBodyArea() const noexcept { return bodyArea; }
    /** The framed box the label is drawn in (body coordinates); empty when no label is drawn. */
    juce::Rectangle<float> getLabelBox() const;

    void paint (juce::Graphics&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

protected:
    juce::Path createShape (juce::Rectangle<float> bounds) override;

private:
    /** The label's glyphs as drawn and the box around them; false when no label is drawn. */
    bool arrangeLabel (juce::GlyphArrangement& glyphs, juce::Rectangle<float>& box) const;

    juce::String label;
    juce::Colour colour;
    int textInset = 6;
    float labelSideMargin = 0.0f;
    juce::Rectangle<float> bodyArea;
};
