/*
 * Paints the selection, loop shading, start mark, playhead and drag reference line over the
 * waveform, and turns mouse positions into playhead times. Listener callbacks from the view area
 * and transport refresh cached values and repaint what changed. Two coordinate systems are in use:
 * the playhead, loop and selection are placed in song pixels, which paint() shifts by the visible
 * start, while the drag reference line and the repaint areas use the component's own pixels.
 * Mixing the two puts a mark in the wrong place as soon as the view is scrolled.
 */
#include "ui/WaveOverlay.h"

#include "model/BeatsDataModel.h"
#include "ui/BarLineDrawer.h"
#include "ui/settings/AppLookAndFeel.h"
#include "ui/settings/ThemeColours.h"

namespace
{
constexpr float kLineWidth = 2.0f;
}

waveOverlay::waveOverlay (BarTrack* barTrackToUse, ViewAreaDataModel* viewAreaModel, TransportModel* transportModel)
    : viewArea (viewAreaModel), transport (transportModel), barTrack (barTrackToUse)
{
    setName ("waveOverlay");
    // Mouse events pass through to what lies beneath, so setPlayheadFromMouse() has to be handed
    // events from elsewhere.
    setInterceptsMouseClicks (false, false);
    playheadLine.owner = this;
    playheadLine.line.setWidth (kLineWidth);
    dragReferenceLine.owner = this;
    dragReferenceLine.line.setWidth (kLineWidth);
    // The callbacks report changes alone, so the current state is read once here. Both models are
    // used without a null check and must exist; the bar track may be null.
    looping = transport->isLooping();
    lastPlayheadStartTime = transport->getLastPlayheadStartTime();
    viewArea->addListener (this);
    transport->addListener (this);
    if (barTrack != nullptr)
        barTrack->addListener (this);
}

waveOverlay::~waveOverlay()
{
    // The models and the bar track are used again here, so they must outlive the overlay.
    if (barTrack != nullptr)
        barTrack->removeListener (this);
    viewArea->removeListener (this);
    transport->removeListener (this);
}

//==============================================================================
int waveOverlay::timeToX (double seconds) const
{
    const auto visible = viewArea->visibleRange.get();
    // The negated test also catches a NaN length, so the division below never sees one or a zero.
    if (! (visible.getLength() > 0.0))
        return 0;
    // With 10 to 20 s visible across 500 pixels, 12 s gives x = 100; xToTime() turns 100 back into
    // 12 s.
    return juce::roundToInt ((seconds - visible.getStart()) * getWidth() / visible.getLength());
}

double waveOverlay::xToTime (int x) const
{
    if (getWidth() <= 0)
        return 0.0;
    const auto visible = viewArea->visibleRange.get();
    return x * visible.getLength() / getWidth() + visible.getStart();
}

double waveOverlay::songPixels (double seconds) const
{
    return secondsToPixels (*viewArea, seconds, getWidth());
}

double waveOverlay::visibleStartPixels() const
{
    return songPixels (viewArea->visibleRange.get().getStart());
}

int waveOverlay::barTrackHeight() const
{
    return barTrack != nullptr ? barTrack->getHeight() : 0;
}

void waveOverlay::setPlayheadFromMouse (const juce::MouseEvent& e, bool snap)
{
    if (! e.mods.isLeftButtonDown() || e.mods.isCtrlDown() || transport->getPlayState() == TransportModel::NoAudio)
        return;
    // The event may belong to another component, so its position is converted to this one first.
    const int x = e.getEventRelativeTo (this).getPosition().x;
    double t = getWidth() > 0 ? xToTime (x) : 0.0;
    if (snap)
        if (auto* beats = transport->getBeatsModel())
            t = beats->snapTime (t, SnappingValue::songSetting, 0.0);
    // A position left of the song's start would give a negative time, which is raised to zero.
    transport->setPlayheadTime (juce::jmax (t, 0.0), nullptr, true);
}

