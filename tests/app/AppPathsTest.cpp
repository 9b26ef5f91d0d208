/*
 * Checks where the application's folders lie, first under a test root, then by the XDG rules, and
 * that the installed demo song is a small, readable stereo file.
 */
#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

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
    // Put back at the end, as the environment belongs to the whole process and other tests may
    // read it. The checks are EXPECTs, so a failure does not skip the restore.
    const auto old = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    ::setenv ("XDG_CONFIG_HOME", "/tmp/lyrovant-xdg", 1);
    EXPECT_EQ (AppPaths::getAppDataFolder().getFullPathName(), "/tmp/lyrovant-xdg/Orvanix/Lyrovant");
    ::setenv ("XDG_CONFIG_HOME", "relative/not/used", 1);
    // The XDG rules accept absolute paths only, so a relative one is ignored in favour of
    // ~/.config. The answer changes within one process and so cannot be cached.
    EXPECT_TRUE (AppPaths::getAppDataFolder().getFullPathName().endsWith ("/.config/Orvanix/Lyrovant"));
    if (old.isEmpty())
        ::unsetenv ("XDG_CONFIG_HOME");
    else
        ::setenv ("XDG_CONFIG_HOME", old.toRawUTF8(), 1);
}

TEST (AppPathsTest, DemoSongIsASmallStereoSongOfHalfAMinuteToAMinute)
{
    const auto demo = AppPaths::getDemoSongFile();
    ASSERT_TRUE (demo.existsAsFile()) << demo.getFullPathName();
    EXPECT_EQ (demo.getParentDirectory().getParentDirectory(), AppPaths::getInstalledDataFolder());
    // Thirty seconds of 16-bit stereo at 44100 Hz take about 5.3 MB uncompressed, so the 1 MiB
    // limit calls for a compressed format.
    EXPECT_LT (demo.getSize(), 1024 * 1024);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (demo));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    const auto seconds = (double) reader->lengthInSamples / reader->sampleRate;
    EXPECT_GE (seconds, 30.0);
    EXPECT_LE (seconds, 60.0);
}
