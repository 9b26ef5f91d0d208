/*
 * Keeps the visible stretch of a song and the scrolling preferences in a value tree and tells
 * listeners when they change. Scroll and zoom requests are clamped to the song, compared with the
 * current range and written to the tree; the tree's property callback then refreshes the cached
 * value and calls the listeners, so a change made directly in the tree reaches them the same way.
 * visibleLength and zoom live outside the tree, so code that moves or resizes the view updates
 * them before it writes. A load holds the callbacks back until the values agree, then reports them
 * one by one.
 */
#include "model/ViewAreaDataModel.h"

#include "app/AppSettings.h"
#include "model/practice/TransportModel.h"

namespace
{
// Lower limit for a length read from the tree, so that setVisibleStart, which builds its range
// from visibleLength, does not show an empty view after a load.
constexpr double kMinVisibleLength = 0.0001;

template <typename T>
void writeIfChanged (juce::CachedValue<T>& cached, const T& value)
{
    // An absent property is written even when the value equals the default. Otherwise it would
    // stay out of the tree, and the closing loop of setViewState, which walks the stored
    // properties, would not report it.
    if (cached.isUsingDefault() || ! (cached.get() == value))
        cached = value;
}
}

ViewAreaDataModel::ViewAreaDataModel (juce::ValueTree tree) : state (std::move (tree))
{
    totalRange.referTo (state, IDs::totalRange, nullptr, {});
    visibleRange.referTo (state, IDs::visibleRange, nullptr, {});
    autoScrollType.referTo (state, IDs::autoScrollType, nullptr, jumpScroll);
    zoomRefPoint.referTo (state, IDs::zoomRefPoint, nullptr, 1);
    jumpScrollZone.referTo (state, IDs::jumpScrollZone, nullptr, { 0.1f, 0.9f });
    playheadConstant.referTo (state, IDs::playheadConstant, nullptr, 0.5f);
    mouseWheelAction.referTo (state, IDs::mouseWheelAction, nullptr, 0);
    visibleLength = juce::jmax (kMinVisibleLength, visibleRange.get().getLength());
    state.addListener (this);
}

ViewAreaDataModel::~ViewAreaDataModel()
{
    state.removeListener (this);
}

void ViewAreaDataModel::setViewState (const juce::ValueTree& loaded)
{
    // Without a settings instance the struct's own defaults apply.
    ScrollPreferences preferences;
    if (auto* settings = AppSettings::getInstance())
    {
        preferences.autoScroll = settings->getAutoScroll();
        preferences.zoomRefPoint = settings->getZoomRefPoint();
        preferences.playheadConstant = settings->getPlayheadConstant();
        preferences.jumpScrollZone = settings->getJumpScrollZone();
        preferences.mouseWheelAction = settings->getMouseWheelAction();
    }
    setViewState (loaded, preferences);
}

void ViewAreaDataModel::setViewState (const juce::ValueTree& loaded, const ScrollPreferences& preferences)
{
    mouseDownCount = 0;
    // Each write below reaches valueTreePropertyChanged at once. The flag silences it, so no
    // listener sees a new range beside an old length or zoom.
    loading = true;

    writeIfChanged (totalRange, doubleRangeFromVar (loaded[IDs::totalRange]));
    writeIfChanged (visibleRange, doubleRangeFromVar (loaded[IDs::visibleRange]));
    visibleLength = juce::jmax (kMinVisibleLength, visibleRange.get().getLength());

    writeIfChanged (autoScrollType, preferences.autoScroll);
    writeIfChanged (zoomRefPoint, preferences.zoomRefPoint);
    writeIfChanged (playheadConstant, preferences.playheadConstant);
    writeIfChanged (jumpScrollZone, preferences.jumpScrollZone);
    writeIfChanged (mouseWheelAction, preferences.mouseWheelAction);
    // An empty zone at 0 would leave the playhead no room, and following it would scroll on nearly
    // every move.
    if (jumpScrollZone.get() == juce::Range<double>())
        jumpScrollZone = juce::Range<double> (0.1f, 0.9f);

    const auto total = totalRange.get().getLength();
    // A song of length 0 counts as fully visible, which also avoids dividing by zero. 10 s shown
    // of 200 s gives 0.05.
    zoom = total > 0.0 ? visibleLength / total : 1.0;
    loading = false;

    // Has to come after loading is cleared, or the callback would return at once. Unchanged values
    // are reported too, so a listener can take over the whole view from one load.
    for (int i = 0; i < state.getNumProperties(); ++i)
        valueTreePropertyChanged (state, state.getPropertyName (i));
}

