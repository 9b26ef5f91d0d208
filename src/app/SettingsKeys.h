#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** The settings keys the program shares, with their types and defaults.

    A reader asks AppSettings for a key and gets the stored value or the default listed here, so
    an absent key always behaves as its default. Folder keys have computed defaults (they depend on
    the user's folders); their entries say which folder.
*/
namespace SettingsKeys
{
    /** How a key's value is stored. Path is a folder or file path as text; Xml an element as text. */
    enum class Type { Bool, Int, Double, Text, Path, Xml };

    /** Where a computed default comes from. */
    enum class Computed
    {
        none,
        musicFolder,        ///< the user's Music folder
        songsFolder,        ///< product documents folder + "Songs"
        playlistFolder,     ///< product documents folder + "Playlist"
        stemsFolder,        ///< product documents folder + "Stems"
        productDocuments    ///< the user's Documents folder + "Lyrovant"
    };

    /** The tree name that marks a key stored directly in the properties file. */
    inline constexpr const char* kPropertiesFile = "";

    struct Key
    {
        const char* tree;       ///< settings tree type, or kPropertiesFile
        const char* name;
        Type type;
        juce::var defaultValue; ///< void when the key has no default (written before it is read)
        Computed computed = Computed::none;
        double minimum = 0.0;   ///< the smallest value an Int or Double key takes
        double maximum = 0.0;   ///< the largest value an Int or Double key takes
    };

    /** Every shared key, grouped by tree in the order of the settings file. */
    const std::vector<Key>& all();

    /** The entry of a key, or null when the key is not listed (for example "Tip." keys). */
    const Key* find (const juce::String& tree, const juce::String& name);

    /** The UiState key of a tip the user switched off: "Tip." + name + ".Suppressed". */
    juce::Identifier tipSuppressedKey (const juce::String& tipName);

    /** The folder a computed default names (empty File for Computed::none). */
    juce::File computedFolder (Computed which);

    /** The default of an entry: its computed folder's path, else its stored default. */
    juce::var defaultOf (const Key& key);

    /** True for the keys whose values lie in [minimum, maximum]: every Int and Double key. */
    bool hasRange (const Key& key);

    /** True when value is a finite number (or text spelling one) within the key's range; always
        true for a key without a range. */
    bool isInRange (const Key& key, const juce::var& value);

    /** The value a reader of the key gets for a stored value: for a key with a range, a number of
        the key's type limited to the range; a value that is no finite number (NaN, infinity,
        text that spells no number, an object) gives the key's default (void when it has none).
        Keys without a range get the value unchanged. */
    juce::var limitToRange (const Key& key, const juce::var& value);

    /** The stored-default text of the properties-file keys that have one. */
    inline constexpr const char* kDefaultDrumMappingId = "builtin.general-midi";
    inline constexpr const char* kDefaultDrumMappingName = "General MIDI";
    inline constexpr const char* kDefaultThemeFile = "Orange Crush.theme";
}
