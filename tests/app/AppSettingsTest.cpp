/*
 * Drives the application settings through whole lifetimes on real files: a test writes or omits a
 * settings file, starts the settings, changes something, destroys the object and looks at the disk
 * or starts again. Destruction stores the trees, so inner scopes and reset() calls mark the moment
 * when the file may be read back. The tests cover loading and rejecting files, backups, the saving
 * of trees, recent lists and key mappings, and single settings with their fallbacks. The fixture
 * supplies the paths, the file options, the hooks, and the log and trashed lists that the tests
 * inspect. Objects reached through hooks belong to the test and have to be unhooked before they go
 * while the settings live on.
 */
#include "app/AppSettingsTestHelpers.h"

#include "app/AppPaths.h"
#include "app/DefaultLabelSets.h"
#include "app/ThemeStore.h"
#include "app/UserFiles.h"
#include "model/MarkerLabelSets.h"
#include "model/SongDocument.h"
#include "support/RegisteredModels.h"
#include "support/TestCoreServices.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <sys/stat.h>
#include <unistd.h>

using settings_test::SettingsFixture;

namespace
{
/** The program's themes as the settings see them: records what they are asked. */
struct RecordingThemes : ThemeStore
{
    // Creates the folder for real, because the next start looks for it on disk: without it each
    // start would ask for the themes again.
    bool installDefaultThemes (const juce::File& folder) override
    {
        installs.add (folder);
        return folder.createDirectory().wasOk();
    }
    void refreshThemeFileList() override { refreshed = true; }
    // The result is set by the test through loads, so a theme file that cannot be read is imitated
    // without any file.
    bool loadThemeFile (const juce::String& name) override
    {
        loaded = name;
        return loads;
    }
    // The assignment is also the return value: the call is recorded and reported as successful in
    // one step.
    bool applyBuiltInTheme() override { return builtInApplied = true; }

    juce::Array<juce::File> installs;
    bool refreshed = false, loads = true, builtInApplied = false;
    juce::String loaded;
};

class AppSettingsTest : public SettingsFixture
{
};

// The keys a settings file must hold after a first start, one for each tree, even for trees in
// which nothing was changed.
const juce::StringArray kTreeNames { "AppSettings", "UiState", "WindowPos", "Layout", "ExternalConnections",
                                     "MarkerLabelSets", "PianoBar", "SongSheet", "AudioSettings" };

// A settings file whose "AppSettings" value nests depth elements, as elements or as escaped text.
juce::String deeplyNestedSettings (int depth, bool escaped)
{
    // The first parse sees only harmless looking text in the val attribute and turns it back into
    // tags, so the depth appears when the value itself is parsed. For depth 2 the value becomes
    // <a><a></a></a>.
    if (escaped)
        return "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"AppSettings\" val=\""
               + juce::String::repeatedString ("&lt;a&gt;", depth) + juce::String::repeatedString ("&lt;/a&gt;", depth)
               + "\"/></PROPERTIES>";
    // Here the same elements are real children of VALUE, so the depth is already met when the file
    // is parsed.
    return "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"AppSettings\">" + juce::String::repeatedString ("<a>", depth)
           + juce::String::repeatedString ("</a>", depth) + "</VALUE></PROPERTIES>";
}

// Reads the file with the plain XML parser, so the result shows what is on disk and not what a
// settings object holds in memory. A file that is missing or does not parse gives an empty list.
juce::StringArray keysInFile (const juce::File& file)
{
    juce::StringArray names;
    if (auto xml = juce::parseXML (file))
        for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
            names.add (value->getStringAttribute ("name"));
    return names;
}
}

//==============================================================================
TEST_F (AppSettingsTest, FileOptionsNameTheSettingsFileInTheAppDataFolder)
{
    EXPECT_EQ (settingsFile(), AppPaths::getAppDataFolder().getChildFile ("Lyrovant.settings.xml"));
    EXPECT_EQ (options.storageFormat, juce::PropertiesFile::storeAsXML);
    // With this delay a change is not on disk right after it is made. Tests that read the file
    // therefore save explicitly, destroy the object, or use a setter that saves by itself.
    EXPECT_EQ (options.millisecondsBeforeSaving, 3000);
    // Without a process lock, PropertiesFile does not guard the file against another process that
    // uses it at the same time.
    EXPECT_EQ (options.processLock, nullptr);
}

TEST_F (AppSettingsTest, FirstStartInstallsDefaultsAndWritesEveryTreeWhenDeleted)
{
    {
        // Lives in its own scope, because the keys below are read only after its destruction has
        // written the file.
        auto settings = make();
        ASSERT_TRUE (settings->loadedOk());
        EXPECT_TRUE (settings->isFirstStart());
        EXPECT_EQ (settings->getSettingsVersion(), AppSettings::kCurrentSettingsVersion);
        EXPECT_EQ (settings->getSongDir(), AppSettings::getDefaultDir ("SongDir"));
        EXPECT_EQ (settings->getAudioDir(), AppPaths::getMusicFolder().getFullPathName());
        // The default folder is put into the tree itself and not just returned by the getter, so
        // it is stored with the other settings.
        EXPECT_TRUE (settings->getAppSettingsTree().hasProperty ("AudioDir"));
        EXPECT_TRUE (DefaultLabelSets::isValidTree (settings->getMarkerLabelSetsTree()));
        EXPECT_EQ ((int) settings->getMarkerLabelSetsTree()["version"], 5);

        for (auto& path : DefaultLabelSets::getExampleFilePaths())
            EXPECT_TRUE (settings->getSettingsFolder().getChildFile (path).existsAsFile()) << path;

        EXPECT_TRUE (log.contains ("  Song  Dir: " + settings->getSongDir()));
        EXPECT_TRUE (log.contains ("  Playl Dir: " + settings->getPlaylistDir()));
        EXPECT_FALSE (settingsFile().exists()) << "nothing is written before the save delay";
    }

    // No save was requested above, so whatever is in the file now was written by the destruction
    // of the settings.
    const auto keys = keysInFile (settingsFile());
    for (auto& tree : kTreeNames)
        EXPECT_TRUE (keys.contains (tree)) << tree;
    EXPECT_FALSE (make()->isFirstStart()) << "the next start finds the settings of this one";
}

