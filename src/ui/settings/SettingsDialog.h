#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class AppSettings;
class AppTheme;

/** The settings window: "General", "Themes", "Key Commands" and "Audio" tabs in a modal dialog
    over the main window, with OK and Cancel.

    OK asks every SettingsPage to write its choices, stores the audio device state as
    "AudioDeviceState" and saves the settings. However the window closes (OK, Cancel, Escape, its
    close button) its place and tab are stored as "SettingsDlg" and "SettingsDlg.ActiveTab" in the
    "WindowPos" tree and restored on the next opening. The key commands and audio device pages act
    at once; Cancel does not undo them.

    Holds no state: each opening builds fresh pages. Message thread only.
*/
class SettingsDialog
{
public:
    /** What the window works on. Only settings and theme are required. */
    struct Context
    {
        AppSettings* settings = nullptr;
        AppTheme* theme = nullptr;
        juce::ApplicationCommandManager* commandManager = nullptr; ///< key mappings; null: empty page
        juce::AudioDeviceManager* deviceManager = nullptr;         ///< null: the Audio page says so
        /** Sets (true) or clears (false) the player's device-recovery suppression; empty when no
            player exists. */
        std::function<void (bool)> suppressDeviceRecovery;
        juce::Component* centreAround = nullptr;                   ///< the main window
    };

    /** The running application's settings, theme, command manager, devices and main window. */
    static Context makeApplicationContext();

    /** The application's settings command: opens the window over the main window. Returns at once. */
    void showSettings();

    /** Opens the window for the context and returns it (it deletes itself when dismissed). */
    static juce::DialogWindow* show (const Context& context);

    /** What OK (true) and Cancel (false) do before the window closes: clear the recovery flag; on
        OK apply every SettingsPage, store the device state and save. Always returns true. */
    static bool closeDecision (const Context& context, juce::TabbedComponent& tabs, bool ok);
    /** Writes the device manager's state (none without one) under "AudioDeviceState". */
    static void storeDeviceState (const Context& context);

    /** The tab names, in order. */
    static const juce::StringArray& getTabNames();

    static constexpr int kMinWidth = 300, kMinHeight = 300, kMaxWidth = 800, kMaxHeight = 1000;
};
