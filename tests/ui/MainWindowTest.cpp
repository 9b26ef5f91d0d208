#include "StandaloneApplication.h"
#include <gtest/gtest.h>

#include "../app/JobTestSupport.h"
#include "app/AppSettings.h"
#include "app/ProgressMonitoredThreadPool.h"
#include "model/AudioDataModel.h"
#include "model/SongDocument.h"
#include "model/practice/StemsDataModel.h"
#include "support/PumpUntil.h"
#include "support/RegisteredModels.h"
#include "support/ScriptedDialogs.h"
#include "support/StemMixes.h"
#include "support/TempFolder.h"
#include "support/TestCoreServices.h"
#include "ui/MainWindow.h"
#include "ui/RootScreenshot.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}
}

// A song file that does not load is reported once, by the document, with the file's name: the
// window that was to show it adds no second alert.
TEST (MainWindowTest, ASongThatDoesNotLoadRaisesOneAlert)
{
    testing_support::ScopedAppPaths paths;
    auto settings = AppSettings::readSettingsFile (AppSettings::makeFileOptions());
    ASSERT_NE (settings, nullptr);
    testing_support::TestCoreServices core;
    testing_support::ScriptedDialogs dialogs (core);
    testing_support::RegisteredModels models;

    juce::ApplicationCommandManager commands;
    MainWindow window ("Lyrovant 5", commands, nullptr);
    pump (50);

    const auto broken = paths.root().getChildFile ("Broken.song");
    for (const char* content : { "<SongData uuid=\"x\"", "not a song at all" })
    {
        SCOPED_TRACE (content);
        ASSERT_TRUE (broken.replaceWithText (content));
        dialogs.asked.clear();

        auto document = std::make_shared<SongDocument> (models.audio, &broken, 0);
        EXPECT_FALSE (window.EditDocument (document));
        pump (300);

        EXPECT_EQ (dialogs.asked, juce::StringArray ({ "warning: Failed to open file..." }));
        EXPECT_TRUE (dialogs.lastMessage.contains (broken.getFullPathName())) << dialogs.lastMessage;
        EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0) << "no alert of the window's own";
        EXPECT_EQ (window.getCurrentDocument(), nullptr);
        EXPECT_FALSE (window.isDocumentLoading());
    }
}

// A quit while the stems are being written waits, says why in the window, and quits only once
// every stem file is whole; when a stem file cannot be written the quit is abandoned, since the
// stems then live in memory only. A quit that finds no save running goes at once. The save job is
// held in the queue behind a gated job, so the wait does not depend on how fast the disk is.
TEST (MainWindowTest, QuittingWhileStemsAreSavedWaitsForEveryStemFile)
{
    testing_support::ScopedAppPaths paths;
    auto settings = AppSettings::readSettingsFile (AppSettings::makeFileOptions());
    ASSERT_NE (settings, nullptr);
    testing_support::TestCoreServices core;
    testing_support::ScriptedDialogs dialogs (core);
    testing_support::RegisteredModels models;
    ProgressMonitoredThreadPool pool (1);
    core.jobPool = &pool;

    juce::ApplicationCommandManager commands;
    MainWindow window ("Lyrovant 5", commands, nullptr);
    int quits = 0;
    bool savingWhenQuit = false;
    window.quitApplication = [&]
    {
        ++quits;
        savingWhenQuit = models.stems.isSavingStems();
    };
    pump (50);

    window.tryToQuit();
    EXPECT_EQ (quits, 1) << "nothing to wait for";

    struct Case
    {
        const char* name;
        bool bassCannotBeWritten;
    };
    constexpr Case kCases[] = { { "every file written", false }, { "one file cannot be written", true } };
    constexpr int kSamples = 44100 * 3;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        quits = 0;
        dialogs.asked.clear();
        const auto folder = paths.root().getChildFile ("Stems").getChildFile (c.name);
        if (c.bassCannotBeWritten)
        {
            ASSERT_TRUE (folder.getChildFile ("Bass.wav").createDirectory().wasOk());
        }

        auto gate = job_test_support::makeGate();
        pool.addJob (new job_test_support::GatedJob ("Busy", std::make_shared<job_test_support::JobOutcome>(), gate), true);
        ASSERT_TRUE (models.stems.SaveStems (testing_support::fourStemMix (kSamples), folder, ".wav", nullptr, 0, {}));
        ASSERT_TRUE (models.stems.isSavingStems());

        window.tryToQuit();
        EXPECT_EQ (quits, 0) << "quitting now would stop the save";
        EXPECT_TRUE (window.isQuitWaitingForStems());
        pump (3 * AsyncQuitRetrier::kRetryIntervalMs);
        EXPECT_EQ (quits, 0);
        if (! c.bassCannotBeWritten)
            ui_test::takeScreenshot ("main_window_quit_waits_for_stems.png");

        gate->signal();
        ASSERT_TRUE (testing_support::pumpUntil ([&] { return ! window.isQuitWaitingForStems(); }, 10000));
        pump (2 * AsyncQuitRetrier::kRetryIntervalMs);
        EXPECT_FALSE (models.stems.isSavingStems());
        EXPECT_EQ (quits, c.bassCannotBeWritten ? 0 : 1);
        EXPECT_FALSE (savingWhenQuit);
        EXPECT_EQ (dialogs.asked.contains ("warning: Save Stems"), c.bassCannotBeWritten);

        for (const char* stem : { "Drums", "the rest", "Vocals" })
        {
            SCOPED_TRACE (stem);
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (folder.getChildFile (juce::String (stem) + ".wav")));
            ASSERT_NE (reader, nullptr);
            EXPECT_EQ (reader->lengthInSamples, kSamples);
        }
    }
    core.jobPool = nullptr;
}
