#pragma once

#include "model/practice/TransportTimeline.h"

/** The transport's song facts read from the registered song models ("Audio", "Bars",
    "Markers", "Sections"); a model that is not registered reads as absent (zero lengths, no
    markers, no sections). Message thread only. */
class SongModelsTimeline : public TransportTimeline
{
public:
    double getAudioModelLength() const override;
    double getBeatsModelLength() const override;
    float snapTime (double seconds) const override;
    bool getExactGrid (std::vector<double>& beatTimes, std::vector<juce::uint32>& barStarts) const override;
    float getBeatLengthInBarAt (double seconds) const override;
    double getNextBarStart (double seconds) const override;
    double getPreviousBarStart (double seconds) const override;
    int getNumNoteMarkers() const override;
    float getNextNoteMarkerStart (double seconds) const override;
    float getPrevNoteMarkerStart (double seconds, bool zeroBeforeFirst) const override;
    int getNumSections() const override;
    float getNextSectionStart (double seconds) const override;
    float getPrevSectionStart (double seconds) const override;
};