// The check reads the value held by the properties object, not the file on disk. A watched tree
// replaces its value there on each change, while UiState and WindowPos wait until something else
// causes a store.
TEST_F (AppSettingsTest, OnlyWatchedTreesRewriteTheFileAtOnce)
{
    struct Case
    {
        const char* tree;
        bool watched;
    };
    static const Case kCases[] = {
        { "AppSettings", true },  { "UiState", false },  { "WindowPos", false },
        { "Layout", true },       { "MarkerLabelSets", true }, { "ExternalConnections", true },
        { "PianoBar", true },     { "SongSheet", true }, { "AudioSettings", true },
    };

    auto settings = make();
    for (auto& c : kCases)
    {
        SCOPED_TRACE (c.tree);
        settings->getTree (c.tree).setProperty ("Probe", 42, nullptr);
        EXPECT_EQ (settings->getPropertiesFile().getValue (c.tree).contains ("Probe"), c.watched);

        // Adding a child is a different ValueTree callback from setting a property, so both kinds
        // of change are tried on each tree.
        juce::ValueTree child ("Child");
        settings->getTree (c.tree).appendChild (child, nullptr);
        EXPECT_EQ (settings->getPropertiesFile().getValue (c.tree).contains ("<Child"), c.watched);
    }

    // The unwatched trees reach the file with the next store.
    settings->getLayoutTree().setProperty ("SidePanelWidth", 300, nullptr);
    // Layout is a watched tree, and its change stores all trees together. That carries along the
    // Probe values that were set in the loop and had not been stored until now.
    EXPECT_TRUE (settings->getPropertiesFile().getValue ("UiState").contains ("Probe"));
    EXPECT_TRUE (settings->getPropertiesFile().getValue ("WindowPos").contains ("Probe"));
}

TEST_F (AppSettingsTest, SavedChangesReadBackAndTheFileIsReplacedNotRewrittenInPlace)
{
    const auto songs = paths.root().getChildFile ("MySongs");
    // The folder must exist, since a stored folder that is missing is replaced by its default when
    // it is read back.
    ASSERT_TRUE (songs.createDirectory());

    {
        auto settings = make();
        ASSERT_TRUE (settings->saveIfNeeded());
    }

    // A second name for the old file: writing in place would change what it shows.
    const auto oldLink = paths.root().getChildFile ("old-settings-link");
    // A hard link gives the same file data a second name. If saving puts a new file in place of
    // the old one, the link keeps the old data; if saving wrote into the existing file, the link
    // would show the new text.
    ASSERT_EQ (::link (settingsFile().getFullPathName().toRawUTF8(), oldLink.getFullPathName().toRawUTF8()), 0);
    const auto before = oldLink.loadFileAsString();

    {
        auto settings = make();
        settings->setSongDir (songs.getFullPathName());
        settings->getPianoBarTree().setProperty ("PB_Tone", 0.5, nullptr);
        settings->setMasterVolume (0.25f);
        settings->setTipSuppressed ("project_files_intro", true);
        // Saves the volume as 0.25, so that the 0.5 set afterwards can reach the file only through
        // the destruction. Reading back 0.5 proves that later store.
        EXPECT_TRUE (settings->saveIfNeeded());
        settings->setMasterVolume (0.5f); // stored again at destruction
    }

    EXPECT_EQ (oldLink.loadFileAsString(), before);
    // Counts every file in the folder, so a leftover of the replacement under whatever name would
    // be noticed.
    EXPECT_EQ (settingsFile().getParentDirectory().findChildFiles (juce::File::findFiles, false).size(), 1)
        << "no temporary file is left beside the settings";

    auto settings = make();
    EXPECT_EQ (settings->getSongDir(), songs.getFullPathName());
    EXPECT_DOUBLE_EQ (settings->getDouble ("PianoBar", "PB_Tone"), 0.5);
    EXPECT_FLOAT_EQ (settings->getMasterVolume(), 0.5f);
    EXPECT_FALSE (settings->isTipEnabled ("project_files_intro"));
    EXPECT_EQ (settings->getSettingsVersion(), AppSettings::kCurrentSettingsVersion);
}

