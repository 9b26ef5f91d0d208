/*
 * Arranges the main panels and one side bar, and keeps three layout choices in the settings
 * through cached values. The side bar moves between two hosts: docked it is a pane of the resizing
 * group, otherwise it is the content of the sliding panel. setSidePanelDocked makes the move and
 * rebuildGroup then reads the side bar's parent to pick the panes, so the parent has to change
 * first. Widths that come out of the group's layout are stored through its callback.
 */
#include "ui/WorkspaceComponent.h"

#include "app/AppSettings.h"
#include "app/Identifiers.h"
#include "ui/lyrics/SongInfoComponent.h"

WorkspaceComponent::WorkspaceComponent (juce::ValueTree layoutState, AudioDataModel& audioModel, DspDataModel& dsp, TransportModel&)
    : state (layoutState), audio (&audioModel), panels (layoutState, dsp)
{
    // The three layout values stay bound to the settings' tree, also after a song's tree arrives.
    isBottomPanelVisible.referTo (layoutState, IDs::IsBottomPanelVisible, nullptr, true);
    // The side panel starts as the sliding panel (hidden at the right edge until asked for), so a
    // first start keeps the whole width for the waveform; docking it is stored.
    isSidePanelDocked.referTo (layoutState, IDs::IsSidePanelDocked, nullptr, false);
    sidePanelWidth.referTo (layoutState, IDs::SidePanelWidth, nullptr, kDefaultSidePanelWidth);
    const int width = sidePanelWidth.get();
    // Writes the width back when it lies outside the range or was not stored yet: 700 becomes 550,
    // 40 becomes 80, and a missing value is written as the default 218.
    if (width < kMinSidePanelWidth || width > kMaxSidePanelWidth || ! layoutState.hasProperty (IDs::SidePanelWidth))
        sidePanelWidth = juce::jlimit (kMinSidePanelWidth, kMaxSidePanelWidth, width);

    slidingPanel.setPanelWidth (sidePanelWidth.get());
    audio->addListener (this);
    addAndMakeVisible (panels);
    group.onLayoutChanged = [this]
    {
        // The stored width follows the side bar just while it is docked here and has a size. In
        // the sliding panel its width belongs to that panel and must not replace the docked one.
        if (sideBar.getParentComponent() == this && sideBar.getWidth() > 0
            && (sideBar.getWidth() != sidePanelWidth.get() || ! isSidePanelDocked.getValueTree().hasProperty (IDs::SidePanelWidth)))
            sidePanelWidth = sideBar.getWidth();
    };

    panels.setBottomPanelVisible (isBottomPanelVisible.get());
    // Assigning the value to itself looks idle, but a CachedValue still on its default writes the
    // property, so the key exists after the first start.
    if (! layoutState.hasProperty (IDs::IsBottomPanelVisible))
        isBottomPanelVisible = isBottomPanelVisible.get();
    panels.relayout();

    addAndMakeVisible (slidingPanel);
    slidingPanel.onPin = [this] { setSidePanelDocked (true); };
    slidingPanel.onDismiss = [this] { slidingPanel.setShown (false); };
    // Needed although the flag does not change: the side bar has no parent until this call gives
    // it one.
    setSidePanelDocked (isSidePanelDocked.get());
    // A source installed before this component began to listen is picked up here.
    setPanelsEnabled (audio->getCurrentSource() != nullptr);

    float scale = 1.0f;
    if (auto* settings = AppSettings::getInstance())
        scale = (float) (double) settings->getAppSettingsTree().getProperty (IDs::BottomPanelScaleFactor, 1.0);
    setBottomPanelScaleFactor (scale);
}

WorkspaceComponent::~WorkspaceComponent()
{
    audio->removeListener (this);
    // The callback goes first, so that taking the group apart cannot write a width into the
    // settings. The sliding panel then lets go of the side bar, which is a member of this class.
    group.onLayoutChanged = nullptr;
    group.clear();
    slidingPanel.setContent (nullptr, false);
}

void WorkspaceComponent::rebuildGroup()
{
    group.clear();
    group.addPane ({ &panels, 200, 10000, -100 });
    // Asks for the parent rather than the stored flag, because setSidePanelDocked updates the flag
    // at its very end.
    if (sideBar.getParentComponent() == this)
    {
        group.addPane ({ &bar, 5, 5, 5 });
        group.addPane ({ &sideBar, kMinSidePanelWidth, kMaxSidePanelWidth, sidePanelWidth.get() });
    }
}

