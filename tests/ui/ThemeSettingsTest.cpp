/*
 * Drives the theme page of the settings window, its colour editor and the swatch picker against
 * the fixture's theme and settings. A colour edit goes into the theme, which passes it to the
 * default look-and-feel, so the tests often read the result there rather than from the page. Page
 * edits reach the saved settings only through applyToSettings, which may first ask to save the
 * theme. The page's dialogs are replaced by callbacks that count, answer or record, and windows
 * close through the message loop, so tests pump it before checking.
 */
#include "SettingsTestSupport.h"

#include "app/Identifiers.h"
#include "ui/DialogPanelWithOkClose.h"
#include "ui/settings/AppThemeEditPanel.h"
#include "ui/settings/LabelPropertyComponent.h"
#include "ui/settings/ThemeColours.h"
#include "ui/settings/ThemeSettings.h"

using namespace settings_window_test;

namespace
{
/** The theme editor's colour row of that name, or null. */
ColourPropertyComponent* findColourRow (juce::Component& c, const juce::String& name)
{
    // Searches depth first and stops at the first match, because rows sit at varying depths inside
    // the panel's nested components.
    for (auto* child : c.getChildren())
    {
        if (auto* row = dynamic_cast<ColourPropertyComponent*> (child); row != nullptr && row->getName() == name)
            return row;
        if (auto* found = findColourRow (*child, name))
            return found;
    }
    return nullptr;
}

// Holds the scripted answers for the page's dialogs. The callbacks capture the fixture, so a page
// must not outlive the test that made it.
class ThemeSettingsTest : public SettingsWindowFixture
{
protected:
    std::unique_ptr<ThemeSettings> makePage()
    {
        auto page = std::make_unique<ThemeSettings> (*theme, *settings);
        page->setSize (400, 400);
        // The answer is read at the time of the question, so a test may change answerSave after
        // making the page.
        page->askSaveTheme = [this] { ++questions; return answerSave; };
        // The suggested file is ignored; the test's saveTarget plays the part of the user's
        // choice.
        page->chooseSaveFile = [this] (const juce::File&) { return saveTarget; };
        // Title and message are joined as "title: message", so a test can check the title with
        // startsWith.
        page->showError = [this] (const juce::String& title, const juce::String& message) { errors.add (title + ": " + message); };
        return page;
    }

    // Reads the look-and-feel and not the theme, so it also proves that a theme change was applied
    // to the program.
    juce::Colour primary() const { return juce::LookAndFeel::getDefaultLookAndFeel().findColour (ThemeColours::controlPrimary); }

    /** Opens the editor, sets "Control Primary", and closes it with the result. */
    void editAndClose (ThemeSettings& page, juce::Colour colour, bool ok)
    {
        page.openThemeEditor();
        auto* window = page.getEditorWindow();
        // A failed ASSERT leaves only this helper, not the calling test, which then goes on to its
        // own checks.
        ASSERT_NE (window, nullptr);
        auto* panel = dynamic_cast<DialogPanelWithOkClose*> (window->getContentComponent());
        ASSERT_NE (panel, nullptr);
        theme->setColour ("Control Primary", colour);
        // Closing deletes the window later, from the message loop. The safe pointer turns null at
        // that moment, where a plain pointer would dangle.
        juce::Component::SafePointer<juce::DialogWindow> safe (window);
        panel->close (ok);
        // Gives the window at most 100 turns of pump (10) to go away, and stops as soon as it has.
        for (int i = 0; i < 100 && safe != nullptr; ++i)
            pump (10);
        ASSERT_EQ (safe, nullptr);
    }

    int questions = 0;
    // False by default, so a save question is counted but no theme file is written in response.
    bool answerSave = false;
    juce::File saveTarget;
    juce::StringArray errors;
};
}

TEST_F (ThemeSettingsTest, TheCurrentThemeIsSelectedWhenThePageOpens)
{
    theme->refreshThemeFileList();
    auto names = theme->getThemeNames();
    ASSERT_GE (names.size(), 2);
    // The setting holds the file name with its extension while the list shows bare names, so
    // names[0] plus ".theme" must select row 0.
    settings->getAppSettingsTree().setProperty (IDs::ThemeFilename, names[0] + ".theme", nullptr);
    auto page = makePage();
    EXPECT_EQ (page->getList().getSelectedRow(), 0);

    // A recorded file that is not in the list leaves no row selected, rather than falling back to
    // the first.
    settings->getAppSettingsTree().setProperty (IDs::ThemeFilename, "Missing.theme", nullptr);
    auto other = makePage();
    EXPECT_EQ (other->getList().getSelectedRow(), -1);
}

