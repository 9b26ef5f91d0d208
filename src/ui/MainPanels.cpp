/*
 * Builds the overview strip, work area, piano bar and bottom panel, and stacks them through a pane
 * group. Changes to visibility or scale are stored first and reach the screen when rebuildPanes
 * refills the group and resized lays it out, which relayout does in one call. The piano bar is not
 * a pane: resized cuts it out of the work area after the group has run. The workspace tree carries
 * the chosen bottom tab from song to song.
 */
#include "ui/MainPanels.h"

#include "app/DataModelStore.h"
#include "app/Identifiers.h"
#include "model/AudioDataModel.h"
#include "model/AudioThumbnailDataModel.h"
#include "model/BeatsDataModel.h"
#include "model/DspDataModel.h"
#include "model/SectionsDataModel.h"
#include "model/ViewAreaDataModel.h"
#include "model/practice/StemsDataModel.h"
#include "model/practice/TransportModel.h"
#include "ui/ProgramAccess.h"
#include "ui/settings/AppLookAndFeel.h"

MainPanels::MainPanels (juce::ValueTree workspaceState, DspDataModel& dsp, AudioStemController* stems)
    : state (workspaceState)
{
    setName ("MainPanels");
    // Must exist before the overview, which is given this work area's waveform view.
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

    // The piano bar model is optional, unlike the others; without it no bar is ever made. Showing
    // the bar here calls resized before the bottom panel exists, which returns at once because the
    // component has no height yet.
    if ((pianoBarModel = DataModelStore::TryGet<PianoBarDataModel>()) != nullptr)
    {
        pianoBarModel->addListener (this);
        if (pianoBarModel->isShown())
            setPianoBarShown (true);
    }

    if (stems == nullptr)
        if (auto* app = getProgramAccess())
            stems = app->getStemController();
    bottomPanel = std::make_unique<BottomPanelContent> (dsp, stems);
    // The callback reads the state member when it runs, so after a song change it writes to the
    // new tree.
    bottomPanel->onTabChanged = [this] (int index, const juce::String&)
    {
        // View state: the song's tree remembers the tab without marking the song changed.
        if (state.isValid())
            state.setProperty (IDs::BottomPanelActiveTab, index, nullptr);
    };
    rebuildPanes();
    resized();
    // Without a stored tab the one restored from the last run stays.
    if (state.hasProperty (IDs::BottomPanelActiveTab))
        showBottomTab ((int) state.getProperty (IDs::BottomPanelActiveTab));
}

MainPanels::~MainPanels()
{
    // Stops shownChanged from arriving while the panels are being taken apart.
    if (pianoBarModel != nullptr)
        pianoBarModel->removeListener (this);
    pianoBar.reset();
    // The group refers to the panels by plain pointer, so it is emptied before they are destroyed.
    group.clear();
    bottomPanel.reset();
    overview.reset(); // before the work area, whose waveform view it forwards to
}

void MainPanels::showBottomTab (int index)
{
    // An index out of range, such as a stored -1, leaves the current tab as it is.
    if (juce::isPositiveAndBelow (index, bottomPanel->getNumTabs()))
        bottomPanel->setCurrentTabIndex (index, true);
}

int MainPanels::getBottomTab() const
{
    return bottomPanel->getCurrentTabIndex();
}

void MainPanels::setWorkspaceState (juce::ValueTree tree)
{
    // The tree is replaced before the tab is selected, so that the tab callback stores into the
    // new song's tree and not the previous one. A tree without a stored tab selects tab 0.
    state = tree;
    showBottomTab ((int) state.getProperty (IDs::BottomPanelActiveTab, 0));
    workArea->setWorkspaceState (tree);
}

void MainPanels::setBottomPanelVisible (bool visible)
{
    // Only records the wish; the panel is added or removed at the next rebuildPanes.
    bottomPanelVisible = visible;
}

void MainPanels::setBottomPanelScaleFactor (float scale)
{
    // Zero or negative scales become 1. The content scales now, but the pane's height follows at
    // the next rebuildPanes, for example 390 px at 1.5.
    bottomPanelScale = scale > 0.0f ? scale : 1.0f;
    bottomPanel->setScaleFactor (bottomPanelScale);
}

void MainPanels::setPanelsEnabled (bool enabled)
{
    workArea->setEnabled (enabled);
    overview->setEnabled (enabled);
    bottomPanel->setEnabled (enabled);
    bottomPanel->getStemsTab().setEnabled (enabled);
    bottomPanel->getAnalyzersPanel().setEnabled (enabled);
}

int MainPanels::overviewHeightFor (float markerTracksScale)
{
    // A scale of 1 gives 40 px; 2 gives a factor of about 1.333 and so 53 px.
    const float f = (markerTracksScale - 1.0f) * 0.33333334f + 1.0f;
    return juce::roundToInt (40.0f * f);
}

void MainPanels::rebuildPanes()
{
    group.clear();
    // The parent checks make repeated calls harmless and leave a panel that sits in another parent
    // alone. Removing it as a child does not delete it.
    if (bottomPanelVisible && bottomPanel->getParentComponent() == nullptr)
        addAndMakeVisible (*bottomPanel);
    else if (! bottomPanelVisible && bottomPanel->getParentComponent() == this)
        removeChildComponent (bottomPanel.get());

    const int overviewHeight = overviewHeightFor (getMarkerTracksScaleFactorGlobal());
    // Three equal sizes pin the strip to one height; the bottom panel below does the same.
    group.addPane ({ overview.get(), overviewHeight, overviewHeight, overviewHeight });
    if (workArea->isVisible())
    {
        int minimum = 0, maximum = 0, preferred = 0;
        workArea->getSizeLimits (minimum, maximum, preferred);
        group.addPane ({ workArea.get(), minimum, maximum, -preferred });
    }
    if (bottomPanelVisible)
    {
        const int height = bottomPanelHeightFor (bottomPanelScale);
        group.addPane ({ bottomPanel.get(), height, height, height });
    }
}

void MainPanels::relayout()
{
    rebuildPanes();
    resized();
    // JUCE calls resized only when a component's size changes, so the work area is told explicitly
    // in case its bounds came out the same.
    workArea->resized();
}

void MainPanels::resized()
{
    if (getHeight() == 0)
        return;
    group.layout (getLocalBounds());
    if (pianoBar != nullptr && pianoBar->getParentComponent() == this && workArea->isVisible()
        && pianoBarModel != nullptr && pianoBarModel->isShown())
    {
        auto area = workArea->getBounds();
        // A 300 px work area becomes 236 px plus a 64 px bar, and one of 40 px gives the bar
        // everything. The cut does not add up over calls, because the group sets the work area's
        // full bounds again first.
        pianoBar->setBounds (area.removeFromBottom (juce::jmin (64, area.getHeight())));
        workArea->setBounds (area);
    }
}

void MainPanels::setPianoBarShown (bool shown)
{
    if (shown)
    {
        if (pianoBar == nullptr && pianoBarModel != nullptr)
            pianoBar = std::make_unique<PianoBarHorizontal> (*pianoBarModel);
        if (pianoBar != nullptr && pianoBar->getParentComponent() == nullptr)
            addAndMakeVisible (*pianoBar);
    }
    else if (pianoBar != nullptr)
    {
        // Hiding only detaches the bar; the object is kept for the next showing, and resized then
        // gives its strip back to the work area.
        removeChildComponent (pianoBar.get());
    }
    resized();
    repaint();
}
