#pragma once

/** What a lane that carries the playhead handle offers it: the lane's time-to-pixel mapping and
    the playhead move with snapping. The bar lane and the waveform's handle strip implement it. */
class PlayheadLane
{
public:
    virtual ~PlayheadLane() = default;

    /** x in the lane's pixels of a time in seconds. */
    virtual double timeToX (double seconds) const = 0;
    /** Seconds at an x of the lane. */
    virtual double xToTime (int x) const = 0;
    /** Moves the transport's playhead (snapped to the song's grid when asked). */
    virtual void movePlayheadTo (double seconds, bool snap, bool alsoSetStart) = 0;
};
