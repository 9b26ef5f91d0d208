#pragma once

#include "ui/BottomPanelContent.h"
#include "ui/PaneResizingGroup.h"
#include "ui/WaveformWorkArea.h"
#include "ui/tracks/OverviewWaveformComponent.h"
#include "ui/transport/PianoBarHorizontal.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class AudioStemController;
class DspDataModel;

/** The left part of the workspace, top to bottom: the overview strip, the waveform work area (with
    the on-screen piano bar in its bottom 64 px while the bar shows) and the bottom panel, laid out
    by a vertical pane group. The work area takes all height the fixed panes leave, within its own
    limits. Message thread only. */
class MainPanels : public juce::Component, private PianoBarDataModel::Listener
{
public:
    /** Builds the work area and the bottom panel with the registered models (the DataModelStore
        throws when one is missing); stems is the stem controller the stems tab attaches to (null:
        the program's, none without the program). */
    MainPanels (juce::ValueTree workspaceState, DspDataModel& dsp, AudioStemController* stems = nullptr);
    ~MainPanels() override;

    WaveformWorkArea& getWorkArea() noexcept { return *workArea; }
    OverviewWaveformComponent& getOverview() noexcept { return *overview; }
    BottomPanelContent& getBottomPanel() noexcept { return *bottomPanel; }

    /** Selects a bottom tab (0 "Tools", 1 "Mixer/Stems", 2 "Analyzers"), notifying the change. */
    void showBottomTab (int index);
    int getBottomTab() const;

    /** Takes the workspace state tree of a newly current song: selects its stored bottom tab and
        hands the tree to the work area. */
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

    /** Height of the bottom panel at a bottom-panel scale: 260 px scaled. */
    static int bottomPanelHeightFor (float scale) { return juce::roundToInt (260.0f * scale); }

    /** Height of the overview strip at a marker-track scale: 40 px grown by a third of the scale's
        excess over 1. */
    static int overviewHeightFor (float markerTracksScale);

    void resized() override;

    /** Shows the piano bar under the work area (made on first use) or takes it away. */
    void setPianoBarShown (bool shown);
    /** The piano bar, null until first shown. */
    PianoBarHorizontal* getPianoBar() const noexcept { return pianoBar.get(); }

private:
    void shownChanged (bool shown) override { setPianoBarShown (shown); }

    orvx::PaneResizingGroup group { 1, 0 };
    std::unique_ptr<WaveformWorkArea> workArea;
    std::unique_ptr<PianoBarHorizontal> pianoBar;
    PianoBarDataModel* pianoBarModel = nullptr;
    std::unique_ptr<OverviewWaveformComponent> overview;
    std::unique_ptr<BottomPanelContent> bottomPanel;
    float bottomPanelScale = 1.0f;
    juce::ValueTree state;
    bool bottomPanelVisible = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainPanels)
};
