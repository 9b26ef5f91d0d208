#pragma once

#include "ui/tracks/TrackBaseComponent.h"

/** The base of lanes that show time-positioned markers: the time/pixel conversions, the marker font
    and a deferred re-layout request. Marker geometry is kept in song pixels (distance from time 0 at
    the current zoom); the lane shifts by the visible start when it paints or hit-tests. */
class MarkerTrackBase : public TrackBaseComponent
{
public:
    MarkerTrackBase() = default;
    ~MarkerTrackBase() override = default;

    /** x in lane pixels of a time in seconds. */
    virtual double timeToX (double seconds) const = 0;
    /** Seconds at an x of the lane. */
    virtual double xToTime (int x) const = 0;
    /** Pixels of a duration at the current zoom. */
    virtual double durationToWidth (double seconds) const = 0;
    /** Seconds of a width in pixels at the current zoom. */
    virtual double widthToDuration (int pixels) const = 0;
    /** The look-and-feel the markers take their colours from. */
    virtual juce::LookAndFeel& getTrackLookAndFeel() { return getLookAndFeel(); }
    /** The marker font for a marker height: the default face at 0.9 x height, clamped to 12..100. */
    virtual juce::Font getMarkerFont (int height);
    /** The font the lane last chose for painting its markers. */
    virtual juce::Font getCurrentMarkerFont() = 0;
    /** Asks for a re-layout of marker positions and/or label measurements before the next paint. */
    virtual void requestMarkerLayout (bool positions, bool labels) { juce::ignoreUnused (positions, labels); }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarkerTrackBase)
};