//==============================================================================
void waveOverlay::movePlayheadLine (double seconds)
{
    playheadLine.moveTo (songPixels (seconds), (float) visibleStartPixels());
}

void waveOverlay::resized()
{
    // A missing bar track and one of zero height both fall back to the scaled default height.
    const int barHeight = barTrackHeight() > 0 ? barTrackHeight()
                                               : (int) (35.0f * getMarkerTracksScaleFactorGlobal());
    const int bottom = juce::jmax (0, getHeight() - 2) + 1;
    // Keeps the line height from going negative when the overlay is shorter than the bar strip.
    // With a bar track of 40 and an overlay of 300, the lines run from 41 to 299.
    const int top = juce::jmin (barHeight + 1, bottom);
    playheadLine.line.setY ((float) top);
    playheadLine.line.setHeight ((float) (bottom - top));
    dragReferenceLine.line.setY ((float) top);
    dragReferenceLine.line.setHeight ((float) (bottom - top));
    // Song pixels depend on the overlay's width, so the playhead has to be placed again.
    movePlayheadLine (transport->getPlayheadTime());
}

void waveOverlay::playheadTimeChanged (double seconds)
{
    movePlayheadLine (seconds);
}

void waveOverlay::repaintStartLineColumn()
{
    const auto visible = viewArea->visibleRange.get();
    const int x = visible.getLength() > 0.0
                    ? juce::roundToInt ((lastPlayheadStartTime - visible.getStart()) * getWidth() / visible.getLength())
                    : 0;
    // The dashed mark is 2 wide and covers about x to x + 2; the strip from x - 2 to x + 3 leaves
    // room for rounding.
    repaint (x - 2, -1, 5, getHeight() + 2);
}

void waveOverlay::lastPlayheadStartTimeChanged (double seconds)
{
    // Clears the column at the old time before the field is overwritten; without this the old mark
    // would stay on screen.
    repaintStartLineColumn();
    lastPlayheadStartTime = seconds;
    repaintStartLineColumn();
}

void waveOverlay::loopingChanged (bool isLooping)
{
    if (isLooping == looping)
        return;
    looping = isLooping;
    repaint();
}

void waveOverlay::visibleRangeChanged (juce::Range<double>)
{
    // Scrolling shifts the visible start and zooming also changes the scale, so the playhead is
    // placed again before the full repaint.
    movePlayheadLine (transport->getPlayheadTime());
    repaint();
}

void waveOverlay::repaintDragReference()
{
    // One extra pixel on all sides takes in the soft edges of a line at a fractional position.
    repaint (dragReferenceLine.line.getSmallestIntegerContainer().expanded (1));
}

void waveOverlay::dragReferenceChanged (bool shown, double seconds)
{
    if (shown != dragReferenceShown)
    {
        dragReferenceShown = shown;
        repaintDragReference();
    }
    const auto visible = viewArea->visibleRange.get();
    const double x = visible.getLength() > 0.0 ? (seconds - visible.getStart()) * getWidth() / visible.getLength() : 0.0;
    // Skips the repaints when the position is unchanged. Otherwise the old place is repainted
    // before the move and the new one after it.
    if (x != dragReferenceLine.lastX)
    {
        repaintDragReference();
        dragReferenceLine.line.setX ((float) x);
        repaintDragReference();
        dragReferenceLine.lastX = x;
    }
}