TEST_F (ThemeSettingsTest, DoubleClickAndLoadDoTheSame)
{
    auto page = makePage();
    const int row = 1;
    page->getList().selectRow (row);
    page->getLoadButton().triggerClick();
    // triggerClick only posts the click, so the load happens once the message loop has run.
    pump (20);
    const auto byButton = page->getChosenThemeFile();
    const auto colourByButton = primary();
    EXPECT_EQ (byButton, theme->getThemeNames()[row] + ".theme");

    // Goes back to the built-in colours first; otherwise the colour left by the button's load
    // would make the second check pass by itself.
    theme->applyBuiltInTheme();
    auto second = makePage();
    second->getList().selectRow (row);
    // Built by hand because the model's callback needs an event; the 2 near the end is the click
    // count.
    const juce::MouseEvent doubleClick (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                        &second->getList(), &second->getList(), juce::Time(), {}, juce::Time(), 2, false);
    second->getModel().listBoxItemDoubleClicked (row, doubleClick);
    EXPECT_EQ (second->getChosenThemeFile(), byButton);
    EXPECT_EQ (primary(), colourByButton);

    // Loading changes only the page and the live theme; the settings record the file at this
    // point.
    second->applyToSettings (*settings);
    EXPECT_EQ (settings->getAppSettingsTree()[IDs::ThemeFilename].toString(), byButton);
}

TEST_F (ThemeSettingsTest, SavingUnderANewNameListsItAndRecordsItOnOk)
{
    auto page = makePage();
    // The name has no extension on purpose: the save must record "My Colours.theme" and list "My
    // Colours".
    saveTarget = AppTheme::getThemesFolder().getChildFile ("My Colours");
    // Set by hand, so that the save has a flag to clear. With it cleared, applyToSettings has
    // nothing to ask and the question count stays 0.
    page->setThemeChangedInMemory (true);
    page->saveThemeAs();
    EXPECT_TRUE (errors.isEmpty());
    EXPECT_TRUE (page->getModel().names.contains ("My Colours"));
    EXPECT_EQ (page->getChosenThemeFile(), "My Colours.theme");
    EXPECT_FALSE (page->isThemeChangedInMemory());
    page->applyToSettings (*settings);
    EXPECT_EQ (settings->getAppSettingsTree()[IDs::ThemeFilename].toString(), "My Colours.theme");
    EXPECT_EQ (questions, 0);
}

TEST_F (ThemeSettingsTest, AFailedSaveIsReportedAndChangesNothing)
{
    const auto before = settings->getAppSettingsTree()[IDs::ThemeFilename].toString();
    auto page = makePage();
    // A path below a plain file cannot be written.
    const auto blocker = paths.root().getChildFile ("not-a-folder");
    // The blocker has to exist as a file; were the path free, the save could create it as a folder
    // and succeed.
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    saveTarget = blocker.getChildFile ("Broken.theme");
    page->setThemeChangedInMemory (true);
    page->saveThemeAs();

    ASSERT_EQ (errors.size(), 1);
    EXPECT_TRUE (errors[0].startsWith ("Couldn't write to the file")) << errors[0];
    EXPECT_TRUE (page->getChosenThemeFile().isEmpty());
    EXPECT_TRUE (page->isThemeChangedInMemory()) << "the edits are still unsaved";
    EXPECT_FALSE (page->getModel().names.contains ("Broken"));

    page->applyToSettings (*settings);
    EXPECT_EQ (settings->getAppSettingsTree()[IDs::ThemeFilename].toString(), before) << "no file recorded";
    // The flag survived the failed save, so the question comes once; answerSave is false, so no
    // second save is tried.
    EXPECT_EQ (questions, 1) << "OK still offers to save the unsaved edits";
}

