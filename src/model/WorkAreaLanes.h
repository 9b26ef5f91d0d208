#pragma once

/** The main window's work area as a song document reaches it: which lanes the analyses leave
    usable, and which lanes show. The program implements it; without a work area every call does
    nothing and the queries answer false. Message thread only.
*/
class WorkAreaLanes
{
public:
    virtual ~WorkAreaLanes() = default;

    /** Whether the main window shows a work area now. */
    virtual bool hasWorkArea() const = 0;

    /** The lanes an analysis is busy with (the bars; time signatures and chords; sections; notes),
        and whether the lyrics lane may be used. */
    virtual void setTracksEnabledState (bool barsBusy, bool timeSigAndChordsBusy, bool sectionsBusy, bool notesBusy,
                                        bool lyricsEnabled) = 0;

    /** Whether the lane of a kind (a work-area lane kind, such as SongDocument::kLyricsLane) shows. */
    virtual bool isTrackVisible (int laneKind) const = 0;
    virtual void setTrackVisible (int laneKind, bool visible) = 0;
};
