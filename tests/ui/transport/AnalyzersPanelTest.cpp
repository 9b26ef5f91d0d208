/*
 * Builds the analyzers panel against a fake command target and a sections model filled with small
 * made-up hierarchies, then checks what the panel shows, enables, stores and runs. A button press
 * travels through `commandManager` to `FakeAnalysisCommands::perform`, which records the command
 * and analyses nothing. Enabled states come back the other way: `inactive` feeds `getCommandInfo`,
 * and `refreshCommands` carries the result to the buttons. Clicks and command updates arrive
 * asynchronously, so tests pump messages or wait with `pumpUntil` before they look.
 */
#include "TransportTestSupport.h"
#include "analysis/Analyzers.h"
#include "app/DefaultLabelSets.h"
#include "model/MarkerLabelSets.h"
#include "support/RecordingMainView.h"
#include "support/TestProgramAccess.h"
#include "ui/AnalyzerCommands.h"
#include "ui/CommandIDs.h"
#include "ui/WaveformWorkArea.h"
#include "ui/transport/AnalyzersPanel.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace
{
using testing_support::pumpUntil;

/** Offers the panel's commands; each is active unless listed in `inactive`, and records what ran. */
class FakeAnalysisCommands : public juce::ApplicationCommandTarget
{
public:
    // Read when the manager asks for a command's info, so after a change here the bound buttons
    // need `refreshCommands()` to catch up.
    std::set<juce::CommandID> inactive;
    std::vector<juce::CommandID> performed;

    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands (juce::Array<juce::CommandID>& ids) override
    {
        using namespace CommandIDs;
        ids.addArray ({ reRunAllAlgorithms, reanalyseBeats, halveBpm, doubleBpm, shiftBeatsLeft, shiftBeatsRight,
                        reanalyseSections, tidySections, deleteAllSections, reanalyseChords, simplifyChordsDialog,
                        tidyChords, deleteAllChords, reanalyseKey, sectionTrack, subSectionTrack });
    }
    void getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info) override
    {
        info.setInfo ("command " + juce::String::toHexString (id), "does " + juce::String::toHexString (id), "Test", 0);
        info.setActive (inactive.count (id) == 0);
    }
    // Called before the command is recorded, so a test can look at the program's state just as the
    // command finds it.
    std::function<void (juce::CommandID)> whenPerformed;

    bool perform (const InvocationInfo& info) override
    {
        if (whenPerformed)
            whenPerformed (info.commandID);
        performed.push_back (info.commandID);
        return true;
    }
};

/** The method statics are process-wide: every test leaves them as it found them. */
struct MethodGuard
{
    // The values are captured on construction and written back by the destructor, so they are
    // restored even when a failed ASSERT leaves the test early.
    int section = Analyzers::sectionMethod, chord = Analyzers::chordMethod, key = Analyzers::keyMethod;
    ~MethodGuard()
    {
        Analyzers::sectionMethod = section;
        Analyzers::chordMethod = chord;
        Analyzers::keyMethod = key;
    }
};

// Times and labels are parallel lists kept as text, times joined with commas and labels with
// vertical bars: the second label belongs to the second time.
juce::ValueTree level (int id, const juce::String& times, const juce::String& labels)
{
    juce::ValueTree l (IDs::Level);
    l.setProperty (IDs::Id, id, nullptr);
    l.setProperty (IDs::Times, times, nullptr);
    l.setProperty (IDs::Labels, labels, nullptr);
    return l;
}

/** A hierarchy of n levels inside the fixture's 20-s song, level i with i + 1 sections. */
juce::ValueTree hierarchyOfLevels (int n)
{
    juce::ValueTree h (IDs::Hierarchy);
    for (int i = 0; i < n; ++i)
    {
        // Sections start 4 s apart and are lettered from A, so the third level has id 3, times
        // "0,4,8" and labels "A|B|C". Five levels reach 16 s; a sixth would put a start at 20 s,
        // the very end of the song.
        juce::StringArray times, labels;
        for (int s = 0; s <= i; ++s)
        {
            times.add (juce::String (s * 4));
            labels.add (juce::String::charToString ((juce::juce_wchar) ('A' + s)));
        }
        h.appendChild (level (i + 1, times.joinIntoString (","), labels.joinIntoString ("|")), nullptr);
    }
    return h;
}