// Shifts a range back into the song, keeping its length. In a 100 s song 95..115 becomes 80..100.
// A view longer than the song starts at 0 and runs past the end: in a 10 s song 0..20 first
// becomes -10..10, then 0..20 again.
juce::Range<double> ViewAreaDataModel::clampToSong (juce::Range<double> r) const
{
    const auto songEnd = totalRange.get().getEnd();
    auto start = r.getStart(), end = r.getEnd();
    if (end > songEnd)
    {
        start -= end - songEnd;
        end = juce::jmax (start, songEnd);
    }
    if (start < 0.0 || std::isnan (start))
    {
        end = juce::jmax (end - (std::isnan (start) ? 0.0 : start), 0.0);
        start = 0.0;
    }
    return { start, end };
}

void ViewAreaDataModel::setVisibleStart (double start)
{
    const auto range = clampToSong ({ start, juce::jmax (start + visibleLength, start) });
    const auto total = totalRange.get().getLength();
    // Refreshed before the early return, because the song's length may have changed while the
    // range did not.
    zoom = total > 0.0 ? visibleLength / total : 1.0;
    if (range == visibleRange.get())
        return;
    visibleRange = range;
}

void ViewAreaDataModel::setVisibleRange (juce::Range<double> requested, juce::UndoManager* undoManager)
{
    const auto range = clampToSong (requested);
    const auto total = totalRange.get().getLength();
    zoom = total > 0.0 ? range.getLength() / total : 1.0;
    if (range == visibleRange.get())
        return;

    // A pure scroll skips this. On a resize the new length is stored and announced first, so
    // visibleRangeChanged listeners already read the new visibleLength; during
    // visibleLengthChanged the stored range is still the old one.
    if (range.getLength() != visibleLength)
    {
        visibleLength = range.getLength();
        listeners.call ([this] (Listener& l) { l.visibleLengthChanged (visibleLength); });
    }
    visibleRange.setValue (range, undoManager);
}

void ViewAreaDataModel::autoScroll (double t, bool jump)
{
    const auto visible = visibleRange.get();
    const auto v = visible.getStart();
    const auto w = visible.getLength();
    const auto zone = jumpScrollZone.get();
    const auto songEnd = totalRange.get().getEnd();

    switch (autoScrollType.get())
    {
        case jumpScroll:
        {
            if (transport != nullptr && transport->isLooping())
            {
                const auto loop = transport->getLoopRegion();
                // A loop that fits wholly in the view keeps it still, so playback can wrap round
                // without scrolling.
                if (visible.contains ((double) loop.getStart()) && (double) loop.getEnd() <= visible.getEnd())
                    return;
            }

            double start;
            if (jump)
            {
                // After a jump the zone's left edge does not count: a time between the view's left
                // edge and the zone's right edge stays put. Otherwise it lands on the zone's left
                // edge: with view 0..10, zone 0.1..0.9 and t = 9.5 the new start is 8.5.
                if (v <= t && t <= v + zone.getEnd() * w)
                    return;
                start = t - zone.getStart() * w;
                if (start + w > songEnd)
                    start -= start + w - songEnd;
            }
            else
            {
                if (v + zone.getStart() * w <= t && t <= v + zone.getEnd() * w)
                    return;
                // Moves just far enough to put the playhead on the zone edge it crossed. With zone
                // 0.1..0.9, view 0..10 and t = 9.5 give a start of 0.5; view 10..20 and t = 10.5
                // give 9.5.
                start = t > v + zone.getEnd() * w ? t - zone.getEnd() * w : t - zone.getStart() * w;
            }
            setVisibleStart (start);
            return;
        }
        case continuousScroll:
        {
            // Pins the playhead at a fixed fraction of the view: constant 0.5, length 10 and t =
            // 30 give a start of 25. Near the song's edges the clamp wins and the playhead leaves
            // that spot.
            const auto start = t - playheadConstant.get() * visibleLength;
            if (start < t)
                setVisibleStart (start);
            return;
        }
        default:
            return;
    }
}

