#pragma once

#include "ui/video/VideoPlayerWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

class AudioDataModel;
class DspDataModel;
class SectionsDataModel;
class SongAudioPlayer;
class SongDocument;
class TransportModel;

/** Joins a song document to its video window: opens the song's video, shows and hides the
    window, hands the audio clock to the picture at every display refresh, turns the window's
    buttons into the program's commands and model changes, steps single frames and keeps the
    window's placement. The audio is the master clock; the video follows it. One per current
    song (audio songs too, but only a video song opens a window). Message thread only. */
class SongVideoController final : private juce::ComponentListener,
                                  private juce::MouseListener,
                                  private juce::Timer
{
public:
    SongVideoController (SongDocument& document, TransportModel& transport, DspDataModel& dsp, AudioDataModel& audio,
                         SongAudioPlayer* player, SectionsDataModel* sections, juce::ApplicationCommandManager* commands,
                         juce::Component* mainWindow);
    ~SongVideoController() override;

    /** Opens the video in a (hidden) window; the same file again keeps the open window. */
    juce::Result OpenVideo (const juce::File& file);
    /** Shows the window of the document's video; false without an open, working video. */
    bool showVideoWindow();
    /** Hides the window as its close button does. */
    void closeVideoWindow();
    bool isVideoWindowVisible() const;
    /** Whether the toggle command should hide the window: it is in front (for a button click:
        it was in front when the click began). */
    bool isVideoWindowActiveFor (const juce::ApplicationCommandTarget::InvocationInfo& info);
    bool hasVideoFailed() const;
    void setControlsVisible (bool visible);

    /** The per-refresh step: the failure alert once, else the clock to the picture and the
        transport state to the window. */
    void updateVideoSync();
    /** Pauses, then moves the playhead by count frames from the extrapolated position. */
    void stepFrames (int count);
    /** The player's frame duration, 1/30 s when unknown. */
    double getFrameDuration() const;
    bool isVideoWindowInFront() const;

    video::VideoPlayerWindowCallbacks createWindowCallbacks();
    video::VideoPlayerWindow* getWindow() const noexcept { return window.get(); }

    /** The text of the alert for a player that gave up. */
    static juce::String failureAlertText (const juce::String& status);
    /** Shows the alert for a player that gave up (replaceable by tests). */
    std::function<void (const juce::String& title, const juce::String& text)> showAlert;
    /** The audio clock: the song player's published snapshot (false while it has none).
        Replaceable by tests. */
    std::function<bool (PlaybackSnapshot&)> audioClock;
    /** Where files dropped on the video window go (the main window's drop handling). */
    std::function<void (const juce::StringArray&, int, int)> onFilesDropped;

private:
    void saveWindowState();
    void closeVideo();
    bool readSnapshot (PlaybackSnapshot& snapshot, double& position) const;
    void invoke (int commandId);

    void componentMovedOrResized (juce::Component&, bool moved, bool resized) override;
    void componentBroughtToFront (juce::Component&) override;
    void componentVisibilityChanged (juce::Component&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    SongDocument& document;
    TransportModel& transport;
    DspDataModel& dsp;
    AudioDataModel& audio;
    SongAudioPlayer* player;
    SectionsDataModel* sections;
    juce::ApplicationCommandManager* commands;
    juce::Component* mainWindow;

    juce::Component::SafePointer<juce::Component> clickedComponent;
    bool savedFrontState = false, frontChangePending = false, videoInFront = false, inFrontAtMouseDown = false;
    std::int64_t clickCounter = 0;
    juce::File currentVideoFile;
    std::unique_ptr<video::VideoPlayerWindow> window;
    std::unique_ptr<juce::VBlankAttachment> vblank;
    juce::String lastWindowState;
    juce::String loggedPresentation; // the player's backend text last written to the log
    bool controlsVisible = true, failureReported = false, shownByController = false;
    void timerCallback() override;
    /** A move or resize is stored once the window has stood still this long. */
    static constexpr int kPlacementSettleMs = 400;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SongVideoController)
};
