/*
 * Computes the vertical bar and grid lines for the visible time range and paints them over the
 * owner component. On each paint, draw asks computeLines for positions, and that picks one of two
 * paths: a BarLineLayout plus addBars when the timings carry an exact grid, or a walk over the
 * timing entries otherwise. Both paths yield lines with an x in pixels, a kind and an alpha. Lines
 * are not cached, so the listener callbacks only update the snapping or grid flag and request a
 * repaint.
 */
#include "ui/BarLineDrawer.h"

#include "ui/settings/ThemeColours.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kLineWidth = 0.5f;     // hairlines at any zoom
constexpr double kMinBarSpacingPx = 30.0;
constexpr double kMinGridSpacingPx = 12.0;
constexpr double kMinBeatTickPx = 11.25;
constexpr float kBeatAlpha = 0.9f;
constexpr float kSubBeatAlpha = 0.5f;

using Line = BarLineDrawer::Line;
using LineKind = BarLineDrawer::LineKind;

float alphaFor (LineKind kind)
{
    switch (kind)
    {
        case LineKind::beat:    return kBeatAlpha;
        case LineKind::subBeat: return kSubBeatAlpha;
        case LineKind::bar:
        default:                return 1.0f;
    }
}

/** A grid or bar line at a time; beat and sub-beat lines left of the view are dropped. */
void addGridLine (const BarLineLayout& layout, double time, LineKind kind, std::vector<Line>& out)
{
    if (time >= layout.visibleEnd)
        return;
    // The bar containing the view start usually begins left of it, so bar lines may get a negative
    // x here.
    if (kind != LineKind::bar && time < layout.visibleStart)
        return;
    out.push_back ({ (time - layout.visibleStart) * layout.pixelsPerSecond, kind, alphaFor (kind) });
}

/** The selected bar lines and, at step 1, the grid lines of `gridQuarters` quarter notes inside them. */
void addBars (const BarLineLayout& layout, double gridQuarters, std::vector<Line>& out)
{
    const auto& grid = *layout.grid;
    const size_t numBars = grid.getNumBars();
    // Going from bar 0 to bar 1 keeps later bars on the sequence 1, 1 + step and so on. Bar 0 is
    // visited only when the layout starts there.
    for (size_t a = layout.firstBar; a < layout.endBar; a = (a == 0 ? 1 : a + layout.step))
    {
        const double t = grid.getBoundaryTime (a);
        if (t >= layout.visibleEnd)
            break;
        addGridLine (layout, t, LineKind::bar, out);

        // The last boundary closes the final bar and has no meter of its own, so reading bars[a]
        // or barStarts[a + 1] for it would run past the end.
        if (gridQuarters <= 0.0 || layout.step != 1 || a >= numBars)
            continue;

        const auto& meter = grid.bars[a];
        // An eighth-note grid (0.5 quarters) gives 4 * 0.5 * 0.25 = 0.5 beats in a bar counted in
        // quarters, but 1 beat in a bar counted in eighths.
        const double k = meter.denominator * gridQuarters * 0.25; // grid step in this bar's beats
        if (k <= 0.0)
            continue;
        const double offset = meter.leadingOffset;
        const double beatsInBar = double (grid.barStarts[a + 1] - grid.barStarts[a]) + offset;
        // Starts at the first multiple of k strictly after the offset, so the bar line is not
        // drawn twice. With offset 1 and k 0.5, j starts at 3 and the first line is at beat 1.5.
        for (auto j = (int64_t) std::floor (offset / k) + 1;; ++j)
        {
            const double q = k * (double) j;
            if (q >= beatsInBar)
                break;
            // The tolerance absorbs rounding in k * j, for instance when k is a third of a beat,
            // so lines on whole beats keep the stronger alpha.
            const bool whole = std::abs (q - std::round (q)) < 1.0e-9;
            const auto kind = (k >= 1.0 || whole) ? LineKind::beat : LineKind::subBeat;
            addGridLine (layout, grid.getBeatPositionTime (a, q), kind, out);
        }
    }
}
} // namespace