// An object whose file was rejected stays usable on defaults but must not write. Version 0 shows
// that no migration ran, and the unchanged text shows that the user's file can still be rescued.
TEST_F (AppSettingsTest, UnreadableFileIsReportedAndNeverWrittenOver)
{
    struct Case
    {
        const char* name;
        juce::String content;
    };
    // The rows fail at different points: no XML at all, no content, a wrong root element, a
    // cut-off document, and nesting that is too deep either in the file or in a value that is
    // parsed later.
    const Case kCases[] = {
        { "plain text", "these are not settings" },
        { "empty file", "" },
        { "other root element", "<?xml version=\"1.0\"?><SETTINGS><VALUE name=\"a\" val=\"1\"/></SETTINGS>" },
        { "truncated xml", "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"AppSettings\"><AppSettings Song" },
        { "50,000 nested elements", deeplyNestedSettings (50000, false) },
        { "50,000 nested elements in a value", deeplyNestedSettings (50000, true) },
        // Both got nesting past the earlier guard, a scanner that read them apart from the parser.
        { "30,000 nested elements after an open DOCTYPE",
          deeplyNestedSettings (30000, false).replace ("<PROPERTIES>", "<!DOCTYPE [><PROPERTIES>") },
        { "30,000 nested elements after a comment in a tag",
          deeplyNestedSettings (30000, false).replace ("<VALUE name=\"AppSettings\">", "<VALUE name=\"AppSettings\" <!--\"-->>") },
    };

    for (auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (settingsFile().getParentDirectory().createDirectory());
        ASSERT_TRUE (settingsFile().replaceWithText (c.content));

        {
            auto settings = make();
            EXPECT_FALSE (settings->loadedOk());
            EXPECT_TRUE (settings->getLoadLastSong());
            EXPECT_EQ (settings->getSettingsVersion(), 0);
            EXPECT_EQ (settings->getSongDir(), AppSettings::getDefaultDir ("SongDir"));

            // DevMode changes a watched tree, and the next two calls ask for a store and mark the
            // file as changed. Together with the destruction at the end of the scope these are the
            // ways in which a write could be triggered.
            settings->getAppSettingsTree().setProperty ("DevMode", 1, nullptr);
            settings->storeTrees();
            settings->markNeedsSaving (true);
        }

        // Read only after the settings are gone, so a write during destruction would be caught as
        // well.
        EXPECT_EQ (settingsFile().loadFileAsString(), c.content);
        EXPECT_TRUE (trashed.isEmpty()) << "no migration runs on an unread file";
    }
}

// Unlike a directly made object, readSettingsFile does not hand out the rejected state: it moves
// the file to the backup and returns settings that loaded and carry the current version.
TEST_F (AppSettingsTest, ReadSettingsFileKeepsTheRejectedFileAndStartsOnDefaults)
{
    ASSERT_TRUE (settingsFile().getParentDirectory().createDirectory());
    ASSERT_TRUE (settingsFile().replaceWithText ("garbage"));

    auto settings = AppSettings::readSettingsFile (options, hooks());

    ASSERT_NE (settings, nullptr);
    EXPECT_TRUE (settings->loadedOk());
    EXPECT_EQ (settings->getSettingsVersion(), AppSettings::kCurrentSettingsVersion);
    // Exactly one line, so the second attempt, made after the bad file was moved away, did not
    // fail too.
    EXPECT_EQ (log.count ("Error reading settings file. Setting to default values."), 1);
    EXPECT_EQ (AppSettings::getBackupFile (options).loadFileAsString(), "garbage");
    // The instance must be the object that is returned, not the one of the failed first attempt.
    EXPECT_EQ (AppSettings::getInstance(), settings.get());
}

TEST_F (AppSettingsTest, HostileSettingsFilesAreBackedUpAndReplacedByDefaults)
{
    // Each would crash (stack overflow in the recursive reader) or block (a FIFO) if it were read.
    struct Case
    {
        const char* name;
        juce::String content; // empty: a FIFO
    };
    const Case kCases[] = {
        { "nested elements", deeplyNestedSettings (50000, false) },
        { "nested elements in a value", deeplyNestedSettings (50000, true) },
        { "FIFO", {} },
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        // Backups of the round before would be shifted by the new one, and the checks below could
        // meet an old file. Each round therefore starts with none.
        for (int age = 0; age < AppSettings::kNumBackups; ++age)
            AppSettings::getBackupFile (options, age).deleteFile();
        ASSERT_TRUE (settingsFile().getParentDirectory().createDirectory());
        // mkfifo fails if the name is already taken, so the place must be free first.
        settingsFile().deleteFile();
        if (c.content.isEmpty())
            ASSERT_EQ (::mkfifo (settingsFile().getFullPathName().toRawUTF8(), 0600), 0);
        else
            ASSERT_TRUE (settingsFile().replaceWithText (c.content));

        auto settings = AppSettings::readSettingsFile (options, hooks());

        ASSERT_NE (settings, nullptr);
        EXPECT_TRUE (settings->loadedOk());
        EXPECT_EQ (settings->getSettingsVersion(), AppSettings::kCurrentSettingsVersion);
        const auto backup = AppSettings::getBackupFile (options);
        if (c.content.isEmpty())
        {
            // Only the kind of the backup is checked, because opening a FIFO to read it would wait
            // for a writer. That it is still no regular file shows it was moved and not copied.
            EXPECT_TRUE (backup.exists() && ! UserFiles::isRegularFile (backup)) << "the FIFO itself is kept aside";
        }
        else
        {
            EXPECT_EQ (backup.loadFileAsString(), c.content);
        }
        // Destroyed before the file is deleted, because its destruction writes a settings file
        // that would otherwise be there again in the next round.
        settings.reset();
        settingsFile().deleteFile();
    }
}

// The counterpart to the rejected files: DevMode 3 comes back, and neither an error line nor a
// backup is left, so a good file is not moved aside on the way.
TEST_F (AppSettingsTest, ReadSettingsFileTakesAReadableFileAtTheFirstAttempt)
{
    {
        auto settings = make();
        settings->getAppSettingsTree().setProperty ("DevMode", 3, nullptr);
    }

    auto settings = AppSettings::readSettingsFile (options, hooks());

    ASSERT_NE (settings, nullptr);
    EXPECT_EQ (settings->getInt ("AppSettings", "DevMode"), 3);
    EXPECT_EQ (log.count ("Error reading settings file. Setting to default values."), 0);
    EXPECT_FALSE (AppSettings::getBackupFile (options).exists());
}

