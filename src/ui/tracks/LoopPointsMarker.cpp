/*
 * Shows the transport's inner and outer loop regions as handles and body pieces along the visible
 * time range, and turns drags on them into changes of those regions. The transport holds the
 * regions: a drag only writes to it, and the region callbacks place the pieces. beginLoopDragAt
 * records the starting time, both regions and whether two edges are linked; dragLoopTo relies on
 * these values, and endLoopDrag closes the undo step. A status text built from the trainers and
 * the looper is shown on the inner body.
 */
#include "ui/tracks/LoopPointsMarker.h"

#include "ui/tracks/PlayheadTimeAxis.h"

namespace
{
constexpr int kEdgeHandleWidth = 14;
// Inner and outer edges closer than half a millisecond when a drag begins move as one.
constexpr double kLinkedEdgeSeconds = 5.0e-4;
// A much tighter limit than the linking one; it only decides whether an inner handle is shortened.
constexpr double kCoincidentSeconds = 1.0e-5;
} // namespace

// The seven pieces share the same three callbacks, which tell them apart by address in dragLoopTo.
// Holding Shift turns snapping off, and the key is read on each drag event, so it can change in
// mid-drag. A null model leaves out what depends on it.
LoopPointsMarker::LoopPointsMarker (TransportModel* transportModel, BeatsDataModel* beatsModel, juce::Colour innerColour,
                                    juce::Colour outerColour, ViewAreaDataModel* viewAreaModel,
                                    PhraseTrainerDataModel* phraseTrainerModel, KeyTrainerDataModel* keyTrainerModel,
                                    juce::UndoManager* um)
    : transport (transportModel), beats (beatsModel), viewArea (viewAreaModel), phraseTrainer (phraseTrainerModel),
      keyTrainer (keyTrainerModel),
      innerStartHandle ("B", innerColour,
                        [this] (BaseMarker& h, const juce::MouseEvent& e) { beginLoopDrag (h, e); },
                        [this] (BaseMarker& h, const juce::MouseEvent& e) { dragLoop (h, e, ! e.mods.isShiftDown()); },
                        [this] (BaseMarker& h, const juce::MouseEvent& e) { endLoopDrag (h, e); }),
      innerEndHandle ("E", innerColour,
                      [this] (BaseMarker& h, const juce::MouseEvent& e) { beginLoopDrag (h, e); },
                      [this] (BaseMarker& h, const juce::MouseEvent& e) { dragLoop (h, e, ! e.mods.isShiftDown()); },
                      [this] (BaseMarker& h, const juce::MouseEvent& e) { endLoopDrag (h, e); }),
      outerStartHandle ("S", outerColour,
                        [this] (BaseMarker& h, const juce::MouseEvent& e) { beginLoopDrag (h, e); },
                        [this] (BaseMarker& h, const juce::MouseEvent& e) { dragLoop (h, e, ! e.mods.isShiftDown()); },
                        [this] (BaseMarker& h, const juce::MouseEvent& e) { endLoopDrag (h, e); }),
      outerEndHandle ("S", outerColour,
                      [this] (BaseMarker& h, const juce::MouseEvent& e) { beginLoopDrag (h, e); },
                      [this] (BaseMarker& h, const juce::MouseEvent& e) { dragLoop (h, e, ! e.mods.isShiftDown()); },
                      [this] (BaseMarker& h, const juce::MouseEvent& e) { endLoopDrag (h, e); }),
      innerBody (innerColour,
                 [this] (BaseMarker& h, const juce::MouseEvent& e) { beginLoopDrag (h, e); },
                 [this] (BaseMarker& h, const juce::MouseEvent& e) { dragLoop (h, e, ! e.mods.isShiftDown()); },
                 [this] (BaseMarker& h, const juce::MouseEvent& e) { endLoopDrag (h, e); }),
      leadInBody (outerColour,
                  [this] (BaseMarker& h, const juce::MouseEvent& e) { beginLoopDrag (h, e); },
                  [this] (BaseMarker& h, const juce::MouseEvent& e) { dragLoop (h, e, ! e.mods.isShiftDown()); },
                  [this] (BaseMarker& h, const juce::MouseEvent& e) { endLoopDrag (h, e); }),
      leadOutBody (outerColour,
                   [this] (BaseMarker& h, const juce::MouseEvent& e) { beginLoopDrag (h, e); },
                   [this] (BaseMarker& h, const juce::MouseEvent& e) { dragLoop (h, e, ! e.mods.isShiftDown()); },
                   [this] (BaseMarker& h, const juce::MouseEvent& e) { endLoopDrag (h, e); }),
      undoManager (um)
{
    // Clicks beside the pieces pass through to whatever lies beneath, while the child components
    // still receive theirs.
    setInterceptsMouseClicks (false, true);
    if (transport != nullptr)
    {
        transport->addListener (this);
        listeningToTransport = true;
    }
    if (viewArea != nullptr)
        viewArea->addListener (this);
    if (phraseTrainer != nullptr)
        phraseTrainer->addListener (this);
    if (keyTrainer != nullptr)
        keyTrainer->addListener (this);

    // Later children lie on top: the edge handles above the bodies, the inner ones above the outer.
    for (auto* c : std::initializer_list<juce::Component*> { &innerBody, &leadInBody, &leadOutBody, &outerStartHandle,
                                                            &outerEndHandle, &innerStartHandle, &innerEndHandle })
        addAndMakeVisible (c);
    innerBody.setShowsText (false);
    // Each edge handle reaches half its width (and the half pixel placeEdge adds) into the body.
    innerBody.setLabelSideMargin (kEdgeHandleWidth / 2.0f + 1.0f);
}

