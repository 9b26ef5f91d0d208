/*
 * Turns a digit press into the matching key pad press while that key pad key is held down, and
 * lets the key mappings handle it.
 */
#include "ui/KeypadKeys.h"

int KeypadKeys::keypadKeyFor (int keyCode) noexcept
{
    static const int pad[] = { juce::KeyPress::numberPad0, juce::KeyPress::numberPad1, juce::KeyPress::numberPad2,
                               juce::KeyPress::numberPad3, juce::KeyPress::numberPad4, juce::KeyPress::numberPad5,
                               juce::KeyPress::numberPad6, juce::KeyPress::numberPad7, juce::KeyPress::numberPad8,
                               juce::KeyPress::numberPad9 };
    return keyCode >= '0' && keyCode <= '9' ? pad[keyCode - '0'] : 0;
}

bool KeypadKeys::keyPressed (const juce::KeyPress& key, juce::Component* origin)
{
    const int padKey = keypadKeyFor (key.getKeyCode());
    // False leaves the press to the other listeners, so a digit typed on the number row keeps its
    // own mapping.
    if (padKey == 0 || ! juce::KeyPress::isKeyCurrentlyDown (padKey))
        return false;
    return mappings.keyPressed (juce::KeyPress (padKey, key.getModifiers(), key.getTextCharacter()), origin);
}
