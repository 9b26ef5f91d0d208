#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A combo box that the application look-and-feel draws without its arrow, its text filling the
    box (the control bar's snap-to choice, the readout's key box). */
class ComboBoxNoButton : public juce::ComboBox
{
public:
    explicit ComboBoxNoButton (const juce::String& name) : juce::ComboBox (name)
    {
        setEditableText (false);
        setJustificationType (juce::Justification::centred);
        setTextWhenNothingSelected ({});
        setTextWhenNoChoicesAvailable ({});
    }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ComboBoxNoButton)
};
