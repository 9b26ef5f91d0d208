#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** The song facts the transport asks about while it clamps the playhead and moves loops: song
    lengths, beat snapping, bar steps, note markers and sections. The application's implementation
    reads the song models; tests give their own. Message thread only. */
class TransportTimeline
{
public:
    virtual ~TransportTimeline() = default;

    /** "audioLength" of the audio model, seconds (0 while no song audio is loaded). */
    virtual double getAudioModelLength() const = 0;
    /** "audioLength" of the beats model, seconds: the length loop regions are clamped to. */
    virtual double getBeatsModelLength() const = 0;

    /** Snaps a time to the beat grid with the song's own snapping setting. */
    virtual float snapTime (double seconds) const = 0;

    /** The exact beat grid's beat times and bar-start beat indices; false when there is none. */
    virtual bool getExactGrid (std::vector<double>& beatTimes, std::vector<juce::uint32>& barStarts) const = 0;
    /** Average beat length in seconds of the bar containing the time; 0 at the end. */
    virtual float getBeatLengthInBarAt (double seconds) const = 0;
    virtual double getNextBarStart (double seconds) const = 0;
    virtual double getPreviousBarStart (double seconds) const = 0;

    virtual int getNumNoteMarkers() const = 0;
    virtual float getNextNoteMarkerStart (double seconds) const = 0;
    virtual float getPrevNoteMarkerStart (double seconds, bool zeroBeforeFirst) const = 0;

    virtual int getNumSections() const = 0;
    virtual float getNextSectionStart (double seconds) const = 0;
    virtual float getPrevSectionStart (double seconds) const = 0;
};
