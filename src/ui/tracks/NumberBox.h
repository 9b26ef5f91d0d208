#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The bar editors' whole-number fields: a text box with up/down arrows, dragged vertically. */
inline void makeNumberBox (juce::Slider& s, double low, double high, int textBoxWidth)
{
    s.setSliderStyle (juce::Slider::IncDecButtons);
    s.setIncDecButtonsMode (juce::Slider::incDecButtonsDraggable_Vertical);
    s.setRange (low, high, 1.0);
    s.setNumDecimalPlacesToDisplay (0);
    s.setTextBoxStyle (juce::Slider::TextBoxLeft, false, textBoxWidth, 22);
}
