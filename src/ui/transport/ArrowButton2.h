#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A button drawn as a rounded triangle pointing in any direction (0 up, 0.25 right, 0.5 down,
    0.75 left, as fractions of a turn), with optional text to its right. Never takes the keyboard
    focus. Message thread only. */
class ArrowButton2 : public juce::Button
{
public:
    ArrowButton2 (const juce::String& tooltip, float direction, const juce::String& text = {});

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    /** The colour the arrow is filled with in the current state. */
    juce::Colour getArrowColour() const;
    const juce::Path& getArrowPath() const noexcept { return arrow; }

private:
    juce::Path arrow;
    float margin = 6.0f;
    juce::String text;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ArrowButton2)
};
