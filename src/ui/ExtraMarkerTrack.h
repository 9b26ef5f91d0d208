#pragma once

#include "analysis/ExtraLane.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** An extra reference lane that an analysis command shows below the marker lanes (a reference
    annotation, an analysis result in a lane of its own). Held by std::shared_ptr; the work area
    places its component. */
class ExtraMarkerTrack : public ExtraLane
{
public:
    ~ExtraMarkerTrack() override = default;

    /** The lane's component (a marker lane for section and chord references). Never null. */
    virtual juce::Component& getComponent() = 0;

    Kind getKind() const override { return Kind::chords; }
    juce::String getLaneName() const override { return {}; }
    void setMarkers (juce::ValueTree, juce::UndoManager*) override {}
    juce::ValueTree getMarkers() const override { return {}; }
};
