#pragma once

/** The main window's work area as a song document reaches it: which lanes the analyses leave
    usable, and which lanes show. The program implements it; without a work area every call does
    nothing and the queries answer false. Message thread only.
*/
/** Which lanes an analysis leaves usable: a busy lane (its analysis runs or is still to run) and
    its header are disabled; the lyrics lane only when enabled. By default every analysis lane is
    busy and the lyrics lane is off, as while an analysis runs. */
struct LaneStates
{
    bool barsBusy = true;
    bool timeSigAndChordsBusy = true;
    bool sectionsBusy = true;
    bool notesBusy = true;
    bool lyricsEnabled = false;
};

class WorkAreaLanes
{
public:
    virtual ~WorkAreaLanes() = default;

    /** Whether the main window shows a work area now. */
    virtual bool hasWorkArea() const = 0;

    /** The lanes an analysis is busy with, and whether the lyrics lane may be used. */
    virtual void setTracksEnabledState (const LaneStates& states) = 0;

    /** Whether the lane of a kind (a work-area lane kind, such as SongDocument::kLyricsLane) shows. */
    virtual bool isTrackVisible (int laneKind) const = 0;
    virtual void setTrackVisible (int laneKind, bool visible) = 0;
};
