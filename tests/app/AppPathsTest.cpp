#include <gtest/gtest.h>

#include "app/AppPaths.h"
#include "support/TempFolder.h"

TEST (AppPathsTest, TestRootRedirectsEveryFolder)
{
    testing_support::ScopedAppPaths paths;
    const auto root = paths.root();

    for (auto folder : { AppPaths::getAppDataFolder(), AppPaths::getLogsFolder(), AppPaths::getRecoveryFolder(),
                         AppPaths::getCacheFolder(), AppPaths::getDocumentsFolder(), AppPaths::getMusicFolder() })
        EXPECT_TRUE (folder.isAChildOf (root)) << folder.getFullPathName();

    EXPECT_EQ (AppPaths::getAppDataFolder().getFileName(), "Lyrovant");
    EXPECT_EQ (AppPaths::getAppDataFolder().getParentDirectory().getFileName(), "Orvanix");
    EXPECT_EQ (AppPaths::getLogsFolder().getParentDirectory(), AppPaths::getAppDataFolder());
}

TEST (AppPathsTest, ConfigFollowsXdgConfigHome)
{
    const auto old = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    ::setenv ("XDG_CONFIG_HOME", "/tmp/lyrovant-xdg", 1);
    EXPECT_EQ (AppPaths::getAppDataFolder().getFullPathName(), "/tmp/lyrovant-xdg/Orvanix/Lyrovant");
    ::setenv ("XDG_CONFIG_HOME", "relative/not/used", 1);
    EXPECT_TRUE (AppPaths::getAppDataFolder().getFullPathName().endsWith ("/.config/Orvanix/Lyrovant"));
    if (old.isEmpty())
        ::unsetenv ("XDG_CONFIG_HOME");
    else
        ::setenv ("XDG_CONFIG_HOME", old.toRawUTF8(), 1);
}
