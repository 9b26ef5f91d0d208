#include "ui/WaveformWorkArea.h"

#include "app/AppSettings.h"
#include "app/DspDataModel.h"
#include "app/Identifiers.h"
#include "app/TheApp.h"
#include "model/SongDocument.h"
#include "ui/MainComponent.h"
#include "ui/MainWindow.h"
#include "ui/WaveOverlay.h"
#include "ui/WaveformView.h"
#include "ui/WaveformViewScrollbar.h"
#include "ui/WaveformWorkAreaLayout.h"
#include "ui/settings/AppLookAndFeel.h"
#include "ui/settings/ThemeColours.h"
#include "ui/tracks/BarTrack.h"
#include "ui/tracks/MarkerTrack.h"

namespace
{
// Settings of the "AppSettings" tree that the viewer reads at construction.
const juce::Identifier kStemsAsMono { "StemsAsMono" };
const juce::Identifier kStemsColorBg { "StemsColorBg" };

bool appSetting (const juce::Identifier& id, bool defaultValue)
{
    if (auto* settings = AppSettings::getInstance())
        return (bool) settings->getAppSettingsTree().getProperty (id, defaultValue);
    return defaultValue;
}

void commandStatusChanged()
{
    if (auto* app = getTheApp())
        app->getCommandManager().commandStatusChanged();
}
} // namespace

WaveformWorkArea::WaveformWorkArea (juce::ValueTree layoutStateToUse, ViewAreaDataModel* viewAreaModel, DspDataModel* dsp,
                                    TransportModel* transportModel, AudioThumbnailDataModel* thumbnails, BeatsDataModel* beatsModel,
                                    AudioDataModel* audioModel, StemsDataModel* stems)
    : layoutState (layoutStateToUse),
      viewArea (viewAreaModel),
      transport (transportModel),
      beats (beatsModel),
      audio (audioModel)
{
    setName ("WaveformWorkArea");
    setOpaque (true);

    waveformView = std::make_unique<WaveformView> (layoutState, *viewArea, dsp, *transport, *thumbnails, *beats, *audio, *stems);
    waveformView->setStemsAsMono (appSetting (kStemsAsMono, true));
    mainViewer = waveformView.get();
    addAndMakeVisible (*waveformView);

    barTrack = std::make_unique<BarTrack> (viewArea, transport, beats);
    addAndMakeVisible (*barTrack);
    barTrack->toBack();
    waveformView->createBarLineDrawer (barTrack.get());

    scrollbar = std::make_unique<WaveformViewScrollbar> (viewArea);
    addAndMakeVisible (*scrollbar);

    overlay = std::make_unique<waveOverlay> (barTrack.get(), viewArea, transport);
    addAndMakeVisible (*overlay);
    overlay->setAlwaysOnTop (true);

    const bool colouredStems = appSetting (kStemsColorBg, true);
    if (colouredStems != waveformView->getStemsColourBackground())
        waveformView->setStemsColourBackground (colouredStems);

    audio->addListener (this);

    setMainViewer ((int) layoutState.getProperty (IDs::MainViewerDisplaying, 0));
    addMouseListener (this, true);
}

WaveformWorkArea::~WaveformWorkArea()
{
    // The command manager must not keep a lane that is about to go as its first target, also
    // when the application has already let go of this work area.
    if (auto* app = getTheApp(); app != nullptr && activeTrack != nullptr
                                 && app->getCommandManager().getFirstCommandTarget (0) == activeTrack)
        app->getCommandManager().setFirstCommandTarget (nullptr);
    activeTrack = nullptr;
    removeMouseListener (this);
    audio->removeListener (this);
    extraTracks.clear();
    // Reverse order of the members; the lanes' destructors reach trackDeleted while this object
    // is still whole.
    overlay.reset();
    scrollbar.reset();
    waveformView.reset();
    barTrack.reset();
}

//==============================================================================
void WaveformWorkArea::setWorkspaceState (juce::ValueTree tree)
{
    layoutState = tree;
    barTrack->setEnabled (false);
    setMainViewer ((int) layoutState.getProperty (IDs::MainViewerDisplaying, 0));
}

bool WaveformWorkArea::isTrackVisible (int) const
{
    // TODO(lyrovant): the marker lanes of kinds 0 to 3, 5 and 6 come with their lanes' issues.
    return false;
}

