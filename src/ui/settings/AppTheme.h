#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/AppSettings.h"
#include "app/ThemeStore.h"
#include "ui/settings/ThemeColours.h"

#include <functional>

class AppLookAndFeel;

/** The program's colour theme: 26 named colours (ThemeColours), a UI font description and a marker
    colour scheme number, kept in a "ColorTheme" value tree and stored as ".theme" XML files in the
    "themes" folder beside the settings file.

    Applying a theme pushes its colours into the look-and-feel (AppLookAndFeel::setThemeColours)
    and sends the open windows a look-and-feel change. With listen = true, any change of the tree
    (such as editing a colour through getColourValue()) is applied at once.

    Theme files are outside input: a file that is missing, unreadable, not XML or whose root is
    not "ColorTheme" is refused and changes nothing. Saving writes a temporary file and renames it.

    Message thread only.
*/
class AppTheme : private juce::ValueTree::Listener
{
public:
    /** Builds the tree from the look-and-feel's current colours (the built-in defaults when no
        AppLookAndFeel is the default look-and-feel). With listen, tree changes apply at once. */
    explicit AppTheme (bool listen);
    ~AppTheme() override;

    juce::ValueTree getTree() const { return tree; }

    //==============================================================================
    // Colours and font

    /** The "name" of every "COLOR" child, in tree order. */
    juce::StringArray getColourNames() const;

    /** The child's "color" as a live value; appends a "COLOR" child with that name first when none exists. */
    juce::Value getColourValue (const juce::String& name);

    /** False when no child has the name; else parses its "color" into out. */
    bool getColour (const juce::String& name, juce::Colour& out) const;
    void setColour (const juce::String& name, juce::Colour colour);

    /** Writes all 26 "COLOR" children (in the set's order) from an array indexed by id - 0x2340000. */
    void setColours (const juce::Colour* colours);

    /** The font "UiFontName" describes; "Roboto", height 13 when it is empty. */
    juce::Font getUiFont() const;
    juce::Value getUiFontNameValue();

    //==============================================================================
    // Loading and saving

    /** Parses text as XML and applies it (applyXml). False for text that is not XML or not a theme. */
    bool loadFromXmlText (const char* text, int length);

    /** Applies the built-in fallback theme. */
    bool applyBuiltInTheme();

    /** Applies name (its extension replaced by ".theme") from the themes folder. */
    bool loadThemeFile (const juce::String& name);

    /** Like loadThemeFile() for the listed file at index; its file name, or empty on failure. */
    juce::String loadThemeAt (int index);

    /** Copies a parsed theme into the tree (properties replaced, colours by name; no child added or
        removed) and applies it. False, changing nothing, when the root is not "ColorTheme". */
    bool applyXml (const juce::XmlElement& xml);

    /** Writes the tree as a ".theme" file (temporary file, then renamed). False when writing failed. */
    bool saveToFile (const juce::File& file) const;

    /** The last error of loadThemeFile(), loadFromXmlText(), applyXml() or saveToFile() (for a message box). */
    const juce::String& getLastError() const { return lastError; }

    //==============================================================================
    // The themes folder

    /** Where the themes live: set by setThemesFolder(), else "themes" beside the running settings
        file (AppSettings::getInstance()), else beside the default settings file. Created and filled
        with the built-in themes when missing. */
    static juce::File getThemesFolder();

    /** Makes every AppTheme use this folder (the settings object knows where it is). Empty: the default. */
    static void setThemesFolder (const juce::File& folder);

    /** Rescans the folder's "*.theme" files; keeps the cached list when nothing changed. */
    void refreshThemeFileList();
    const juce::Array<juce::File>& getThemeFiles() const { return themeFiles; }

    /** The listed files' names without extension, in list order. */
    juce::StringArray getThemeNames() const;

    /** Writes the built-in themes into folder (created when missing), replacing files of the same
        names. False when the folder could not be made or a file could not be written. */
    static bool installDefaultThemes (const juce::File& folder);
    static bool extractDefaultThemes (const juce::File& folder);

    /** The names of the built-in themes (without extension). */
    static juce::StringArray getBuiltInThemeNames();

    /** Writes xmlText as the theme file name + ".theme" in the themes folder unless that file exists. */
    static void ensureThemeFile (const juce::String& xmlText, const juce::String& name);

    /** This theme as the settings reach it (AppSettings::Hooks::themes): installs the built-in
        files, rescans, loads the named theme (a failed load is logged with its reason) or the
        built-in one. The theme must outlive the settings object. */
    ThemeStore& getThemeStore() noexcept;

    //==============================================================================
    /** Pushes the 26 colours into the look-and-feel and sends every open window (the main window
        first) a look-and-feel change, then runs onApplied. */
    void applyToLookAndFeel();

    /** The 26 theme colours the default look-and-feel holds now. */
    static void readLookAndFeelColours (juce::Colour out[ThemeColours::kNumColours]);

    /** The tree's colours into out; entries without a child stay untouched. */
    static void readTreeColours (const AppTheme& theme, juce::Colour out[ThemeColours::kNumColours]);

    /** Called after every apply (after the windows got their look-and-feel change); the
        application hooks its refresh of the marker palette here. */
    std::function<void()> onApplied;

private:
    juce::ValueTree findColourChild (const juce::String& name) const;
    static juce::File getOrCreateThemesFolder();

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override;
    void valueTreeParentChanged (juce::ValueTree&) override;
    void valueTreeRedirected (juce::ValueTree&) override;

    juce::ValueTree tree;
    bool applying = false;
    bool listening = false;
    juce::Array<juce::File> themeFiles;
    mutable juce::String lastError;

    class SettingsThemeStore;
    std::unique_ptr<SettingsThemeStore> themeStore;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AppTheme)
};
