#pragma once

#include <juce_core/juce_core.h>

/** The program's colour themes as the settings reach them: the settings install the built-in theme
    files on a first start and load the theme they name. The program's theme object implements it
    and hands it to the settings (AppSettings::Hooks::themes); without one the settings neither
    install nor load themes. Message thread only. */
class ThemeStore
{
public:
    virtual ~ThemeStore() = default;

    /** Writes the built-in theme files into the folder (created when missing); false on failure. */
    virtual bool installDefaultThemes (const juce::File& folder) = 0;

    /** Rescans the themes folder. */
    virtual void refreshThemeFileList() = 0;

    /** Loads and applies a ".theme" file of the themes folder; false (logged) when it cannot. */
    virtual bool loadThemeFile (const juce::String& themeFileName) = 0;

    /** Applies the built-in fallback theme. */
    virtual bool applyBuiltInTheme() = 0;
};
