/*
 * Runs the settings upgrade from each stored version and checks what it leaves behind. The
 * parameterised test writes a settings file and a filled cache, starts the settings on them and
 * compares the outcome with one row of kVersions, then starts once more to see that nothing is
 * repeated. The plain tests cover a trash hook that throws and an empty cache, and call the label
 * scheme and GPU steps directly on hand-built trees. The fixture's log and trashed list gather
 * what each start did, so a test that starts twice has to clear trashed in between.
 */
#include "app/AppSettingsTestHelpers.h"

#include "app/AppPaths.h"
#include "app/DefaultLabelSets.h"
#include "app/SettingsMigration.h"

using settings_test::SettingsFixture;

namespace
{
// The flags are expected effects, not inputs: only storedVersion goes into the settings file, and
// each flag says whether that step must have run by the end of the start.
struct VersionCase
{
    // Becomes the test's suffix through the name generator below, so googletest needs it to be
    // unique and made of letters, digits and underscores.
    const char* name;
    int storedVersion; // 0: the file has no "SettingsVersion"
    bool keysMovedIntoTrees;
    bool oldThemeNameCleared;
    bool firstMinorChordLabelRemoved;
    bool cacheCleared;
    bool openGlSwitchedOff;
    bool midiExportBitSet;
    int finalVersion;
};

// Each flag is true up to the last version that still needs its step and false from there on:
// cacheCleared holds through v5 and stops at v6. The row for 11 expects no step and no change of
// number, so newer settings are not marked down to 10.
const VersionCase kVersions[] = {
    { "v0", 0, true, true, true, true, true, true, 10 },
    { "v1", 1, true, true, true, true, true, true, 10 },
    { "v2", 2, false, true, true, true, true, true, 10 },
    { "v3", 3, false, false, false, true, true, true, 10 },
    { "v4", 4, false, false, false, true, true, true, 10 },
    { "v5", 5, false, false, false, true, true, true, 10 },
    { "v6", 6, false, false, false, false, true, true, 10 },
    { "v7", 7, false, false, false, false, true, true, 10 },
    { "v8", 8, false, false, false, false, false, true, 10 },
    { "v9", 9, false, false, false, false, false, false, 10 },
    { "v10", 10, false, false, false, false, false, false, 10 },
    { "v11_newer_program", 11, false, false, false, false, false, false, 11 },
};

class AppSettingsMigrationTest : public SettingsFixture, public ::testing::WithParamInterface<VersionCase>
{
protected:
    // Both labels carry the same name and differ only in colour, so the colour tells which of them
    // is left. They are appended last, which lets the test find them from the end of the group.
    juce::ValueTree labelSetsWithTwoMinorLabels()
    {
        auto sets = DefaultLabelSets::createTree();
        auto chords = sets.getChildWithName ("ChordLabelSet");
        for (auto* colour : { "FF000001", "FF000002" })
        {
            juce::ValueTree label ("Label");
            label.setProperty ("name", "*m", nullptr).setProperty ("color", colour, nullptr);
            chords.appendChild (label, nullptr);
        }
        return sets;
    }
};

juce::ValueTree chordLabels (AppSettings& settings)
{
    return settings.getMarkerLabelSetsTree().getChildWithName ("ChordLabelSet");
}
}

