#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Brings the key pad's digits to their own key mappings.

    On X11 the framework hands a key pad digit (with Num Lock on) on as the same digit of the number
    row, so bindings to the key pad's keys (the speeds 0.1 to 0.9) would never arrive and the key
    pad's 1 would act as the number row's 1. Added to a window after its key mappings (the last
    added listener hears a key first), this listener passes a digit whose key pad key is down to
    the mappings as that key pad key.
*/
class KeypadKeys : public juce::KeyListener
{
public:
    explicit KeypadKeys (juce::KeyPressMappingSet& mappingsToUse) : mappings (mappingsToUse) {}

    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;

    /** The key pad key of a number-row digit, or 0 for any other key code. */
    static int keypadKeyFor (int keyCode) noexcept;

private:
    juce::KeyPressMappingSet& mappings;
};