void WaveformWorkArea::setTrackVisible (int, bool)
{
    // TODO(lyrovant): shows and hides the marker lanes once they exist; until then only re-lays out.
    resized();
}

void WaveformWorkArea::setTracksEnabledState (bool barsBusy, bool, bool, bool, bool)
{
    barTrack->setEnabled (! barsBusy);
    // TODO(lyrovant): the time-signature, chord, section, notes and lyric lanes follow the other
    // flags once they exist.
}

void WaveformWorkArea::setMainViewer (int mode)
{
    if (mode != mainViewerMode)
    {
        mainViewerMode = mode == 2 ? 1 : mode == 3 ? 0 : mode;
        waveformAllowed = true;
        if (isSongShuttingDownOrExternalStems())
            waveformAllowed = false;
        if (audio->getPrimarySource() == nullptr && mainViewerMode == 0)
            waveformAllowed = false;
        if (mainViewerMode == 0 && ! waveformAllowed)
            mainViewerMode = 1;

        mainViewer = waveformView.get();
        waveformView->setVisible (true);
        waveformView->setShowsStemsViewer (mainViewerMode == 1);
        resized();
        commandStatusChanged();
    }
    else
    {
        waveformAllowed = true;
    }

    layoutState.setProperty (IDs::MainViewerDisplaying, mainViewerMode, nullptr);
    // TODO(lyrovant): the control bar shows the viewer choice (waveform button enabled only when the
    // waveform is allowed) once the control bar exists.
}

bool WaveformWorkArea::isSongShuttingDownOrExternalStems() const
{
    auto* app = getTheApp();
    if (app == nullptr || app->isShuttingDownNow() || app->getMainWindow() == nullptr)
        return false;
    const auto document = app->getMainWindow()->getCurrentDocument();
    return document != nullptr && document->isExternalStems();
}

//==============================================================================
void WaveformWorkArea::zoomIn()
{
    const double total = viewArea->totalRange.get().getLength();
    const double f = total > 0.0 ? viewArea->visibleRange.get().getLength() / total * 0.8 : 1.0;
    waveformView->setZoom (f);
}

void WaveformWorkArea::zoomOut()
{
    const double total = viewArea->totalRange.get().getLength();
    const double f = total > 0.0 ? viewArea->visibleRange.get().getLength() / total * 1.2 : 1.0;
    waveformView->setZoom (f);
}

void WaveformWorkArea::zoomReset()
{
    waveformView->setZoom (1.0);
}

void WaveformWorkArea::setStemsColourBackground (bool coloured)
{
    if (coloured == waveformView->getStemsColourBackground())
        return;
    waveformView->setStemsColourBackground (coloured);
    // TODO(lyrovant): the audio header re-lays its stem rows once the track headers exist.
}

void WaveformWorkArea::refreshAllTrackColours()
{
    // TODO(lyrovant): refreshes the marker lanes' and the audio header's label colours once the
    // track headers exist.
}

//==============================================================================
void WaveformWorkArea::addExtraTrack (std::shared_ptr<ExtraMarkerTrack> track, const juce::String&)
{
    if (track == nullptr)
        return;
    extraTracks.push_back (track);
    auto& component = track->getComponent();
    if (auto* lane = dynamic_cast<MarkerTrack*> (&component))
        lane->createBarLineDrawer (barTrack.get());
    // TODO(lyrovant): each extra lane gets a track header titled with the name once headers exist.
    addAndMakeVisible (component);
    resized();
}

void WaveformWorkArea::removeExtraTrack (std::shared_ptr<ExtraMarkerTrack> track)
{
    auto it = std::find (extraTracks.begin(), extraTracks.end(), track);
    if (it == extraTracks.end())
        return;
    auto held = *it;
    extraTracks.erase (it);
    removeChildComponent (&held->getComponent());
    resized();
}

void WaveformWorkArea::songDocumentReleased()
{
    // The lanes must not keep an undo manager that dies with its document.
    undoManager = nullptr;
    barTrack->setUndoManager (nullptr);
}

void WaveformWorkArea::trackDeleted (TrackBaseComponent* track)
{
    if (track == nullptr || track != activeTrack)
        return;
    activeTrack = nullptr;
    auto* app = getTheApp();
    if (app != nullptr && app->getMainWindow() != nullptr)
        app->getCommandManager().setFirstCommandTarget (app->getMainWindow()->getMainComponent());
}

