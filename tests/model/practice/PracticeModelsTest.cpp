/*
 * Checks that PianoBarDataModel::loadState copies volume, pan and mute from a keyboard tree into
 * its settings tree, a missing pan becoming 0.0, while the shown flag and sound set stay
 * untouched.
 */
#include <gtest/gtest.h>

#include "model/practice/PianoBarDataModel.h"

TEST (PracticeModelsTest, PianoBarTakesOnlyTheSongsLevelsAndKeepsTheUsersSettings)
{
    juce::ValueTree settings (IDs::PianoBar);
    settings.setProperty (IDs::PB_Shown, true, nullptr);
    settings.setProperty (IDs::PB_SoundSet, "Grand", nullptr);
    // ValueTree copies share one node, so the model's writes show up in settings.
    PianoBarDataModel pianoBar { settings };

    juce::ValueTree keyboard (IDs::Keyboard);
    keyboard.setProperty (IDs::PB_Volume, 0.25, nullptr);
    keyboard.setProperty (IDs::PB_Mute, true, nullptr);
    pianoBar.loadState (keyboard);

    EXPECT_DOUBLE_EQ ((double) settings[IDs::PB_Volume], 0.25);
    EXPECT_DOUBLE_EQ ((double) settings[IDs::PB_Pan], 0.0);
    EXPECT_TRUE ((bool) settings[IDs::PB_Mute]);
    EXPECT_TRUE ((bool) settings[IDs::PB_Shown]);
    EXPECT_EQ (settings[IDs::PB_SoundSet].toString(), "Grand");
}
