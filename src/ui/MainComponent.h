#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "model/practice/SongModelsTimeline.h"

class BeatsDataModel;
class DspDataModel;
class PhraseTrainerDataModel;
class SongAudioPlayer;
class SongDocument;
class TransportModel;
class ViewAreaDataModel;
class WaveformWorkArea;
class WorkspaceComponent;

/** The main window's content and the command target of the song workspace: the transport
    control bar on top, the workspace below it. Registers the workspace's command table and
    carries out its commands (play, navigation, loops, zoom, speed, editing, view options).
    Message thread only. */
class CountInComponent;
class ControlBar;
class FloatingToolWindow;

class MainComponent : public juce::Component,
                      public juce::ApplicationCommandTarget,
                      private juce::ValueTree::Listener
{
public:
    /** The player may be null (no audio). The models must outlive the component. */
    MainComponent (juce::ApplicationCommandManager& commandManager, SongAudioPlayer* player, TransportModel& transport,
                   BeatsDataModel& beats, DspDataModel& dsp, ViewAreaDataModel& viewArea);
    ~MainComponent() override;

    /** Makes a song current (null: none). Called by the main window at every document switch;
        the document is not owned. */
    void setDocument (SongDocument* document);
    SongDocument* getDocument() const noexcept { return currentDocument; }

    /** The play action: starts from the playhead (or the last start, by the Space setting),
        counting in when the metronome asks for it. Only while stopped. */
    void startPlaying();

    /** Zooms the view to the section (0x300076), the Note range (0x300077) or the loop (0x300078)
        around a time, with a small margin. */
    void zoomToFit (juce::CommandID commandId, double time);

    /** Moves the playhead for a navigation command ID. */
    void navigate (juce::CommandID commandId);

    /** Changes the speed so that the song's tempo changes by the given BPM. */
    void changeSpeedByBpm (float deltaBpm);

    /** Loop setting by units. set: the unit at the playhead becomes the loop; otherwise one edge
        (start or end) moves to the previous (expand start, reduce end) or next boundary. */
    void setLoopByBars (bool set, bool startEdge, bool expand);
    void setLoopBySections (bool set, bool startEdge, bool expand);
    void setLoopBySubSections (bool set, bool startEdge, bool expand);
    void setLoopByNotes (bool set, bool startEdge, bool expand);

    /** Whether the A/S/D keys act on Note markers (else on sub-sections). */
    bool keysControlNotes() const noexcept { return keysControlNotesFlag; }

    /** The workspace below the control bar; null when its data models were not registered. */
    WorkspaceComponent* getWorkspace() const noexcept { return workspace.get(); }
    /** The control bar along the top (null without a chord model). */
    ControlBar* getControlBar() const noexcept { return controlBar.get(); }
    /** The count-in display of the last counted-in start (null before the first). */
    CountInComponent* getCountIn() const noexcept { return countIn.get(); }
    /** The workspace's waveform work area; null without a workspace. */
    WaveformWorkArea* getWorkArea() const noexcept;

    /** Seconds covered by one pixel of the work area's viewer (0 without a work area). */
    float pixelDuration() const;
    /** Moves one loop edge by one pixel: the start earlier (expand) or later, the end later
        (expand) or earlier. A move that would leave the loop empty is refused. */
    void nudgeLoopEdge (bool startEdge, bool expand);

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override { return false; }
    void lookAndFeelChanged() override;

    juce::ApplicationCommandTarget* getNextCommandTarget() override;
    void getAllCommands (juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
    bool perform (const InvocationInfo& info) override;

    /** Height of the control bar at the top. */
    static constexpr int controlBarHeight = 80;

private:
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    // States
    bool isSongLoaded() const;
    bool hasWorkspace() const;
    /** The playlist commands: previous, next, first, random and auto-advance toggles, show. */
    void performPlaylistCommand (juce::CommandID id);
    /** The stems view's header commands: reset heights, sort, mono and colour background. */
    void performStemHeaderCommand (const InvocationInfo& info);
    /** Minimum, none or continuous scrolling; the first continuous choice suggests OpenGL. */
    void setAutoScrollFromCommand (juce::CommandID id);
    bool hasWorkArea() const;
    bool isCountInRunning() const;
    bool isShuttingDown() const;
    size_t numBarLines() const;
    double songLength() const;
    juce::ValueTree settingsTree() const;
    bool settingFlag (const juce::Identifier& id, bool defaultValue) const;
    void computeState (juce::CommandID id, bool& active, bool& ticked) const;
    // The command groups of computeState; each returns true when it decides `id`.
    bool computeEditState (juce::CommandID id, bool& active) const;
    bool computeFileState (juce::CommandID id, bool& active) const;
    bool computeViewState (juce::CommandID id, bool& active, bool& ticked) const;
    bool computeTransportState (juce::CommandID id, bool& active, bool& ticked) const;
    bool computeLoopState (juce::CommandID id, bool& active, bool& ticked) const;
    bool computeChordAndSectionState (juce::CommandID id, bool& active, bool& ticked) const;
    static bool needsSong (juce::CommandID id);

    // Actions
    bool performFileCommand (const InvocationInfo& info);
    bool performViewCommand (const InvocationInfo& info);
    bool performTransportCommand (const InvocationInfo& info);
    bool performLoopCommand (const InvocationInfo& info);
    bool performEditingCommand (const InvocationInfo& info);
    void startWithCountIn();
    void applyLoop (juce::Range<float> loop);
    void setLoopByUnits (juce::Range<float> unitAtPlayhead, std::function<double (double)> previousBoundary,
                         std::function<double (double)> nextBoundary, bool set, bool startEdge, bool expand);
    void toggleLoopOver (juce::Range<float> unit, const InvocationInfo& info);
    juce::Range<float> barRangeAt (double time) const;
    juce::Range<float> sectionRangeAt (double time, bool main) const;
    juce::Range<float> noteRangeAt (double time) const;
    void flipSetting (const juce::Identifier& id, bool defaultValue, const InvocationInfo& info);
    void invokeAsync (juce::CommandID id);
    static bool wantedState (const InvocationInfo& info, bool current);

    //==============================================================================
    juce::ApplicationCommandManager& commandManager;
    TransportModel* transport = nullptr;
    BeatsDataModel* beats = nullptr;
    PhraseTrainerDataModel* phraseTrainer = nullptr;
    SongAudioPlayer* player = nullptr;
    ViewAreaDataModel* viewArea = nullptr;
    DspDataModel* dsp = nullptr;
    SongDocument* currentDocument = nullptr;
    bool keysControlNotesFlag = false;

    // The transport control bar (null when the chord model is not registered, as in tests that
    // leave it out).
    std::unique_ptr<ControlBar> controlBar;
    std::unique_ptr<WorkspaceComponent> workspace;
    // The count-in display of the last counted-in start; replaced at each one.
    std::unique_ptr<CountInComponent> countIn;

    SongModelsTimeline timeline;
    juce::ValueTree fallbackSettings { "AppSettings" };
    juce::ValueTree listenedSettings;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
