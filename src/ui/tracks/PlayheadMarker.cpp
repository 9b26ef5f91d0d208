/*
 * Draws the playhead's handle in a lane and lets the user drag it. The handle keeps its bounds and
 * is moved by a transform, which positionFor derives from the lane's time mapping. A drag goes the
 * other way: pointer to lane time, then to the lane's movePlayheadTo.
 */
#include "ui/tracks/PlayheadMarker.h"

#include "ui/settings/ThemeColours.h"

PlayheadMarker::PlayheadMarker (PlayheadLane& laneOwner, TransportModel* transportModel)
    : transport (transportModel), owner (laneOwner)
{
    if (transport != nullptr)
        transport->addListener (this);
    setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
    setPaintingIsUnclipped (true);
}

PlayheadMarker::~PlayheadMarker()
{
    if (transport != nullptr)
        transport->removeListener (this);
}

void PlayheadMarker::positionFor (double seconds)
{
    // Centres the handle 2 px right of the time's x: at x = 100 a 16 px wide handle starts at 94.
    const double left = owner.timeToX (seconds) - getWidth() / 2.0 + 2.0;
    setTransform (juce::AffineTransform::translation ((float) left, 0.0f));
}

void PlayheadMarker::resized()
{
    auto r = getLocalBounds().toFloat().reduced (1.0f);
    if (r.getWidth() < 3.0f || r.getHeight() < 3.0f)
        r = {};

    shape.clear();
    if (! r.isEmpty())
    {
        const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
        // The sides run straight down for 40% of the height, then taper to a tip at the bottom
        // centre.
        shape.startNewSubPath (x, y);
        shape.lineTo (x + w, y);
        shape.lineTo (x + w, y + 0.4f * h);
        shape.lineTo (x + w / 2.0f, y + h);
        shape.lineTo (x, y + 0.4f * h);
        shape.closeSubPath();
    }
    if (transport != nullptr)
        positionFor (transport->getPlayheadTime());
}

void PlayheadMarker::paint (juce::Graphics& g)
{
    g.setColour (findColour (ThemeColours::playhead).withAlpha (1.0f));
    g.fillPath (shape);
    g.setColour (juce::Colours::black);
    g.strokePath (shape, juce::PathStrokeType (1.0f));
}

void PlayheadMarker::mouseDrag (const juce::MouseEvent& e)
{
    if (! isEnabled() || transport == nullptr)
        return;
    // The handle itself moves during the drag, so the pointer is measured in the lane's
    // coordinates.
    auto* lane = dynamic_cast<juce::Component*> (&owner);
    const auto pos = lane != nullptr ? e.getEventRelativeTo (lane).getPosition() : e.getPosition();
    // The time under the pointer, so the handle's tip stays under it while dragging.
    const double time = owner.xToTime (pos.x);
    const bool snap = transport->getPlayState() != TransportModel::Playing && ! e.mods.isShiftDown();
    owner.movePlayheadTo (time, snap, true);
}