LoopPointsMarker::~LoopPointsMarker()
{
    // Undoes the constructor's registrations, so that no model calls back into an object being
    // destroyed.
    if (transport != nullptr)
        transport->removeListener (this);
    if (viewArea != nullptr)
        viewArea->removeListener (this);
    if (phraseTrainer != nullptr)
        phraseTrainer->removeListener (this);
    if (keyTrainer != nullptr)
        keyTrainer->removeListener (this);
}

double LoopPointsMarker::timeToX (double seconds) const
{
    // Maps against the visible range and this component's width, so a result can lie outside the
    // component. Without a view area every time maps to 0.
    return viewArea != nullptr ? PlayheadTimeAxis::timeToX (seconds, viewArea->visibleRange.get(), getWidth()) : 0.0;
}

double LoopPointsMarker::xToTime (double x) const
{
    return viewArea != nullptr ? PlayheadTimeAxis::xToTime (x, viewArea->visibleRange.get(), getWidth()) : 0.0;
}

float LoopPointsMarker::handleCentreX (const juce::Component& handle)
{
    // Reverses placeEdge: a 14 px handle placed for x 100 has its left side at 93.5, and 93.5 + 7
    // - 0.5 gives 100 again.
    return (float) handle.getX() + handle.getTransform().getTranslationX() + handle.getWidth() / 2.0f - 0.5f;
}

// ---- layout

void LoopPointsMarker::resized()
{
    // This also removes the shortening of coinciding handles; positionBoth puts it back.
    for (auto* h : { &innerStartHandle, &innerEndHandle, &outerStartHandle, &outerEndHandle })
        h->setBounds (0, 0, kEdgeHandleWidth, getHeight());
    // Only the vertical extent is set here, since the horizontal one depends on the regions and
    // follows in positionBoth.
    for (auto* b : { &innerBody, &leadInBody, &leadOutBody })
        b->setBounds (b->getX(), 0, b->getWidth(), getHeight());
    positionBoth();
}

void LoopPointsMarker::visibilityChanged()
{
    // Range changes are ignored while hidden, so the layout has to catch up on being shown.
    if (isVisible())
        positionBoth();
}

void LoopPointsMarker::positionBoth()
{
    if (transport == nullptr)
        return;
    positionInner (transport->getLoopInnerRegion());
    positionOuter (transport->getLoopRegion());
}

void LoopPointsMarker::placeEdge (juce::Component& handle, double seconds)
{
    const double left = timeToX (seconds) - handle.getWidth() / 2.0 + 0.5;
    // Component bounds are whole pixels, so the fractional position goes into a transform, which
    // lets the handles glide smoothly. The handle's own x is subtracted because the translation is
    // added to it.
    handle.setTransform (juce::AffineTransform::translation ((float) (left - handle.getX()), 0.0f));
}

