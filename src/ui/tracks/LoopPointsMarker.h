#pragma once

#include "model/BeatsDataModel.h"
#include "model/ViewAreaDataModel.h"
#include "model/practice/KeyTrainerDataModel.h"
#include "model/practice/PhraseTrainerDataModel.h"
#include "model/practice/TransportModel.h"
#include "ui/tracks/LoopMarkerHandles.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The loop overlay of a lane: seven handles that show and edit the transport's inner loop region
    and the outer region around it (lead-in and lead-out), and the looper's status in the inner
    body. Handles follow time by translation transforms; only the bodies change bounds.
    Message thread only. */
class LoopPointsMarker : public juce::Component,
                         private TransportModel::Listener,
                         private ViewAreaDataModel::Listener,
                         private PhraseTrainerDataModel::Listener,
                         private KeyTrainerDataModel::Listener
{
public:
    LoopPointsMarker (TransportModel* transport, BeatsDataModel* beats, juce::Colour innerColour, juce::Colour outerColour,
                      ViewAreaDataModel* viewArea, PhraseTrainerDataModel* phraseTrainer, KeyTrainerDataModel* keyTrainer,
                      juce::UndoManager* undoManager);
    ~LoopPointsMarker() override;

    /** Starts a drag of one of the seven handles (also called by the work area with an edge handle). */
    void beginLoopDrag (BaseMarker& handle, const juce::MouseEvent& e);
    /** One drag step; snap is false while Shift is held. */
    void dragLoop (BaseMarker& handle, const juce::MouseEvent& e, bool snap);
    /** Ends a drag: the next edit starts a new undo step. */
    void endLoopDrag (BaseMarker& handle, const juce::MouseEvent& e);

    /** The same drag steps at a time in seconds (the pointer's x converted by the caller). */
    void beginLoopDragAt (BaseMarker& handle, double time);
    void dragLoopTo (BaseMarker& handle, double time, bool snap);

    /** Rebuilds the inner body's status text from the looper and trainers. */
    void updateStatusText();
    /** The status text of the looper and trainers: the running phrase trainer's tempo, repeats and
        steps left, else the key trainer's key, repeats and sequence passes, else the looper's
        passes left; empty when none counts. */
    static juce::String statusText (const TransportModel& transport, const PhraseTrainerDataModel* phraseTrainer,
                                    const KeyTrainerDataModel* keyTrainer);

    void setUndoManager (juce::UndoManager* um) { undoManager = um; }

    double timeToX (double seconds) const;
    double xToTime (double x) const;

    LoopPointMarker& getInnerStartHandle() noexcept { return innerStartHandle; }
    LoopPointMarker& getInnerEndHandle() noexcept { return innerEndHandle; }
    LoopPointMarker& getOuterStartHandle() noexcept { return outerStartHandle; }
    LoopPointMarker& getOuterEndHandle() noexcept { return outerEndHandle; }
    LoopCenterMarker& getInnerBody() noexcept { return innerBody; }
    LoopCenterMarker& getLeadInBody() noexcept { return leadInBody; }
    LoopCenterMarker& getLeadOutBody() noexcept { return leadOutBody; }

    /** x of an edge handle's tip in overlay pixels (its bounds plus its translation). */
    static float handleCentreX (const juce::Component& handle);

    void paint (juce::Graphics&) override {}
    void resized() override;
    void visibilityChanged() override;

private:
    // TransportModel::Listener
    void transportStateLoaded (juce::ValueTree) override;
    void loopInnerRegionChanged (juce::Range<float>) override;
    void loopRegionChanged (juce::Range<float>) override;
    void loopingChanged (bool) override { repaint(); }
    void looperNumRepeatsChanged (int) override { updateStatusText(); }
    void looperCurrentLoopChanged (int) override { updateStatusText(); }
    // ViewAreaDataModel::Listener
    void visibleRangeChanged (juce::Range<double>) override;
    // The trainers: every change may move the status text.
    void phraseTrainerEnabledChanged (bool) override { updateStatusText(); }
    void phraseTrainerPropertyChanged (juce::ValueTree, const juce::Identifier&) override { updateStatusText(); }
    void phraseTrainerStateLoaded() override { updateStatusText(); }
    void phraseTrainerProgressChanged() override { updateStatusText(); }
    void keyTrainerEnabledChanged (bool) override { updateStatusText(); }
    void keyTrainerPropertyChanged (juce::ValueTree, const juce::Identifier&) override { updateStatusText(); }
    void keyTrainerSongKeyChanged (const juce::String&) override { updateStatusText(); }
    void keyTrainerStateChanged() override { updateStatusText(); }

    void positionInner (juce::Range<float> inner);
    void positionOuter (juce::Range<float> outer);
    void positionBoth();
    void placeEdge (juce::Component& handle, double seconds);
    void placeBody (juce::Component& body, double fromX, double toX);
    void shortenCoincidingInnerHandles();
    double snapped (double t, bool snap) const;
    int pixelOf (double t) const { return juce::roundToInt (timeToX (t)); }

    TransportModel* transport;
    BeatsDataModel* beats;
    ViewAreaDataModel* viewArea;
    PhraseTrainerDataModel* phraseTrainer;
    KeyTrainerDataModel* keyTrainer;

    LoopPointMarker innerStartHandle, innerEndHandle, outerStartHandle, outerEndHandle;
    LoopCenterMarker innerBody, leadInBody, leadOutBody;

    juce::Range<float> innerAtDown, outerAtDown;
    juce::UndoManager* undoManager;
    double dragStartTime = 0.0;
    bool linkedEdge = false;
    bool listeningToTransport = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoopPointsMarker)
};