TEST_P (AppSettingsMigrationTest, OlderSettingsAreBroughtToTheCurrentVersion)
{
    const auto& c = GetParam();

    juce::ValueTree app ("AppSettings");
    if (c.storedVersion > 0)
        app.setProperty ("SettingsVersion", c.storedVersion, nullptr);
    app.setProperty ("ThemeFilename", "Lyrovant.theme", nullptr);
    app.setProperty ("UseOpenGL", true, nullptr);
    app.setProperty ("MidiExpOptions", 7, nullptr);
    app.setProperty ("SongDir", paths.root().getFullPathName(), nullptr);

    writeFile ({ { "AppSettings", app.toXmlString() },
                 { "MarkerLabelSets", labelSetsWithTwoMinorLabels().toXmlString() },
                 { "CB.ShowTime", "1" }, // not the default (0), and in range
                 { "MainWindowPosition", "10 10 800 600" } });

    const auto cache = AppPaths::getCacheFolder();
    // The cache needs something in it, because an empty one is not sent to the trash and the rows
    // that expect clearing would fail.
    ASSERT_TRUE (cache.getChildFile ("stems/old.flac").create());

    auto settings = make();
    ASSERT_TRUE (settings->loadedOk());
    auto& file = settings->getPropertiesFile();

    EXPECT_EQ (settings->getSettingsVersion(), c.finalVersion);

    // Each key must be in exactly one place: in its tree if the step ran, otherwise still at the
    // top level of the file. The four checks together catch a key that was copied but not removed,
    // or lost.
    EXPECT_EQ (settings->getUiStateTree()["CB.ShowTime"].toString() == "1", c.keysMovedIntoTrees);
    EXPECT_EQ (settings->getWindowPosTree()["MainWindowPosition"].toString() == "10 10 800 600", c.keysMovedIntoTrees);
    EXPECT_EQ (file.containsKey ("CB.ShowTime"), ! c.keysMovedIntoTrees);
    EXPECT_EQ (file.containsKey ("MainWindowPosition"), ! c.keysMovedIntoTrees);

    EXPECT_EQ (settings->getAppSettingsTree()["ThemeFilename"].toString().isEmpty(), c.oldThemeNameCleared);

    const auto chords = chordLabels (*settings);
    // The last colour comes first in this text, so two untouched labels read FF000002FF000001.
    // Removing either one changes it.
    const auto lastTwo = chords.getChild (chords.getNumChildren() - 1)["color"].toString()
                       + chords.getChild (chords.getNumChildren() - 2)["color"].toString();
    EXPECT_EQ (lastTwo == "FF000002FF000001", ! c.firstMinorChordLabelRemoved);

    EXPECT_EQ (trashed.contains (cache), c.cacheCleared);
    EXPECT_EQ (cache.getChildFile ("stems/old.flac").exists(), ! c.cacheCleared);
    EXPECT_EQ (log.contains ("  Clearing data cache: " + cache.getFullPathName()), c.cacheCleared);

    EXPECT_EQ (settings->getBool ("AppSettings", "UseOpenGL"), ! c.openGlSwitchedOff);
    // The stored 7 is binary 111. The step adds one bit and keeps those three: 7 | 0x200 is 0x207.
    EXPECT_EQ (settings->getInt ("AppSettings", "MidiExpOptions"), c.midiExportBitSet ? 0x207 : 7);

    // Migration runs once: the next start finds the current version and changes nothing more.
    settings->getAppSettingsTree().setProperty ("UseOpenGL", true, nullptr);
    // The old object has to go before the new one reads the file, since its destruction stores the
    // UseOpenGL value just set. If the step ran again, that value would be switched off.
    settings.reset();
    trashed.clear();
    settings = make();
    EXPECT_TRUE (settings->getBool ("AppSettings", "UseOpenGL"));
    EXPECT_TRUE (trashed.isEmpty());
}

