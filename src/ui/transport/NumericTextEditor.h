#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A number shown as a label that the user edits by typing (a click opens the inline editor) or by
    dragging the mouse up and down: a vertical travel of pixelsForFullRange sweeps the whole range,
    and after a drag the text is always a whole number inside the range. Drags start only past a
    3-pixel threshold, which does not count towards the travel.

    The owner writes the text (adding its suffix itself) and reads it back; changes arrive as
    juce::Label::Listener::labelTextChanged (typed or dragged) or through onValueDragged. A disabled
    editor ignores the mouse. Message thread only. */
class NumericTextEditor : public juce::Label
{
public:
    NumericTextEditor (const juce::String& name, double minimum, double maximum, const juce::String& suffix,
                       int maximumTextLength, int pixelsForFullRange, bool allowDecimalPoint);
    ~NumericTextEditor() override;

    /** Called once when a drag passes the threshold, with that drag event. */
    std::function<void (const juce::MouseEvent&)> onDragStarted;
    /** Called on every drag step with this editor and the new whole number. */
    std::function<void (juce::Label*, float)> onValueDragged;

    const juce::NormalisableRange<double>& getRange() const noexcept { return range; }
    /** Changes the range that drags sweep (the maximum is at least the minimum). */
    void setRange (double minimum, double maximum) { range = { minimum, juce::jmax (minimum, maximum) }; }
    /** The text the owner appends after the number (the editor never adds it). */
    const juce::String& getSuffix() const noexcept { return suffix; }
    bool isDragging() const noexcept { return dragging; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void lookAndFeelChanged() override;

protected:
    juce::TextEditor* createEditorComponent() override;

private:
    static constexpr float kDragThreshold = 3.0f;

    void applyColours();

    juce::NormalisableRange<double> range;
    juce::String suffix;
    int maximumTextLength;
    bool allowDecimalPoint;
    bool dragging = false;
    juce::Point<float> dragReference, lastDragPosition;
    double currentValue = 0.0, valueAtMouseDown = 0.0;
    int pixelsForFullRange;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NumericTextEditor)
};
