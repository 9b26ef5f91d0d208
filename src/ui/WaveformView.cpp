/*
 * Ties the song's models, the player and the job pool to one waveform component. Their callbacks
 * fall into two groups: changes to what the picture contains mark the tile cache dirty, while
 * scrolling just repaints and keeps the tiles. Zooming goes out through the view area's visible
 * range, and visibleRangeChanged derives the zoom from that range again. The view holds a song
 * display and a stems display, with shownDisplay pointing to the one in use. Running jobs get
 * progress gauges, kept by task name until the job finishes.
 */
#include "ui/WaveformView.h"

#include "app/AppSettings.h"
#include "app/CoreServices.h"
#include "app/Identifiers.h"
#include "model/practice/StemsDataModel.h"
#include "ui/ProgramAccess.h"
#include "ui/WaveformJuceRenderer.h"
#include "ui/settings/ThemeColours.h"

namespace
{
// Not a hard limit: the cache grows when more tiles than this are on screen at once.
constexpr int kMaxTiles = 8;
// Songs no longer than this get zoom 1 instead of a division by a length near zero.
constexpr double kMinSongLength = 0.01;
} // namespace

WaveformView::ColourPair WaveformView::shadesOf (juce::Colour base, float darker, float brighter, float hue)
{
    // The hues turn in opposite directions, so the two shades end up twice the given amount apart:
    // 0.1 separates them by 0.2 of the colour circle.
    return { base.darker (darker).withRotatedHue (-hue), base.brighter (brighter).withRotatedHue (hue) };
}

WaveformView::GaugeKind WaveformView::gaugeKindForTask (const juce::String& taskName)
{
    static const char* const kEntries[] = { "Load Audio",           "Loading Stem",          "Saving Stems",
                                            "Separate Tracks",      "Computing Spectrogram", "Extracting Video Audio" };
    for (const auto* entry : kEntries)
    {
        // Matches part of the name, and the first entry found wins: a task called "Loading Stem 3"
        // gets the text "Loading Stems".
        if (! taskName.contains (entry))
            continue;
        const juce::String e (entry);
        if (e == "Loading Stem")
            return { true, "Loading Stems", false, true };
        if (e == "Separate Tracks")
            return { true, "Separating Tracks", true, false };
        if (e == "Extracting Video Audio")
            return { true, e, true, false };
        return { true, e, false, true };
    }
    return {};
}

// The initial range, zoom and tile scale are set before the view registers as a listener, so its
// own write to totalRange does not call back into a half-built view.
WaveformView::WaveformView (juce::ValueTree, ViewAreaDataModel& viewAreaModel, void*, TransportModel& transportModel,
                            AudioThumbnailDataModel& thumbnailModel, BeatsDataModel& beatsModel,
                            AudioDataModel& audioModel, StemsDataModel& stemsModel)
    : viewArea (&viewAreaModel), transport (&transportModel), thumbnails (&thumbnailModel), beats (&beatsModel),
      audio (&audioModel), stems (&stemsModel), tileCache (kMaxTiles, viewAreaModel)
{
    setName ("WaveformView");
    JuceWaveformRenderer::installAsDefault();
    // JUCE does not paint what lies behind an opaque component, so painting has to cover the full
    // bounds.
    setOpaque (true);
    setWantsKeyboardFocus (true);

    const double length = juce::jmax (0.0, audio->getAudioLength());
    const juce::Range<double> total (0.0, length);
    // An equal range is still written when the state lacks the property.
    if (! viewArea->state.hasProperty (IDs::totalRange) || viewArea->totalRange.get() != total)
        viewArea->totalRange = total;
    const double visible = viewArea->visibleRange.get().getLength();
    // The zoom is the visible fraction of the song: 30 s out of 120 s is 0.25.
    zoom = (length > kMinSongLength && visible != 0.0) ? visible / length : 1.0;

    rangeCursor = makeRangeCursor();
    tileCache.setTotalRange (0.0, length);
    tileCache.setVisibleLength (viewArea->getVisibleLength());

    audio->addListener (this);
    thumbnails->addListener (this);
    viewArea->addListener (this);
    transport->addListener (this);
    beats->addListener (this);
    // Stem mute and ignore changes arrive from the audio header (AudioTrackHeader), which listens
    // to the stems model and owns the rows the stem lanes follow.
    player = coreServices().player.load();
    if (player != nullptr)
    {
        player->addListener (this);
        playingStems = player->isPlayingStems();
    }

    // Loading and separation jobs run on the program's pool; their gauges follow it.
    jobPool = coreServices().jobPool.load();
    if (jobPool != nullptr)
        jobPool->addListener (this);

    updateWaveformColours();
}

