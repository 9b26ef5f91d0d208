/*
 * Builds the analysis controls and keeps them in step with the sections and chords models, the
 * settings and the static choices in Analyzers. Buttons trigger bound commands, while the click
 * and change handlers store the options an analysis uses, such as a method or a knob value.
 * Changes come back two ways: the sections model updates the level fields, and a command-list
 * change makes refreshChoices() reload the option boxes and toggles. Developer-mode controls are
 * null pointers otherwise, so shared code must test them or only compare addresses.
 */
#include "ui/transport/AnalyzersPanel.h"

#include "analysis/Analyzers.h"
#include "app/AppSettings.h"
#include "app/DataModelStore.h"
#include "app/Identifiers.h"
#include "model/BeatsDataModel.h"
#include "model/ChordsDataModel.h"
#include "ui/AnalyzerCommands.h"
#include "ui/CommandIDs.h"
#include "ui/ProgramAccess.h"
#include "ui/tracks/LaneHost.h"
#include "ui/settings/AppLookAndFeel.h"
#include "ui/transport/RowLayout.h"

namespace
{
constexpr int kGroupY = 8, kGroupHeight = 260;
constexpr int kReRunHeight = 50;
const char* const kLevelTooltip = "Determines the main structural level to show";

// A missing settings object counts as off, and any value above 0 counts as on.
bool readDevMode()
{
    const auto* settings = AppSettings::getInstance();
    return settings != nullptr && settings->getInt (IDs::AppSettings, IDs::DevMode) > 0;
}

// The key analysis has one method: both choices run it.
const juce::StringArray kKeyAlgorithms { "Lyrovant", "Algo 2" };
} // namespace

//==============================================================================
AnalyzersPanel::SectionButton::SectionButton (AnalyzersPanel& owner, const juce::String& buttonText)
    : juce::TextButton (buttonText), panel (owner)
{
}

// JUCE calls this when the button's effective state changes, also through a parent. It may already
// run while the constructor binds the command, which is fine because the bodies of the build
// methods run after all members, including both fields, exist.
void AnalyzersPanel::SectionButton::enablementChanged()
{
    juce::TextButton::enablementChanged();
    const bool enabled = isEnabled();
    panel.mainLevelField.setEnabled (enabled);
    panel.subLevelField.setEnabled (enabled);
}

//==============================================================================
AnalyzersPanel::AnalyzersPanel()
    : sections (*DataModelStore::Get<SectionsDataModel>()),
      chords (*DataModelStore::Get<ChordsDataModel>()),
      commands (getProgramCommandManager()),
      devMode (readDevMode())
{
    setName ("AnalyzersPanel");
    auto& row = getContent();

    reRunButton.setName ("btn");
    row.addAndMakeVisible (reRunButton);
    if (commands != nullptr)
        reRunButton.setCommandToTrigger (commands, CommandIDs::reRunAllAlgorithms, true);
    reRunButton.setWantsKeyboardFocus (false);

    for (auto* group : { &chordsGroup, &sectionsGroup, &beatsGroup, &keyGroup })
    {
        row.addAndMakeVisible (*group);
        group->setBounds (0, kGroupY, 225, kGroupHeight);
    }
    buildBeatsGroup();
    buildSectionsGroup();
    buildChordsGroup();
    buildKeyGroup();

    // Looks the work area up on each call instead of capturing it, so the answer follows one that
    // appears or goes away later. Answering true without one keeps levelFieldChanged() from
    // invoking a lane command.
    isLaneShown = [] (int kind)
    {
        auto* app = getProgramAccess();
        auto* area = app != nullptr ? app->getLaneHost() : nullptr;
        return area == nullptr || area->isTrackVisible (kind);
    };
    sections.addListener (this);
    if (commands != nullptr)
        commands->addListener (this);
    // The listener reports only later changes, so the first selection and toggle states have to be
    // loaded here.
    refreshChoices();
    setSize (800, 400);
}