class AnalyzersPanelTest : public ::testing::Test, protected transport_test::Fixture
{
protected:
    AnalyzersPanelTest()
    {
        sections.init();
        sections.setLengthSources ([] { return transport_test::kSongSeconds; }, [] { return transport_test::kSongSeconds; });
        auto xml = juce::parseXML (DefaultLabelSets::getXmlText());
        // If the label sets cannot be parsed or loaded, the model is given none and construction
        // simply goes on.
        if (xml != nullptr && labelSets.load (juce::ValueTree::fromXml (*xml)))
            sections.setSectionLabelSet (labelSets.sectionLabelSet);

        commandManager.registerAllCommandsForTarget (&target);
        // With an explicit first target, invoked commands reach the fake without a window or
        // keyboard focus to find it by.
        commandManager.setFirstCommandTarget (&target);
        program.commandManager = &commandManager;
        // A refresh of the main view is passed on as a command status change, which is what makes
        // bound buttons update.
        view.whenRefreshed = [this] { commandManager.commandStatusChanged(); };
        services.mainView = &view;
    }

    ~AnalyzersPanelTest() override
    {
        // Cleared while `view` and `target` still exist, so that neither pointer is left dangling
        // once the members are destroyed.
        services.mainView = nullptr;
        commandManager.setFirstCommandTarget (nullptr);
    }

    // Tests that use this call it before they construct the panel, whose set of controls differs
    // between the two modes.
    void setDevMode (bool on) { settings->setSetting (IDs::AppSettings, IDs::DevMode, on ? 1 : 0); }

    /** Loads a song whose sections hold this hierarchy with its default levels shown. */
    void loadHierarchy (juce::ValueTree h)
    {
        juce::ValueTree tree (IDs::Sections);
        // Order matters: the empty state comes first so that nothing of the previous song remains,
        // and the levels come last because they are indexes into the new hierarchy. No undo
        // manager is involved.
        sections.setSectionsState (tree, nullptr);
        sections.setHierarchy (h, nullptr);
        sections.setMainLevel (sections.getDefaultMainLevelIndex(), nullptr);
        sections.setSubLevel (sections.getDefaultSubLevelIndex(), nullptr);
    }

    /** Lets the command manager's asynchronous status update reach the bound buttons. */
    void refreshCommands()
    {
        commandManager.commandStatusChanged();
        transport_test::pump (30);
    }

    SectionsDataModel& sections = models.sections;
    MarkerLabelSets labelSets;
    FakeAnalysisCommands target;
    juce::ApplicationCommandManager commandManager;
    testing_support::RecordingMainView view;
    testing_support::TestProgramAccess program;
    MethodGuard methods;
};

/** A click as the user makes it (triggerClick only posts one). */
void click (juce::Button& button)
{
    button.triggerClick();
    transport_test::pump (30);
}

// Buttons and labels give their text, other controls such as the level fields their component
// name. The result is in child order, so a caller that does not care about order has to sort it.
juce::StringArray visibleTexts (juce::Component& group)
{
    juce::StringArray texts;
    for (auto* child : group.getChildren())
    {
        if (! child->isVisible())
            continue;
        if (auto* button = dynamic_cast<juce::Button*> (child))
            texts.add (button->getButtonText());
        else if (auto* label = dynamic_cast<juce::Label*> (child))
            texts.add (label->getText());
        else
            texts.add (child->getName());
    }
    return texts;
}
} // namespace

