#pragma once

#include "model/BeatsDataModel.h"
#include "model/ViewAreaDataModel.h"
#include "model/practice/TransportModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** A duration in seconds as pixels of a view `widthPx` wide showing the view area's visible range:
    widthPx x seconds / visible length. 0 unless the width and the visible length are positive and
    both the seconds and the visible length are finite. */
double secondsToPixels (const ViewAreaDataModel& viewArea, double seconds, int widthPx);

/** Which bars of an exact beat grid get a line in a visible range, thinned to a power-of-two step so
    that bar lines stay at least 30 px apart and there is at most one per 30 px of width. The bar lane
    uses the same selection for its bar numbers. */
struct BarLineLayout
{
    BarLineLayout() = default;
    /** Selects the bars for [visibleStart, visibleEnd) seconds at pixelsPerSecond over widthPx. */
    BarLineLayout (std::shared_ptr<const ExactBeatGrid> grid, double visibleStart, double visibleEnd,
                   double pixelsPerSecond, int widthPx);

    std::shared_ptr<const ExactBeatGrid> grid;
    double visibleStart = 0.0, visibleEnd = 0.0; ///< seconds
    double pixelsPerSecond = 0.0;
    size_t firstBar = 0; ///< boundary index of the first drawn bar line
    size_t endBar = 0;   ///< exclusive; 0 when nothing is selected
    size_t step = 1;     ///< bars between drawn bar lines (a power of two)
    bool beatLinesFit = false; ///< some visible bar has beats at least 11.25 px wide
};

/** Paints the song's bar grid over its owner (a marker lane or the waveform view): one hairline per
    bar, thinned when bars get close, plus lighter beat and snap-subdivision lines when zoomed in and
    the song's grid is shown. Follows the beats model and the view area and repaints the owner.
    Message thread only; owns nothing. */
class BarLineDrawer : public TransportModel::Listener,
                      public ViewAreaDataModel::Listener,
                      public BeatsDataModel::Listener
{
public:
    /** What the drawer reads of the bar lane, so that every lane draws the same bars. The bar lane
        implements it (BarTrack); it must outlive the drawers given it. */
    class BarLane
    {
    public:
        virtual ~BarLane() = default;
        /** The lane component; the bar colour is looked up on it. */
        virtual juce::Component& getBarLaneComponent() = 0;
        /** The lane is in "Edit bar times" mode. */
        virtual bool isEditingBarTimes() const = 0;
        /** The lane is in "Edit as fixed BPM" mode. */
        virtual bool isEditingAsFixedBpm() const = 0;
        /** Bar-list index of the first labelled bar. */
        virtual int getFirstLabelledBar() const = 0;
        /** Bars between labels (1, 2, 4 ...); 0 before the lane has laid itself out. */
        virtual int getLabelStep() const = 0;
    };

    enum class LineKind { bar = 0, beat = 1, subBeat = 2 };

    /** One line as computed for the owner's current size: x in owner pixels (left edge of the 0.5 px
        rectangle) and the alpha applied to the bar colour. */
    struct Line
    {
        double x = 0.0;
        LineKind kind = LineKind::bar;
        float alpha = 1.0f;
    };

    /** Colour ids of the bar lines while the bar lane edits bar times or the fixed-BPM grid. */
    static constexpr int kEditBarTimesColourId = 0x231000b;
    static constexpr int kEditFixedBpmColourId = 0x231000c;

    /** Registers with the view area, transport and beats model (none owned; all must outlive it).
        barLane may be null. */
    BarLineDrawer (juce::Component& owner, BarLane* barLane, ViewAreaDataModel& viewArea, TransportModel& transport,
                   BeatsDataModel& beats, int defaultSnapping);
    ~BarLineDrawer() override;

    /** Paints the grid for the owner's current size and the visible range. */
    void draw (juce::Graphics& g);

    /** The lines draw() paints for an owner widthPx wide, left to right per bar. */
    std::vector<Line> computeLines (int widthPx) const;

    /** The colour of the bar lines (before their alpha). */
    juce::Colour getBarColour() const;

    /** Stores a snapping value and repaints the owner when it changed. */
    void setSnapping (SnappingValue value);
    SnappingValue getSnapping() const noexcept { return snapping; }
    bool isGridShown() const noexcept { return gridShown; }

    // ViewAreaDataModel::Listener
    void visibleRangeChanged (juce::Range<double>) override;
    void zoomRefPointChanged (ViewAreaDataModel::ZoomRefPoint) override;

    // BeatsDataModel::Listener
    void beatTimingsChanged (std::shared_ptr<const BeatTimings>, bool, bool) override;
    void snappingChanged (SnappingValue value) override;
    void showGridChanged (bool shown) override;

private:
    void computeExactGridLines (const ExactBeatGrid& grid, std::shared_ptr<const ExactBeatGrid> gridPtr, int widthPx,
                                std::vector<Line>& out) const;
    void computeBarListLines (const BeatTimings& timings, int widthPx, std::vector<Line>& out) const;

    juce::Component& owner;
    BarLane* barLane;
    ViewAreaDataModel& viewArea;
    TransportModel& transport;
    BeatsDataModel& beats;
    SnappingValue snapping = SnappingValue::bar;
    SnappingValue defaultSnap;
    bool gridShown = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BarLineDrawer)
};