AnalyzersPanel::~AnalyzersPanel()
{
    if (commands != nullptr)
        commands->removeListener (this);
    sections.removeListener (this);
    // Cuts the toggle's link to the settings before the members are destroyed. The empty Value
    // reads as off, but only the toggle sees that: the stored setting keeps its value.
    autoTidyToggle.getToggleStateValue().referTo (juce::Value());
}

// Sets up a command button; with a command bound, JUCE drives its enablement and tooltip. The
// panel is not registered as a listener here, so a button that needs buttonClicked() must be added
// by its caller.
juce::TextButton& AnalyzersPanel::addButton (juce::Component& group, juce::TextButton& button, const juce::String& name,
                                             int commandId, juce::Rectangle<int> bounds)
{
    button.setName (name);
    button.setWantsKeyboardFocus (false);
    button.setBounds (bounds);
    if (commands != nullptr && commandId != 0)
        button.setCommandToTrigger (commands, commandId, true);
    group.addAndMakeVisible (button);
    return button;
}

// Registers the panel as listener, so a click reaches buttonClicked(). A toggle without a branch
// there, such as autoTidyToggle, passes through it without effect.
juce::ToggleButton& AnalyzersPanel::addToggle (juce::Component& group, juce::ToggleButton& toggle, juce::Rectangle<int> bounds)
{
    toggle.setName ("tgl");
    toggle.setWantsKeyboardFocus (false);
    toggle.setBounds (bounds);
    toggle.addListener (this);
    group.addAndMakeVisible (toggle);
    return toggle;
}

// The group keeps only a plain pointer to the box, so the caller must store the result. The
// handlers recognise a box by comparing it with that member.
std::unique_ptr<juce::ComboBox> AnalyzersPanel::makeChoiceBox (juce::Component& group, const juce::StringArray& items,
                                                               juce::Rectangle<int> bounds)
{
    auto box = std::make_unique<juce::ComboBox> ("new combo box");
    box->setEditableText (false);
    box->setJustificationType (juce::Justification::centredLeft);
    box->setTextWhenNothingSelected ({});
    box->setTextWhenNoChoicesAvailable (TRANS ("(no choices)"));
    // Ids start at 1 because JUCE reserves 0 for "nothing selected"; the handlers therefore use id
    // - 1 as the method.
    box->addItemList (items, 1);
    box->setWantsKeyboardFocus (false);
    box->setBounds (bounds);
    box->addListener (this);
    group.addAndMakeVisible (*box);
    return box;
}

void AnalyzersPanel::buildBeatsGroup()
{
    addButton (beatsGroup, analyzeBeatsButton, "btn", CommandIDs::reanalyseBeats, { 15, 40, 195, 24 });
    // The panel offers no new-lane toggle for beats, so its button analyses into the song even
    // after the menu asked for a new lane (the command runs after this, asynchronously).
    analyzeBeatsButton.onClick = []
    {
        // Looked up at click time with TryGet, so the panel can exist without a beats model,
        // unlike sections and chords.
        if (auto* beats = DataModelStore::TryGet<BeatsDataModel>())
            beats->newTrack = false;
    };
    addButton (beatsGroup, shiftLeftButton, "Text", CommandIDs::shiftBeatsLeft, { 0, 80, 100, 24 });
    addButton (beatsGroup, shiftRightButton, "Text", CommandIDs::shiftBeatsRight, { 112, 80, 100, 24 });
    addButton (beatsGroup, halveBpmButton, "Text", CommandIDs::halveBpm, { 0, 110, 100, 24 });
    addButton (beatsGroup, doubleBpmButton, "Text", CommandIDs::doubleBpm, { 112, 110, 100, 24 });
}

