#pragma once

#include "ui/ProgramAccess.h"

namespace testing_support
{
/** A program access for views under test, installed for the object's lifetime: it offers the
    command manager, work area and lane host a test gives it (null by default) and nothing else. */
class TestProgramAccess : public ProgramAccess
{
public:
    TestProgramAccess() : scope (*this) {}

    juce::ApplicationCommandManager* getCommandManager() override { return commandManager; }
    MainWindow* getMainWindow() override { return nullptr; }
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
    void showAudioSettings (const juce::String&) override {}
    void refreshAfterThemeChange() override { ++themeRefreshes; }

    int themeRefreshes = 0;

    juce::ApplicationCommandManager* commandManager = nullptr;
    WaveformWorkArea* workArea = nullptr;
    LaneHost* laneHost = nullptr;
    FileOpener* fileOpener = nullptr;

private:
    ProgramAccess::Scope scope;
};
} // namespace testing_support