TEST_F (ThemeSettingsTest, EditorOkAsksToSaveOnSettingsOkAndCancelRevertsAndClearsTheQuestion)
{
    auto page = makePage();
    const auto original = primary();

    // OK keeps the red and marks the theme as changed in memory, which is what makes
    // applyToSettings ask below.
    editAndClose (*page, juce::Colours::red, true);
    EXPECT_EQ (primary(), juce::Colours::red) << "the edit is applied at once and kept by OK";
    EXPECT_TRUE (page->isThemeChangedInMemory());
    page->applyToSettings (*settings);
    EXPECT_EQ (questions, 1);
    EXPECT_TRUE (juce::String (ThemeSettings::kSaveQuestion).endsWith (", do you want to save them?"))
        << ThemeSettings::kSaveQuestion;

    // The second editor opens on red, so Cancel must return to red and not to the colour from the
    // start of the test. It also clears the changed flag, which is why the count stays at 1.
    editAndClose (*page, juce::Colours::green, false);
    EXPECT_EQ (primary(), juce::Colours::red) << "Cancel put back what the editor saw";
    EXPECT_FALSE (page->isThemeChangedInMemory());
    page->applyToSettings (*settings);
    EXPECT_EQ (questions, 1) << "no second question";
    // Guards the test itself: had the theme started out red, the checks for red would prove
    // nothing.
    EXPECT_NE (original, juce::Colours::red);
}

TEST_F (ThemeSettingsTest, EscapeInTheEditorRevertsEveryColourItChanged)
{
    auto page = makePage();
    const auto names = theme->getColourNames();
    juce::Colour before[3];
    for (int i = 0; i < 3; ++i)
        theme->getColour (names[i], before[i]);

    page->openThemeEditor();
    juce::Component::SafePointer<juce::DialogWindow> window (page->getEditorWindow());
    ASSERT_NE (window, nullptr);
    // Lets the window finish opening, so that its peer exists and the key press has somewhere to
    // go.
    pump (50);
    // Adding i gives three different colours, 0xff102030 to 0xff102032, so a mix-up between
    // entries would show.
    for (int i = 0; i < 3; ++i)
        theme->setColour (names[i], juce::Colour (0xff102030 + (juce::uint32) i));
    ASSERT_NE (window->getPeer(), nullptr);
    // Sent through the peer, so the key takes the same route to the focused component as a real
    // one.
    window->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
    for (int i = 0; i < 100 && window != nullptr; ++i)
        pump (10);
    ASSERT_EQ (window, nullptr);
    for (int i = 0; i < 3; ++i)
    {
        juce::Colour now;
        theme->getColour (names[i], now);
        EXPECT_EQ (now, before[i]) << names[i];
    }
}

TEST_F (ThemeSettingsTest, EditorListsTwentySixColoursInEightSpacedGroups)
{
    AppThemeEditPanel panel (*theme);
    panel.setSize (500, 1200);
    int colours = 0, spacers = 0;
    juce::StringArray order;
    // A std::function, because the lambda has to call itself by name. It does not descend into a
    // row it has recognised, so nothing inside a row is counted.
    std::function<void (juce::Component&)> visit = [&] (juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            if (auto* colour = dynamic_cast<ColourPropertyComponent*> (child))
            {
                ++colours;
                order.add (colour->getName());
            }
            else if (auto* label = dynamic_cast<LabelPropertyComponent*> (child))
            {
                ++spacers;
                EXPECT_EQ (label->getPreferredHeight(), 20);
                EXPECT_FALSE (label->isHighlighted());
                order.add ("|");
            }
            else
                visit (*child);
        }
    };
    visit (panel);
    EXPECT_EQ (colours, 26);
    EXPECT_EQ (spacers, 8);
    // The order list mixes colour names with "|" for each spacer, so the first "|" must sit one
    // place after "On Surface".
    EXPECT_EQ (order.indexOf ("|"), order.indexOf ("On Surface") + 1) << "the first spacer follows \"On Surface\"";
}

// A chip writes into the theme, and the theme applies itself to the look-and-feel at once.
TEST_F (ThemeSettingsTest, AChipRecoloursTheProgramAtOnceAndRevertPutsItBack)
{
    AppThemeEditPanel panel (*theme);
    const auto before = primary();
    auto* chip = findColourRow (panel, "Control Primary");
    ASSERT_NE (chip, nullptr);
    EXPECT_EQ (chip->getColour(), before);

    // The write goes from the chip to the theme and on to the look-and-feel, with no OK or message
    // loop between.
    chip->setColour (juce::Colours::hotpink);
    EXPECT_EQ (primary(), juce::Colours::hotpink);
    EXPECT_TRUE (panel.hasChanges());

    // Returns to the snapshot the panel took of the theme, after which the two agree and
    // hasChanges is false.
    panel.revertChanges();
    EXPECT_EQ (primary(), before);
    EXPECT_FALSE (panel.hasChanges());
}