// Age 0 is the newest backup and higher ages are older. A new backup takes age 0 and pushes the
// others up by one, and what would pass the last age is dropped.
TEST_F (AppSettingsTest, BackUpAndDeleteKeepsOlderSettingsFiles)
{
    struct Case
    {
        const char* name;
        const char* file;              // null: no settings file
        std::vector<const char*> before; // .bak, .bak.1, .bak.2 (null: absent)
        std::vector<const char*> after;
    };
    // In the fourth row the file equals the newest backup, so nothing shifts: A and C stay,
    // instead of A, A and C. Repeated resets with the same settings therefore do not push out
    // older ones. In the last row A enters, B and C move up, and D is dropped.
    static const Case kCases[] = {
        { "no settings file", nullptr, {}, {} },
        { "first backup", "A", {}, { "A" } },
        { "older backup shifts", "A", { "B" }, { "A", "B" } },
        { "same as newest backup", "A", { "A", "C" }, { "A", "C" } },
        { "oldest backup goes", "A", { "B", "C", "D" }, { "A", "B", "C" } },
    };

    for (auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        const auto folder = settingsFile().getParentDirectory();
        // Empties the whole folder, so that no backup of the row before is counted in this one.
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory());

        if (c.file != nullptr)
            settingsFile().replaceWithText (c.file);
        for (int age = 0; age < (int) c.before.size(); ++age)
            AppSettings::getBackupFile (options, age).replaceWithText (c.before[(size_t) age]);

        // True means that no settings file is left in place, which also holds for the first row,
        // where there was none to back up.
        EXPECT_TRUE (AppSettings::backUpAndDeleteSettingsFile (options));
        EXPECT_FALSE (settingsFile().exists());

        for (int age = 0; age < AppSettings::kNumBackups; ++age)
        {
            const auto backup = AppSettings::getBackupFile (options, age);
            if (age < (int) c.after.size())
                EXPECT_EQ (backup.loadFileAsString(), juce::String (c.after[(size_t) age])) << age;
            else
                EXPECT_FALSE (backup.exists()) << age;
        }
        // One step past the last age: the oldest backup must be deleted, not pushed on to a
        // further name.
        EXPECT_FALSE (AppSettings::getBackupFile (options, AppSettings::kNumBackups).exists());
    }
}

TEST_F (AppSettingsTest, SettingsFileIsKeptWhenNoBackupCanBeMade)
{
    ASSERT_TRUE (settingsFile().getParentDirectory().createDirectory());
    ASSERT_TRUE (settingsFile().replaceWithText ("user settings"));
    // The backup's name is taken by a folder that cannot be replaced.
    const auto blocker = AppSettings::getBackupFile (options);
    // Creating the inner file also creates the folder under the backup's name. A folder that is
    // not empty cannot be replaced by renaming a file onto it, so the backup has to fail.
    ASSERT_TRUE (blocker.getChildFile ("keep").create());

    EXPECT_FALSE (AppSettings::backUpAndDeleteSettingsFile (options));
    // The settings file may be removed only once its copy is secured. Deleting it first would lose
    // the user's settings here.
    EXPECT_EQ (settingsFile().loadFileAsString(), "user settings");
}

TEST_F (AppSettingsTest, ResetBeforeQuittingIsNotUndoneByTheSaveAtShutdown)
{
    {
        auto settings = make();
        settings->getAppSettingsTree().setProperty ("DevMode", 2, nullptr);
    }
    // Read after the first object is gone, so this is the text its destruction wrote, and the
    // backup is compared with exactly this.
    const auto userSettings = settingsFile().loadFileAsString();

    {
        // Declared before the settings and so destroyed after them, which keeps the command
        // manager alive while the settings store themselves for the last time.
        juce::ApplicationCommandManager commands;
        auto settings = make();
        // Recent lists are stored only after this call, so it lets the later saves do their full
        // work. Without it the test would cover less of what happens at shutdown.
        settings->restoreKeyMappings (commands);
        EXPECT_TRUE (settings->resetSettingsFile());
        EXPECT_FALSE (settingsFile().exists());

        // Shutdown still stores things; none of it may bring the file back.
        EXPECT_EQ (settings->getInt ("AppSettings", "DevMode"), 2);
        settings->getAppSettingsTree().setProperty ("DevMode", 5, nullptr);
        settings->getPropertiesFile().setValue ("AudioDeviceState", "<DEVICESETUP/>");
        settings->saveSettings();
        settings->markNeedsSaving (true);
    }

    // Checked after the scope, so the store at destruction is included among the things that must
    // not bring the file back.
    EXPECT_FALSE (settingsFile().exists());
    EXPECT_EQ (AppSettings::getBackupFile (options).loadFileAsString(), userSettings);
}

//==============================================================================
TEST_F (AppSettingsTest, RecentListsDropMissingFilesAndAreStoredOnlyOnceKeyMappingsAreRestored)
{
    const auto song = paths.root().getChildFile ("a.mp3");
    const auto other = paths.root().getChildFile ("b.mp3");
    ASSERT_TRUE (song.create());
    ASSERT_TRUE (other.create());
    const auto missing = paths.root().getChildFile ("gone.mp3");
    // The list is stored as one path per line. Of the two lines here the second names a file that
    // does not exist, which leaves one entry after loading.
    writeFile ({ { "RecentFiles", song.getFullPathName() + "\n" + missing.getFullPathName() } });

    juce::ApplicationCommandManager commands;
    auto settings = make();
    ASSERT_EQ (settings->getRecentFiles().getNumFiles(), 1);
    EXPECT_EQ (settings->getRecentFiles().getFile (0), song);
    EXPECT_EQ (settings->getRecentPlaylists().getMaxNumberOfItems(), 3);

    // Added in memory before the key mappings are restored. The following save must leave the
    // stored list alone, so b.mp3 does not appear until the second save.
    settings->getRecentFiles().addFile (other);
    settings->saveSettings();
    EXPECT_FALSE (settings->getPropertiesFile().getValue ("RecentFiles").contains ("b.mp3"));

    settings->restoreKeyMappings (commands);
    settings->saveSettings();
    EXPECT_TRUE (settings->getPropertiesFile().getValue ("RecentFiles").contains ("b.mp3"));
    // saveSettings does more than update the values: nothing is left waiting for the delayed save,
    // and the file on disk can be parsed.
    EXPECT_FALSE (settings->getPropertiesFile().needsToBeSaved());
    EXPECT_TRUE (juce::parseXML (settingsFile()) != nullptr);
}