TEST_F (AnalyzersPanelTest, WithoutDevModeEachGroupShowsOnlyItsEverydayControls)
{
    setDevMode (false);
    AnalyzersPanel panel;
    struct Case
    {
        const char* name;
        juce::Component& group;
        juce::StringArray texts;
    };
    const Case cases[] {
        { "beats", panel.getBeatsGroup(), { "Analyze Beats", "Shift left", "Shift right", "Halve Bpm", "Double Bpm" } },
        { "sections", panel.getSectionsGroup(),
          { "Analyze Sections", "Tidy Markers", "Delete All", "Section Level:", "Main Level", "Sub Level:", "SubLevel" } },
        { "chords", panel.getChordsGroup(),
          { "Analyze Chords", "Simplify Chords...", "Tidy Chords", "Delete All", "Auto Tidy When Computed" } },
        { "key", panel.getKeyGroup(), { "Analyze Key" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto texts = visibleTexts (c.group);
        // Both lists are sorted without regard to case, so the order in which the panel adds its
        // children does not matter.
        texts.sort (false);
        auto expected = c.texts;
        expected.sort (false);
        EXPECT_EQ (texts, expected);
    }
    EXPECT_EQ (panel.getAutoTidyToggle().getY(), 150);
    EXPECT_EQ (panel.getSectionsAlgorithmBox(), nullptr);
    EXPECT_EQ (panel.getChordParameterKnob (0), nullptr);
}

TEST_F (AnalyzersPanelTest, DevModeAddsMethodChoicesTogglesAndKnobs)
{
    setDevMode (true);
    AnalyzersPanel panel;
    ASSERT_NE (panel.getSectionsAlgorithmBox(), nullptr);
    ASSERT_NE (panel.getChordMethodBox(), nullptr);
    ASSERT_NE (panel.getKeyAlgorithmBox(), nullptr);
    EXPECT_EQ (panel.getSectionsAlgorithmBox()->getItemText (2), "Lyrovant orig");
    EXPECT_EQ (panel.getChordMethodBox()->getNumItems(), AnalyzerCommands::chordMethodNames().size());
    // 82 px lower than the 150 expected without dev mode.
    EXPECT_EQ (panel.getAutoTidyToggle().getY(), 232);
    for (int i = 0; i < 6; ++i)
        EXPECT_NE (panel.getChordParameterKnob (i), nullptr) << i;
    EXPECT_TRUE (panel.getBeatSyncToggle()->isVisible());
    panel.setSize (1100, 240);
    transport_test::saveSnapshot (panel, "analyzers_panel_dev_mode.png");
}

TEST_F (AnalyzersPanelTest, LevelFieldsOfferEveryLevelAndAtLeastTwo)
{
    struct Case
    {
        const char* name;
        int levels;
        double top;
    };
    // Levels are indexed from 0, so the top value is the larger of the level count and 2, minus 1:
    // no levels and one level both give 1, five give 4. The one panel is built before the first
    // load, so its ranges have to follow the model.
    const Case cases[] { { "no hierarchy", 0, 1.0 }, { "one level", 1, 1.0 }, { "five levels", 5, 4.0 } };
    AnalyzersPanel panel;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        loadHierarchy (hierarchyOfLevels (c.levels));
        for (auto* field : { &panel.getMainLevelField(), &panel.getSubLevelField() })
        {
            EXPECT_EQ (field->getMinimum(), 0.0);
            EXPECT_EQ (field->getMaximum(), c.top);
        }
    }
}

TEST_F (AnalyzersPanelTest, MainLevelShowsTheChosenLevelOrFallsBackToTheShownOne)
{
    loadHierarchy (hierarchyOfLevels (3));
    AnalyzersPanel panel;
    // The level fields are enabled only while the section command is, so its state has to arrive
    // before they are edited.
    refreshCommands();
    ASSERT_TRUE (panel.getAnalyzeSectionsButton().isEnabled());

    // The value is an index from 0, so 2 means the third level, whose id is 3.
    panel.getMainLevelField().setValue (2, juce::sendNotificationSync);
    EXPECT_EQ (sections.getMainIndex(), 2);
    EXPECT_EQ (sections.getSectionTimings().getNumChildren(), 3) << "level 2 holds three sections";
    EXPECT_EQ (panel.getMainLevelField().getValue(), 2.0);

    panel.getSubLevelField().setValue (0, juce::sendNotificationSync);
    EXPECT_EQ (sections.getSubIndex(), 0);
    EXPECT_EQ (sections.getSubSectionTimings().getNumChildren(), 1);

    // One level: the field still offers 1, which the model cannot show.
    loadHierarchy (hierarchyOfLevels (1));
    const int shown = sections.getMainIndex();
    ASSERT_EQ (shown, 0);
    // 1 is within the field's range of 0 to 1, but the hierarchy has index 0 alone. The model
    // stays where it is, and the field has to drop back to 0 rather than show a level that is not
    // displayed.
    panel.getMainLevelField().setValue (1, juce::sendNotificationSync);
    EXPECT_EQ (sections.getMainIndex(), shown);
    EXPECT_EQ (panel.getMainLevelField().getValue(), (double) shown);
}

TEST_F (AnalyzersPanelTest, ChangingALevelShowsItsLaneWhenHidden)
{
    struct Case
    {
        const char* name;
        bool mainLevel, laneShown;
        std::vector<juce::CommandID> invoked;
    };
    const Case cases[] {
        { "main level, lane hidden", true, false, { CommandIDs::sectionTrack } },
        { "sub level, lane hidden", false, false, { CommandIDs::subSectionTrack } },
        { "main level, lane shown", true, true, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        loadHierarchy (hierarchyOfLevels (4));
        AnalyzersPanel panel;
        refreshCommands();
        std::vector<int> asked;
        // Records each question as well as answering it, so the test can see that the panel asked
        // once, and about the lane of the level that was changed.
        panel.isLaneShown = [&] (int kind)
        {
            asked.push_back (kind);
            return c.laneShown;
        };
        target.performed.clear();
        auto& field = c.mainLevel ? panel.getMainLevelField() : panel.getSubLevelField();
        // The value must really change, or there would be nothing for the panel to react to. With
        // four levels, indexes 2 and 3 both exist.
        field.setValue (field.getValue() == 3.0 ? 2.0 : 3.0, juce::sendNotificationSync);
        // The command arrives later than the edit. The wait counts in the row that expects no
        // command too: one posted by mistake has time to turn up.
        transport_test::pump (50);
        EXPECT_EQ (target.performed, c.invoked);
        ASSERT_EQ (asked.size(), 1u);
        EXPECT_EQ (asked[0], c.mainLevel ? WaveformWorkArea::sectionsKind : WaveformWorkArea::subSectionsKind);
    }
}

TEST_F (AnalyzersPanelTest, FieldsDisableWithoutAShownLevelOrWhileTheSectionCommandIsUnavailable)
{
    loadHierarchy (hierarchyOfLevels (3));
    AnalyzersPanel panel;
    refreshCommands();
    ASSERT_TRUE (panel.getMainLevelField().isEnabled());

    // A song without a hierarchy shows no level: MainIndex -1.
    sections.setSectionsState (juce::ValueTree (IDs::Sections), nullptr);
    // Nothing is pumped between this state and the next check, so the field has to follow the
    // model at once.
    ASSERT_EQ (sections.getMainIndex(), -1);
    EXPECT_FALSE (panel.getMainLevelField().isEnabled());

    target.inactive.insert (CommandIDs::reanalyseSections);
    refreshCommands();
    EXPECT_FALSE (panel.getAnalyzeSectionsButton().isEnabled());
    EXPECT_FALSE (panel.getMainLevelField().isEnabled());
    EXPECT_FALSE (panel.getSubLevelField().isEnabled());
    EXPECT_TRUE (panel.getAnalyzeChordsButton().isEnabled()) << "each button follows its own command";

    // Edits while disabled change nothing.
    loadHierarchy (hierarchyOfLevels (3));
    const int shown = sections.getMainIndex();
    // Setting a value from code still works on a disabled field, so the panel itself has to ignore
    // the change. The new value is chosen to differ from the shown level, since an equal one would
    // prove nothing.
    panel.getMainLevelField().setValue (shown == 0 ? 1 : 0, juce::sendNotificationSync);
    EXPECT_EQ (sections.getMainIndex(), shown);

    target.inactive.clear();
    // Both conditions hold again: the command is active, and the hierarchy loaded above provides a
    // shown level.
    refreshCommands();
    EXPECT_TRUE (panel.getMainLevelField().isEnabled());
    EXPECT_TRUE (panel.getSubLevelField().isEnabled());

    // The workspace disables the whole panel without a song (setPanelsEnabled); the fields come
    // back with it.
    panel.setEnabled (false);
    // JUCE reports a component as enabled only if its parents are too, so the fields follow the
    // panel without a change to their own flags.
    EXPECT_FALSE (panel.getMainLevelField().isEnabled());
    panel.setEnabled (true);
    EXPECT_TRUE (panel.getMainLevelField().isEnabled());
    EXPECT_TRUE (panel.getSubLevelField().isEnabled());
}

TEST_F (AnalyzersPanelTest, RowAt1100PixelsPlacesTheGroupsAfterATallReRunButton)
{
    AnalyzersPanel panel;
    panel.setScaleFactor (1.0f);
    panel.setSize (1100, 240);
    // At scale 1 the button ends at 15 + 110 = 125 and the first group starts 25 px further on;
    // the groups then stand 250 px apart. The content is 1087 px wide, inside the panel's 1100.
    EXPECT_EQ (panel.getReRunButton().getBounds(), juce::Rectangle<int> (15, 0, 110, 50));
    EXPECT_EQ (panel.getBeatsGroup().getX(), 150);
    EXPECT_EQ (panel.getSectionsGroup().getX(), 400);
    EXPECT_EQ (panel.getChordsGroup().getX(), 650);
    EXPECT_EQ (panel.getKeyGroup().getX(), 900);
    EXPECT_EQ (panel.getContent().getWidth(), 900 + 185 + 2);
    transport_test::saveSnapshot (panel, "analyzers_panel.png");
}

TEST_F (AnalyzersPanelTest, MethodBoxesAndTheMenusShareOneSetting)
{
    setDevMode (true);
    Analyzers::sectionMethod = 1;
    Analyzers::chordMethod = 0;
    AnalyzersPanel panel;
    auto& sectionBox = *panel.getSectionsAlgorithmBox();
    auto& chordBox = *panel.getChordMethodBox();
    // Item ids are the method number plus 1, because a combo box keeps id 0 for "nothing
    // selected": method 1 is id 2 and method 0 is id 1.
    EXPECT_EQ (sectionBox.getSelectedId(), 2);
    EXPECT_EQ (chordBox.getSelectedId(), 1);

    sectionBox.setSelectedId (3, juce::sendNotificationSync);
    chordBox.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (Analyzers::sectionMethod, 2);
    EXPECT_EQ (Analyzers::chordMethod, 2);

    // The menus' items change the same setting; the boxes follow.
    juce::PopupMenu menu;
    AnalyzerCommands::addChordOptionItems (menu);
    int firstMethodItem = 0;
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().text == AnalyzerCommands::chordMethodNames()[0])
            firstMethodItem = it.getItem().itemID;
    // 0 is not a usable menu item id, so it doubles as the mark for an item that was not found.
    ASSERT_NE (firstMethodItem, 0);
    ASSERT_TRUE (AnalyzerCommands::performOptionItem (firstMethodItem));
    EXPECT_TRUE (pumpUntil ([&] { return chordBox.getSelectedId() == 1; }, 2000));
    EXPECT_EQ (Analyzers::chordMethod, 0);
}

TEST_F (AnalyzersPanelTest, AnalyzeSectionsStoresTheChosenMethodThenRunsItsCommand)
{
    setDevMode (true);
    Analyzers::sectionMethod = 0;
    AnalyzersPanel panel;
    refreshCommands();
    // Chosen without notification (as a restored state would be): the click stores it.
    panel.getSectionsAlgorithmBox()->setSelectedId (3, juce::dontSendNotification);
    // Until the click the static is still 0, since id 3 was set silently. The click has to store 3
    // - 1 = 2 by itself.
    panel.getAnalyzeSectionsButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return ! target.performed.empty(); }, 2000));
    EXPECT_EQ (target.performed.front(), CommandIDs::reanalyseSections);
    EXPECT_EQ (Analyzers::sectionMethod, 2);
}

