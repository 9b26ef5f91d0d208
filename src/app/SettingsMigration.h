#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

/** The upgrade steps that bring settings written by older versions to the current format.

    Each step reads the version the file was written with ("SettingsVersion") and changes only what
    that version lacked. Message thread only.
*/
namespace SettingsMigration
{
    /** The settings format this program writes. */
    inline constexpr int kCurrentVersion = 10;

    /** What the steps work on. The trees are the settings object's own (shared, not copied). */
    struct Context
    {
        juce::PropertiesFile& file;
        juce::ValueTree appSettings;
        juce::ValueTree uiState;
        juce::ValueTree windowPos;
        juce::ValueTree markerLabelSets;

        /** Gives the data-cache folder (created when missing), or an empty File when it cannot be
            made; versions below 6 clear it. */
        std::function<juce::File()> getCacheFolder;

        /** Moves a folder to the desktop's trash; false when it could not. */
        std::function<bool (const juce::File&)> moveToTrash;
    };

    /** Runs every step that a file of fromVersion needs, in order. Does not write "SettingsVersion". */
    void migrate (int fromVersion, Context& context);

    /** Moves a properties-file key into tree: the tree property of the same name gets the key's text
        and the key is removed. Nothing happens when the file lacks the key. */
    void moveKeyToTree (juce::PropertiesFile& file, const juce::Identifier& key, juce::ValueTree tree);

    /** Upgrades a stored label-scheme tree by its own "version" (default 1) to version 5: adds the
        section letters, the lyric voices, and renames chord patterns to the colon-free form. */
    void upgradeLabelSets (juce::ValueTree labelSets);

    /** A GPU runtime that appeared since the last start switches "UseGpu" on once; then records
        whether the runtime exists ("GpuRuntimeInstalled"). */
    void applyGpuRuntimeState (juce::ValueTree appSettings, bool runtimeExists);
}