TEST_F (AppSettingsTest, ChangedKeyMappingsAreRestoredAtTheNextStart)
{
    constexpr juce::CommandID kPlay = 0x1001;
    juce::ApplicationCommandInfo info (kPlay);
    info.setInfo ("Play", "Starts playback", "Transport", 0);
    // This default keypress is what the stored mappings are compared with: while p is the only
    // key, there is no difference to store.
    info.addDefaultKeypress ('p', juce::ModifierKeys::noModifiers);

    {
        juce::ApplicationCommandManager commands;
        commands.registerCommand (info);
        auto settings = make();
        settings->restoreKeyMappings (commands);
        settings->saveSettings();
        EXPECT_FALSE (settings->getPropertiesFile().containsKey ("KeyMappings")) << "no differences, no key";

        // Adds q beside p, which makes the mappings differ from the defaults, so the next save has
        // something to write.
        commands.getKeyMappings()->addKeyPress (kPlay, juce::KeyPress ('q'));
        settings->saveSettings();
        EXPECT_TRUE (settings->getPropertiesFile().containsKey ("KeyMappings"));
    }

    juce::ApplicationCommandManager commands;
    // A new command manager stands for the next start. The command has to be registered before the
    // mappings are restored, so that its default key is known.
    commands.registerCommand (info);
    auto settings = make();
    settings->restoreKeyMappings (commands);
    EXPECT_TRUE (commands.getKeyMappings()->containsMapping (kPlay, juce::KeyPress ('q')));
    // The stored part holds only the difference, the added q. The p has to come from the default
    // of the registered command, so finding both shows that the two were combined.
    EXPECT_TRUE (commands.getKeyMappings()->containsMapping (kPlay, juce::KeyPress ('p')));
    EXPECT_FALSE (log.contains ("Error restoring KeyMappings"));
}

TEST_F (AppSettingsTest, UnusableKeyMappingsAreLoggedAndDoNotStopStartUp)
{
    // The text is well-formed XML with a root element that is not one for key mappings, so the
    // failure comes from restoring and not from parsing.
    writeFile ({ { "KeyMappings", "<NOT_KEYMAPPINGS><X/></NOT_KEYMAPPINGS>" } });
    juce::ApplicationCommandManager commands;
    auto settings = make();

    settings->restoreKeyMappings (commands);

    EXPECT_EQ (log.count ("Error restoring KeyMappings from settings file."), 1);
    // The restore counts as done even though it failed, and the key mappings of the command
    // manager are used as they are.
    EXPECT_TRUE (settings->areKeyMappingsRestored());
}

TEST_F (AppSettingsTest, DrumMappingThatCannotBeSavedIsRolledBack)
{
    auto settings = make();
    EXPECT_EQ (settings->getDrumMidiMappingId(), "builtin.general-midi");
    EXPECT_EQ (settings->getDrumMidiMappingName(), "General MIDI");
    // Writes what the first start left pending, so that the later check for unsaved changes
    // concerns the drum mapping alone.
    ASSERT_TRUE (settings->saveIfNeeded());

    EXPECT_TRUE (settings->setDrumMidiMapping ("user.kit", "My Kit").wasOk());
    // Read while the settings are alive and without a save call, so the setter must have written
    // the file by itself.
    EXPECT_TRUE (juce::parseXML (settingsFile())->toString().contains ("user.kit"));

    // The settings file's place is taken by a folder: every save fails.
    ASSERT_TRUE (settingsFile().deleteFile());
    ASSERT_TRUE (settingsFile().createDirectory());

    // The id and the name are put into the settings before saving can be tried, so on failure both
    // go back to the last pair that was saved, user.kit and My Kit.
    const auto result = settings->setDrumMidiMapping ("other.kit", "Other");
    EXPECT_TRUE (result.failed());
    EXPECT_EQ (result.getErrorMessage(), "Cannot save the selected drum mapping to application settings.");
    EXPECT_EQ (settings->getDrumMidiMappingId(), "user.kit");
    EXPECT_EQ (settings->getDrumMidiMappingName(), "My Kit");
    // Rolling back also changes values, but must not leave the file marked as changed, or a
    // delayed save would be tried for a choice that was refused.
    EXPECT_FALSE (settings->getPropertiesFile().needsToBeSaved());

    // Saving is still impossible at this point, so success shows that the setter returned early
    // for the id already selected.
    EXPECT_TRUE (settings->setDrumMidiMapping ("user.kit", "ignored").wasOk()) << "same id needs no save";
    // Removes the folder while the settings are still alive, so that their store at destruction
    // finds the file's name free.
    settingsFile().deleteRecursively();
}

TEST_F (AppSettingsTest, IgnoredReleaseVersionIsSavedAtOnce)
{
    auto settings = make();
    EXPECT_TRUE (settings->setIgnoredReleaseVersion ("5.3.00"));
    // The file is read right after the setter, with no save call and well within the delay of 3000
    // ms, so the setter itself must have saved.
    EXPECT_TRUE (juce::parseXML (settingsFile())->toString().contains ("5.3.00"));
    EXPECT_EQ (settings->getIgnoredReleaseVersion(), "5.3.00");
}

