#pragma once

#include "app/AppSettings.h"
#include "app/DataModelStore.h"
#include "app/Identifiers.h"
#include "model/AudioDataModel.h"
#include "model/FreedesktopTrash.h"
#include "model/SongDocument.h"
#include "model/SongDocumentDialogs.h"
#include "support/TempFolder.h"
#include "support/TestCoreServices.h"

#include <gtest/gtest.h>

#include <deque>

namespace songdoc_test
{
/** Answers the document's questions from a script and records every one asked. */
class ScriptedDialogs : public SongDocumentDialogs
{
public:
    explicit ScriptedDialogs (CoreServices& services) { services.dialogs = this; }

    juce::File chooseFileToSave (const juce::String& title, const juce::File&, const juce::String&) override
    {
        asked.add ("save: " + title);
        return next (fileAnswers);
    }
    juce::File chooseFileToOpen (const juce::String& title, const juce::File&, const juce::String&) override
    {
        asked.add ("open: " + title);
        return next (fileAnswers);
    }
    bool askOkCancel (const juce::String& title, const juce::String&, const juce::String&, const juce::String&) override
    {
        asked.add ("okcancel: " + title);
        return next (choiceAnswers) == 0;
    }
    int askChoice (const juce::String& title, const juce::String&, const juce::StringArray&) override
    {
        asked.add ("choice: " + title);
        return next (choiceAnswers);
    }
    void showWarning (const juce::String& title, const juce::String& message) override
    {
        asked.add ("warning: " + title);
        lastMessage = message;
    }

    std::deque<juce::File> fileAnswers;
    std::deque<int> choiceAnswers;
    juce::StringArray asked;
    juce::String lastMessage;

private:
    template <typename T>
    static T next (std::deque<T>& answers)
    {
        if (answers.empty())
            return {};
        auto a = answers.front();
        answers.pop_front();
        return a;
    }
};

/** Per-user folders, settings, song/audio/other folders and a trash, all in one temp folder. */
class SongFixture : public ::testing::Test
{
protected:
    SongFixture()
    {
        songDir.createDirectory();
        audioDir.createDirectory();
        otherDir.createDirectory();
        settings->setSongDir (songDir.getFullPathName());
        settings->setAudioDir (audioDir.getFullPathName());
        settings->setOtherDir (otherDir.getFullPathName());
        FreedesktopTrash::setTrashFolderForTesting (paths.root().getChildFile ("Trash"));
        SongDocument::lastAudioFolder = juce::File();
        store.RegisterDataModel (DataModelStore::nameOf<AudioDataModel>(), &audio);
    }

    ~SongFixture() override { FreedesktopTrash::setTrashFolderForTesting ({}); }

    SongPaths::Folders folders() const
    {
        SongPaths::Folders f;
        f.songDir = songDir;
        f.audioDir = audioDir;
        f.otherDir = otherDir;
        f.stemCacheDir = paths.root().getChildFile ("StemCache");
        return f;
    }

    static juce::File touch (const juce::File& f)
    {
        f.getParentDirectory().createDirectory();
        f.replaceWithText ("x");
        return f;
    }

    std::unique_ptr<SongDocument> newDocument (const juce::File* file = nullptr, int mode = 0)
    {
        return std::make_unique<SongDocument> (audio, file, mode);
    }

    testing_support::ScopedAppPaths paths;
    std::unique_ptr<AppSettings> settings = std::make_unique<AppSettings> (AppSettings::makeFileOptions());
    juce::File songDir = paths.root().getChildFile ("Songs");
    juce::File audioDir = paths.root().getChildFile ("Music");
    juce::File otherDir = paths.root().getChildFile ("Other");
    juce::File trashFiles = paths.root().getChildFile ("Trash/files");
    testing_support::TestCoreServices core;
    ScriptedDialogs dialogs { core };
    DataModelStore store;
    AudioDataModel audio { juce::ValueTree (IDs::AudioData) };
};
}
