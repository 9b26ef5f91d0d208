#pragma once

#include "app/CoreServices.h"
#include "ui/ProgramAccess.h"

namespace testing_support
{
/** A program access for views under test, installed in the current CoreServices for the
    object's lifetime (the one before it returns afterwards): it offers the command manager, work
    area and lane host a test gives it (null by default) and nothing else. */
class TestProgramAccess : public ProgramAccess
{
public:
    TestProgramAccess() : previous (coreServices().programAccess) { coreServices().programAccess = this; }
    ~TestProgramAccess() override
    {
        if (coreServices().programAccess == this)
            coreServices().programAccess = previous;
    }

    juce::ApplicationCommandManager* getCommandManager() override { return commandManager; }
    MainWindow* getMainWindow() override { return nullptr; }
    juce::Component* getMainWindowComponent() override { return nullptr; }
    MainMenuModel* getMainMenuModel() override { return nullptr; }
    WaveformWorkArea* getWaveformWorkArea() override { return workArea; }
    void setWaveformWorkArea (WaveformWorkArea* area) override { workArea = area; }
    LaneHost* getLaneHost() override { return laneHost; }
    SongDocument* getCurrentDocument() override { return nullptr; }
    MarkerLabelSets* getMarkerLabelSets() override { return nullptr; }
    ProgressMonitoredThreadPool* getJobPool() override { return nullptr; }
    AppTheme* getAppTheme() override { return nullptr; }
    AudioEngine* getAudioEngine() override { return nullptr; }
    SongAudioPlayer* getSongAudioPlayer() override { return nullptr; }
    AudioStemController* getStemController() override { return nullptr; }
    FileOpener* getFileOpener() override { return fileOpener; }
    bool isShuttingDownNow() const override { return false; }
    void showAudioSettings (const juce::String& title) override { audioSettingsTitles.add (title); }
    void refreshAfterThemeChange() override { ++themeRefreshes; }

    int themeRefreshes = 0;
    /** The titles the audio settings were asked to open with, in order. */
    juce::StringArray audioSettingsTitles;

    juce::ApplicationCommandManager* commandManager = nullptr;
    WaveformWorkArea* workArea = nullptr;
    LaneHost* laneHost = nullptr;
    FileOpener* fileOpener = nullptr;

private:
    ProgramAccess* previous = nullptr;
};
} // namespace testing_support