//==============================================================================
double secondsToPixels (const ViewAreaDataModel& viewArea, double seconds, int widthPx)
{
    // Scales a duration and does not subtract the view start; callers wanting a position must do
    // that. With 10 s visible over 800 px, 2 s gives 160.
    const double length = viewArea.visibleRange.get().getLength();
    if (widthPx <= 0 || ! std::isfinite (seconds) || ! std::isfinite (length) || length <= 0.0)
        return 0.0;
    return widthPx * seconds / length;
}

//==============================================================================
BarLineLayout::BarLineLayout (std::shared_ptr<const ExactBeatGrid> g, double s, double e, double p, int w)
    : grid (std::move (g)), visibleStart (s), visibleEnd (e), pixelsPerSecond (p)
{
    // The negated comparisons also reject NaN. On this return the remaining members keep their
    // initial values.
    if (grid == nullptr || ! (s < e) || w <= 0 || ! (p > 0.0) || ! std::isfinite (p))
        return;

    const size_t i = grid->findBarAt (s);
    // Counts boundaries rather than bars: the end of the last bar is one more line.
    const size_t count = grid->getNumBars() + 1;
    endBar = std::min (count, grid->findBarAt (e) + 1);

    const size_t m = std::min (count - 1, endBar);
    // Average bar length in seconds across the view. When no later boundary exists to measure
    // against, four average beats stand in for it.
    const double h = i < m ? (grid->getBoundaryTime (m) - grid->getBoundaryTime (i)) / double (m - i)
                           : 4.0 * grid->getAverageBeatLength (i);

    // Both values say how many times too dense the bars are, by count across the width and by
    // average length; the larger one decides.
    const double byWidth = double (endBar - i) / std::max (w / kMinBarSpacingPx, 1.0);
    const double bySpacing = h > 0.0 ? kMinBarSpacingPx / (h * p) : 1.0;
    const double needed = std::max (byWidth, bySpacing);

    step = 1;
    // Doubles until the spacing is wide enough: 2 s bars at 5 px/s are 10 px apart, so needed is
    // at least 3 and step becomes 4. The count limit ends the loop at extreme zoom.
    if (needed > 1.0)
        while ((double) step < needed && step <= count)
            step *= 2;

    // Drawn bars are 1, 1 + step, 1 + 2 step ..., whatever the view start.
    if (i > 0)
        firstBar = i - ((i - 1) % step);
    else
        firstBar = step > 1 ? 1 : 0;

    // One visible bar with wide enough beats is sufficient, so the loop stops at the first match.
    if (step == 1 && i < endBar)
        for (size_t bar = i; bar < endBar && ! beatLinesFit; ++bar)
            beatLinesFit = grid->getAverageBeatLength (bar) * p >= kMinBeatTickPx;
}

//==============================================================================
BarLineDrawer::BarLineDrawer (juce::Component& ownerIn, BarLane* lane, ViewAreaDataModel& viewAreaIn,
                              TransportModel& transportIn, BeatsDataModel& beatsIn, int defaultSnapping)
    : owner (ownerIn), barLane (lane), viewArea (viewAreaIn), transport (transportIn), beats (beatsIn),
      defaultSnap (Snapping::fromInt (defaultSnapping))
{
    viewArea.addListener (this);
    transport.addListener (this);
    beats.addListener (this);
}

// The destructor uses all three models, so they must outlive this object.
BarLineDrawer::~BarLineDrawer()
{
    beats.removeListener (this);
    transport.removeListener (this);
    viewArea.removeListener (this);
}

juce::Colour BarLineDrawer::getBarColour() const
{
    if (barLane == nullptr)
        return owner.findColour (ThemeColours::barLineColor);

    int id = ThemeColours::barLineColor;
    // Editing bar times takes precedence over fixed tempo editing when both are reported.
    if (barLane->isEditingBarTimes())
        id = kEditBarTimesColourId;
    else if (barLane->isEditingAsFixedBpm())
        id = kEditFixedBpmColourId;
    return barLane->getBarLaneComponent().findColour (id);
}

void BarLineDrawer::draw (juce::Graphics& g)
{
    const auto lines = computeLines (owner.getWidth());
    if (lines.empty())
        return;

    const auto barColour = getBarColour();
    const auto height = (float) owner.getHeight();
    for (const auto& line : lines)
    {
        // withAlpha replaces the colour's own alpha, so transparency set in the theme colour has
        // no effect.
        g.setColour (barColour.withAlpha (line.alpha));
        g.fillRect (juce::Rectangle<float> ((float) line.x, 0.0f, kLineWidth, height));
    }
}