//==============================================================================
TEST_F (AppSettingsTest, TipsAreEnabledUntilSuppressed)
{
    auto settings = make();
    // An empty id counts as a tip that is not enabled, although nothing has been suppressed.
    EXPECT_FALSE (settings->isTipEnabled ({}));
    EXPECT_TRUE (settings->isTipEnabled ("project_files_intro"));

    settings->setTipSuppressed ("project_files_intro", true);
    // Suppressing the empty id must not act as a switch for all tips, which the check of
    // another_tip below confirms.
    settings->setTipSuppressed ({}, true);
    EXPECT_FALSE (settings->isTipEnabled ("project_files_intro"));
    // The id is set between a fixed prefix and suffix to form the key, which gives each tip a
    // property of its own in the UiState tree.
    EXPECT_TRUE ((bool) settings->getUiStateTree()["Tip.project_files_intro.Suppressed"]);
    EXPECT_TRUE (settings->isTipEnabled ("another_tip"));
}

TEST_F (AppSettingsTest, StoredFoldersThatNoLongerExistFallBackToTheirDefaults)
{
    const auto kept = paths.root().getChildFile ("MySongs");
    ASSERT_TRUE (kept.createDirectory());
    const auto gone = paths.root().getChildFile ("Unplugged").getFullPathName();

    juce::ValueTree app ("AppSettings");
    // Stored as version 10, so no migration step touches the folders and the result comes from the
    // folder check alone.
    app.setProperty ("SettingsVersion", 10, nullptr);
    app.setProperty ("SongDir", kept.getFullPathName(), nullptr);
    app.setProperty ("AudioDir", gone, nullptr);
    // A path that is not absolute is treated like a missing folder and gives the default for its
    // own key.
    app.setProperty ("OtherDir", "relative/path", nullptr);
    app.setProperty ("PlaylistDir", gone, nullptr);
    writeFile ({ { "AppSettings", app.toXmlString() } });

    auto settings = make();
    EXPECT_EQ (settings->getSongDir(), kept.getFullPathName());
    EXPECT_EQ (settings->getAudioDir(), AppSettings::getDefaultDir ("AudioDir"));
    EXPECT_EQ (settings->getOtherDir(), AppSettings::getDefaultDir ("OtherDir"));
    EXPECT_EQ (settings->getPlaylistDir(), AppSettings::getDefaultDir ("PlaylistDir"));
}

TEST_F (AppSettingsTest, ThemeNamedInSettingsLoadsOrTheBuiltInThemeApplies)
{
    struct Case
    {
        const char* stored;
        bool fileLoads;
        const char* expectedFile;
        bool builtInApplied;
    };
    // An empty name selects the default theme file, so a load is still tried. Only when the load
    // fails does the built-in theme step in, and the failed name is still the one that was asked
    // for.
    static const Case kCases[] = {
        { "", true, "Orange Crush.theme", false },
        { "Night.theme", true, "Night.theme", false },
        { "Missing.theme", false, "Missing.theme", true },
    };

    auto settings = make();
    for (auto& c : kCases)
    {
        SCOPED_TRACE (c.stored);
        RecordingThemes themes;
        themes.loads = c.fileLoads;
        settings->getHooks().themes = &themes;

        settings->getAppSettingsTree().setProperty ("ThemeFilename", c.stored, nullptr);
        settings->loadTheme();
        EXPECT_TRUE (themes.refreshed);
        EXPECT_EQ (themes.loaded, c.expectedFile);
        EXPECT_EQ (themes.builtInApplied, c.builtInApplied);
        // themes ends with each round while settings lives on, so the pointer has to be taken out
        // before it dangles.
        settings->getHooks().themes = nullptr;
    }
}

TEST_F (AppSettingsTest, DefaultThemesAreInstalledOnFirstStartAndWhenTheirFolderIsMissing)
{
    RecordingThemes themes;
    auto& installs = themes.installs;
    auto withThemes = hooks();
    withThemes.themes = &themes;

    { AppSettings first (options, withThemes); }
    // One install so far, and the recorder created the folder while doing it. That is why the
    // second start, which finds both the current version and the folder, adds none.
    ASSERT_EQ (installs.size(), 1);
    EXPECT_EQ (installs[0], AppPaths::getAppDataFolder().getChildFile ("themes"));

    { AppSettings second (options, withThemes); }
    EXPECT_EQ (installs.size(), 1) << "current version with its themes folder";

    // Only the folder is removed, the stored version stays current. The third start must therefore
    // react to the missing folder and not to the version.
    installs[0].deleteRecursively();
    { AppSettings third (options, withThemes); }
    EXPECT_EQ (installs.size(), 2);
}