void AnalyzersPanel::buildSectionsGroup()
{
    addButton (sectionsGroup, analyzeSectionsButton, "btn", CommandIDs::reanalyseSections, { 15, 40, 195, 24 });
    analyzeSectionsButton.addListener (this);
    addButton (sectionsGroup, tidySectionsButton, {}, CommandIDs::tidySections, { 15, 80, 90, 24 });
    addButton (sectionsGroup, deleteSectionsButton, {}, CommandIDs::deleteAllSections, { 120, 80, 90, 24 });

    const std::pair<juce::Label*, SliderWithOnlyTextField*> rows[] { { &mainLevelLabel, &mainLevelField },
                                                                    { &subLevelLabel, &subLevelField } };
    // The rows start at 120 and 150. A field is 22 high and one pixel lower than its 24-high
    // label, so both share a centre line.
    int y = 120;
    for (auto [label, field] : rows)
    {
        sectionsGroup.addAndMakeVisible (*label);
        label->setBounds (25, y, 100, 24);
        sectionsGroup.addAndMakeVisible (*field);
        field->setBounds (115, y + 1, 80, 22);
        field->setTooltip (TRANS (kLevelTooltip));
        AppLookAndFeel::configureLabel (*label, field, true);
        y += 30;
    }
    // The range must come first, because setValue() limits a value to the current range: with a
    // range of 0 to 1, index 3 would be cut to 1.
    updateLevelRanges();
    // These notifications arrive after the handlers below are attached. A start level that differs
    // from the field's value therefore passes through levelFieldChanged() once the message loop
    // runs.
    mainLevelField.setValue (sections.getMainIndex(), juce::sendNotificationAsync);
    subLevelField.setValue (sections.getSubIndex(), juce::sendNotificationAsync);
    mainLevelField.onValueChange = [this] { levelFieldChanged (true); };
    subLevelField.onValueChange = [this] { levelFieldChanged (false); };

    if (devMode)
    {
        sectionsAlgorithmBox = makeChoiceBox (sectionsGroup, sectionAlgorithmNames(), { 80, 180, 155, 24 });
        sectionsAlgorithmLabel = std::make_unique<juce::Label> ("label", TRANS ("Algorithm:"));
        sectionsGroup.addAndMakeVisible (*sectionsAlgorithmLabel);
        AppLookAndFeel::configureLabel (*sectionsAlgorithmLabel, sectionsAlgorithmBox.get(), true);
        sectionsNewTrackToggle = std::make_unique<juce::ToggleButton> (TRANS ("new Track"));
        addToggle (sectionsGroup, *sectionsNewTrackToggle, { 20, 210, 150, 24 });
    }
}