//==============================================================================
void waveOverlay::paint (juce::Graphics& g)
{
    const double v = visibleStartPixels();
    const float width = (float) getWidth(), height = (float) getHeight();
    const int barHeight = barTrackHeight();
    auto xOf = [this] (double seconds) { return (float) songPixels (seconds); };

    g.saveState();
    // From here to restoreState(), x is in song pixels: the visible start lands on 0 and a mark
    // 100 song pixels later on 100.
    g.addTransform (juce::AffineTransform::translation ((float) -v, 0.0f));

    const auto selection = transport->getSelectedRange();
    if (! selection.isEmpty())
    {
        const float a = xOf (selection.getStart()), b = xOf (selection.getEnd());
        g.setColour (findColour (AppLookAndFeel::loopOverlayFill).withAlpha (0.5f));
        g.fillRect (juce::Rectangle<float>::leftTopRightBottom (juce::jmin (a, b), 2.0f, juce::jmax (a, b),
                                                                juce::jmax (2.0f, height - 2.0f)));
    }

    if (looping)
    {
        const float top = (float) juce::jmin (barHeight - 1, getHeight());
        const auto outer = transport->getLoopRegion();
        const auto inner = transport->getLoopInnerRegion();
        const float xs = xOf (outer.getStart()), xe = xOf (outer.getEnd());
        const float is = xOf (inner.getStart()), ie = xOf (inner.getEnd());
        const float vx = (float) v;
        auto band = [&] (float from, float to)
        {
            // Drops empty or reversed bands, such as the one right of the loop when the loop ends
            // beyond the view.
            if (to > from)
                g.fillRect (juce::Rectangle<float>::leftTopRightBottom (from, top, to, height));
        };

        g.setColour (findColour (AppLookAndFeel::loopPointMarker));
        // Shades what lies outside the loop. With v = 1000, a width of 500 and a loop from 1100 to
        // 1300, the bands are 1000 to 1100 and 1301 to 1500; the extra pixel leaves room for the
        // end line.
        if (xs > vx)
            band (vx, xs);
        band (xe + 1.0f, vx + width);

        const auto edge = findColour (AppLookAndFeel::loopRegionDark);
        g.setColour (edge.darker (0.4f).withAlpha (0.4f));
        // The stretches between the outer and inner loop regions get a weaker shade, and none
        // where the two edges coincide.
        if (xs != is)
            band (xs, is);
        if (xe != ie)
            band (ie + 1.0f, xe);

        // Truncated to a whole pixel to keep the line tops sharp. A bar height of 40 gives 24, so
        // the lines reach up into the bar strip.
        const float lineTop = (float) (int) ((float) barHeight * 0.5f + 4.0f);
        g.setColour (edge);
        g.fillRect (juce::Rectangle<float>::leftTopRightBottom (xs, lineTop, xs + 1.0f, height));
        g.fillRect (juce::Rectangle<float>::leftTopRightBottom (xe, lineTop, xe + 1.0f, height));
        // Drawn after the outer lines, so the inner colour wins where both fall on the same pixel.
        g.setColour (findColour (AppLookAndFeel::loopRegion));
        g.fillRect (juce::Rectangle<float>::leftTopRightBottom (is, lineTop, is + 1.0f, height));
        g.fillRect (juce::Rectangle<float>::leftTopRightBottom (ie, lineTop, ie + 1.0f, height));
    }

    const auto playheadColour = findColour (ThemeColours::playhead);
    {
        // A dashed line is centred on its x, so adding 1 makes the 2-pixel stroke start at the
        // time's own position.
        const float x = xOf (lastPlayheadStartTime) + 1.0f;
        const float dashes[] = { 5.0f, 4.0f };
        g.setColour (playheadColour.withAlpha (0.8f));
        g.drawDashedLine (juce::Line<float> (x, 0.0f, x, height), dashes, 2, 2.0f);
    }

    const auto line = playheadLine.line;
    g.setColour (juce::Colours::black.withAlpha (0.7f));
    // A dark backing 3 wide shows half a pixel on either side of the 2-pixel playhead drawn over
    // it.
    g.fillRect (juce::Rectangle<float> (line.getX() - 0.5f, line.getY(), 3.0f, line.getHeight()));
    g.setColour (playheadColour);
    g.fillRect (line);

    // The drag reference line is already in component pixels, so the shift must be undone before
    // it is drawn.
    g.restoreState();

    if (dragReferenceShown)
    {
        g.setColour (findColour (ThemeColours::dragReferenceLine));
        g.fillRect (dragReferenceLine.line);
    }
}