WaveformView::~WaveformView()
{
    // Unregistering comes first so that no task callback can add a gauge while they are being
    // cleared. Deleting a gauge also takes it off its parent, which may be the window rather than
    // this view.
    if (jobPool != nullptr)
        jobPool->removeListener (this);
    gauges.clear();
    // If the services now hold another player or none, the stored pointer may be stale and is not
    // used.
    if (player != nullptr && coreServices().player.load() == player)
        player->removeListener (this);
    beats->removeListener (this);
    transport->removeListener (this);
    viewArea->removeListener (this);
    thumbnails->removeListener (this);
    audio->removeListener (this);
    // The displays are shared and can outlive the view, so they must not keep a pointer to it.
    if (songDisplay != nullptr)
        songDisplay->removeChangeListener (this);
    if (stemsDisplay != nullptr)
        stemsDisplay->removeChangeListener (this);
}

//==================================================================================================
bool WaveformView::isPlayingStems() const
{
    return playingStems;
}

double WaveformView::songLength() const
{
    return audio->getAudioLength();
}

bool WaveformView::isSongDocumentOpen() const
{
    auto* app = getProgramAccess();
    return app != nullptr && app->getCurrentDocument() != nullptr;
}

void WaveformView::updateWaveformColours()
{
    const auto base = findColour (ThemeColours::audioWaveform);
    laneColours.clear();
    // While stems play there is one colour pair per stem row, in row order; otherwise, or without
    // a header, there is a single pair from the theme.
    if (isPlayingStems() && audioTrackHeader != nullptr)
    {
        for (int j = 0; j < audioTrackHeader->getNumStemRows(); ++j)
            laneColours.push_back (shadesOf (audioTrackHeader->getStemRow (j).colour, 0.3f, 0.3f, 0.1f));
    }
    else
    {
        laneColours.push_back (shadesOf (base, 0.3f, 0.3f, 0.08f));
    }
    // Colours are painted into the tiles, so a plain repaint would copy the old ones.
    invalidateTiles();
}

void WaveformView::lookAndFeelChanged()
{
    updateWaveformColours();
}

void WaveformView::invalidateTiles()
{
    // The tiles are not emptied here but on the next getVisibleTileRange, so several changes
    // before a paint cost one rebuild.
    tileCache.markDirty();
    repaint();
}

void WaveformView::setShowsStemsViewer (bool shows)
{
    if (shows != showsStemsViewer)
    {
        showsStemsViewer = shows;
        invalidateTiles();
    }
}

void WaveformView::setStemsAsMono (bool asMono)
{
    if (asMono == stemsAsMono)
        return;
    stemsAsMono = asMono;
    // The view takes the new mode even when there are no settings to store it in.
    if (auto* settings = AppSettings::getInstance())
        settings->setStemsAsMono (asMono);
    invalidateTiles();
}

void WaveformView::setStemsColourBackground (bool coloured)
{
    if (coloured == stemsColourBackground)
        return;
    stemsColourBackground = coloured;
    if (auto* settings = AppSettings::getInstance())
        settings->setStemsColorBg (coloured);
    invalidateTiles();
}

void WaveformView::stemMuteChanged()
{
    invalidateTiles();
}

void WaveformView::stemIgnoredChanged()
{
    if (isPlayingStems())
    {
        setShownDisplay (stemsDisplay);
        // Given a null supplier, WaveformPixelCache draws from the stored blocks at any zoom.
        if (stemsDisplay != nullptr)
            stemsDisplay->setMinMaxSupplier (nullptr);
    }
    invalidateTiles();
}

// Leaves change listeners alone, as swapDisplay looks after those, and does not repaint; callers
// do that as needed.
void WaveformView::setShownDisplay (std::shared_ptr<WaveformDisplay> display)
{
    shownDisplay = std::move (display);
}

void WaveformView::swapDisplay (std::shared_ptr<WaveformDisplay>& slot, std::shared_ptr<WaveformDisplay> display)
{
    // The old display is unregistered before the slot lets go of it, since that may delete it.
    // Passing the same display again leaves it registered once, and null just empties the slot.
    if (slot != nullptr)
        slot->removeChangeListener (this);
    slot = std::move (display);
    if (slot != nullptr)
        slot->addChangeListener (this);
}