TEST_F (AnalyzersPanelTest, AnalyzeKeyStoresTheChosenMethodThenRunsItsCommand)
{
    setDevMode (true);
    Analyzers::keyMethod = 1;
    AnalyzersPanel panel;
    refreshCommands();
    auto& keyBox = *panel.getKeyAlgorithmBox();
    EXPECT_EQ (keyBox.getSelectedId(), 2) << "the box shows the stored choice";

    // Id 1 maps to method 0, so this also checks that 0 is stored as a real choice and not skipped
    // as if nothing were selected.
    keyBox.setSelectedId (1, juce::dontSendNotification);
    panel.getAnalyzeKeyButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return ! target.performed.empty(); }, 2000));
    EXPECT_EQ (target.performed.front(), CommandIDs::reanalyseKey);
    EXPECT_EQ (Analyzers::keyMethod, 0);
}

TEST_F (AnalyzersPanelTest, AnalyzeBeatsAnalysesIntoTheSongEvenAfterTheMenuAskedForANewLane)
{
    AnalyzersPanel panel;
    refreshCommands();
    models.beats.newTrack = true;
    // Starts as `true`, so the last check can pass only if the command ran and found the flag
    // already cleared.
    bool newLaneWhenRun = true;
    target.whenPerformed = [&] (juce::CommandID id)
    {
        if (id == CommandIDs::reanalyseBeats)
            newLaneWhenRun = models.beats.newTrack;
    };
    panel.getAnalyzeBeatsButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return ! target.performed.empty(); }, 2000));
    EXPECT_EQ (target.performed.front(), CommandIDs::reanalyseBeats);
    EXPECT_FALSE (newLaneWhenRun);
}

