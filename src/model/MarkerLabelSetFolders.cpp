/*
 * Chooses the folder in which a scheme dialog starts. Each getter prefers its own remembered
 * folder and then borrows the other's, so a first import opens where the last export went.
 */
#include "model/MarkerLabelSetFolders.h"

#include "app/AppPaths.h"

juce::String MarkerLabelSetFolders::getExportFolder() const
{
    if (exportFolder.isNotEmpty())
        return exportFolder;
    if (importFolder.isNotEmpty())
        return importFolder;
    // When the folder cannot be created, this path is empty.
    return getLabelSetsFolder().getFullPathName();
}

juce::String MarkerLabelSetFolders::getImportFolder() const
{
    if (importFolder.isNotEmpty())
        return importFolder;
    if (exportFolder.isNotEmpty())
        return exportFolder;
    return getLabelSetsFolder().getFullPathName();
}

juce::File MarkerLabelSetFolders::getLabelSetsFolder()
{
    // The same folder as AppSettings::getMarkerLabelSetsDir, without needing the settings object.
    auto folder = AppPaths::getAppDataFolder().getChildFile ("marker_label_sets");
    if (! folder.isDirectory() && ! folder.createDirectory())
        return {};
    return folder;
}
