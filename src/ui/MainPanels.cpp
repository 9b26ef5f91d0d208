#include "ui/MainPanels.h"

#include "app/AudioThumbnailDataModel.h"
#include "app/DataModelStore.h"
#include "app/DspDataModel.h"
#include "app/Identifiers.h"
#include "model/AudioDataModel.h"
#include "model/BeatsDataModel.h"
#include "model/SectionsDataModel.h"
#include "ui/settings/AppLookAndFeel.h"
#include "model/ViewAreaDataModel.h"
#include "model/practice/StemsDataModel.h"
#include "model/practice/TransportModel.h"

MainPanels::MainPanels (juce::ValueTree workspaceState, DspDataModel& dsp)
    : state (workspaceState)
{
    setName ("MainPanels");
    workArea = std::make_unique<WaveformWorkArea> (state, DataModelStore::Get<ViewAreaDataModel>(), &dsp,
                                                   DataModelStore::Get<TransportModel>(), DataModelStore::Get<AudioThumbnailDataModel>(),
                                                   DataModelStore::Get<BeatsDataModel>(), DataModelStore::Get<AudioDataModel>(),
                                                   DataModelStore::Get<StemsDataModel>());
    addAndMakeVisible (*workArea);
    overview = std::make_unique<OverviewWaveformComponent> (
        DataModelStore::Get<TransportModel>(), DataModelStore::Get<SectionsDataModel>(),
        DataModelStore::Get<ViewAreaDataModel>(), DataModelStore::Get<BeatsDataModel>(),
        DataModelStore::Get<AudioThumbnailDataModel>(), &workArea->getWaveformView());
    addAndMakeVisible (*overview);
    rebuildPanes();
    resized();
}

MainPanels::~MainPanels()
{
    group.clear();
    overview.reset(); // before the work area, whose waveform view it forwards to
}

void MainPanels::setWorkspaceState (juce::ValueTree tree)
{
    state = tree;
    // TODO(lyrovant): selects the stored "BottomPanelActiveTab" once the bottom panel exists.
    workArea->setWorkspaceState (tree);
}

void MainPanels::setBottomPanelVisible (bool visible)
{
    bottomPanelVisible = visible;
}

void MainPanels::setBottomPanelScaleFactor (float scale)
{
    bottomPanelScale = scale;
}

void MainPanels::setPanelsEnabled (bool enabled)
{
    workArea->setEnabled (enabled);
    overview->setEnabled (enabled);
}

int MainPanels::overviewHeightFor (float markerTracksScale)
{
    const float f = (markerTracksScale - 1.0f) * 0.33333334f + 1.0f;
    return juce::roundToInt (40.0f * f);
}

void MainPanels::rebuildPanes()
{
    group.clear();
    const int overviewHeight = overviewHeightFor (getMarkerTracksScaleFactorGlobal());
    group.addPane ({ overview.get(), overviewHeight, overviewHeight, overviewHeight });
    if (workArea->isVisible())
    {
        int minimum = 0, maximum = 0, preferred = 0;
        workArea->getSizeLimits (minimum, maximum, preferred);
        group.addPane ({ workArea.get(), minimum, maximum, -preferred });
    }
}

void MainPanels::relayout()
{
    rebuildPanes();
    resized();
    workArea->resized();
}

void MainPanels::resized()
{
    if (getHeight() == 0)
        return;
    group.layout (getLocalBounds());
}