//==================================================================================================
void WaveformView::setZoom (double fraction)
{
    const double length = songLength();
    if (length <= 0.0)
        return;

    zoom = juce::jlimit (0.001, 1.0, fraction);
    const auto visible = viewArea->visibleRange.get();
    double ref = 0.0;
    switch (viewArea->zoomRefPoint.get())
    {
        // The playhead may be off screen; its distance then shrinks with the ratio as well, so
        // zooming in moves the view towards it.
        case 0: ref = transport->getPlayheadTime(); break;
        case 1: ref = visible.getStart(); break;
        case 2: ref = getWidth() > 0 ? visible.getStart() + visible.getLength() * 0.5 : 0.0; break;
        case 3: ref = getWidth() > 0 ? timeForX (lastMousePosition.x) : 0.0; break;
        default: break;
    }

    const double newLength = juce::jmax (zoom * length, 0.01);
    const double oldLength = visible.getLength();
    const double ratio = oldLength > 0.0 ? newLength / oldLength : 1.0;
    // An empty old range has no ratio to keep, so the new range simply starts at the reference.
    const double start = oldLength > 0.0 ? ref - (ref - visible.getStart()) * ratio : ref;
    const double end = oldLength > 0.0 ? ref + (visible.getEnd() - ref) * ratio : ref + newLength;
    viewArea->setVisibleRange ({ start, juce::jmax (start, end) }, nullptr);
}

double WaveformView::timeForX (int x) const
{
    const auto visible = viewArea->visibleRange.get();
    // In a view 800 pixels wide showing 20 to 60 s, x = 200 is 30 s. An x outside the view is not
    // limited and gives a time outside the visible range.
    return getWidth() > 0 ? x * visible.getLength() / getWidth() + visible.getStart() : 0.0;
}

bool WaveformView::isInSelectionZone (const juce::MouseEvent& e) const
{
    if ((e.mods.isShiftDown() && e.mods.isCtrlDown() && ! e.mods.isAltDown()) || e.mods.isMiddleButtonDown())
        return false;
    const int h = getHeight();
    // The zone is the bottom quarter: rows 150 to 199 of a 200 pixel high view. Ctrl+Shift without
    // Alt, or the middle button, rules it out at any height.
    const int zoneTop = juce::jmin (h, h * 3 / 4);
    return e.x >= 0 && e.x < getWidth() && e.y >= zoneTop && e.y < h;
}

//==================================================================================================
void WaveformView::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // Both displays report here, but a change in the hidden one needs no repaint.
    if (shownDisplay != nullptr && source == shownDisplay.get())
        repaint();
}

void WaveformView::visibleRangeChanged (juce::Range<double> range)
{
    // Only the length matters to the tiles. Scrolling leaves it the same, so the rendered tiles
    // stay usable at their new place.
    tileCache.setVisibleLength (range.getLength());
    const double length = viewArea->totalRange.get().getLength();
    if (length > 0.0)
        zoom = range.getLength() / length;
    repaint();
}

void WaveformView::zoomRefPointChanged (ViewAreaDataModel::ZoomRefPoint)
{
    repaint();
}

void WaveformView::transportStateLoaded (juce::ValueTree)
{
    // The transport's listener list ignores a listener that is already there.
    transport->addListener (this);
}

void WaveformView::playheadTimeChanged (double time)
{
    // Following the playhead pauses while a mouse press is counted, so that the view does not move
    // under a drag.
    if (viewArea->mouseDownCount == 0)
        viewArea->autoScroll (time, true);
}

void WaveformView::playStateChanged (TransportModel::PlayState state)
{
    if (state == TransportModel::Playing)
        viewArea->autoScroll (transport->getPlayheadTime(), true);
}

void WaveformView::selectedRangeChanged (juce::Range<float>)
{
    repaint();
}

void WaveformView::largeThumbnailChanged (std::shared_ptr<WaveformDisplay> display)
{
    // Must be tested before the swap, which replaces songDisplay. The new display is not shown
    // from here: shownDisplay stays empty until setShownDisplay runs, for example when the player
    // reports its source.
    if (shownDisplay != nullptr && shownDisplay == songDisplay)
    {
        invalidateTiles();
        shownDisplay.reset();
    }
    swapDisplay (songDisplay, std::move (display));
}

void WaveformView::stemsThumbnailChanged (std::shared_ptr<WaveformDisplay> display)
{
    // Worked out before the swap, because afterwards stemsDisplay no longer matches the old shown
    // display. Unlike the song's, a new stems display is shown at once.
    const bool showStems = isPlayingStems() || (shownDisplay != nullptr && shownDisplay == stemsDisplay);
    swapDisplay (stemsDisplay, std::move (display));
    if (showStems)
        setShownDisplay (stemsDisplay);
    invalidateTiles();
}