void LoopPointsMarker::placeBody (juce::Component& body, double fromX, double toX)
{
    // A start to the right of the end is pulled back to it: from 120 to 100 gives an empty body at
    // 100. Both ends are rounded separately, so neighbouring pieces that share an edge meet
    // without a gap.
    const int left = juce::roundToInt (juce::jmin (fromX, toX));
    const int right = juce::roundToInt (toX);
    body.setBounds (left, body.getY(), juce::jmax (0, right - left), body.getHeight());
}

void LoopPointsMarker::positionInner (juce::Range<float> inner)
{
    placeEdge (innerStartHandle, inner.getStart());
    placeEdge (innerEndHandle, inner.getEnd());
    placeBody (innerBody, timeToX (inner.getStart()), timeToX (inner.getEnd()));
    shortenCoincidingInnerHandles();
}

void LoopPointsMarker::positionOuter (juce::Range<float> outer)
{
    placeEdge (outerStartHandle, outer.getStart());
    placeEdge (outerEndHandle, outer.getEnd());
    // Without a transport the outer region stands in for the inner one, which leaves both margins
    // empty.
    const auto inner = transport != nullptr ? transport->getLoopInnerRegion() : outer;
    const double innerStartX = timeToX (inner.getStart()), innerEndX = timeToX (inner.getEnd());
    // The margins fill the space between the regions: with the outer at 50 to 300 px and the inner
    // at 100 to 250, the lead-in covers 50 to 100 and the lead-out 250 to 300. An inner edge
    // outside the outer region gives a margin of zero width.
    placeBody (leadInBody, juce::jmin (timeToX (outer.getStart()), innerStartX), innerStartX);
    placeBody (leadOutBody, juce::jmin (timeToX (outer.getEnd()), innerEndX), timeToX (outer.getEnd()));
    shortenCoincidingInnerHandles();
}

void LoopPointsMarker::shortenCoincidingInnerHandles()
{
    if (transport == nullptr)
        return;
    const auto inner = transport->getLoopInnerRegion();
    const auto outer = transport->getLoopRegion();
    // A coinciding inner handle leaves the top of the outer one visible behind it.
    auto fit = [this] (LoopPointMarker& h, bool coincides)
    {
        const int top = coincides ? 5 : 0;
        // Only y and height change. The x must stay as it is, because placeEdge worked out its
        // translation against it.
        h.setBounds (h.getX(), top, h.getWidth(), juce::jmax (0, getHeight() - top));
    };
    fit (innerStartHandle, std::abs (inner.getStart() - outer.getStart()) < kCoincidentSeconds);
    fit (innerEndHandle, std::abs (inner.getEnd() - outer.getEnd()) < kCoincidentSeconds);
}

// ---- listeners

void LoopPointsMarker::transportStateLoaded (juce::ValueTree)
{
    if (transport != nullptr && ! listeningToTransport)
    {
        transport->addListener (this);
        listeningToTransport = true;
    }
    // A loaded state can bring other regions and other looper counts, so both layout and text are
    // renewed.
    positionBoth();
    updateStatusText();
}

void LoopPointsMarker::loopInnerRegionChanged (juce::Range<float> inner)
{
    positionInner (inner);
    // The lead-in and lead-out border on the inner region, so they have to be laid out again as
    // well.
    if (transport != nullptr)
        positionOuter (transport->getLoopRegion());
    repaint();
}

void LoopPointsMarker::loopRegionChanged (juce::Range<float> outer)
{
    positionOuter (outer);
    repaint();
}

void LoopPointsMarker::visibleRangeChanged (juce::Range<double>)
{
    if (isVisible())
        positionBoth();
}

