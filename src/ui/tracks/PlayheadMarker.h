#pragma once

#include "model/practice/TransportModel.h"
#include "ui/tracks/PlayheadLane.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The playhead handle: a pentagon pointing down that follows the transport's playhead by a
    translation transform (no layout) and moves the playhead when dragged. Message thread only. */
class PlayheadMarker : public juce::Component,
                       private TransportModel::Listener
{
public:
    PlayheadMarker (PlayheadLane& owner, TransportModel* transport);
    ~PlayheadMarker() override;

    /** Moves the handle for a playhead time (seconds). */
    void positionFor (double seconds);

    const juce::Path& getShape() const noexcept { return shape; }

    void resized() override;
    void paint (juce::Graphics&) override;
    void mouseDrag (const juce::MouseEvent&) override;

private:
    void playheadTimeChanged (double seconds) override { positionFor (seconds); }

    TransportModel* transport;
    PlayheadLane& owner;
    juce::Path shape;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlayheadMarker)
};
