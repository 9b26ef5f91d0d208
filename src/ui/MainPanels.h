#pragma once

#include "ui/PaneResizingGroup.h"
#include "ui/WaveformWorkArea.h"
#include "ui/tracks/OverviewWaveformComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class DspDataModel;

/** The left part of the workspace, top to bottom: the overview strip, the waveform work area and the
    bottom panel, laid out by a vertical pane group. The work area takes all height the fixed panes
    leave, within its own limits. Message thread only. */
class MainPanels : public juce::Component
{
public:
    /** Builds the work area with the registered models (the DataModelStore throws when one is
        missing). */
    MainPanels (juce::ValueTree workspaceState, DspDataModel& dsp);
    ~MainPanels() override;

    WaveformWorkArea& getWorkArea() noexcept { return *workArea; }
    OverviewWaveformComponent& getOverview() noexcept { return *overview; }

    /** Takes the workspace state tree of a newly current song and hands it to the work area. */
    void setWorkspaceState (juce::ValueTree tree);

    void setBottomPanelVisible (bool visible);
    bool isBottomPanelVisible() const noexcept { return bottomPanelVisible; }
    void setBottomPanelScaleFactor (float scale);
    float getBottomPanelScaleFactor() const noexcept { return bottomPanelScale; }
    void setPanelsEnabled (bool enabled);

    /** Refills the pane group from the panels that exist and are shown. */
    void rebuildPanes();
    /** rebuildPanes, then lays the panes and the work area out again. */
    void relayout();

    /** Height of the overview strip at a marker-track scale: 40 px grown by a third of the scale's
        excess over 1. */
    static int overviewHeightFor (float markerTracksScale);

    void resized() override;

private:
    orvx::PaneResizingGroup group { 1, 0 };
    // TODO(lyrovant): the on-screen piano bar and the bottom panel with its "Tools", "Mixer/Stems"
    // and "Analyzers" tabs take their panes here once their issues bring them; rebuildPanes skips
    // them until then.
    std::unique_ptr<WaveformWorkArea> workArea;
    std::unique_ptr<OverviewWaveformComponent> overview;
    float bottomPanelScale = 1.0f;
    juce::ValueTree state;
    bool bottomPanelVisible = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainPanels)
};