//==============================================================================
TEST_F (AppSettingsTest, StoredLabelSchemesAreKeptUpgradedOrReplaced)
{
    auto builtIn = DefaultLabelSets::createTree();
    // Assigning a ValueTree shares its data, so each variant needs createCopy; otherwise the
    // changes would end up in builtIn and in all variants.
    auto customised = builtIn.createCopy();
    customised.getChildWithName ("SectionLabelSet").getChild (1).setProperty ("color", "FF010203", nullptr);

    auto withoutStems = builtIn.createCopy();
    withoutStems.removeChild (withoutStems.getChildWithName ("WaveformLabelSet"), nullptr);
    // Marks the scheme with a colour of its own. If the stored scheme were merely completed with
    // the missing group, FF010203 would remain, while a replacement brings back the built-in
    // FFFFD66B.
    withoutStems.getChildWithName ("SectionLabelSet").getChild (1).setProperty ("color", "FF010203", nullptr);

    // Has groups with fitting names but no labels in them, so the names alone must not be enough
    // to accept it.
    juce::ValueTree unusable ("MarkerLabelSets");
    unusable.appendChild (juce::ValueTree ("WaveformLabelSet"), nullptr);
    unusable.appendChild (juce::ValueTree ("ChordLabelSet"), nullptr);

    // A version 1 scheme with its typical gaps: no lyric group and a chord pattern with a colon.
    // The upgrade has to fill in and rename, keeping the rest.
    auto old = builtIn.createCopy();
    old.setProperty ("version", 1, nullptr);
    old.removeChild (old.getChildWithName ("LyricLabelSet"), nullptr);
    juce::ValueTree oldChord ("Label");
    oldChord.setProperty ("name", "*:maj*", nullptr).setProperty ("color", "FF112233", nullptr);
    old.getChildWithName ("ChordLabelSet").appendChild (oldChord, nullptr);

    struct Case
    {
        const char* name;
        juce::String stored;
        const char* expectedIntroColour;
        int expectedSectionCount;
    };
    // Taken from the built-in tree, so the expected counts follow when its sections change. Only
    // the 14 sections added to a version 1 scheme are a fixed number.
    const int builtInSections = builtIn.getChildWithName ("SectionLabelSet").getNumChildren();
    const Case cases[] = {
        { "customised current scheme kept", customised.toXmlString(), "FF010203", builtInSections },
        { "scheme without stems replaced", withoutStems.toXmlString(), "FFFFD66B", builtInSections },
        { "unusable scheme replaced", unusable.toXmlString(), "FFFFD66B", builtInSections },
        { "value that is not xml", "not xml", "FFFFD66B", builtInSections },
        { "version 1 upgraded", old.toXmlString(), "FFFFD66B", builtInSections + 14 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        settingsFile().deleteFile();
        writeFile ({ { "MarkerLabelSets", c.stored } });

        auto settings = make();
        const auto sets = settings->getMarkerLabelSetsTree();
        EXPECT_TRUE (DefaultLabelSets::isValidTree (sets));
        EXPECT_EQ ((int) sets["version"], 5);
        const auto sections = sets.getChildWithName ("SectionLabelSet");
        EXPECT_EQ (sections.getChild (1)["color"].toString(), c.expectedIntroColour);
        EXPECT_EQ (sections.getNumChildren(), c.expectedSectionCount);
    }

    // The upgraded chord pattern lost its colon.
    settingsFile().deleteFile();
    writeFile ({ { "MarkerLabelSets", old.toXmlString() } });
    auto settings = make();
    auto chords = settings->getMarkerLabelSetsTree().getChildWithName ("ChordLabelSet");
    // The old chord was appended last, so it is still found at the end: *:maj* has become *maj.
    EXPECT_EQ (chords.getChild (chords.getNumChildren() - 1)["name"].toString(), "*maj");
    EXPECT_EQ (settings->getMarkerLabelSetsTree().getChildWithName ("LyricLabelSet").getNumChildren(), 5);
}

TEST_F (AppSettingsTest, RestoringDefaultSchemesGoesToTheOpenSongOrTheSettingsTree)
{
    auto settings = make();
    auto sets = settings->getMarkerLabelSetsTree();
    // sets shares its data with the settings, so this changes the settings' own tree.
    sets.getChildWithName ("SectionLabelSet").getChild (1).setProperty ("color", "FF010203", nullptr);

    // The application's schemes, customised the same way, while a song is open.
    MarkerLabelSets application;
    // Loads a copy, so that restoring one of the two schemes cannot change the other through
    // shared data.
    application.load (sets.createCopy());
    const auto applicationIntro = [&] { return application.getState().getChildWithName ("SectionLabelSet").getChild (1)["color"].toString(); };
    ASSERT_EQ (applicationIntro(), "FF010203");
    testing_support::TestCoreServices core;
    testing_support::RegisteredModels models;
    SongDocument song { models.audio, nullptr, 0 };
    core.showSongs ([&song] { return &song; });
    // Lets the settings reach the schemes used with the open song. Restoring goes there while a
    // song is shown, and the settings tree keeps its custom colour.
    settings->getHooks().openSongLabelSets = &application;

    settings->restoreDefaultMarkerLabelSets();
    EXPECT_EQ (applicationIntro(), "FFFFD66B");
    EXPECT_EQ (settings->getMarkerLabelSetsTree().getChildWithName ("SectionLabelSet").getChild (1)["color"].toString(),
               "FF010203");

    // Takes the song away but leaves openSongLabelSets set, so the choice of target depends on
    // whether a song is open and not on the hook. It also drops the lambda that refers to song.
    core.showSongs ({});
    settings->restoreDefaultMarkerLabelSets();
    EXPECT_EQ (settings->getMarkerLabelSetsTree().getChildWithName ("SectionLabelSet").getChild (1)["color"].toString(),
               "FFFFD66B");
    // MarkerLabelSets is a watched tree, so the restored scheme is already in the properties
    // object without a save call.
    EXPECT_FALSE (settings->getPropertiesFile().getValue ("MarkerLabelSets").contains ("FF010203"));
}

//==============================================================================
TEST_F (AppSettingsTest, DisplaySettersAnnounceEvenAnUnchangedValue)
{
    // A view that drifted from the stored value (a song that brought its own chord notation) takes
    // the value again when the user picks it: the setters announce it to the trees' listeners.
    struct Announcements : juce::ValueTree::Listener
    {
        void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& key) override
        {
            // Builds entries such as AutoScroll=2 from the tree as it is after the change; a bool
            // reads as 1 or 0. One text holds key and value, so a single comparison checks both
            // and their order.
            heard.add (key.toString() + "=" + tree[key].toString());
        }
        juce::StringArray heard;
    } listener;

    auto settings = make();
    // JUCE keeps listeners with the ValueTree object they were added to, so both handles need
    // names and have to live as long as changes are to be heard.
    auto appTree = settings->getAppSettingsTree();
    auto uiTree = settings->getUiStateTree();
    appTree.addListener (&listener);
    uiTree.addListener (&listener);

    // In the second round all values are already stored. ValueTree itself stays silent when a
    // property is set to an equal value, so the second set of entries shows that the setters
    // announce it on purpose.
    for (int twice = 0; twice < 2; ++twice)
    {
        settings->setChordNotationFormat (2);
        settings->setAutoScroll (2);
        settings->setZoomRefPoint (1);
        settings->setMouseWheelAction (0);
        settings->setStemsAsMono (true);
        settings->setStemsColorBg (true);
        settings->setShowNumBarsInSection (false);
        settings->setMarkerTracksScaleFactor (1.5);
    }
    const juce::StringArray once { "ChordNotationFormat=2", "AutoScroll=2", "ZoomRefPt=1", "MouseWheelAction=0",
                                   "StemsAsMono=1", "StemsColorBg=1", "ShowNumBarsInSection=0",
                                   "MarkerTracksScaleFactor=1.5" };
    juce::StringArray expected (once);
    expected.addArray (once);
    EXPECT_EQ (listener.heard, expected);
    EXPECT_EQ (settings->getChordNotationFormat(), 2);
    EXPECT_EQ (settings->getAutoScroll(), 2);
    EXPECT_EQ (settings->getZoomRefPoint(), 1);
    EXPECT_EQ (settings->getMouseWheelAction(), 0);
    EXPECT_DOUBLE_EQ (settings->getDouble ("AppSettings", "MarkerTracksScaleFactor"), 1.5);

    // The bottom panel's scale is stored (and announced) only when it changes; absent counts as 0.
    listener.heard.clear();
    settings->setBottomPanelScaleFactor (1.0f);
    settings->setBottomPanelScaleFactor (1.0f);
    settings->setBottomPanelScaleFactor (1.25f);
    // Three calls give two entries: 1.0 differs from the absent 0, the repeated 1.0 changes
    // nothing, and 1.25 is a change again.
    EXPECT_EQ (listener.heard, juce::StringArray ({ "BottomPanelScaleFactor=1.0", "BottomPanelScaleFactor=1.25" }));

    appTree.removeListener (&listener);
    uiTree.removeListener (&listener);
}

