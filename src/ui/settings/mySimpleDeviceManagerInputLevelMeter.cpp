/*
 * Polls the device manager's measured input level on a timer and repaints when it has visibly
 * moved.
 */
#include "ui/settings/mySimpleDeviceManagerInputLevelMeter.h"

#include <cmath>

mySimpleDeviceManagerInputLevelMeter::mySimpleDeviceManagerInputLevelMeter (juce::AudioDeviceManager& manager)
    : inputLevelGetter (manager.getInputLevelGetter())
{
    startTimer (20);
}

void mySimpleDeviceManagerInputLevelMeter::refresh()
{
    if (! isShowing())
    {
        level = 0.0f;
        return;
    }
    const auto newLevel = (float) inputLevelGetter->getCurrentLevel();
    // Smaller moves would repaint 50 times a second for nothing visible.
    if (std::abs (level - newLevel) > 0.005f)
    {
        level = newLevel;
        repaint();
    }
}

void mySimpleDeviceManagerInputLevelMeter::paint (juce::Graphics& g)
{
    // A level of 0 still works: log gives minus infinity, which exp turns back into 0. A level of
    // 0.125 draws as 0.5.
    getLookAndFeel().drawLevelMeter (g, getWidth(), getHeight(), (float) std::exp (std::log (level) / 3.0));
}