void ViewAreaDataModel::scrollToTime (double t)
{
    // Scrolls even when the time is already in view, unlike the jump branch of autoScroll.
    const auto w = visibleRange.get().getLength();
    auto start = t - jumpScrollZone.get().getStart() * w;
    const auto songEnd = totalRange.get().getEnd();
    if (start + w > songEnd)
        start -= start + w - songEnd;
    setVisibleStart (start);
}

void ViewAreaDataModel::scrollLeft()
{
    // While continuous scrolling follows playback, the next autoScroll would undo a manual step,
    // so the step is ignored.
    if (autoScrollType.get() == continuousScroll && transport != nullptr
        && transport->getPlayState() == TransportModel::Playing)
        return;
    const auto visible = visibleRange.get();
    setVisibleStart (visible.getStart() - 0.1 * visible.getLength());
}

void ViewAreaDataModel::scrollRight()
{
    if (autoScrollType.get() == continuousScroll && transport != nullptr
        && transport->getPlayState() == TransportModel::Playing)
        return;
    const auto visible = visibleRange.get();
    setVisibleStart (visible.getStart() + 0.1 * visible.getLength());
}

void ViewAreaDataModel::setAutoScrollType (AutoScrollType type)
{
    // The cast is needed to compile: the template deduces one type from both arguments, and the
    // cached value holds an int.
    writeIfChanged (autoScrollType, (int) type);
}

void ViewAreaDataModel::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    if (loading)
        return;

    if (property == IDs::totalRange)
    {
        // The cached value listens to the same tree and may be called after this model, so it is
        // refreshed before its value is passed on.
        totalRange.forceUpdateOfCachedValue();
        listeners.call ([r = totalRange.get()] (Listener& l) { l.totalRangeChanged (r); });
    }
    else if (property == IDs::visibleRange)
    {
        visibleRange.forceUpdateOfCachedValue();
        listeners.call ([r = visibleRange.get()] (Listener& l) { l.visibleRangeChanged (r); });
    }
    else if (property == IDs::zoomRefPoint)
    {
        zoomRefPoint.forceUpdateOfCachedValue();
        listeners.call ([v = zoomRefPoint.get()] (Listener& l) { l.zoomRefPointChanged (v); });
    }
    else if (property == IDs::autoScrollType)
    {
        autoScrollType.forceUpdateOfCachedValue();
        listeners.call ([v = autoScrollType.get()] (Listener& l) { l.autoScrollTypeChanged ((AutoScrollType) v); });
    }
    else if (property == IDs::playheadConstant)
    {
        playheadConstant.forceUpdateOfCachedValue();
        listeners.call ([v = playheadConstant.get()] (Listener& l) { l.playheadConstantChanged (v); });
    }
    else if (property == IDs::jumpScrollZone)
    {
        jumpScrollZone.forceUpdateOfCachedValue();
        listeners.call ([v = jumpScrollZone.get()] (Listener& l) { l.jumpScrollZoneChanged (v); });
    }
    else if (property == IDs::mouseWheelAction)
    {
        mouseWheelAction.forceUpdateOfCachedValue();
        listeners.call ([v = mouseWheelAction.get()] (Listener& l) { l.mouseWheelActionChanged (v); });
    }
}
