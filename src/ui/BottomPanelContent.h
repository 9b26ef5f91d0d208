#pragma once

#include "ui/SvgButton.h"
#include "ui/transport/AnalyzersPanel.h"
#include "ui/transport/StemsTab.h"
#include "ui/transport/ToolsPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class AudioStemController;
class DspDataModel;

/** A tabbed component whose tab bar carries, at its right end, the button that shows and hides the
    on-screen piano (the "Toggle Onscreen Piano" command, whose ticked state it shows). */
class LvTabbedComponent : public juce::TabbedComponent
{
public:
    explicit LvTabbedComponent (juce::TabbedButtonBar::Orientation orientation);
    ~LvTabbedComponent() override;

    SvgButton& getPianoButton() noexcept { return *pianoButton; }

    /** Shows the piano button at the tab bar's right end when the tabs leave it more than 39
        pixels, else hides it. */
    void placePianoButton();

private:
    std::unique_ptr<SvgButton> pianoButton;
};

/** The bottom panel of the main window: the tabs "Tools", "Mixer/Stems" and "Analyzers", each page
    a row of control groups in the bottom-panel frame. The pages are members, not owned by the tab
    component. The current tab is restored from the settings' "UiState" "BP.ActiveTab" at
    construction and written back at destruction. Message thread only. */
class BottomPanelContent : public LvTabbedComponent
{
public:
    enum Tab
    {
        toolsTab = 0,
        stemsTab = 1,
        analyzersTab = 2
    };

    /** The Tools tab takes the registered "Metronome", "Transport", "PhraseTrainer", "KeyTrainer",
        "Chords" and "Bars" models, the
        Analyzers tab "Sections" and "Chords" (DataModelStore::Get throws when one is missing);
        stems may be null (no stem controller). */
    BottomPanelContent (DspDataModel& dsp, AudioStemController* stems);
    ~BottomPanelContent() override;

    /** Called after every tab change with the tab's index and name. */
    std::function<void (int, const juce::String&)> onTabChanged;

    /** Passes the bottom-panel scale to every page and sets the tab bar's indent (2 above 1, else 5). */
    void setScaleFactor (float scale);

    ToolsPanel& getToolsPanel() noexcept { return toolsPanel; }
    StemsTab& getStemsTab() noexcept { return mixPanel; }
    AnalyzersPanel& getAnalyzersPanel() noexcept { return analyzersPanel; }

    void resized() override;
    void currentTabChanged (int newCurrentTabIndex, const juce::String& newCurrentTabName) override;

private:
    ToolsPanel toolsPanel;
    StemsTab mixPanel;
    AnalyzersPanel analyzersPanel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BottomPanelContent)
};
