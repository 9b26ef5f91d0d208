#include "ui/WorkspaceComponent.h"

#include "app/AppSettings.h"
#include "app/Identifiers.h"

WorkspaceComponent::WorkspaceComponent (juce::ValueTree layoutState, AudioDataModel& audioModel, DspDataModel& dsp, TransportModel&)
    : state (layoutState), audio (&audioModel), panels (layoutState, dsp)
{
    // The three layout values stay bound to the settings' tree, also after a song's tree arrives.
    isBottomPanelVisible.referTo (layoutState, IDs::IsBottomPanelVisible, nullptr, true);
    isSidePanelDocked.referTo (layoutState, IDs::IsSidePanelDocked, nullptr, true);
    sidePanelWidth.referTo (layoutState, IDs::SidePanelWidth, nullptr, kDefaultSidePanelWidth);
    const int width = sidePanelWidth.get();
    if (width < kMinSidePanelWidth || width > kMaxSidePanelWidth || ! layoutState.hasProperty (IDs::SidePanelWidth))
        sidePanelWidth = juce::jlimit (kMinSidePanelWidth, kMaxSidePanelWidth, width);

    audio->addListener (this);
    addAndMakeVisible (panels);

    panels.setBottomPanelVisible (isBottomPanelVisible.get());
    if (! layoutState.hasProperty (IDs::IsBottomPanelVisible))
        isBottomPanelVisible = isBottomPanelVisible.get();
    panels.relayout();

    setSidePanelDocked (isSidePanelDocked.get());
    setPanelsEnabled (audio->getCurrentSource() != nullptr);

    float scale = 1.0f;
    if (auto* settings = AppSettings::getInstance())
        scale = (float) (double) settings->getAppSettingsTree().getProperty (IDs::BottomPanelScaleFactor, 1.0);
    setBottomPanelScaleFactor (scale);
}

WorkspaceComponent::~WorkspaceComponent()
{
    audio->removeListener (this);
    group.clear();
}

void WorkspaceComponent::rebuildGroup()
{
    group.clear();
    group.addPane ({ &panels, 200, 10000, -100 });
}

void WorkspaceComponent::setSidePanelDocked (bool docked)
{
    rebuildGroup();
    if (docked)
        resized();
    else
        group.layout (group.getBounds());
    if (isSidePanelDocked.get() != docked || ! state.hasProperty (IDs::IsSidePanelDocked))
        isSidePanelDocked = docked;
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
    panels.showBottomTab (view);
}

int WorkspaceComponent::getMainViewerDisplaying() const
{
    return (int) state.getProperty (IDs::MainViewerDisplaying, 0);
}

void WorkspaceComponent::setWorkspaceState (juce::ValueTree tree)
{
    state = tree;
    panels.setWorkspaceState (tree);
    if (tree.isValid() && ! tree.getChildWithName (IDs::Layout).isValid())
        tree.appendChild (juce::ValueTree (IDs::Layout), nullptr);
}

void WorkspaceComponent::setPanelsEnabled (bool enabled)
{
    panels.setPanelsEnabled (enabled);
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
