/*
 * Gives song document tests a fixture whose whole world lives in one temp folder. The constructor
 * creates the song, audio and other folders and writes their paths to the settings, so the folders
 * must exist as members before its body runs. It also redirects process-wide state, the trash
 * folder and the last audio folder, which would otherwise carry over between tests. Tests then
 * build documents on the shared audio model and script their dialogs.
 */
#pragma once

#include "app/AppSettings.h"
#include "app/SongDocumentDialogs.h"
#include "model/FreedesktopTrash.h"
#include "model/SongDocument.h"
#include "support/RegisteredModels.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFolder.h"
#include "support/TestCoreServices.h"

#include <gtest/gtest.h>

#include <deque>

namespace songdoc_test
{
using ScriptedDialogs = testing_support::ScriptedDialogs;

/** Per-user folders, settings, song/audio/other folders and a trash, all in one temp folder, and
    the program's registered models. */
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
        /* This is a static member, so a folder remembered by an earlier test would still be set
           here. */
        SongDocument::lastAudioFolder = juce::File();
    }

    /* An empty file drops the redirection, since the temp folder goes away with the fixture. */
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

    /* Declared first because the settings and the folders below are initialised from it. */
    testing_support::ScopedAppPaths paths;
    std::unique_ptr<AppSettings> settings = std::make_unique<AppSettings> (AppSettings::makeFileOptions());
    juce::File songDir = paths.root().getChildFile ("Songs");
    juce::File audioDir = paths.root().getChildFile ("Music");
    juce::File otherDir = paths.root().getChildFile ("Other");
    juce::File trashFiles = paths.root().getChildFile ("Trash/files");
    testing_support::TestCoreServices core;
    ScriptedDialogs dialogs { core };
    testing_support::RegisteredModels models;
    AudioDataModel& audio = models.audio;
};
}
