/*
 * Builds a tabbed panel and keeps a piano toggle in the spare room at the right of its tab bar.
 * The base class makes the button first, because adding and selecting tabs in the derived
 * constructor already leads to currentTabChanged, which places it. On a resize or tab change the
 * tabs are laid out first and the button is then placed from their edges. The selected tab index
 * passes through the settings' UI state tree: the constructor reads it and the destructor writes
 * it back.
 */
#include "ui/BottomPanelContent.h"

#include "app/AppSettings.h"
#include "app/DataModelStore.h"
#include "app/Identifiers.h"
#include "model/ChordsDataModel.h"
#include "model/DspDataModel.h"
#include "model/practice/KeyTrainerDataModel.h"
#include "model/practice/MetronomeDataModel.h"
#include "model/practice/PhraseTrainerDataModel.h"
#include "model/practice/TransportModel.h"
#include "ui/AssetManager.h"
#include "ui/CommandIDs.h"
#include "ui/ProgramAccess.h"

namespace
{
// A 49 x 26 keyboard: a white frame, eight white keys and five black ones.
constexpr char kKeyboardIconSvg[] = R"(<svg xmlns="http://www.w3.org/2000/svg" width="49" height="26" viewBox="0 0 49 26">
<rect x="1" y="1" width="47" height="24" rx="2" fill="none" stroke="#ffffff" stroke-width="1.5"/>
<g stroke="#ffffff" stroke-width="1"><line x1="7" y1="1" x2="7" y2="25"/><line x1="13" y1="1" x2="13" y2="25"/>
<line x1="19" y1="1" x2="19" y2="25"/><line x1="25" y1="1" x2="25" y2="25"/><line x1="31" y1="1" x2="31" y2="25"/>
<line x1="37" y1="1" x2="37" y2="25"/><line x1="43" y1="1" x2="43" y2="25"/></g>
<g fill="#ffffff"><rect x="5" y="1" width="4" height="14"/><rect x="11" y="1" width="4" height="14"/>
<rect x="23" y="1" width="4" height="14"/><rect x="29" y="1" width="4" height="14"/><rect x="35" y="1" width="4" height="14"/></g>
</svg>)";

// The same keyboard while the piano shows: its white keys lit (filled), the black keys dark in
// every state (only white is recoloured).
constexpr char kKeyboardOnIconSvg[] = R"(<svg xmlns="http://www.w3.org/2000/svg" width="49" height="26" viewBox="0 0 49 26">
<rect x="1" y="1" width="47" height="24" rx="2" fill="#ffffff"/>
<g stroke="#303030" stroke-width="1"><line x1="7" y1="15" x2="7" y2="24"/><line x1="13" y1="15" x2="13" y2="24"/>
<line x1="19" y1="2" x2="19" y2="24"/><line x1="25" y1="15" x2="25" y2="24"/><line x1="31" y1="15" x2="31" y2="24"/>
<line x1="37" y1="15" x2="37" y2="24"/><line x1="43" y1="2" x2="43" y2="24"/></g>
<g fill="#303030"><rect x="5" y="2" width="4" height="13"/><rect x="11" y="2" width="4" height="13"/>
<rect x="23" y="2" width="4" height="13"/><rect x="29" y="2" width="4" height="13"/><rect x="35" y="2" width="4" height="13"/></g>
</svg>)";

// Gives an invalid tree when there are no settings. Reading a property from that yields the
// caller's default, but a writer must check isValid first.
juce::ValueTree uiState()
{
    auto* settings = AppSettings::getInstance();
    return settings != nullptr ? settings->getUiStateTree() : juce::ValueTree();
}
} // namespace