void WorkspaceComponent::setSidePanelDocked (bool docked)
{
    if (docked)
    {
        // At construction the sliding panel does not hold the side bar yet, and there is nothing
        // to take back.
        if (slidingPanel.getContent() == &sideBar)
        {
            slidingPanel.setVisible (false);
            slidingPanel.setContent (nullptr, false);
            slidingPanel.setShown (false);
        }
        // The sliding panel sized the side bar to its own width: the docked width is the stored one.
        sideBar.setSize (sidePanelWidth.get(), sideBar.getHeight());
        addAndMakeVisible (bar);
        addAndMakeVisible (sideBar);
        // Comes after both components are added, since rebuildGroup leaves out the bar and the
        // side bar unless this is the side bar's parent.
        rebuildGroup();
        resized();
    }
    else
    {
        removeChildComponent (&sideBar);
        removeChildComponent (&bar);
        slidingPanel.setContent (&sideBar, false);
        slidingPanel.setPanelWidth (sidePanelWidth.get() + 20);
        slidingPanel.setVisible (true);
        rebuildGroup();
        // With the side bar's pane gone, the group's bounds are shared out again among what is
        // left in it.
        group.layout (group.getBounds());
        slidingPanel.setBounds (slidingPanel.boundsInParent (*this));
    }
    slidingPanel.toFront (false);
    // Also written when the key is missing, so that the default becomes a stored choice.
    if (isSidePanelDocked.get() != docked || ! isSidePanelDocked.getValueTree().hasProperty (IDs::IsSidePanelDocked))
        isSidePanelDocked = docked;
}

void WorkspaceComponent::setSidePanelShown (bool shown)
{
    if (isSidePanelDocked.get())
        return;
    slidingPanel.setShown (shown);
}

bool WorkspaceComponent::isSidePanelShown() const
{
    return isSidePanelDocked.get() || slidingPanel.isShown();
}

void WorkspaceComponent::showSideTab (const juce::String& name)
{
    sideBar.showTab (name);
    if (! isSidePanelDocked.get() && ! slidingPanel.isShown())
        slidingPanel.setShown (true);
}

void WorkspaceComponent::setBottomPanelVisible (bool visible)
{
    panels.setBottomPanelVisible (visible);
    panels.relayout();
    isBottomPanelVisible = visible;
}

void WorkspaceComponent::showBottomTab (int index)
{
    if (! panels.isBottomPanelVisible())
        setBottomPanelVisible (true);
    panels.showBottomTab (index);
}

void WorkspaceComponent::setBottomPanelScaleFactor (float scale)
{
    panels.setBottomPanelScaleFactor (scale);
    panels.relayout();
}

void WorkspaceComponent::setMarkerTracksScaleFactor (double)
{
    panels.relayout();
}

void WorkspaceComponent::setMainViewer (int view)
{
    if (view < 0 || view > 2)
        return;
    panels.getOverview().setVisible (true);
    panels.getOverview().setLensVisible (true);
    panels.getWorkArea().setMainViewer (view);
    // Goes straight to the panels, without the step by which the workspace's own showBottomTab
    // first brings up a hidden bottom panel.
    panels.showBottomTab (view);
}

int WorkspaceComponent::getMainViewerDisplaying() const
{
    // Reads whichever tree is current: the settings' layout tree at first, the song's tree after
    // setWorkspaceState.
    return (int) state.getProperty (IDs::MainViewerDisplaying, 0);
}

void WorkspaceComponent::setWorkspaceState (juce::ValueTree tree)
{
    state = tree;
    panels.setWorkspaceState (tree);
    // ValueTree copies share one node, so the child added here is seen through state as well. An
    // invalid tree is installed as it is and gets no child.
    if (tree.isValid() && ! tree.getChildWithName (IDs::Layout).isValid())
        tree.appendChild (juce::ValueTree (IDs::Layout), nullptr);
}

void WorkspaceComponent::setPanelsEnabled (bool enabled)
{
    panels.setPanelsEnabled (enabled);
    // Only the song-information page: the browser and the playlists are for choosing a song.
    if (auto* songInfo = sideBar.getSongInfoPanel())
        songInfo->setEnabled (enabled);
}

void WorkspaceComponent::audioSourceChanged (std::shared_ptr<juce::PositionableAudioSource> source, double, bool, int)
{
    if (source != nullptr)
        setPanelsEnabled (true);
}

void WorkspaceComponent::resized()
{
    group.layout (getLocalBounds());
}
