#pragma once

/** What knows how many beats a bar has at a time of the song: the time-signature model, or a
    test's fixed meter. Lets the beat-timing arithmetic ask without knowing the model. */
class MeterLookup
{
public:
    virtual ~MeterLookup() = default;

    /** Beats per bar of the signature in force at a time (seconds); at least 1. */
    virtual int getBeatsPerBarAt (double timeSeconds) const = 0;
};