std::vector<BarLineDrawer::Line> BarLineDrawer::computeLines (int widthPx) const
{
    std::vector<Line> out;
    const auto timings = beats.getBeatTimings();
    if (timings == nullptr || timings->empty() || widthPx <= 0)
        return out;

    if (timings->exactGrid != nullptr)
        computeExactGridLines (*timings->exactGrid, timings->exactGrid, widthPx, out);
    else
        computeBarListLines (*timings, widthPx, out);
    return out;
}

void BarLineDrawer::computeExactGridLines (const ExactBeatGrid& grid, std::shared_ptr<const ExactBeatGrid> gridPtr,
                                           int widthPx, std::vector<Line>& out) const
{
    const auto visible = viewArea.visibleRange.get();
    const double length = visible.getLength();
    const double p = length > 0.0 ? widthPx / length : 0.0;
    const BarLineLayout layout (std::move (gridPtr), visible.getStart(), visible.getEnd(), p, widthPx);

    auto s = SnappingValue::bar;
    if (gridShown)
    {
        // Automatic snapping falls back to the default given at construction, which may itself
        // defer to the song setting, so that is resolved afterwards.
        s = snapping == SnappingValue::autoSnap ? defaultSnap : snapping;
        if (s == SnappingValue::songSetting)
            s = beats.resolveSnapping (s);
        if (s == SnappingValue::oneBeat)
            s = SnappingValue::beat;
    }
    double e = Snapping::getStepInBeats (s);

    // A completed layout has at least one boundary, so zero means the constructor returned early.
    if (layout.endBar == 0)
        return;

    // Grid lines closer than 12 px merge in pairs until they are not, but never beyond a bar.
    if (e > 0.0 && layout.step == 1 && layout.firstBar < grid.getNumBars())
    {
        // The first drawn bar's tempo and meter set the density for the whole view, so spacing can
        // differ in later bars.
        const double b = grid.getAverageBeatLength (layout.firstBar);
        const auto& meter = grid.bars[layout.firstBar];
        const double n = meter.numerator, d = meter.denominator;
        // The left side is the step width in pixels. With 0.5 s beats at 40 px/s in 4/4, a 0.25
        // step is 5 px wide, then 10, then 20, so e ends at 1.
        while (b * p * 0.25 * d * e < kMinGridSpacingPx && d * e * 0.25 < n)
            e *= 2.0;
    }

    addBars (layout, e, out);
}

