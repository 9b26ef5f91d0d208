#include "StandaloneApplication.h"
#include <gtest/gtest.h>

#include "app/AppSettings.h"
#include "model/AudioDataModel.h"
#include "model/SongDocument.h"
#include "support/RegisteredModels.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFolder.h"
#include "support/TestCoreServices.h"
#include "ui/MainWindow.h"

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