juce::String LoopPointsMarker::statusText (const TransportModel& transport, const PhraseTrainerDataModel* phrase,
                                          const KeyTrainerDataModel* key)
{
    // An enabled phrase trainer comes first, then an enabled key trainer, then the plain looper. A
    // finished trainer still hides the ones after it.
    const juce::String gap ("    ");
    if (phrase != nullptr && phrase->isEnabled())
    {
        if (phrase->isFinished())
            return "Finished";
        const double tempo = phrase->getCurrentTempo();
        const double songTempo = phrase->getSongTempo();
        // A tempo of 90 in a song of 120 shows 75; without a song tempo a dash avoids the division
        // by zero.
        const juce::String percent = songTempo > 0.0 ? juce::String (juce::roundToInt (tempo * 100.0 / songTempo)) : "-";
        const int repeats = phrase->getNumRepeats();
        // Counts the repeats left, including the current one: 4 repeats with the counter at 2 show
        // 3. It never falls below 1, and a dash stands for no set number.
        const juce::String left = repeats > 0 ? juce::String (juce::jmax (repeats + 1 - phrase->getRepeatCounter(), 1)) : "-";
        return "T: " + juce::String (juce::roundToInt (tempo)) + " (" + percent + "%)" + gap + "Rpt: " + left + gap + "L: "
               + juce::String (juce::jmax (phrase->getNumSteps() - transport.getLooperCurrentLoop(), 1));
    }
    if (key != nullptr && key->isEnabled())
    {
        if (key->isFinished())
            return "Finished";
        const int repeats = key->getRepeatKey();
        // The key index counts from 0 and is shown from 1, so index 2 in a list of 12 reads
        // "3/12".
        juce::String text = "Key: " + key->getCurrentKeyName() + " (" + juce::String (key->getKeyIndex() + 1) + "/"
                            + juce::String ((int) key->getKeyList().size()) + ")" + gap + "Rpt: "
                            + (repeats > 0 ? juce::String (juce::jmax (repeats + 1 - key->getKeyRepeatCounter(), 1)) : "-");
        // Unlike the repeats, an unset sequence count is left out altogether instead of shown as a
        // dash.
        if (const int sequences = key->getRepeatSequence(); sequences > 0)
            text << gap << "Seq: " << juce::jmax (sequences + 1 - key->getSequenceRepeatCounter(), 1);
        return text;
    }
    if (transport.getLooperNumRepeats() > 0)
        return "L: " + juce::String (juce::jmax (transport.getLooperNumRepeats() + 1 - transport.getLooperCurrentLoop(), 1));
    // Empty text tells updateStatusText that there is nothing to show.
    return {};
}

void LoopPointsMarker::updateStatusText()
{
    const auto text = transport != nullptr ? statusText (*transport, phraseTrainer, keyTrainer) : juce::String();
    // Empty text brings back the larger bottom inset, so the body's height changes along with the
    // text.
    innerBody.setShowsText (text.isNotEmpty());
    innerBody.setLabel (text);
    innerBody.repaint();
}

// ---- dragging

double LoopPointsMarker::snapped (double t, bool snap) const
{
    // Three things leave the time as it is: a caller that asks for no snapping, a missing beats
    // model, and a song setting of none.
    if (snap && beats != nullptr && beats->getSnapping() != SnappingValue::none)
        return beats->snapTime (t, SnappingValue::songSetting, 0.0);
    return t;
}

void LoopPointsMarker::beginLoopDrag (BaseMarker& handle, const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown())
        return;
    // The event arrives in the coordinates of the handle, which moves during the drag, so it is
    // converted to this component's before the time is read.
    beginLoopDragAt (handle, xToTime (e.getEventRelativeTo (this).position.x));
}

void LoopPointsMarker::dragLoop (BaseMarker& handle, const juce::MouseEvent& e, bool snap)
{
    if (! e.mods.isLeftButtonDown())
        return;
    dragLoopTo (handle, xToTime (e.getEventRelativeTo (this).position.x), snap);
}

void LoopPointsMarker::endLoopDrag (BaseMarker& handle, const juce::MouseEvent& e)
{
    // On release JUCE still reports the button that was held, so the final position is applied
    // once more with Shift as it is now.
    if (e.mods.isLeftButtonDown())
        dragLoop (handle, e, ! e.mods.isShiftDown());
    // The drag was one step; whatever comes next is another.
    if (undoManager != nullptr)
        undoManager->beginNewTransaction();
}

void LoopPointsMarker::beginLoopDragAt (BaseMarker& handle, double time)
{
    if (transport == nullptr)
        return;
    dragStartTime = time;
    // Both regions are kept as they were at the press, so each later step is measured from there
    // and snapping errors do not add up.
    innerAtDown = transport->getLoopInnerRegion();
    outerAtDown = transport->getLoopRegion();
    // Linking is decided once, at the press, so edges that meet or part later in the drag do not
    // change it. Inner and outer starts at 10.0 and 10.0003 s are linked; the outer handles and
    // the bodies never are.
    if (&handle == &innerStartHandle)
        linkedEdge = std::abs (innerAtDown.getStart() - outerAtDown.getStart()) < kLinkedEdgeSeconds;
    else if (&handle == &innerEndHandle)
        linkedEdge = std::abs (innerAtDown.getEnd() - outerAtDown.getEnd()) < kLinkedEdgeSeconds;
    else
        linkedEdge = false;
    // Region changes made with this undo manager from here until the release are undone as one
    // step.
    if (undoManager != nullptr)
        undoManager->beginNewTransaction ("move looping region");
}