void BarLineDrawer::computeBarListLines (const BeatTimings& timings, int widthPx, std::vector<Line>& out) const
{
    const auto& entries = timings.entries;
    const int size = (int) entries.size();
    const auto visible = viewArea.visibleRange.get();
    const double viewEnd = visible.getEnd();

    const int first = barLane != nullptr ? barLane->getFirstLabelledBar() : 0;
    // Without a lane the label step is 0, which draws every bar line but no grid lines.
    const int labelStep = barLane != nullptr ? barLane->getLabelStep() : 0;
    // The clamp keeps the index valid if the lane reports a negative first bar.
    if (first >= size || (double) entries[(size_t) juce::jlimit (0, size - 1, first)].time >= viewEnd)
        return;

    // The entry after the bar that contains the view end is the last one considered.
    const auto endBarIt = timings.findBarAt (viewEnd);
    const int last = std::min (size - 1, (int) std::distance (entries.begin(), endBarIt) + 1);

    // Entries before the view start are off-screen; skip them but keep the label counter in step.
    const auto startBarIt = timings.findBarAt (visible.getStart());
    const int start = std::max (std::max (first, 0), (int) std::distance (entries.begin(), startBarIt));

    const double shift = secondsToPixels (viewArea, visible.getStart(), widthPx);
    auto xOf = [&] (int index) { return secondsToPixels (viewArea, (double) entries[(size_t) index].time, widthPx) - shift; };

    auto s = gridShown ? (snapping == SnappingValue::autoSnap ? defaultSnap : snapping) : SnappingValue::bar;

    int count = 1, thinning = 1;
    if (gridShown)
    {
        const auto sig = beats.getTimeSignatureAtTime ((double) entries[(size_t) start].time);
        const int n = sig.numerator, d = sig.denominator;
        if (s == SnappingValue::halfNote)
        {
            // Counts the half-note steps in a bar: 4/4 and 3/4 give 2, 2/4 gives 1. The small
            // subtraction stops an exact multiple from adding a step.
            const double quarters = d > 0 ? 4.0 * n / d : 0.0;
            count = quarters > 0.0 ? (int) std::floor ((quarters - 0.0001) * 0.5) + 1 : 1;
        }
        else
        {
            count = beats.getSnapDivisionsPerBar (n, s);
        }
        if (start + 1 < size)
        {
            const double w = xOf (start + 1) - xOf (start);
            // Halves the divisions until they are wide enough and remembers the factor for every
            // bar: 16 divisions in 96 px are 6 px each, so count becomes 8 and thinning 2.
            while (count > 1 && w / count < kMinGridSpacingPx)
            {
                count /= 2;
                thinning *= 2;
            }
        }
    }

    // Keeps the lines on the labelled bars while scrolling. With first 2, label step 4 and start
    // 7, the counter begins at 9 and the next line falls on entry 10.
    int counter = labelStep + (start - std::max (first, 0));
    for (int index = start; index <= last; ++index, ++counter)
    {
        if ((double) entries[(size_t) index].time >= viewEnd)
            break;

        const double x = xOf (index);
        if (labelStep == 0 || counter % labelStep == 0)
            out.push_back ({ x + 0.25, LineKind::bar, 1.0f });

        // Grid lines need every bar labelled and a following entry, since the bar's width is
        // measured up to it.
        if (labelStep != 1 || (int) s <= 1 || ! gridShown || index + 1 >= size)
            continue;

        const double span = xOf (index + 1) - x;
        const auto sig = beats.getTimeSignatureAtTime ((double) entries[(size_t) index].time);
        const int n = sig.numerator, d = sig.denominator;
        if (s == SnappingValue::halfNote)
        {
            const double quarters = d > 0 ? 4.0 * n / d : 0.0;
            int i = 1;
            for (int j = 2; j < quarters - 0.0001; j += 2, ++i)
                if (i % thinning == 0)
                    out.push_back ({ x + span * j / quarters + 0.25, LineKind::beat, kBeatAlpha });
        }
        else
        {
            // Divisions are recomputed per bar because the time signature may change, while the
            // thinning factor stays that of the first bar.
            const int divisions = beats.getSnapDivisionsPerBar (n, s) / thinning;
            if (n <= 0 || divisions <= 0)
                continue;
            const int perBeat = divisions / n;
            for (int i = 1; i < divisions; ++i)
            {
                // With 8 divisions in 4 beats, perBeat is 2 and odd i are sub-beats. With no more
                // divisions than beats, every line counts as a beat.
                const bool subBeat = n < divisions && (perBeat < 1 || i % perBeat != 0);
                out.push_back ({ x + i * span / divisions + 0.25, subBeat ? LineKind::subBeat : LineKind::beat,
                                 subBeat ? kSubBeatAlpha : kBeatAlpha });
            }
        }
    }
}

//==============================================================================
void BarLineDrawer::setSnapping (SnappingValue value)
{
    if (snapping == value)
        return;
    snapping = value;
    owner.repaint();
}

void BarLineDrawer::visibleRangeChanged (juce::Range<double>) { owner.repaint(); }
void BarLineDrawer::zoomRefPointChanged (ViewAreaDataModel::ZoomRefPoint) { owner.repaint(); }
void BarLineDrawer::beatTimingsChanged (std::shared_ptr<const BeatTimings>, bool, bool) { owner.repaint(); }

void BarLineDrawer::snappingChanged (SnappingValue value)
{
    // Changes are ignored while the grid is hidden, because only bar lines are drawn then.
    if (gridShown && value != snapping)
    {
        snapping = value;
        owner.repaint();
    }
}

// Hiding the grid leaves the bar lines in place, as both line computations test this flag only for
// the grid.
void BarLineDrawer::showGridChanged (bool shown)
{
    gridShown = shown;
    owner.repaint();
}
