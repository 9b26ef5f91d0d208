/*
 * Answers a transport's questions about a song from one stored length, which serves as both the
 * audio and the beats length, and gives fixed replies to the rest.
 */
#pragma once

#include "model/practice/TransportTimeline.h"

namespace testing_support
{
/** A song of a fixed length without beats, bars, notes or sections, for transports in tests. */
struct FixedLengthTimeline : TransportTimeline
{
    explicit FixedLengthTimeline (double seconds) : length (seconds) {}

    double getAudioModelLength() const override { return length; }
    double getBeatsModelLength() const override { return length; }
    // Leaves the time where it is, apart from rounding to float.
    float snapTime (double t) const override { return (float) t; }
    // The vectors are left untouched, so a caller must go by the result.
    bool getExactGrid (std::vector<double>&, std::vector<juce::uint32>&) const override { return false; }
    float getBeatLengthInBarAt (double) const override { return 0.0f; }
    // Zero whatever the time asked, like the other position queries here.
    double getNextBarStart (double) const override { return 0.0; }
    double getPreviousBarStart (double) const override { return 0.0; }
    int getNumNoteMarkers() const override { return 0; }
    float getNextNoteMarkerStart (double) const override { return 0.0f; }
    float getPrevNoteMarkerStart (double, bool) const override { return 0.0f; }
    int getNumSections() const override { return 0; }
    float getNextSectionStart (double) const override { return 0.0f; }
    float getPrevSectionStart (double) const override { return 0.0f; }

    double length;
};
} // namespace testing_support