void WaveformWorkArea::deselectOtherTracks (TrackBaseComponent* keep)
{
    // TODO(lyrovant): the six marker lanes join this once they exist.
    for (auto& extra : extraTracks)
        if (auto* lane = dynamic_cast<MarkerTrack*> (&extra->getComponent()))
            if (static_cast<TrackBaseComponent*> (lane) != keep)
                lane->deselectAllMarkers();
}

void WaveformWorkArea::getSizeLimits (int& minimum, int& maximum, int& preferred) const
{
    preferred = 2;
    if (barTrack != nullptr)
        preferred += kBarTrackHeight;
    // TODO(lyrovant): the marker lanes add 25, 30, 25, 40 and the notes and lyric lanes' preferred
    // heights once they exist.
    if (waveformView != nullptr)
        preferred += kViewerPreferredHeight;
    if (scrollbar != nullptr)
        preferred += kScrollbarHeight;
    preferred += kExtraTrackHeight * (int) extraTracks.size();
    minimum = preferred - 140;
    maximum = preferred + 10000;
}

float WaveformWorkArea::markerTracksScale() const
{
    return getMarkerTracksScaleFactorGlobal();
}

//==============================================================================
void WaveformWorkArea::resized()
{
    const float scale = markerTracksScale();
    WorkAreaLayout::Input in;
    in.bounds = getLocalBounds();
    in.headerColumnWidth = kHeaderColumnWidth;
    in.scrollbarHeight = scrollbar != nullptr ? kScrollbarHeight : 0;
    in.hasViewer = waveformView != nullptr;
    in.lanes.push_back ({ barTrack != nullptr && barTrack->isVisible(), WorkAreaLayout::scaled (kBarTrackHeight, scale) });
    for (auto& extra : extraTracks)
        in.lanes.push_back ({ extra->getComponent().isVisible(), WorkAreaLayout::scaled (kExtraTrackHeight, scale) });

    const auto out = WorkAreaLayout::compute (in);
    headerColumnBounds = out.headerColumn;
    if (overlay != nullptr)
        overlay->setBounds (out.overlay);
    if (barTrack != nullptr && barTrack->isVisible())
        barTrack->setBounds (out.lanes[0]);
    for (size_t i = 0; i < extraTracks.size(); ++i)
        if (extraTracks[i]->getComponent().isVisible())
            extraTracks[i]->getComponent().setBounds (out.lanes[i + 1]);
    if (scrollbar != nullptr)
        scrollbar->setBounds (out.scrollbar);
    if (waveformView != nullptr)
        waveformView->setBounds (out.viewer);
    // The overlay's lines start below the bar lane, whose height is only known now.
    if (overlay != nullptr)
        overlay->resized();
}

void WaveformWorkArea::paint (juce::Graphics& g)
{
    g.setColour (findColour (ThemeColours::surface1));
    g.fillRect (headerColumnBounds);
    const auto b = getLocalBounds();
    g.fillRect (b.withHeight (juce::jmin (3, b.getHeight())));
    g.fillRect (b.withTop (juce::jmax (0, b.getBottom() - 3)));
    g.fillRect (b.withWidth (juce::jmin (1, b.getWidth())));
    g.fillRect (b.withLeft (juce::jmax (0, b.getRight() - 1)));
    if (scrollbar != nullptr)
        g.fillRect (scrollbar->getBounds().expanded (2));
}

bool WaveformWorkArea::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (key.getKeyCode() == juce::KeyPress::escapeKey && ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown())
    {
        deselectOtherTracks (nullptr);
        return true;
    }
    return false;
}

//==============================================================================
void WaveformWorkArea::audioSourceChanged (std::shared_ptr<juce::PositionableAudioSource>, double, bool, int)
{
    undoManager = nullptr;
    if (auto* app = getTheApp(); app != nullptr && app->getMainWindow() != nullptr)
        if (auto document = app->getMainWindow()->getCurrentDocument())
            undoManager = &document->getUndoManager();
    barTrack->setBarEditMode (false);
    barTrack->setFixedBpmEditMode (false);
    barTrack->setUndoManager (undoManager);
    for (auto& extra : extraTracks)
        removeChildComponent (&extra->getComponent());
    extraTracks.clear();
    resized();
}