INSTANTIATE_TEST_SUITE_P (EveryOlderVersion, AppSettingsMigrationTest, ::testing::ValuesIn (kVersions),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
class SettingsMigrationTest : public SettingsFixture
{
};

TEST_F (SettingsMigrationTest, TrashFailureIsLoggedAndMigrationGoesOn)
{
    const auto cache = AppPaths::getCacheFolder();
    ASSERT_TRUE (cache.getChildFile ("x.bin").create());

    auto failing = hooks();
    // Throws instead of returning false, so the exception has to be caught while AppSettings is
    // being constructed, or the checks below would not be reached.
    failing.moveToTrash = [] (const juce::File&) -> bool { throw std::runtime_error ("no trash"); };
    AppSettings settings (options, failing);

    EXPECT_TRUE (log.contains ("  Unable to delete Cache: " + cache.getFullPathName()));
    EXPECT_EQ (settings.getSettingsVersion(), 10);
    EXPECT_TRUE (cache.getChildFile ("x.bin").exists());
}

TEST_F (SettingsMigrationTest, EmptyCacheIsNotSentToTheTrash)
{
    auto settings = make();
    EXPECT_TRUE (trashed.isEmpty());
    // The log line appears although nothing was moved, so it does not prove that files went to the
    // trash.
    EXPECT_TRUE (log.contains ("  Clearing data cache: "));
}

TEST_F (SettingsMigrationTest, LabelSchemesAreUpgradedByTheirOwnVersion)
{
    struct Case
    {
        int version;
        int addedSections;
        bool lyricVoicesAdded;
        bool chordsRenamed;
    };
    // The steps add up: version 1 goes through all of them, version 2 skips the sections, versions
    // 3 and 4 only change chords, and version 5 is left as it is.
    static const Case kCases[] = {
        { 1, 14, true, true }, { 2, 0, true, true }, { 3, 0, false, true }, { 4, 0, false, true }, { 5, 0, false, false },
    };

    for (auto& c : kCases)
    {
        SCOPED_TRACE (c.version);
        juce::ValueTree sets ("MarkerLabelSets");
        sets.setProperty ("version", c.version, nullptr);
        juce::ValueTree chords ("ChordLabelSet");
        for (auto [name, colour] : { std::pair { "*:maj*", "FF111111" }, { "*:m*", "FF222222" }, { "*:m", "FFD8D8D8" } })
        {
            juce::ValueTree label ("Label");
            label.setProperty ("name", name, nullptr).setProperty ("color", colour, nullptr);
            chords.appendChild (label, nullptr);
        }
        sets.appendChild (chords, nullptr);

        // A ValueTree is a handle to shared data, so the upgrade shows in sets without a returned
        // tree.
        SettingsMigration::upgradeLabelSets (sets);

        EXPECT_EQ ((int) sets["version"], 5);
        // A missing group reads as an invalid tree with 0 children, so the rows that expect 0 also
        // pass when no group is created.
        EXPECT_EQ (sets.getChildWithName ("SectionLabelSet").getNumChildren(), c.addedSections);
        if (c.addedSections > 0)
        {
            EXPECT_EQ (sets.getChildWithName ("SectionLabelSet").getChild (0)["name"].toString(), "Riff*");
        }
        EXPECT_EQ (sets.getChildWithName ("LyricLabelSet").getNumChildren(), c.lyricVoicesAdded ? 5 : 0);

        const auto upgraded = sets.getChildWithName ("ChordLabelSet");
        EXPECT_EQ (upgraded.getChild (0)["name"].toString(), c.chordsRenamed ? "*maj" : "*:maj*");
        EXPECT_EQ (upgraded.getChild (1)["name"].toString(), c.chordsRenamed ? "*m" : "*:m*");
        EXPECT_EQ (upgraded.getChild (2)["color"].toString(), c.chordsRenamed ? "FFF7F7F7" : "FFD8D8D8");
    }
}

TEST_F (SettingsMigrationTest, NewGpuRuntimeSwitchesGpuUseOnOnce)
{
    struct Case
    {
        const char* name;
        bool runtimeExists, installedBefore, useGpuBefore;
        bool useGpuAfter, installedAfter;
    };
    // GPU use is switched on only when the runtime exists and was not recorded before; otherwise
    // the user's choice stands. The record follows the runtime in both directions, so after a
    // removal it is false again, the state from which the first row counts a runtime as new.
    static const Case kCases[] = {
        { "runtime just installed", true, false, false, true, true },
        { "user switched it off later", true, true, false, false, true },
        { "no runtime", false, false, false, false, false },
        { "runtime removed", false, true, true, true, false },
    };

    for (auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        juce::ValueTree app ("AppSettings");
        app.setProperty ("GpuRuntimeInstalled", c.installedBefore, nullptr);
        app.setProperty ("UseGpu", c.useGpuBefore, nullptr);

        SettingsMigration::applyGpuRuntimeState (app, c.runtimeExists);

        EXPECT_EQ ((bool) app["UseGpu"], c.useGpuAfter);
        EXPECT_EQ ((bool) app["GpuRuntimeInstalled"], c.installedAfter);
    }
}
