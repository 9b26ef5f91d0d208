#pragma once

class MarkerTrack;
class TrackBaseComponent;
class WaveformView;

/** The waveform work area as its lanes and the panels beside it reach it, without its header
    (which includes every lane): the lane bookkeeping, the waveform view, lane visibility and
    colours. WaveformWorkArea implements it; views find the current one through
    ProgramAccess::getLaneHost(). Message thread only. */
class LaneHost
{
public:
    /** Lane kinds as the visibility operations and commands number them. */
    enum TrackKind
    {
        timeSignatureKind = 0,
        sectionsKind = 1,
        chordsKind = 2,
        notesKind = 3,
        externalControllerKind = 4, ///< no such lane exists
        subSectionsKind = 5,
        lyricsKind = 6
    };

    virtual ~LaneHost() = default;

    /** Whether the lane of that kind is visible; false for kinds without a lane. */
    virtual bool isTrackVisible (int kind) const = 0;

    /** Re-reads every lane header's label colours. */
    virtual void refreshAllTrackColours() = 0;

    /** Called by a lane's destructor: when it is the active lane, the main component becomes the
        first command target again. */
    virtual void trackDeleted (TrackBaseComponent* track) = 0;

    /** Clears the marker selection of every marker lane except the given one (null: all). */
    virtual void deselectOtherTracks (TrackBaseComponent* keep) = 0;

    /** The work area's waveform view. */
    virtual WaveformView& getWaveformView() noexcept = 0;

    /** The time-signature lane; null only while the lanes are being built. */
    virtual MarkerTrack* getTimeSignatureLane() const = 0;
};
