/*
 * Builds the program's folder paths from the environment, the user's special folders or a test
 * override. Each call works the path out afresh, so an override takes effect at once, and the
 * getters create no folders themselves. The logs and recovery folders derive from the application
 * data folder, which derives from the maker's folder, so one redirect moves them all.
 */
#include "app/AppPaths.h"
#include "BuildPaths.h"

namespace AppPaths
{
namespace
{
    juce::File& testRoot()
    {
        // An empty File means that no override is set; the getters compare against that before
        // they look at the real locations.
        static juce::File root;
        return root;
    }

    juce::File& testDataFolder()
    {
        static juce::File folder;
        return folder;
    }

    // XDG base directories: an absolute value of the variable wins, else the default below home.
    juce::File xdgFolder (const char* variable, const char* defaultBelowHome)
    {
        auto value = juce::SystemStats::getEnvironmentVariable (variable, {});
        // An unset or relative value falls through to the home folder, so the result does not
        // depend on the working directory.
        if (juce::File::isAbsolutePath (value))
            return juce::File (value);
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (defaultBelowHome);
    }
}

juce::File getMakerDataFolder()
{
    if (testRoot() != juce::File())
        return testRoot().getChildFile ("config").getChildFile (kMakerFolder);
    return xdgFolder ("XDG_CONFIG_HOME", ".config").getChildFile (kMakerFolder);
}

juce::File getAppDataFolder()   { return getMakerDataFolder().getChildFile (kProgramFolder); }
juce::File getLogsFolder()      { return getAppDataFolder().getChildFile ("logs"); }
juce::File getRecoveryFolder()  { return getAppDataFolder().getChildFile ("recovery"); }

juce::File getCacheFolder()
{
    if (testRoot() != juce::File())
        return testRoot().getChildFile ("cache").getChildFile (kMakerFolder).getChildFile (kProgramFolder);
    return xdgFolder ("XDG_CACHE_HOME", ".cache").getChildFile (kMakerFolder).getChildFile (kProgramFolder);
}

juce::File getDocumentsFolder()
{
    if (testRoot() != juce::File())
        return testRoot().getChildFile ("Documents");
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
}

juce::File getMusicFolder()
{
    if (testRoot() != juce::File())
        return testRoot().getChildFile ("Music");
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory);
}

juce::File getInstalledDataFolder()
{
    // This override is separate from testRoot(): setting the test root alone leaves the installed
    // data where it is.
    if (testDataFolder() != juce::File())
        return testDataFolder();
    // Fixed places only: never search parent folders for data.
    const juce::File installed (LYROVANT_INSTALL_DATA_DIR);
    // When the install folder exists it wins, even for a program started from its build tree.
    if (installed.isDirectory())
        return installed;
    return juce::File (LYROVANT_SOURCE_DIR).getChildFile ("src").getChildFile ("resources");
}

juce::File getDemoSongFile()
{
    return getInstalledDataFolder().getChildFile ("demo").getChildFile ("Demo Song.ogg");
}

void setRootForTesting (const juce::File& root)
{
    testRoot() = root;
}

void setInstalledDataFolderForTesting (const juce::File& folder)
{
    testDataFolder() = folder;
}
}