TEST_F (AnalyzersPanelTest, RunningAnalysisGreysOutItsMethodChoice)
{
    setDevMode (true);
    AnalyzersPanel panel;
    Analyzers::setAnalysisRunning (Analyzers::sectionsKind, true);
    refreshCommands();
    EXPECT_FALSE (panel.getSectionsAlgorithmBox()->isEnabled());
    EXPECT_TRUE (panel.getChordMethodBox()->isEnabled());
    const int before = Analyzers::sectionMethod;
    // Picks an id for a method other than the current one: method 2 gets id 1 (method 0), the
    // others get id 3 (method 2). Without a difference the check could not fail.
    panel.getSectionsAlgorithmBox()->setSelectedId (before == 2 ? 1 : 3, juce::sendNotificationSync);
    EXPECT_EQ (Analyzers::sectionMethod, before) << "a running analysis keeps its method";
    // `MethodGuard` does not cover the running flag, which is set through `Analyzers` itself, so
    // it is cleared here to keep it from reaching later tests.
    Analyzers::setAnalysisRunning (Analyzers::sectionsKind, false);
    refreshCommands();
    EXPECT_TRUE (panel.getSectionsAlgorithmBox()->isEnabled());
}

TEST_F (AnalyzersPanelTest, ChordOptionsWriteWhereTheyAreKept)
{
    setDevMode (true);
    AnalyzersPanel panel;

    // Auto tidy: the setting, both ways.
    ASSERT_TRUE (panel.getAutoTidyToggle().getToggleState()) << "the setting's default";
    click (panel.getAutoTidyToggle());
    EXPECT_FALSE (settings->getBool (IDs::AppSettings, IDs::AutoTidyChords));
    // The link works both ways: a write to the setting from elsewhere has to move the toggle, and
    // at once, as nothing is pumped before the check.
    settings->setSetting (IDs::AppSettings, IDs::AutoTidyChords, true);
    EXPECT_TRUE (panel.getAutoTidyToggle().getToggleState());

    // The chords model's song property and plain flag.
    ASSERT_TRUE (chords.BeatSync.get());
    click (*panel.getBeatSyncToggle());
    EXPECT_FALSE (chords.BeatSync.get());
    click (*panel.getChordsNewTrackToggle());
    EXPECT_TRUE (chords.newTrack);
    click (*panel.getSectionsNewTrackToggle());
    EXPECT_TRUE (sections.newTrack);

    // The big knob is the sixth parameter, the small ones the first five.
    struct Case
    {
        int knob, parameter;
    };
    // Knob 0 maps to parameter 5 and knob k from 1 to 5 to parameter k - 1. The rows cover the big
    // knob and both ends of the small ones.
    for (const auto& c : { Case { 0, 5 }, Case { 1, 0 }, Case { 5, 4 } })
    {
        SCOPED_TRACE (c.knob);
        panel.getChordParameterKnob (c.knob)->setValue (0.25, juce::sendNotificationSync);
        EXPECT_DOUBLE_EQ (chords.getAnalysisPanelValue (c.parameter), 0.25);
    }
}

TEST_F (AnalyzersPanelTest, ChordModelChoicesListModelFilesAndSelectByText)
{
    const auto folder = paths.root().getChildFile ("models");
    ASSERT_TRUE (folder.createDirectory());
    for (auto name : { "Best.cm", "Pop.cm", "notes.txt" })
        ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("x"));
    juce::ComboBox box;
    AnalyzersPanel::fillChordModelChoices (box, folder, 10);
    ASSERT_EQ (box.getNumItems(), 2);
    // The "notes.txt" file is filtered out and the ".cm" ending dropped from the texts. They are
    // checked without regard to order, since a folder listing promises none.
    juce::StringArray texts { box.getItemText (0), box.getItemText (1) };
    EXPECT_TRUE (texts.contains ("Best") && texts.contains ("Pop"));
    // Ids continue after the number passed in: 10 makes the first item 11.
    EXPECT_EQ (box.getItemId (0), 11);
    AnalyzersPanel::selectItemByText (box, "Pop");
    EXPECT_EQ (box.getText(), "Pop");
    // A text that is not in the list leaves the present choice alone instead of clearing it.
    AnalyzersPanel::selectItemByText (box, "Missing");
    EXPECT_EQ (box.getText(), "Pop");
}