void WaveformView::beatTimingsChanged (std::shared_ptr<const BeatTimings>, bool, bool)
{
    repaint();
}

void WaveformView::audioSourceChanged (std::shared_ptr<juce::PositionableAudioSource>, double lengthSeconds, bool, int)
{
    // This overload handles the new song length; the one with isStems chooses the display. A
    // changed length marks the tiles dirty.
    tileCache.setTotalRange (0.0, juce::jmax (0.0, lengthSeconds));
    zoom = lengthSeconds > kMinSongLength ? viewArea->getVisibleLength() / lengthSeconds : 1.0;
}

void WaveformView::waveformDataAdded (std::shared_ptr<juce::PositionableAudioSource>, int, int)
{
    // The display's own change message repaints.
    tileCache.markDirty();
}

void WaveformView::audioSourceChanged (std::shared_ptr<juce::PositionableAudioSource>, bool isStems)
{
    // Has to be set before updateWaveformColours, which reads it to choose between stem and song
    // colours.
    playingStems = isStems;
    setShownDisplay (isStems ? stemsDisplay : songDisplay);
    updateWaveformColours();
    repaint();
}

//==================================================================================================
ProgressGaugeGuiAttachment* WaveformView::findGauge (const juce::String& taskName) const
{
    const auto it = gauges.find (taskName);
    return it != gauges.end() ? it->second.get() : nullptr;
}

void WaveformView::taskStarted (std::shared_ptr<ProgressMonitorTask> task)
{
    if (task == nullptr)
        return;
    const juce::String name (task->name);
    const auto kind = gaugeKindForTask (name);
    // The task name is the key, so a second task with the same name gets no gauge of its own while
    // the first one's is up.
    if (! kind.matched || gauges.count (name) != 0)
        return;

    auto gauge = std::make_unique<ProgressGaugeGuiAttachment> (kind.text, task, kind.hasAbortButton);
    gauge->setIndeterminate (kind.indeterminate);
    // Without a song the view is disabled with its work area, and a child's abort button with it
    // (a video's import runs before there is a song): such a gauge sits on the window instead,
    // over the same place.
    juce::Component* host = this;
    if (kind.hasAbortButton && ! isEnabled())
        if (auto* top = getTopLevelComponent(); top != nullptr && top != this && top->isEnabled())
            host = top;
    // Converts the point (1, 2) of this view to the host's coordinates, so the gauge appears in
    // the same place on either host.
    gauge->setTopLeftPosition (host->getLocalPoint (this, juce::Point<int> (1, 2)));
    host->addAndMakeVisible (*gauge);
    // The map owns the gauge; the host component merely displays it.
    gauges.emplace (name, std::move (gauge));
}

void WaveformView::taskFinished (std::shared_ptr<ProgressMonitorTask> task)
{
    if (task == nullptr)
        return;
    const auto it = gauges.find (juce::String (task->name));
    if (it == gauges.end())
        return;
    // Asks the gauge for its parent, as it may sit on the window instead of this view.
    if (auto* host = it->second->getParentComponent())
        host->removeChildComponent (it->second.get());
    gauges.erase (it);
}

//==================================================================================================
juce::MouseCursor WaveformView::makeRangeCursor()
{
    juce::Image image (juce::Image::ARGB, 32, 32, true);
    {
        // The inner scope ends the drawing context before the image is handed to the cursor.
        juce::Graphics g (image);
        // A small downward marker above a horizontal double arrow.
        juce::Path marker;
        marker.addTriangle (11.0f, 4.0f, 21.0f, 4.0f, 16.0f, 11.0f);
        juce::Path arrow;
        // Two arrows leave the centre in opposite directions, to x = 3 and x = 29, and together
        // form the double arrow.
        arrow.addArrow ({ 16.0f, 16.0f, 3.0f, 16.0f }, 2.0f, 8.0f, 5.0f);
        arrow.addArrow ({ 16.0f, 16.0f, 29.0f, 16.0f }, 2.0f, 8.0f, 5.0f);
        for (auto* p : { &marker, &arrow })
        {
            // The black stroke goes first and the white fill covers its inner half, leaving a thin
            // dark rim that shows on light and dark backgrounds.
            g.setColour (juce::Colours::black);
            g.strokePath (*p, juce::PathStrokeType (2.0f));
            g.setColour (juce::Colours::white);
            g.fillPath (*p);
        }
    }
    // The hot spot is where the arrows meet, so the reported mouse position is the centre of the
    // picture.
    return juce::MouseCursor (image, 16, 16);
}
