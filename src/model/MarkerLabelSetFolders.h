#pragma once

#include <juce_core/juce_core.h>

/** The folders that the scheme import and export dialogs remember during one run.

    Shared (std::shared_ptr) between MarkerLabelSets and every MarkerLabelSet it hands out, so a
    lane that outlives the owner still finds valid memory. Message thread only.
*/
struct MarkerLabelSetFolders
{
    /** Folder of the last export; empty at start. */
    juce::String exportFolder;

    /** Folder of the last successful import; empty at start. */
    juce::String importFolder;

    /** exportFolder, else importFolder, else the per-user scheme folder. */
    juce::String getExportFolder() const;

    /** importFolder, else exportFolder, else the per-user scheme folder. */
    juce::String getImportFolder() const;

    /** The per-user scheme folder "marker_label_sets" beside the settings, created when missing;
        an empty File when it cannot be created. */
    static juce::File getLabelSetsFolder();
};
