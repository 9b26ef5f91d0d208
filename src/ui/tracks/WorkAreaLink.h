#pragma once

class TrackBaseComponent;
class WaveformView;

/** How lanes reach the waveform work area through the application object; every call does nothing
    (or answers null) when there is no application or no work area, as in tests. */
namespace WorkAreaLink
{
/** Tells the work area that a lane is going away. */
void trackDeleted (TrackBaseComponent* track);
/** Clears the marker selection of every other lane. */
void deselectOtherTracks (TrackBaseComponent* keep);
/** The work area's waveform view, or null. */
WaveformView* getWaveformView();
} // namespace WorkAreaLink