TEST_F (AppSettingsTest, TextKeysOfThePropertiesFileAreParsed)
{
    struct Case
    {
        const char* zone;
        double start, end;
    };
    // The text holds start and end with a bar between them. An end below the start is raised to
    // it, so 0.7|0.3 gives an empty range at 0.7, and empty text gives an empty range at 0.
    static const Case kCases[] = { { "", 0.0, 0.0 }, { "0.2|0.8", 0.2, 0.8 }, { "0.7|0.3", 0.7, 0.7 } };

    for (auto& c : kCases)
    {
        SCOPED_TRACE (c.zone);
        // Removes the file that the settings of the round before wrote at their destruction, so
        // only the keys of this round are read.
        settingsFile().deleteFile();
        writeFile ({ { "jumpScrollZone", c.zone }, { "playheadConstant", "0.25" } });
        auto settings = make();
        EXPECT_DOUBLE_EQ (settings->getJumpScrollZone().getStart(), c.start);
        EXPECT_DOUBLE_EQ (settings->getJumpScrollZone().getEnd(), c.end);
        EXPECT_FLOAT_EQ (settings->getPlayheadConstant(), 0.25f);
    }
}

TEST_F (AppSettingsTest, ListsAndOptionStringsRoundTrip)
{
    {
        auto settings = make();
        // Nothing has been stored yet, so this is the default list.
        EXPECT_EQ (settings->getLastGeneratedStems(), juce::StringArray ({ "Vocals", "Bass", "Drums", "the rest" }));
        settings->setLastGeneratedStems ({ "Vocals", "Guitar" });
        settings->setSongExportPdfOptions ("pdf=1");
        settings->setSongExportTextOptions ("text=2");
        settings->setMusicXmlExportOptions ("xml=3");
    }

    auto settings = make();
    EXPECT_EQ (settings->getLastGeneratedStems(), juce::StringArray ({ "Vocals", "Guitar" }));
    EXPECT_EQ (settings->getSongExportPdfOptions(), "pdf=1");
    EXPECT_EQ (settings->getSongExportTextOptions(), "text=2");
    EXPECT_EQ (settings->getMusicXmlExportOptions(), "xml=3");
    // Looks up the raw key as well, because its name, MusicXmlExport, differs from that of the
    // setter and existing files depend on it.
    EXPECT_EQ (settings->getPropertiesFile().getValue ("MusicXmlExport"), "xml=3");
}

TEST_F (AppSettingsTest, InstanceIsTheNewestLiveSettings)
{
    EXPECT_EQ (AppSettings::getInstance(), nullptr);
    auto first = make();
    auto second = make();
    EXPECT_EQ (AppSettings::getInstance(), second.get());
    // The older object goes first. Its destruction must not clear the instance, which already
    // belongs to the second one.
    first.reset();
    EXPECT_EQ (AppSettings::getInstance(), second.get());
    second.reset();
    EXPECT_EQ (AppSettings::getInstance(), nullptr);
}

TEST_F (AppSettingsTest, UseGpuIsOnlyWrittenWhenItChanges)
{
    auto settings = make();
    int changes = 0;
    struct Counter : juce::ValueTree::Listener
    {
        int& n;
        // Counts into a variable of the test, so changes has to outlive the listener.
        explicit Counter (int& c) : n (c) {}
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++n; }
    } counter (changes);
    auto tree = settings->getAppSettingsTree();
    tree.addListener (&counter);

    // Off is what an unset value already means, so asking for it must not write anything or notify
    // a listener.
    settings->setUseGpu (false);
    EXPECT_EQ (changes, 0);
    settings->setUseGpu (true);
    settings->setUseGpu (true);
    // The two calls with true give one change: the first switches the value on, the second finds
    // it already set.
    EXPECT_EQ (changes, 1);
    tree.removeListener (&counter);
}