LvTabbedComponent::LvTabbedComponent (juce::TabbedButtonBar::Orientation orientation) : juce::TabbedComponent (orientation)
{
    // The size leaves out the literal's terminating zero, so that only SVG text is parsed.
    pianoButton = AssetManager::createSvgButton (kKeyboardIconSvg, sizeof (kKeyboardIconSvg) - 1, 2);
    jassert (pianoButton != nullptr);
    pianoButton->replaceOnDrawable (AssetManager::createDrawable (kKeyboardOnIconSvg, sizeof (kKeyboardOnIconSvg) - 1));
    pianoButton->setTooltip ("Toggle display of the onscreen piano");
    pianoButton->setName ("Text");
    pianoButton->setWantsKeyboardFocus (false);
    // Passing true lets JUCE build the tooltip from the command, so the fixed text above is what
    // remains without a command manager.
    if (auto* commands = getProgramCommandManager())
        pianoButton->setCommandToTrigger (commands, CommandIDs::toggleOnscreenPiano, true);
    // Added invisible: placePianoButton shows it once there is room. The bar is only its parent,
    // ownership stays with the unique_ptr.
    getTabbedButtonBar().addChildComponent (*pianoButton);
}

LvTabbedComponent::~LvTabbedComponent() = default;

void LvTabbedComponent::placePianoButton()
{
    auto& bar = getTabbedButtonBar();
    const auto area = bar.getLocalBounds().reduced (2);
    int right = 0;
    for (int i = 0; i < bar.getNumTabs(); ++i)
        if (auto* tab = bar.getTabButton (i))
            right = juce::jmax (right, tab->getRight());
    // Measured from the rightmost tab edge. In a bar 300 wide with tabs ending at 256, free is 40
    // and the button spans 258 to 298; with tabs ending at 257, free is 39 and it is hidden.
    const int free = bar.getWidth() - right - 4;
    const bool shown = free >= 0 && free > 39;
    pianoButton->setVisible (shown);
    if (shown)
    {
        const int w = juce::jmin (40, area.getWidth());
        pianoButton->setBounds (area.getRight() - w, area.getY(), w, 24);
    }
}

//==============================================================================
BottomPanelContent::BottomPanelContent (DspDataModel& dsp, AudioStemController* stems)
    : LvTabbedComponent (juce::TabbedButtonBar::TabsAtTop),
      toolsPanel (dsp, *DataModelStore::Get<MetronomeDataModel>(), *DataModelStore::Get<TransportModel>(),
                  *DataModelStore::Get<PhraseTrainerDataModel>(), *DataModelStore::Get<KeyTrainerDataModel>(),
                  *DataModelStore::Get<ChordsDataModel>()),
      mixPanel (stems)
{
    setName ("BottomPanelContent");
    setOutline (0);
    getTabbedButtonBar().setName ("BottomPanelContentTabs");
    getTabbedButtonBar().setMinimumTabScaleFactor (0.5);
    setIndent (5);
    const juce::Colour noBackground (0x00000000);
    addTab ("Tools", noBackground, &toolsPanel, false);
    addTab ("Mixer/Stems", noBackground, &mixPanel, false);
    addTab ("Analyzers", noBackground, &analyzersPanel, false);
    // A missing value reads as 0, and the limit below keeps an out-of-range one usable: 7 selects
    // the last tab, -1 the first.
    const int stored = (int) uiState().getProperty (IDs::BPActiveTab, 0);
    setCurrentTabIndex (juce::jlimit (0, getNumTabs() - 1, stored), true);
    placePianoButton();
}

BottomPanelContent::~BottomPanelContent()
{
    // Clearing the tabs below changes the current tab, which would otherwise call back into an
    // owner that may be going away itself.
    onTabChanged = nullptr;
    // Must come before clearTabs, after which no tab is current and the index would be stored as
    // -1.
    if (auto tree = uiState(); tree.isValid())
        tree.setProperty (IDs::BPActiveTab, getCurrentTabIndex(), nullptr);
    // The pages are members and die before the TabbedComponent base, so they are detached while
    // still alive.
    clearTabs();
}

void BottomPanelContent::setScaleFactor (float scale)
{
    setIndent (scale > 1.0f ? 2 : 5);
    toolsPanel.setScaleFactor (scale);
    mixPanel.setScaleFactor (scale);
    analyzersPanel.setScaleFactor (scale);
}

void BottomPanelContent::resized()
{
    juce::TabbedComponent::resized();
    placePianoButton();
}

void BottomPanelContent::currentTabChanged (int index, const juce::String& name)
{
    // The tabs are laid out anew first, since placePianoButton reads their right edges and would
    // otherwise work from old ones.
    getTabbedButtonBar().resized();
    placePianoButton();
    if (onTabChanged)
        onTabChanged (index, name);
}
