#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/settings/AppLookAndFeel.h"

namespace testing_support
{
/** An AppLookAndFeel installed as the default look-and-feel while it lives. */
class ScopedAppLookAndFeel
{
public:
    ScopedAppLookAndFeel() { juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel); }
    ~ScopedAppLookAndFeel() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    AppLookAndFeel& get() { return lookAndFeel; }

private:
    AppLookAndFeel lookAndFeel;
};
}