void LoopPointsMarker::dragLoopTo (BaseMarker& handle, double t, bool snap)
{
    if (transport == nullptr)
        return;
    auto* um = undoManager;
    auto inner = transport->getLoopInnerRegion();
    auto outer = transport->getLoopRegion();

    // An edge is held at the pixel of the opposite edge, so a region never turns negative.
    auto notRightOf = [this] (double s, double limit) { return pixelOf (s) >= pixelOf (limit) ? xToTime (pixelOf (limit)) : s; };
    auto notLeftOf = [this] (double e, double limit) { return pixelOf (e) <= pixelOf (limit) ? xToTime (pixelOf (limit)) : e; };

    if (&handle == &innerBody)
    {
        // The target is the old inner start plus the distance dragged: pressed at 12 with the
        // start at 10, a pointer at 15 asks for 13.
        transport->moveLoopRegions ((float) (t - dragStartTime + innerAtDown.getStart()), -1.0f, snap, false);
    }
    else if (&handle == &innerStartHandle)
    {
        const double start = notRightOf (juce::jmax (snapped (t, snap), 0.0), inner.getEnd());
        // A held start takes the time of the end's pixel, which may lie slightly past the exact
        // end, so the end gives way.
        const double end = juce::jmax ((double) inner.getEnd(), start);
        transport->setLoopInnerRegion ({ (float) start, (float) end }, um);

        // An unlinked outer start keeps its distance: pressed at 10 with the outer start at 8,
        // moving the inner start to 12 puts the outer one at 10 before snapping.
        double outerStart = linkedEdge ? start : snapped (start - dragStartTime + outerAtDown.getStart(), snap);
        outerStart = juce::jlimit (0.0, start, outerStart); // the outer region holds the inner one
        transport->setLoopRegion ({ (float) outerStart, (float) juce::jmax ((double) outer.getEnd(), end) }, um);
    }
    else if (&handle == &innerEndHandle)
    {
        const double end = notLeftOf (snapped (t, snap), inner.getStart());
        const double start = juce::jmin ((double) inner.getStart(), end);
        transport->setLoopInnerRegion ({ (float) start, (float) end }, um);

        double outerEnd = linkedEdge ? end : snapped (end - dragStartTime + outerAtDown.getEnd(), snap);
        // Snapping or rounding could leave the outer end before the inner one, so it is raised to
        // hold it.
        outerEnd = juce::jmax (end, outerEnd);
        transport->setLoopRegion ({ (float) juce::jmin ((double) outer.getStart(), start), (float) outerEnd }, um);
    }
    else if (&handle == &outerStartHandle)
    {
        const double start = notRightOf (juce::jmax (snapped (t, snap), 0.0), outer.getEnd());
        transport->setLoopRegion ({ (float) start, (float) juce::jmax ((double) outer.getEnd(), start) }, um);
        // The inner region stays put until the outer start passes it. With the inner at 10 to 15,
        // an outer start of 12 makes it 12 to 15, and one of 20 makes it an empty region at 20.
        if (pixelOf (start) > pixelOf (inner.getStart()))
            transport->setLoopInnerRegion ({ (float) start, (float) juce::jmax ((double) inner.getEnd(), start) }, um);
    }
    else if (&handle == &outerEndHandle)
    {
        const double end = notLeftOf (snapped (t, snap), outer.getStart());
        transport->setLoopRegion ({ (float) juce::jmin ((double) outer.getStart(), end), (float) end }, um);
        // The mirror case: with the inner at 15 to 20, an outer end of 18 makes it 15 to 18, and
        // one of 12 leaves it empty at 12.
        if (pixelOf (end) < pixelOf (inner.getEnd()))
            transport->setLoopInnerRegion ({ (float) juce::jmin ((double) inner.getStart(), end), (float) end }, um);
    }
    // The lead-in and lead-out bodies only show the margins.
}