TEST_F (ThemeSettingsTest, AFailedEditorSaveIsReportedAndKeepsTheSnapshot)
{
    // The panel must exist before the colour changes: its snapshot has to hold the old "Outline"
    // for revertChanges to restore.
    AppThemeEditPanel panel (*theme);
    juce::Colour before;
    theme->getColour ("Outline", before);
    theme->setColour ("Outline", juce::Colours::orange);

    const auto blocker = paths.root().getChildFile ("file");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    juce::StringArray reported;
    panel.chooseSaveFile = [&] (const juce::File&) { return blocker.getChildFile ("x.theme"); };
    panel.onSaveFailed = [&] (const juce::String& title, const juce::String&) { reported.add (title); };
    EXPECT_FALSE (panel.saveThemeToFile (true));
    EXPECT_EQ (reported, juce::StringArray ("Couldn't write to the file"));
    // Had the failed save taken a new snapshot, orange would count as the saved state and the
    // revert below would keep it.
    EXPECT_TRUE (panel.hasChanges()) << "no snapshot of an unsaved theme";

    panel.revertChanges();
    juce::Colour after;
    theme->getColour ("Outline", after);
    EXPECT_EQ (after, before);
}

TEST_F (ThemeSettingsTest, SwatchesAppendBeyondTheEndAndLiveInTheSettings)
{
    auto& kept = settings->getColourSwatches();
    // The list belongs to the settings and not to the picker, so it is emptied before the counts
    // are checked and again at the end.
    kept.clear();
    ColorPickerWithSwatches picker;
    picker.setSwatchColour (-1, juce::Colours::red);
    EXPECT_EQ (picker.getNumSwatches(), 0);
    // An index past the end appends, whatever its value: red lands at 0 and blue at 1, both asked
    // for at 40. Index 0 then exists, so green replaces red and two swatches remain. A negative
    // index is ignored, and reading past the end gives transparent black.
    picker.setSwatchColour (40, juce::Colours::red);
    picker.setSwatchColour (40, juce::Colours::blue);
    picker.setSwatchColour (0, juce::Colours::green);
    EXPECT_EQ (picker.getNumSwatches(), 2);
    EXPECT_EQ (picker.getSwatchColour (0), juce::Colours::green);
    EXPECT_EQ (picker.getSwatchColour (1), juce::Colours::blue);
    EXPECT_EQ (picker.getSwatchColour (7), juce::Colours::transparentBlack);

    // Every picker of the run shares the settings' list.
    EXPECT_EQ (kept.size(), 2);
    // A new picker, given no list, still sees the blue swatch.
    EXPECT_EQ (ColorPickerWithSwatches().getSwatchColour (1), juce::Colours::blue);
    kept.clear();
}

// The rows use the program's colour chip and picker: the chip writes the theme's lower-case text,
// and its call-out shows the editor's parts (alpha, preview, sliders, colour square).
TEST_F (ThemeSettingsTest, ColourRowsUseTheProgramsChipAndPicker)
{
    AppThemeEditPanel panel (*theme);
    panel.setSize (500, 1200);
    auto* row = findColourRow (panel, "Outline");
    ASSERT_NE (row, nullptr);
    auto& chip = row->getEditor();
    EXPECT_EQ (dynamic_cast<ColorPickerWithSwatches*> (&chip.getPicker())->getFlags(), 0x1B);
    EXPECT_EQ (chip.getBounds(), juce::LookAndFeel::getDefaultLookAndFeel().getPropertyComponentContentPosition (*row));

    // Upper-case text goes in and the theme holds it in lower case, so the file text stays uniform
    // however the colour was typed.
    chip.getColourValue() = "FF12AB34";
    EXPECT_EQ (theme->getColourValue ("Outline").toString(), "ff12ab34");
    juce::Colour now;
    theme->getColour ("Outline", now);
    EXPECT_EQ (now, juce::Colour (0xff12ab34));
    EXPECT_EQ (row->getColour(), juce::Colour (0xff12ab34));

    // A change of the theme reaches the chip.
    theme->setColour ("Outline", juce::Colours::orange);
    // The opposite direction: the chip follows the theme without being rebuilt or told by the
    // test.
    EXPECT_EQ (chip.getColour(), juce::Colours::orange);

    chip.showPopup();
    ASSERT_NE (chip.getCallOut(), nullptr);
    EXPECT_EQ (chip.getPicker().getFlags(), 0x1B) << "the call-out opens on the editor, not the swatch palette";
    EXPECT_NE (chip.getPicker().getColourSquare(), nullptr);
    chip.dismissPopup();
    // The theme belongs to the fixture, so the orange is taken out of it before the panel goes.
    panel.revertChanges();
}
