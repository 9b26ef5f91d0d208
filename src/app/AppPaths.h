#pragma once

#include <juce_core/juce_core.h>

/** Answers every "where does X live" question for the program's own files.

    Per-user files (settings, themes, label sets, recovery markers, logs) live under
    $XDG_CONFIG_HOME/Orvanix/Lyrovant (default ~/.config/...), caches under
    $XDG_CACHE_HOME/Orvanix/Lyrovant, documents under the user's Documents folder.
    Tests redirect all of them below one temporary folder with setRootForTesting().
    Thread-safe for reading once start-up has finished.
*/
namespace AppPaths
{
    /** The maker's and the program's folder names, joined as "Orvanix/Lyrovant". */
    inline constexpr const char* kMakerFolder = "Orvanix";
    inline constexpr const char* kProgramFolder = "Lyrovant";

    /** The per-user configuration folder: settings.xml, "themes", "marker_label_sets", "recovery", "logs". */
    juce::File getAppDataFolder();

    /** The maker's folder beside the program's ("Orvanix"): shared data such as drum mappings. */
    juce::File getMakerDataFolder();

    /** The per-user cache folder (stems, extracted soundtracks, analysis caches). */
    juce::File getCacheFolder();

    /** The user's Documents folder; the default song folder lies below it. */
    juce::File getDocumentsFolder();

    /** The user's Music folder. */
    juce::File getMusicFolder();

    /** The "logs" folder beside the settings. */
    juce::File getLogsFolder();

    /** The "recovery" folder that holds the start-up markers. */
    juce::File getRecoveryFolder();

    /** The folder of data files installed with the program (models, samples): the install
        prefix first, then the source tree's resources for a program run from its build tree. */
    juce::File getInstalledDataFolder();

    /** The demo song opened on a first start without a song: "demo/Demo Song.ogg" in the installed
        data folder. Read only: it may lie in a folder the user cannot write to. */
    juce::File getDemoSongFile();

    /** Makes every folder above live below root (config/, cache/, Documents/, Music/).
        Pass an empty File to return to the real locations. Tests only. */
    void setRootForTesting (const juce::File& root);

    /** Makes getInstalledDataFolder() answer folder, e.g. one without the shipped models.
        Pass an empty File to return to the real one. Tests only. */
    void setInstalledDataFolderForTesting (const juce::File& folder);
}
