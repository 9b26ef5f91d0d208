#pragma once

#include "model/AudioDataModel.h"
#include "ui/MainPanels.h"
#include "ui/PaneResizingGroup.h"
#include "ui/RightSidebarContent.h"
#include "ui/SlidingSidePanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

class DspDataModel;
class TransportModel;

/** The large area of the main window below the control bar: the main panels (overview strip, work
    area, bottom panel) and, on the right, the side panel. Keeps the layout's persistent state:
    which panels are shown, the docking mode and the side panel's width in the settings' "Layout"
    tree, the per-song keys in the open song's "Workspace" tree. The panels are enabled only while a
    song or stems source is installed. Message thread only. */
class WorkspaceComponent : public juce::Component,
                           public AudioDataModel::Listener
{
public:
    static constexpr int kMinSidePanelWidth = 80;
    static constexpr int kMaxSidePanelWidth = 550;
    static constexpr int kDefaultSidePanelWidth = 218;

    /** layoutState is the settings' "Layout" tree (the state tree until a song is made current);
        the models must outlive the workspace. The transport is not used. */
    WorkspaceComponent (juce::ValueTree layoutState, AudioDataModel& audio, DspDataModel& dsp, TransportModel& transport);
    ~WorkspaceComponent() override;

    MainPanels& getMainPanels() noexcept { return panels; }
    WaveformWorkArea& getWorkArea() noexcept { return panels.getWorkArea(); }

    /** Installs the "Workspace" tree of the new current song; makes sure it has a "Layout" child. */
    void setWorkspaceState (juce::ValueTree tree);
    juce::ValueTree getWorkspaceState() const { return state; }

    /** Shows view 0 (waveform), 1 or 2 (stems) in the work area; 3 changes nothing. */
    void setMainViewer (int view);
    /** "MainViewerDisplaying" of the state tree (0 when absent). */
    int getMainViewerDisplaying() const;

    void setSidePanelDocked (bool docked);
    bool isSidePanelDockedNow() const { return isSidePanelDocked.get(); }
    /** Shows the side panel: docked it is always shown; sliding it slides in (or out). */
    void setSidePanelShown (bool shown);
    bool isSidePanelShown() const;
    /** Shows the side panel with the named tab in front. */
    void showSideTab (const juce::String& name);
    RightSidebarContent& getSideBar() noexcept { return sideBar; }
    SlidingSidePanel& getSlidingPanel() noexcept { return slidingPanel; }
    void setBottomPanelVisible (bool visible);
    bool isBottomPanelShown() const noexcept { return panels.isBottomPanelVisible(); }
    /** Brings a bottom tab into view: shows the bottom panel when it is hidden (a command that
        names a tab asks to see it), then selects the tab. */
    void showBottomTab (int index);
    void setBottomPanelScaleFactor (float scale);
    /** The marker lanes' height factor changed (the global factor is already set). */
    void setMarkerTracksScaleFactor (double scale);
    void setPanelsEnabled (bool enabled);

    void resized() override;
    void paint (juce::Graphics&) override {}

    // AudioDataModel::Listener
    void audioSourceChanged (std::shared_ptr<juce::PositionableAudioSource> source, double lengthSeconds, bool isStems,
                             int reason) override;

private:
    void rebuildGroup();

    juce::ValueTree state;
    AudioDataModel* audio;
    MainPanels panels;
    orvx::PaneResizingGroup group { 0, 0 };
    orvx::PaneResizeBar bar { 1 };
    RightSidebarContent sideBar;
    SlidingSidePanel slidingPanel { "Browsers", kDefaultSidePanelWidth, false, nullptr, false };
    juce::CachedValue<bool> isBottomPanelVisible;
    juce::CachedValue<bool> isSidePanelDocked;
    juce::CachedValue<int> sidePanelWidth;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WorkspaceComponent)
};
