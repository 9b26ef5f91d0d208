/*
 * Turns a label into a number field that can be typed into or dragged. A press stores the number
 * then shown, and the drag steps after it work from that stored number and the distance to a
 * reference point, not from the previous step, so rounding does not build up. A new number goes
 * out first as a label change and then through the drag callback.
 */
#include "ui/transport/NumericTextEditor.h"

#include "ui/settings/AppLookAndFeel.h"
#include "ui/settings/ThemeColours.h"

NumericTextEditor::NumericTextEditor (const juce::String& name, double minimum, double maximum,
                                      const juce::String& textSuffix, int maxTextLength, int pixelsForRange,
                                      bool allowDecimal)
    : juce::Label (name, {}),
      range (minimum, juce::jmax (minimum, maximum)),
      suffix (textSuffix),
      maximumTextLength (maxTextLength),
      allowDecimalPoint (allowDecimal),
      pixelsForFullRange (juce::jmax (1, pixelsForRange))
{
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    setJustificationType (juce::Justification::centredRight);
    // Single and double clicks both open the inline editor, and losing the focus keeps the typed
    // text instead of discarding it.
    setEditable (true, true, false);
    applyColours();
}

NumericTextEditor::~NumericTextEditor() = default;

void NumericTextEditor::applyColours()
{
    const auto onScreen = AppLookAndFeel::getThemeColour (ThemeColours::onDisplayScreen);
    setColour (textColourId, onScreen);
    setColour (outlineColourId, juce::Colours::transparentBlack);
    setColour (backgroundColourId, juce::Colours::transparentBlack);
    setColour (backgroundWhenEditingColourId, AppLookAndFeel::getThemeColour (ThemeColours::displayScreen));
    setColour (textWhenEditingColourId, onScreen);
    setColour (outlineWhenEditingColourId, juce::Colours::transparentBlack);
}

// Colours set on the label itself override those of the look and feel, so they have to be read
// again when the theme changes.
void NumericTextEditor::lookAndFeelChanged()
{
    juce::Label::lookAndFeelChanged();
    applyColours();
}

juce::TextEditor* NumericTextEditor::createEditorComponent()
{
    auto* field = juce::Label::createEditorComponent();
    field->setInputRestrictions (maximumTextLength, allowDecimalPoint ? "-0123456789." : "-0123456789");
    return field;
}

void NumericTextEditor::mouseDown (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;
    dragging = false;
    dragReference = lastDragPosition = e.position;
    // Text that is no number reads as 0.
    currentValue = valueAtMouseDown = getText().getDoubleValue();
    juce::Label::mouseDown (e);
}

void NumericTextEditor::mouseDrag (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;
    if (! dragging)
    {
        if (e.position.getDistanceFrom (e.mouseDownPosition) < kDragThreshold)
            return;
        dragging = true;
        // The threshold's pixels do not count towards the travel.
        dragReference = e.position;
        // Runs before the range is used below, so the callback can still change the range for this
        // drag.
        if (onDragStarted)
            onDragStarted (e);
    }

    const float travel = dragReference.y - e.position.y;
    if (travel != 0.0f)
    {
        // The y axis points down, so moving up raises the value. With 10..250 over 2000 pixels, a
        // start of 130 is 0.5; 100 pixels up add 0.05, and 0.55 maps back to 142. The stored
        // number is clamped first because the text may lie outside the range.
        const double start = range.convertTo0to1 (juce::jlimit (range.start, range.end, valueAtMouseDown));
        currentValue = range.convertFrom0to1 (juce::jlimit (0.0, 1.0, start + (double) travel / pixelsForFullRange));
    }

    const auto whole = (double) juce::roundToInt (juce::jlimit (range.start, range.end, currentValue));
    setText (juce::String ((int) whole), juce::sendNotificationSync);
    lastDragPosition = e.position;
    if (onValueDragged)
        onValueDragged (this, (float) whole);
}
