#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** An extra reference lane that an analysis command shows below the marker lanes (a reference
    annotation, an extra section lane). Held by std::shared_ptr; the work area places its
    component. */
class ExtraMarkerTrack
{
public:
    virtual ~ExtraMarkerTrack() = default;

    /** The lane's component (a marker lane for section and chord references). Never null. */
    virtual juce::Component& getComponent() = 0;
};
