/*
 * Maps song time to x across a strip and passes playhead moves on to the transport. The playhead
 * handle receives this object as its lane, and both conversions scale by the view area's current
 * visible range and this component's width. Notifications from the two models show or hide the
 * loop handles and reposition the playhead handle, while a timer asks the player for its position
 * during playback. Both models must outlive the overlay, because the destructor unregisters from
 * them.
 */
#include "ui/tracks/PlayheadOverlay.h"

#include "ui/settings/AppLookAndFeel.h"
#include "ui/tracks/PlayheadTimeAxis.h"

namespace
{
// Checks for a registered colour first, because a look-and-feel asked for an id it does not hold
// asserts and returns black instead of the fallback.
juce::Colour loopColour (juce::Component& c, int id, juce::Colour fallback)
{
    return c.isColourSpecified (id) || c.getLookAndFeel().isColourSpecified (id) ? c.findColour (id) : fallback;
}
} // namespace

PlayheadOverlay::PlayheadOverlay (TransportModel& transportModel, ViewAreaDataModel& viewAreaModel, BeatsDataModel* beatsModel,
                                  SongAudioPlayer* songPlayer, juce::UndoManager* undoManager)
    : transport (transportModel), viewArea (viewAreaModel), beats (beatsModel), player (songPlayer),
      loopMarkers (&transportModel, beatsModel, juce::Colours::steelblue, juce::Colours::steelblue.darker (0.3f), &viewAreaModel,
                   nullptr, nullptr, undoManager),
      playhead (*this, &transportModel)
{
    // TODO(lyrovant): the trainers' models are handed in once the practice tools issue registers them.
    setInterceptsMouseClicks (false, true);
    addChildComponent (loopMarkers);
    // Added after the loop handles, so the playhead handle lies in front where they overlap.
    addAndMakeVisible (playhead);
    transport.addListener (this);
    viewArea.addListener (this);
    lookAndFeelChanged();
    loopMarkers.setVisible (transport.isLooping());
    // timerCallback uses player without a null check, so the timer may only run when there is one.
    if (player != nullptr)
        startTimerHz (60);
}

PlayheadOverlay::~PlayheadOverlay()
{
    stopTimer();
    transport.removeListener (this);
    viewArea.removeListener (this);
}

double PlayheadOverlay::timeToX (double seconds) const
{
    return PlayheadTimeAxis::timeToX (seconds, viewArea.visibleRange.get(), getWidth());
}

double PlayheadOverlay::xToTime (int x) const
{
    return PlayheadTimeAxis::xToTime ((double) x, viewArea.visibleRange.get(), getWidth());
}

void PlayheadOverlay::movePlayheadTo (double seconds, bool snap, bool alsoSetStart)
{
    if (transport.getPlayState() == TransportModel::NoAudio)
        return;
    // Snapping comes before the clamp below, so a snapped time that lands before the song start
    // still ends up at 0.
    if (snap && beats != nullptr)
        seconds = beats->snapTime (seconds, SnappingValue::songSetting, 0.0);
    transport.setPlayheadTime (juce::jmax (seconds, 0.0), nullptr, alsoSetStart);
}

void PlayheadOverlay::resized()
{
    loopMarkers.setBounds (getLocalBounds());
    playhead.setBounds (0, 0, kPlayheadWidth, getHeight());
}

void PlayheadOverlay::fitToParent()
{
    if (auto* parent = getParentComponent())
        setBounds (0, 0, parent->getWidth(), kStripHeight);
}

void PlayheadOverlay::lookAndFeelChanged()
{
    const auto inner = loopColour (*this, AppLookAndFeel::loopRegion, juce::Colours::steelblue);
    // The fallback derives from the resolved inner colour, so a theme that sets only loopRegion
    // still gets a matching darker outer shade.
    const auto outer = loopColour (*this, AppLookAndFeel::loopRegionDark, inner.darker (0.3f));
    for (auto* h : { &loopMarkers.getInnerStartHandle(), &loopMarkers.getInnerEndHandle() })
        h->setColour (inner);
    loopMarkers.getInnerBody().setColour (inner);
    for (auto* h : { &loopMarkers.getOuterStartHandle(), &loopMarkers.getOuterEndHandle() })
        h->setColour (outer);
    loopMarkers.getLeadInBody().setColour (outer);
    loopMarkers.getLeadOutBody().setColour (outer);
}

void PlayheadOverlay::loopingChanged (bool looping)
{
    loopMarkers.setVisible (looping);
}

void PlayheadOverlay::transportStateLoaded (juce::ValueTree)
{
    loopMarkers.setVisible (transport.isLooping());
    playhead.positionFor (transport.getPlayheadTime());
}

void PlayheadOverlay::visibleRangeChanged (juce::Range<double>)
{
    // The playhead time is unchanged here, but its x depends on the visible range.
    playhead.positionFor (transport.getPlayheadTime());
}

void PlayheadOverlay::timerCallback()
{
    if (transport.getPlayState() == TransportModel::Playing)
        player->reportPlaybackPosition();
}
