#pragma once

#include "model/ViewAreaDataModel.h"
#include "model/practice/TransportModel.h"
#include "ui/PlayheadIndicator.h"
#include "ui/tracks/BarTrack.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The work area's overlay over the lanes and the main viewer: draws what must be seen across every
    lane (the selected range, the loop shading and edges, the last playback start, the playhead and
    the bar lane's drag reference line) and converts between its x and time. Transparent to the
    mouse. A moving playhead repaints only thin strips, so playback does not repaint the lanes or
    the waveform below. Message thread only. */
class waveOverlay : public juce::Component,
                    public TransportModel::Listener,
                    public ViewAreaDataModel::Listener,
                    public BarTrack::Listener
{
public:
    /** Registers with the view area, the transport and the bar lane (none owned; all outlive it). */
    waveOverlay (BarTrack* barTrack, ViewAreaDataModel* viewArea, TransportModel* transport);
    ~waveOverlay() override;

    /** x in overlay pixels of a time (seconds) in the visible range; 0 for an empty visible range. */
    int timeToX (double seconds) const;
    /** Seconds at an overlay x; 0 while the overlay has no width. */
    double xToTime (int x) const;

    /** A click or drag in the viewer moves the playhead there (left button, no Ctrl, a song loaded),
        snapped to the song's grid when asked; the last start moves with it. */
    void setPlayheadFromMouse (const juce::MouseEvent& e, bool snap);

    /** The playhead line in song pixels, and the drag reference line in overlay pixels. */
    juce::Rectangle<float> getPlayheadLine() const noexcept { return playheadLine.line; }
    juce::Rectangle<float> getDragReferenceLine() const noexcept { return dragReferenceLine.line; }
    bool isDragReferenceShown() const noexcept { return dragReferenceShown; }
    double getLastPlayheadStartTime() const noexcept { return lastPlayheadStartTime; }

    /** The song-pixel x of the visible start: painting is shifted left by it. */
    double visibleStartPixels() const;

    void paint (juce::Graphics&) override;
    void resized() override;

    // TransportModel::Listener
    void playheadTimeChanged (double seconds) override;
    void lastPlayheadStartTimeChanged (double seconds) override;
    void loopInnerRegionChanged (juce::Range<float>) override { repaint(); }
    void loopRegionChanged (juce::Range<float>) override { repaint(); }
    void selectedRangeChanged (juce::Range<float>) override { repaint(); }
    void loopingChanged (bool isLooping) override;

    // ViewAreaDataModel::Listener
    void visibleRangeChanged (juce::Range<double>) override;
    void zoomRefPointChanged (ViewAreaDataModel::ZoomRefPoint) override { repaint(); }

    // BarTrack::Listener
    void dragReferenceChanged (bool shown, double seconds) override;

private:
    double songPixels (double seconds) const;
    int barTrackHeight() const;
    void movePlayheadLine (double seconds);
    void repaintDragReference();
    void repaintStartLineColumn();

    ViewAreaDataModel* viewArea;
    TransportModel* transport;
    PlayheadIndicator playheadLine;
    PlayheadIndicator dragReferenceLine;
    bool dragReferenceShown = false;
    BarTrack* barTrack;
    double lastPlayheadStartTime = 0.0;
    bool looping = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (waveOverlay)
};
