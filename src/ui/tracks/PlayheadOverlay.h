#pragma once

#include "playback/SongAudioPlayer.h"
#include "ui/tracks/LoopPointsMarker.h"
#include "ui/tracks/PlayheadLane.h"
#include "ui/tracks/PlayheadMarker.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A strip along the top of the waveform view that carries the playhead handle and the loop
    handles until the bar lane takes them over. It keeps itself the width of its parent, shows the
    loop handles while looping, and brings the playing position into the transport on every display
    refresh (polled here, never pushed from the audio thread). Message thread only. */
class PlayheadOverlay : public juce::Component,
                        public PlayheadLane,
                        private TransportModel::Listener,
                        private ViewAreaDataModel::Listener,
                        private juce::Timer
{
public:
    static constexpr int kStripHeight = 16;
    static constexpr int kPlayheadWidth = 13;

    /** player may be null (no polling); undoManager may be null (loop drags are not undoable). */
    PlayheadOverlay (TransportModel& transport, ViewAreaDataModel& viewArea, BeatsDataModel* beats,
                     SongAudioPlayer* player, juce::UndoManager* undoManager);
    ~PlayheadOverlay() override;

    void setUndoManager (juce::UndoManager* um) { loopMarkers.setUndoManager (um); }

    PlayheadMarker& getPlayheadMarker() noexcept { return playhead; }
    LoopPointsMarker& getLoopMarkers() noexcept { return loopMarkers; }

    // PlayheadLane
    double timeToX (double seconds) const override;
    double xToTime (int x) const override;
    void movePlayheadTo (double seconds, bool snap, bool alsoSetStart) override;

    void resized() override;
    void parentSizeChanged() override { fitToParent(); }
    void parentHierarchyChanged() override { fitToParent(); }
    void lookAndFeelChanged() override;

private:
    void loopingChanged (bool looping) override;
    void transportStateLoaded (juce::ValueTree) override;
    void visibleRangeChanged (juce::Range<double>) override;
    void timerCallback() override;
    void fitToParent();

    TransportModel& transport;
    ViewAreaDataModel& viewArea;
    BeatsDataModel* beats;
    SongAudioPlayer* player;
    LoopPointsMarker loopMarkers;
    PlayheadMarker playhead;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlayheadOverlay)
};
