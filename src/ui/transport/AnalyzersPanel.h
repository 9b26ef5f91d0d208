#pragma once

#include "model/SectionsDataModel.h"
#include "ui/transport/BottomPanelTab.h"
#include "ui/transport/SliderOscSender.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

class ChordsDataModel;

/** The bottom panel's "Analyzers" tab: re-runs each analysis of the song (or all of them), tidies
    or clears the results, adjusts the tempo results, picks the section-hierarchy levels shown as
    sections and sub-sections, and holds the chord options.

    The analysis buttons are bound to the analysis commands, so a button is enabled exactly when
    its command is (no song, an automatic analysis or its own analysis running: disabled). With
    the setting "DevMode" (read once, at construction) the panel adds the method choices, the
    new-lane toggles and the chord parameter knobs. The method boxes share their values with the
    "Section Method" and "Chord Method" menus (Analyzers::sectionMethod, Analyzers::chordMethod):
    one setting, shown in both places.

    Needs "Sections" and "Chords" in the DataModelStore (DataModelStore::Get throws otherwise);
    both must outlive the panel. Message thread only. */
class AnalyzersPanel : public BottomPanelTab,
                       public juce::Button::Listener,
                       public juce::ComboBox::Listener,
                       public juce::Slider::Listener,
                       public SectionsDataModel::Listener,
                       private juce::ApplicationCommandManagerListener
{
public:
    /** The "Analyze Sections" button: enabling or disabling it does the same to both level
        fields, which only make sense while a section analysis could run. */
    class SectionButton : public juce::TextButton
    {
    public:
        SectionButton (AnalyzersPanel& owner, const juce::String& buttonText);
        void enablementChanged() override;

    private:
        AnalyzersPanel& panel;
    };

    /** Binds the buttons to the program's command manager (CoreServices::commandManager; none:
        the buttons stay unbound) and listens to the sections model. */
    AnalyzersPanel();
    ~AnalyzersPanel() override;

    /** Adds one item per "*.cm" file of `folder` (directory order), its name without extension,
        with ids from firstId + 1 upward. */
    static void fillChordModelChoices (juce::ComboBox& box, const juce::File& folder, int firstId);
    /** Selects, without notification, the first item whose text equals text; none: unchanged. */
    static void selectItemByText (juce::ComboBox& box, const juce::String& text);

    /** The items of the sections algorithm box, in id order from 1 (the sections method + 1). */
    static juce::StringArray sectionAlgorithmNames();

    /** Whether the work area shows the lane of a kind (WaveformWorkArea::sectionsKind or
        subSectionsKind). Set by the constructor to ask the program's work area; empty, or
        without a work area, the lane counts as shown. */
    std::function<bool (int laneKind)> isLaneShown;

    /** Whether the panel was built with the developer-mode controls. */
    bool isDevMode() const noexcept { return devMode; }

    // The panel's controls, for the workspace and tests.
    juce::TextButton& getReRunButton() noexcept { return reRunButton; }
    juce::GroupComponent& getBeatsGroup() noexcept { return beatsGroup; }
    juce::GroupComponent& getSectionsGroup() noexcept { return sectionsGroup; }
    juce::GroupComponent& getChordsGroup() noexcept { return chordsGroup; }
    juce::GroupComponent& getKeyGroup() noexcept { return keyGroup; }
    SectionButton& getAnalyzeSectionsButton() noexcept { return analyzeSectionsButton; }
    juce::TextButton& getAnalyzeChordsButton() noexcept { return analyzeChordsButton; }
    juce::TextButton& getAnalyzeBeatsButton() noexcept { return analyzeBeatsButton; }
    juce::TextButton& getAnalyzeKeyButton() noexcept { return analyzeKeyButton; }
    SliderWithOnlyTextField& getMainLevelField() noexcept { return mainLevelField; }
    SliderWithOnlyTextField& getSubLevelField() noexcept { return subLevelField; }
    juce::ToggleButton& getAutoTidyToggle() noexcept { return autoTidyToggle; }
    /** Developer mode only (null otherwise). */
    juce::ComboBox* getSectionsAlgorithmBox() noexcept { return sectionsAlgorithmBox.get(); }
    juce::ComboBox* getChordMethodBox() noexcept { return chordMethodBox.get(); }
    juce::ComboBox* getKeyAlgorithmBox() noexcept { return keyAlgorithmBox.get(); }
    juce::ToggleButton* getSectionsNewTrackToggle() noexcept { return sectionsNewTrackToggle.get(); }
    juce::ToggleButton* getChordsNewTrackToggle() noexcept { return chordsNewTrackToggle.get(); }
    juce::ToggleButton* getBeatSyncToggle() noexcept { return beatSyncToggle.get(); }
    /** Knob 0 is the big one (sixth chord parameter), 1..5 the small ones; null without
        developer mode or out of range. */
    juce::Slider* getChordParameterKnob (int index) noexcept;

    /** "Analyze Sections" stores the chosen section method before its command runs; the toggles
        write their flags. */
    void buttonClicked (juce::Button* button) override;
    /** A chosen section or chord method becomes the program's method at once (not while that
        analysis runs). */
    void comboBoxChanged (juce::ComboBox* box) override;
    /** A moved knob writes its chord parameter. */
    void sliderValueChanged (juce::Slider* slider) override;

    /** The level fields follow the shown levels; a field whose list shows no level (-1) is
        disabled, and the range follows the hierarchy's number of levels. */
    void sectionsChanged (juce::ValueTree newList, juce::UndoManager* source) override;
    void subSectionsChanged (juce::ValueTree newList, juce::UndoManager* source) override;
    void sectionHierarchyChanged (juce::ValueTree hierarchy, juce::UndoManager* source) override;

    /** Base widths of the row: re-run button, beats, sections, chords, key. */
    static constexpr int kReRunWidth = 110, kBeatsWidth = 225, kSectionsWidth = 225, kChordsWidth = 225,
                         kKeyWidth = 185;

protected:
    void layoutRow (juce::Rectangle<int> area) override;

private:
    void buildBeatsGroup();
    void buildSectionsGroup();
    void buildChordsGroup();
    void buildKeyGroup();
    juce::TextButton& addButton (juce::Component& group, juce::TextButton& button, const juce::String& name,
                                 int commandId, juce::Rectangle<int> bounds);
    juce::ToggleButton& addToggle (juce::Component& group, juce::ToggleButton& toggle, juce::Rectangle<int> bounds);
    std::unique_ptr<juce::ComboBox> makeChoiceBox (juce::Component& group, const juce::StringArray& items,
                                                   juce::Rectangle<int> bounds);
    void updateLevelRanges();
    /** A level field's edit: shows that level, then the level actually shown, then the lane. */
    void levelFieldChanged (bool mainLevel);
    /** Follows the choices other places make (menus, the song) and greys out the choices of an
        analysis while it runs. */
    void refreshChoices();

    // juce::ApplicationCommandManagerListener
    void applicationCommandInvoked (const juce::ApplicationCommandTarget::InvocationInfo&) override {}
    void applicationCommandListChanged() override { refreshChoices(); }

    SectionsDataModel& sections;
    ChordsDataModel& chords;
    juce::ApplicationCommandManager* commands = nullptr;

    const bool devMode;

    juce::TextButton reRunButton { TRANS ("Re-run All Algorithms") };
    juce::GroupComponent chordsGroup { "grp", TRANS ("Chords") };
    juce::GroupComponent sectionsGroup { "grp", TRANS ("Sections") };
    juce::GroupComponent beatsGroup { "grp", TRANS ("Beats") };

    juce::TextButton analyzeBeatsButton { TRANS ("Analyze Beats") };
    juce::TextButton shiftLeftButton { TRANS ("Shift left") };
    juce::TextButton shiftRightButton { TRANS ("Shift right") };
    juce::TextButton halveBpmButton { TRANS ("Halve Bpm") };
    juce::TextButton doubleBpmButton { TRANS ("Double Bpm") };

    SectionButton analyzeSectionsButton { *this, TRANS ("Analyze Sections") };
    std::unique_ptr<juce::ComboBox> sectionsAlgorithmBox;
    std::unique_ptr<juce::Label> sectionsAlgorithmLabel;
    std::unique_ptr<juce::ToggleButton> sectionsNewTrackToggle;
    juce::TextButton tidySectionsButton { TRANS ("Tidy Markers") };
    juce::TextButton deleteSectionsButton { TRANS ("Delete All") };
    juce::Label mainLevelLabel { "label", TRANS ("Section Level:") };
    SliderWithOnlyTextField mainLevelField { "Main Level", 0.0, 1.0 };
    juce::Label subLevelLabel { "label", TRANS ("Sub Level:") };
    SliderWithOnlyTextField subLevelField { "SubLevel", 0.0, 1.0 };

    juce::TextButton analyzeChordsButton { TRANS ("Analyze Chords") };
    juce::TextButton simplifyChordsButton { TRANS ("Simplify Chords...") };
    juce::TextButton tidyChordsButton { TRANS ("Tidy Chords") };
    juce::TextButton deleteChordsButton { TRANS ("Delete All") };
    juce::ToggleButton autoTidyToggle { TRANS ("Auto Tidy When Computed") };
    std::unique_ptr<juce::ComboBox> chordMethodBox;
    std::unique_ptr<juce::ToggleButton> chordsNewTrackToggle;
    std::unique_ptr<juce::ToggleButton> analyzeBassToggle;
    std::unique_ptr<juce::ToggleButton> beatSyncToggle;

    juce::GroupComponent keyGroup { "grp", TRANS ("Key") };
    std::unique_ptr<juce::ComboBox> keyAlgorithmBox;
    juce::TextButton analyzeKeyButton { TRANS ("Analyze Key") };
    std::unique_ptr<juce::Label> keyAlgorithmLabel;

    std::array<std::unique_ptr<juce::Slider>, 6> chordParameterKnobs;

    // "AutoTidyChords" of the settings: the toggle and the Chords menu's tick share it.
    juce::Value autoTidyValue;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AnalyzersPanel)
};