void AnalyzersPanel::buildChordsGroup()
{
    addButton (chordsGroup, analyzeChordsButton, "btn", CommandIDs::reanalyseChords, { 8, 40, 209, 24 });
    addButton (chordsGroup, simplifyChordsButton, {}, CommandIDs::simplifyChordsDialog, { 8, 80, 209, 24 });
    addButton (chordsGroup, tidyChordsButton, {}, CommandIDs::tidyChords, { 8, 110, 100, 24 });
    addButton (chordsGroup, deleteChordsButton, {}, CommandIDs::deleteAllChords, { 116, 110, 100, 24 });

    // In developer mode the toggle moves below the extra controls: the new-lane toggle there ends
    // at 208 + 24 = 232.
    addToggle (chordsGroup, autoTidyToggle, devMode ? juce::Rectangle<int> (15, 232, 165, 20) : juce::Rectangle<int> (15, 150, 165, 20));
    autoTidyToggle.setTooltip (TRANS ("Automatically tidy up chord times after they are computed"));
    if (auto* settings = AppSettings::getInstance())
    {
        // The toggle and the menu tick read one tree property; write its default in so that an
        // unset key does not show as off.
        auto tree = settings->getAppSettingsTree();
        // Writes only when the key is absent, so a stored choice of off survives.
        if (! tree.hasProperty (IDs::AutoTidyChords))
            tree.setProperty (IDs::AutoTidyChords, settings->getBool (IDs::AppSettings, IDs::AutoTidyChords), nullptr);
        autoTidyValue.referTo (tree.getPropertyAsValue (IDs::AutoTidyChords, nullptr));
        // From here a click changes the setting itself through the shared Value, which is why
        // buttonClicked() has no branch for this toggle.
        autoTidyToggle.getToggleStateValue().referTo (autoTidyValue);
    }
    else
    {
        // With no setting to share, the state lives in the button alone and starts as on.
        autoTidyToggle.setToggleState (true, juce::dontSendNotification);
    }

    if (! devMode)
        return;

    analyzeBassToggle = std::make_unique<juce::ToggleButton> (TRANS ("Analyze bass with chord"));
    addToggle (chordsGroup, *analyzeBassToggle, { 20, 100, 150, 24 }).setVisible (false);
    for (size_t i = 0; i < chordParameterKnobs.size(); ++i)
    {
        auto knob = std::make_unique<juce::Slider> (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
        knob->setRange (0.0, 1.0, 0.01);
        knob->setDoubleClickReturnValue (true, 1.0);
        // The knob has no text box, so this popup is where its number can be read, while dragging
        // or hovering.
        knob->setPopupDisplayEnabled (true, true, nullptr, 2000);
        knob->setWantsKeyboardFocus (false);
        // The big knob edits the sixth parameter, the five small ones the first five.
        const int parameter = i == 0 ? 5 : (int) i - 1;
        // Loaded silently and before the listener is added, so building the panel does not write
        // the values back to the model.
        knob->setValue (chords.getAnalysisPanelValue (parameter), juce::dontSendNotification);
        // The small knobs stand edge to edge: i = 1 starts at x = 10 and i = 5 at 170, ending at
        // 210 within the 225-wide group.
        knob->setBounds (i == 0 ? juce::Rectangle<int> (20, 124, 150, 40) : juce::Rectangle<int> (10 + 40 * ((int) i - 1), 154, 40, 40));
        knob->addListener (this);
        chordsGroup.addAndMakeVisible (*knob);
        chordParameterKnobs[i] = std::move (knob);
    }
    beatSyncToggle = std::make_unique<juce::ToggleButton> (TRANS ("Restrict chords to beats"));
    addToggle (chordsGroup, *beatSyncToggle, { 20, 184, 150, 24 });
    chordsNewTrackToggle = std::make_unique<juce::ToggleButton> (TRANS ("new Track"));
    addToggle (chordsGroup, *chordsNewTrackToggle, { 20, 208, 150, 24 });
    // The chord method shares the chord-model box's place: the program chooses methods, not
    // model files.
    chordMethodBox = makeChoiceBox (chordsGroup, AnalyzerCommands::chordMethodNames(), { 80, 130, 140, 24 });
}

void AnalyzersPanel::buildKeyGroup()
{
    addButton (keyGroup, analyzeKeyButton, "btn", CommandIDs::reanalyseKey, { 15, 40, 155, 24 });
    analyzeKeyButton.addListener (this);
    if (! devMode)
        return;
    keyAlgorithmBox = makeChoiceBox (keyGroup, kKeyAlgorithms, { 80, 82, 155, 24 });
    // The limit keeps the id on an existing item: with two choices, a stored method of 5 becomes 1
    // and selects id 2. The notification then lets comboBoxChanged() store the limited value,
    // unless a key analysis is running. refreshChoices() does not touch this box.
    keyAlgorithmBox->setSelectedId (juce::jlimit (0, kKeyAlgorithms.size() - 1, Analyzers::keyMethod) + 1,
                                    juce::sendNotificationAsync);
    keyAlgorithmLabel = std::make_unique<juce::Label> ("label", TRANS ("Algorithm:"));
    keyGroup.addAndMakeVisible (*keyAlgorithmLabel);
    AppLookAndFeel::configureLabel (*keyAlgorithmLabel, keyAlgorithmBox.get(), true);
}

//==============================================================================
juce::StringArray AnalyzersPanel::sectionAlgorithmNames()
{
    // Ids 1..3 are the section methods 0..2: the hierarchy of cleaned segments, of raw segments,
    // and the novelty segmentation.
    return { "Fusion", "Reindex", "Lyrovant orig" };
}

// Appends without clearing the box, so the new ids must not meet those already in it. With firstId
// 10, the first file gets id 11 and the next 12.
void AnalyzersPanel::fillChordModelChoices (juce::ComboBox& box, const juce::File& folder, int firstId)
{
    int id = firstId + 1;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*.cm", juce::File::findFiles))
        box.addItem (entry.getFile().getFileNameWithoutExtension(), id++);
}

// Compares the whole text, case included, and selects by position, so the items' ids do not
// matter.
void AnalyzersPanel::selectItemByText (juce::ComboBox& box, const juce::String& text)
{
    for (int i = 0; i < box.getNumItems(); ++i)
    {
        if (box.getItemText (i) == text)
        {
            box.setSelectedItemIndex (i, juce::dontSendNotification);
            return;
        }
    }
}

juce::Slider* AnalyzersPanel::getChordParameterKnob (int index) noexcept
{
    return juce::isPositiveAndBelow (index, (int) chordParameterKnobs.size()) ? chordParameterKnobs[(size_t) index].get()
                                                                              : nullptr;
}

//==============================================================================
void AnalyzersPanel::layoutRow (juce::Rectangle<int> area)
{
    // Components and widths are paired by position, so both lists must keep the same order.
    layoutComponentsInRow (area, { &reRunButton, &beatsGroup, &sectionsGroup, &chordsGroup, &keyGroup },
                           { kReRunWidth, kBeatsWidth, kSectionsWidth, kChordsWidth, kKeyWidth }, getScaleFactor(), 25);
    // Replaces only the height the row layout gave; it stays 50 at any scale factor.
    reRunButton.setSize (reRunButton.getWidth(), kReRunHeight);
}

//==============================================================================
void AnalyzersPanel::updateLevelRanges()
{
    // Five levels give 0 to 4. With one level or none the top is raised to 1, so the range never
    // collapses to a single point. setRange() also pulls the current value inside, without
    // notification.
    const double top = juce::jmax (sections.getHierarchy().getNumChildren() - 1, 1);
    for (auto* field : { &mainLevelField, &subLevelField })
        field->setRange (0.0, top, 1.0);
}

void AnalyzersPanel::levelFieldChanged (bool mainLevel)
{
    // Disabled fields take no input, but a notification queued earlier, as in
    // buildSectionsGroup(), can still arrive.
    if (! analyzeSectionsButton.isEnabled())
        return;
    auto& field = mainLevel ? mainLevelField : subLevelField;
    const int wanted = (int) field.getValue();
    if (mainLevel)
        sections.setMainLevel (wanted, nullptr);
    else
        sections.setSubLevel (wanted, nullptr);
    // The model refuses levels it cannot show: the field shows what is shown.
    field.setValue (mainLevel ? sections.getMainIndex() : sections.getSubIndex(), juce::dontSendNotification);

    // The level chosen is shown: bring its lane up when it is hidden.
    const int kind = mainLevel ? LaneHost::sectionsKind : LaneHost::subSectionsKind;
    // isLaneShown is public and may be empty, and calling an empty std::function throws. The final
    // true invokes the command asynchronously.
    if (isLaneShown && ! isLaneShown (kind) && commands != nullptr)
        commands->invoke (juce::ApplicationCommandTarget::InvocationInfo (mainLevel ? CommandIDs::sectionTrack
                                                                                  : CommandIDs::subSectionTrack),
                          true);
}

void AnalyzersPanel::sectionsChanged (juce::ValueTree, juce::UndoManager*)
{
    // An index of -1 is limited to the range and displays as 0, so the disabling below is what
    // marks "no level".
    mainLevelField.setValue (sections.getMainIndex(), juce::dontSendNotification);
    // This can only switch the field off. It comes back through SectionButton::enablementChanged()
    // when the button is enabled again.
    if (mainLevelField.isEnabled())
        mainLevelField.setEnabled (sections.getMainIndex() >= 0);
}

void AnalyzersPanel::subSectionsChanged (juce::ValueTree, juce::UndoManager*)
{
    // Follows the same rule as the main level but separately, so one field can be grey while the
    // other is editable.
    subLevelField.setValue (sections.getSubIndex(), juce::dontSendNotification);
    if (subLevelField.isEnabled())
        subLevelField.setEnabled (sections.getSubIndex() >= 0);
}

void AnalyzersPanel::sectionHierarchyChanged (juce::ValueTree, juce::UndoManager*)
{
    updateLevelRanges();
}

//==============================================================================
void AnalyzersPanel::refreshChoices()
{
    // JUCE reports a command-list change after commandStatusChanged(), so code that alters these
    // choices elsewhere must cause that call for the panel to follow.
    const bool idle = Analyzers::commandsEnabled;
    if (sectionsAlgorithmBox != nullptr)
    {
        // Limits only what is shown: a method of 7 selects id 3 and stays 7 in Analyzers. Without
        // a notification, comboBoxChanged() does not write it back.
        sectionsAlgorithmBox->setSelectedId (juce::jlimit (0, 2, Analyzers::sectionMethod) + 1, juce::dontSendNotification);
        sectionsAlgorithmBox->setEnabled (idle && ! Analyzers::sectionsRunning);
    }
    if (chordMethodBox != nullptr)
    {
        chordMethodBox->setSelectedId (juce::jlimit (0, 2, Analyzers::chordMethod) + 1, juce::dontSendNotification);
        chordMethodBox->setEnabled (idle && ! Analyzers::chordsRunning);
    }
    if (sectionsNewTrackToggle != nullptr)
        sectionsNewTrackToggle->setToggleState (sections.newTrack, juce::dontSendNotification);
    if (chordsNewTrackToggle != nullptr)
        chordsNewTrackToggle->setToggleState (chords.newTrack, juce::dontSendNotification);
    if (beatSyncToggle != nullptr)
        beatSyncToggle->setToggleState (chords.BeatSync.get(), juce::dontSendNotification);
    if (analyzeBassToggle != nullptr)
        analyzeBassToggle->setToggleState (chords.AnalyzeBassRoot.get(), juce::dontSendNotification);
}

void AnalyzersPanel::buttonClicked (juce::Button* button)
{
    // The bound command runs after this (asynchronously), with the choice stored here.
    if (button == &analyzeSectionsButton)
    {
        // Outside developer mode there is no box, so the method set elsewhere stays in force. The
        // id test keeps an empty selection from storing -1.
        if (sectionsAlgorithmBox != nullptr && sectionsAlgorithmBox->getSelectedId() > 0 && ! Analyzers::sectionsRunning)
            Analyzers::sectionMethod = sectionsAlgorithmBox->getSelectedId() - 1;
    }
    else if (button == &analyzeKeyButton)
    {
        if (keyAlgorithmBox != nullptr && keyAlgorithmBox->getSelectedId() > 0 && ! Analyzers::keyRunning)
            Analyzers::keyMethod = keyAlgorithmBox->getSelectedId() - 1;
    }
    else if (button == sectionsNewTrackToggle.get())
    {
        sections.newTrack = button->getToggleState();
    }
    else if (button == chordsNewTrackToggle.get())
    {
        chords.newTrack = button->getToggleState();
    }
    else if (button == beatSyncToggle.get())
    {
        chords.BeatSync = button->getToggleState();
    }
    else if (button == analyzeBassToggle.get())
    {
        chords.AnalyzeBassRoot = button->getToggleState();
    }
}

void AnalyzersPanel::comboBoxChanged (juce::ComboBox* box)
{
    // A running analysis keeps the method it started with (the menus refuse too).
    const int method = box->getSelectedId() - 1;
    if (method < 0)
        return;
    // If the analysis is running, no branch matches and the choice is dropped. For the section and
    // chord boxes, the next refreshChoices() shows the kept method again.
    if (box == sectionsAlgorithmBox.get() && ! Analyzers::sectionsRunning)
        Analyzers::sectionMethod = method;
    else if (box == chordMethodBox.get() && ! Analyzers::chordsRunning)
        Analyzers::chordMethod = method;
    else if (box == keyAlgorithmBox.get() && ! Analyzers::keyRunning)
        Analyzers::keyMethod = method;
}

void AnalyzersPanel::sliderValueChanged (juce::Slider* slider)
{
    // Uses the same mapping as buildChordsGroup(), and the two must change together: knob 0 writes
    // parameter 5, knob 3 writes parameter 2. The level fields use onValueChange and do not arrive
    // here.
    for (size_t i = 0; i < chordParameterKnobs.size(); ++i)
        if (slider == chordParameterKnobs[i].get())
            chords.setAnalysisPanelValue (i == 0 ? 5 : (int) i - 1, slider->getValue());
}
