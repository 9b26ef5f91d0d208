#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class AppTheme;
class AudioEngine;
class AudioStemController;
class FileOpener;
class MainMenuModel;
class MainWindow;
class MarkerLabelSets;
class ProgressMonitoredThreadPool;
class LaneHost;
class SongAudioPlayer;
class SongDocument;
class WaveformWorkArea;

namespace juce
{
class OpenGLContext;
}

/** What the views reach of the running program: its command manager, main window and work area,
    label sets, job pool, theme and audio objects, and the audio settings window. The application
    object implements it and ProgramWiring installs it in CoreServices::programAccess; views ask
    getProgramAccess(), which gives null without a program (tests and tools install their own or
    none, and views then act on their own). Every getter may give null while its object does not
    exist. Message thread only. */
class ProgramAccess
{
public:
    virtual ~ProgramAccess() = default;

    /** The program's command manager: the one route by which views register, invoke and show
        commands and refresh their states. */
    virtual juce::ApplicationCommandManager* getCommandManager() = 0;

    virtual MainWindow* getMainWindow() = 0;
    /** The main window as the component a dialog centres on or belongs to (null without one). */
    virtual juce::Component* getMainWindowComponent() = 0;
    virtual MainMenuModel* getMainMenuModel() = 0;

    /** The main window's waveform work area. The main component publishes it (setWaveformWorkArea)
        and takes it back before it goes; zoom commands and the lanes reach it here. Not owned. */
    virtual WaveformWorkArea* getWaveformWorkArea() = 0;
    virtual void setWaveformWorkArea (WaveformWorkArea* area) = 0;

    /** The same work area as its lanes and side panels see it (LaneHost). */
    virtual LaneHost* getLaneHost() = 0;

    /** The main window's current song document. */
    virtual SongDocument* getCurrentDocument() = 0;

    virtual MarkerLabelSets* getMarkerLabelSets() = 0;
    virtual ProgressMonitoredThreadPool* getJobPool() = 0;
    virtual AppTheme* getAppTheme() = 0;
    virtual AudioEngine* getAudioEngine() = 0;
    virtual SongAudioPlayer* getSongAudioPlayer() = 0;

    /** The stem controller the bottom panel's stems tab attaches to. */
    virtual AudioStemController* getStemController() = 0;

    /** The program's file opener (opening files, importing and re-importing videos); null
        without one. */
    virtual FileOpener* getFileOpener() { return nullptr; }
    /** Whether the program's shutdown has begun (views then start nothing new). */
    virtual bool isShuttingDownNow() const = 0;

    /** Opens the audio device window with the given title (unless a modal window is up). */
    virtual void showAudioSettings (const juce::String& title) = 0;

    /** The OpenGL context the main window renders through while the "UseOpenGL" setting is on;
        null while it renders in software or there is no window. Owned by the window. */
    virtual juce::OpenGLContext* getOpenGLContext() { return nullptr; }

    /** After a theme or look-and-feel change: the program's own windows take the change and the
        marker colours made from the cover art are made again. Nothing by default. */
    virtual void refreshAfterThemeChange() {}
};

/** The program access installed in CoreServices, or null without a program. */
ProgramAccess* getProgramAccess();

/** The program's command manager, or null without a program: the views' one route to it. */
juce::ApplicationCommandManager* getProgramCommandManager();
