#include "TransportTestSupport.h"
#include "model/SongDocument.h"
#include "ui/CommandIDs.h"
#include "ui/transport/ControlBar.h"
#include "ui/transport/LoopControlComponent.h"
#include "ui/transport/MasterVolumeMeterSlider.h"
#include "ui/transport/ToolsPanel.h"

#include <gtest/gtest.h>

using transport_test::pump;

namespace
{
class ControlBarTest : public ::testing::Test, protected transport_test::Fixture
{
protected:
    std::unique_ptr<ControlBar> makeBar (int width = 1920)
    {
        auto bar = std::make_unique<ControlBar> (dsp, transport, beats, chords, commandManager);
        bar->setSize (width, 80);
        return bar;
    }

    juce::ApplicationCommandManager commandManager;
};
} // namespace

TEST_F (ControlBarTest, ToolbarsTakeTheSideWidthAndTheReadoutTheMiddle)
{
    struct Case
    {
        int width, left, right;
    };
    static const Case kCases[] = { { 470, 100, 100 }, { 300, 100, 100 }, { 150, 100, 50 }, { 80, 80, 0 },
                                   { 1270, 500, 500 }, { 1920, 825, 825 } };
    auto bar = makeBar();
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.width);
        bar->setSize (c.width, 80);
        EXPECT_EQ (bar->getLeftToolbar().getWidth(), c.left);
        EXPECT_EQ (bar->getRightToolbar().getWidth(), c.right);
        EXPECT_EQ (bar->getLeftToolbar().getHeight(), 46);
        EXPECT_EQ (bar->getLeftToolbar().getY(), 17);
        EXPECT_EQ (bar->getReadout().getBounds(),
                   juce::Rectangle<int> (c.left, 5, juce::jmax (0, c.width - c.left - c.right), 70));
    }
}

TEST_F (ControlBarTest, SnapChoiceFollowsTheModelBothWays)
{
    auto bar = makeBar();
    auto* combo = bar->getSnapCombo();
    ASSERT_NE (combo, nullptr);

    for (auto v : { SnappingValue (6), SnappingValue (7) })
    {
        beats.setSnapping (v, nullptr);
        pump (30);
        EXPECT_EQ (combo->getSelectedId(), 0) << "value " << (int) v;
    }
    combo->setSelectedId (6, juce::sendNotificationSync); // "Bar if close"
    EXPECT_EQ ((int) beats.getSnapping(), 5);
    beats.setSnapping (SnappingValue (4), nullptr);
    pump (30);
    EXPECT_EQ (combo->getText(), "Beat");
}

TEST_F (ControlBarTest, PlayButtonFollowsThePlayStateAndTheReadoutWaitsForASong)
{
    auto bar = makeBar();
    auto* play = bar->findItem (ControlBarItemFactory::play);
    ASSERT_NE (play, nullptr);
    EXPECT_FALSE (bar->getReadout().isEnabled());

    setPlayState (TransportModel::Stopped);
    EXPECT_TRUE (bar->getReadout().isEnabled());
    EXPECT_FALSE (play->getToggleState());
    setPlayState (TransportModel::Playing);
    EXPECT_TRUE (play->getToggleState());
    setPlayState (TransportModel::Stopped);
    EXPECT_FALSE (play->getToggleState());
}

// Without an audio device nothing can play: a notice takes the readout's place and says where to
// choose a device, its click opens the audio settings, and the play button shows play.
TEST_F (ControlBarTest, WithoutADeviceANoticeTakesTheReadoutsPlaceAndOpensTheAudioSettings)
{
    struct AudioSettingsCommand : juce::ApplicationCommandTarget
    {
        int opened = 0;
        juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
        void getAllCommands (juce::Array<juce::CommandID>& ids) override { ids.add (CommandIDs::audioSettings); }
        void getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info) override
        {
            info = juce::ApplicationCommandInfo (id);
            info.shortName = "Change the audio device settings";
        }
        bool perform (const InvocationInfo&) override { return ++opened > 0; }
    } settingsCommand;
    commandManager.registerAllCommandsForTarget (&settingsCommand);
    commandManager.setFirstCommandTarget (&settingsCommand);

    auto bar = makeBar (1200);
    auto* play = bar->findItem (ControlBarItemFactory::play);
    ASSERT_NE (play, nullptr);
    auto& notice = bar->getDeviceNotice();
    setPlayState (TransportModel::Stopped);
    EXPECT_FALSE (notice.isVisible());
    EXPECT_TRUE (bar->getReadout().isVisible());

    setPlayState (TransportModel::DeviceUnavailable);
    EXPECT_TRUE (notice.isVisible());
    EXPECT_FALSE (bar->getReadout().isVisible());
    EXPECT_EQ (notice.getBounds(), bar->getReadout().getBounds());
    EXPECT_FALSE (play->getToggleState()) << "nothing plays";
    EXPECT_TRUE (notice.getTooltip().contains ("Audio Settings"));

    ASSERT_TRUE (notice.onClick != nullptr);
    notice.onClick();
    pump (50);
    EXPECT_EQ (settingsCommand.opened, 1);

    setPlayState (TransportModel::Stopped); // a device runs again
    EXPECT_FALSE (notice.isVisible());
    EXPECT_TRUE (bar->getReadout().isVisible());
    commandManager.setFirstCommandTarget (nullptr);
}

TEST_F (ControlBarTest, ViewButtonsShowOneViewAndTheWaveButtonCanBeDisabled)
{
    auto bar = makeBar();
    auto* wave = bar->findItem (ControlBarItemFactory::wave);
    auto* mixer = bar->findItem (ControlBarItemFactory::mixer);
    ASSERT_NE (wave, nullptr);
    ASSERT_NE (mixer, nullptr);

    bar->setViewerButtons (0, true);
    EXPECT_TRUE (wave->getToggleState());
    EXPECT_FALSE (mixer->getToggleState());
    bar->setViewerButtons (1, false);
    EXPECT_FALSE (wave->getToggleState());
    EXPECT_TRUE (mixer->getToggleState());
    EXPECT_FALSE (wave->isEnabled());
}

// Clicking "wave" while it is on asks for nothing; "mixer" asks for the stems view and turns
// "wave" off: the two are never on together.
TEST_F (ControlBarTest, ClickingAViewButtonThatIsOnDoesNothing)
{
    struct Target : juce::ApplicationCommandTarget
    {
        juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
        void getAllCommands (juce::Array<juce::CommandID>& c) override { c.addArray ({ CommandIDs::showWaveform, CommandIDs::showStems }); }
        void getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info) override
        {
            info.setInfo (id == CommandIDs::showWaveform ? "Show Waveform" : "Show Stems", {}, "View", 0);
        }
        bool perform (const InvocationInfo& info) override
        {
            performed.push_back (info.commandID);
            return true;
        }
        std::vector<juce::CommandID> performed;
    } target;
    commandManager.registerAllCommandsForTarget (&target);
    commandManager.setFirstCommandTarget (&target);

    auto bar = makeBar();
    auto* wave = dynamic_cast<juce::Button*> (bar->findItem (ControlBarItemFactory::wave));
    auto* mixer = dynamic_cast<juce::Button*> (bar->findItem (ControlBarItemFactory::mixer));
    ASSERT_NE (wave, nullptr);
    ASSERT_NE (mixer, nullptr);
    bar->setViewerButtons (0, true);

    wave->triggerClick();
    pump (50);
    EXPECT_TRUE (target.performed.empty());
    EXPECT_TRUE (wave->getToggleState());
    EXPECT_FALSE (mixer->getToggleState());

    mixer->triggerClick();
    ASSERT_TRUE (testing_support::pumpUntil ([&target] { return ! target.performed.empty(); }, 2000));
    EXPECT_EQ (target.performed, std::vector<juce::CommandID> { CommandIDs::showStems });
    EXPECT_TRUE (mixer->getToggleState());
    EXPECT_FALSE (wave->getToggleState());
    commandManager.setFirstCommandTarget (nullptr);
}

TEST_F (ControlBarTest, ButtonsTakeTheirCommandsTooltipsAndTickedStates)
{
    struct Target : juce::ApplicationCommandTarget
    {
        juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
        void getAllCommands (juce::Array<juce::CommandID>& c) override { c.add (0x300050); }
        void getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info) override
        {
            info.setInfo ("Toggle Loop", "Toggle looping", "Transport", 0);
            info.setTicked (looping);
            info.addDefaultKeypress ('l', 0);
            info.addDefaultKeypress (juce::KeyPress::playKey, 0); // a key without a name here
            juce::ignoreUnused (id);
        }
        bool perform (const InvocationInfo&) override { looping = ! looping; return true; }
        bool looping = false;
    } target;
    commandManager.registerAllCommandsForTarget (&target);
    commandManager.setFirstCommandTarget (&target);

    auto bar = makeBar();
    auto* loop = dynamic_cast<juce::Button*> (bar->findItem (ControlBarItemFactory::loop));
    ASSERT_NE (loop, nullptr);
    EXPECT_TRUE (loop->getTooltip().startsWith ("Toggle looping [shortcut: 'L']")) << loop->getTooltip();
    EXPECT_FALSE (loop->getTooltip().contains ("[]")) << loop->getTooltip();

    loop->triggerClick();
    pump (50);
    commandManager.commandStatusChanged();
    pump (50);
    EXPECT_TRUE (target.looping);
    EXPECT_TRUE (loop->getToggleState());
    commandManager.setFirstCommandTarget (nullptr);
}

TEST_F (ControlBarTest, AnEmptyLeftToolbarSaysNoIconsFound)
{
    auto bar = makeBar (800);
    bar->getLeftToolbar().clear();
    juce::Image image (juce::Image::RGB, 800, 80, true);
    juce::Graphics g (image);
    bar->paint (g); // the bar's own drawing, without the readout over it
    // The message is drawn in white over the dark bar, in the middle.
    int whitePixels = 0;
    for (int x = 300; x < 500; ++x)
        for (int y = 30; y < 50; ++y)
            whitePixels += image.getPixelAt (x, y).getBrightness() > 0.9f ? 1 : 0;
    EXPECT_GT (whitePixels, 20);
}

TEST_F (ControlBarTest, ShowingALoadedSongRewritesNothing)
{
    // Values the sliders cannot show exactly: a bound slider that wrote what it shows would store
    // 0.88, 0.56 and 20 and mark the song changed.
    dsp.getState().setProperty (IDs::speed, 0.8803, nullptr);
    dsp.getState().setProperty (IDs::masterVolume, 0.555, nullptr);
    transport.getState().setProperty (IDs::LooperNumRepeats, 25, nullptr);
    transport.getState().setProperty (IDs::LooperBeatsToMove, 33, nullptr);

    int writes = 0;
    struct Counter : juce::ValueTree::Listener
    {
        explicit Counter (int& n) : count (n) {}
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++count; }
        int& count;
    } counter (writes);
    auto dspTree = dsp.getState();
    auto transportTree = transport.getState();
    dspTree.addListener (&counter);
    transportTree.addListener (&counter);

    {
        auto bar = makeBar();
        ToolsPanel tools (dsp, metronome, transport, phraseTrainer, keyTrainer, chords, &commandManager);
        auto& loops = tools.getLoopControl();
        pump (100);
        EXPECT_EQ (writes, 0);
        EXPECT_DOUBLE_EQ ((double) dspTree[IDs::speed], 0.8803);
        EXPECT_DOUBLE_EQ ((double) dspTree[IDs::masterVolume], 0.555);
        EXPECT_EQ ((int) transportTree[IDs::LooperNumRepeats], 25);
        EXPECT_EQ ((int) transportTree[IDs::LooperBeatsToMove], 33);

        // A user's move writes.
        tools.getTempoSlider().setValue (1.25, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (dsp.speed.get(), 1.25f);
        loops.getRepeatCount().setValue (4, juce::sendNotificationSync);
        EXPECT_EQ (transport.getLooperNumRepeats(), 4);
        EXPECT_TRUE (transportTree[IDs::LooperNumRepeats].isInt());
    }
    dspTree.removeListener (&counter);
    transportTree.removeListener (&counter);
}

// The default window is 1200 pixels wide: both toolbars show every item of their default sets
// (no overflow button), at the widest window too.
TEST_F (ControlBarTest, EveryDefaultItemShowsAtTheDefaultWindowWidth)
{
    for (const int width : { 1200, 1920 })
    {
        SCOPED_TRACE (width);
        auto bar = makeBar (width);
        for (auto* toolbar : { &bar->getLeftToolbar(), &bar->getRightToolbar() })
        {
            ASSERT_GT (toolbar->getNumItems(), 0);
            for (int i = 0; i < toolbar->getNumItems(); ++i)
            {
                auto* item = toolbar->getItemComponent (i);
                SCOPED_TRACE (item->getItemId());
                EXPECT_TRUE (item->isVisible());
                EXPECT_LE (item->getRight(), toolbar->getWidth());
            }
        }
        // The speed and pitch live in the bottom panel's Tools tab, not on the toolbars.
        EXPECT_EQ (bar->findItem (ControlBarItemFactory::tempoScale), nullptr);
        EXPECT_EQ (bar->findItem (ControlBarItemFactory::semitones), nullptr);
    }
}

// The logo item: our own drawing in the control bar's icon colour, no command, 36 pixels.
TEST_F (ControlBarTest, TheLogoItemDrawsOurLogo)
{
    ControlBarItemFactory factory (dsp, commandManager);
    std::unique_ptr<juce::ToolbarItemComponent> logo (factory.createItem (ControlBarItemFactory::logo));
    ASSERT_NE (logo, nullptr);
    auto* button = dynamic_cast<ButtonToolbarItemComponent*> (logo.get());
    ASSERT_NE (button, nullptr);
    EXPECT_EQ (button->getCommandID(), 0);
    int preferred = 0, minimum = 0, maximum = 0;
    ASSERT_TRUE (logo->getToolbarItemSizes (46, false, preferred, minimum, maximum));
    EXPECT_EQ (preferred, 36);

    juce::Toolbar toolbar;
    toolbar.setBounds (0, 0, 200, 46);
    toolbar.addItem (factory, ControlBarItemFactory::logo);
    auto* placed = toolbar.getItemComponent (0);
    ASSERT_NE (placed, nullptr);
    const auto image = placed->createComponentSnapshot (placed->getLocalBounds(), true, 1.0f);
    int inked = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            inked += image.getPixelAt (x, y).getAlpha() > 128 ? 1 : 0;
    EXPECT_GT (inked, 60) << "the drawing shows";
    EXPECT_LT (inked, image.getWidth() * image.getHeight() / 2) << "a drawing, not a filled box";
}

//==============================================================================
// Customising the toolbars

namespace
{
/** The first component under root (root included) of type T that passes the check. */
template <typename T>
T* findInside (juce::Component& root, std::function<bool (T&)> check = [] (T&) { return true; })
{
    if (auto* t = dynamic_cast<T*> (&root); t != nullptr && check (*t))
        return t;
    for (auto* child : root.getChildren())
        if (auto* found = findInside<T> (*child, check))
            return found;
    return nullptr;
}

std::vector<int> itemIds (juce::Toolbar& toolbar)
{
    std::vector<int> ids;
    for (int i = 0; i < toolbar.getNumItems(); ++i)
        ids.push_back (toolbar.getItemId (i));
    return ids;
}

/** The left toolbar's default set. */
std::vector<int> leftDefaults (ControlBarItemFactory& factory)
{
    juce::Array<int> ids;
    const auto kept = factory.toolbarIndex;
    factory.toolbarIndex = 0;
    factory.getDefaultItemSet (ids);
    factory.toolbarIndex = kept;
    return { ids.begin(), ids.end() };
}

class ControlBarCustomisationTest : public ControlBarTest
{
protected:
    /** Closes the open dialog as its close button does and lets its end arrive. */
    void closeDialog (ControlBar& bar)
    {
        auto* dialog = dynamic_cast<juce::DocumentWindow*> (bar.getCustomisationDialog());
        ASSERT_NE (dialog, nullptr);
        dialog->closeButtonPressed();
        ASSERT_TRUE (testing_support::pumpUntil ([&bar] { return bar.getCustomisationDialog() == nullptr; }, 3000));
    }

    juce::var stored (const char* key) { return settings->getSetting (IDs::UiState, juce::Identifier (key)); }
};
} // namespace

// The logo can only be placed through the dialog: dropped from its palette onto the left toolbar,
// it is stored when the dialog closes and the next control bar shows it.
TEST_F (ControlBarCustomisationTest, ALogoDroppedFromThePaletteIsStoredAndRestored)
{
    auto bar = makeBar();
    auto& left = bar->getLeftToolbar();
    const auto before = itemIds (left);
    bar->showCustomisationDialog();
    auto* dialog = bar->getCustomisationDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_TRUE (dialog->isCurrentlyModal());

    auto* palette = findInside<juce::ToolbarItemPalette> (*dialog);
    ASSERT_NE (palette, nullptr);
    auto* logo = findInside<juce::ToolbarItemComponent> (*palette, [] (auto& item) { return item.getItemId() == ControlBarItemFactory::logo; });
    ASSERT_NE (logo, nullptr) << "the palette offers the logo";
    // Ids without an item are left out of the palette; the tempo slider and pitch control are in it.
    EXPECT_EQ (findInside<juce::ToolbarItemComponent> (*palette, [] (auto& item) { return item.getItemId() == 4; }), nullptr);
    EXPECT_NE (findInside<juce::ToolbarItemComponent> (*palette, [] (auto& item) { return item.getItemId() == ControlBarItemFactory::tempoScale; }),
               nullptr);

    // The framework's drag of a palette item over the toolbar: the item moves onto it.
    const juce::DragAndDropTarget::SourceDetails drag (juce::Toolbar::toolbarDragDescriptor, logo, { 2, 20 });
    ASSERT_TRUE (left.isInterestedInDragSource (drag));
    left.itemDragMove (drag);
    left.itemDropped (drag);
    EXPECT_EQ (left.getItemId (0), ControlBarItemFactory::logo);

    closeDialog (*bar);
    auto expected = before;
    expected.insert (expected.begin(), ControlBarItemFactory::logo);
    EXPECT_EQ (itemIds (left), expected);
    const auto text = stored ("CB.LeftToolbar").toString();
    EXPECT_TRUE (text.startsWith ("TB:8 ")) << text;

    bar.reset();
    auto next = makeBar();
    EXPECT_EQ (itemIds (next->getLeftToolbar()), expected);
    // The right toolbar keeps its default set; the count-in options still open their popup.
    EXPECT_NE (next->findItem (ControlBarItemFactory::snapTo), nullptr);
    auto* options = dynamic_cast<juce::Button*> (next->findItem (ControlBarItemFactory::countInOptions));
    ASSERT_NE (options, nullptr);
    EXPECT_TRUE ((bool) options->onClick);
}

// "Restore to default set of items" gives the left toolbar its own defaults, although the
// factory was last asked for the right toolbar's.
TEST_F (ControlBarCustomisationTest, RestoringTheDefaultsGivesTheLeftToolbarsSet)
{
    auto bar = makeBar();
    auto& left = bar->getLeftToolbar();
    ControlBarItemFactory factory (dsp, commandManager);
    left.clear();
    bar->showCustomisationDialog();
    auto* dialog = bar->getCustomisationDialog();
    ASSERT_NE (dialog, nullptr);
    auto* restore = findInside<juce::TextButton> (*dialog, [] (auto& b) { return b.getButtonText().startsWith ("Restore"); });
    ASSERT_NE (restore, nullptr);
    restore->triggerClick();
    ASSERT_TRUE (testing_support::pumpUntil ([&left] { return left.getNumItems() > 0; }, 2000));
    EXPECT_EQ (itemIds (left), leftDefaults (factory));
    closeDialog (*bar);
}

// The dialog's style choice applies to both toolbars and sets the bar's toolbar thickness; it is
// stored with the items. A stored set that leaves the left toolbar empty says "No icons found".
TEST_F (ControlBarCustomisationTest, TheChosenStyleAppliesToBothToolbarsAndIsKept)
{
    auto bar = makeBar (1200);
    bar->showCustomisationDialog();
    auto* dialog = bar->getCustomisationDialog();
    ASSERT_NE (dialog, nullptr);
    auto* styles = findInside<juce::ComboBox> (*dialog, [] (auto& box) { return box.getItemText (0) == "Show icons only"; });
    ASSERT_NE (styles, nullptr);
    styles->setSelectedId (1, juce::sendNotificationSync); // "Show icons only"
    bar->getLeftToolbar().clear();
    closeDialog (*bar);

    EXPECT_EQ (bar->getRightToolbar().getStyle(), juce::Toolbar::iconsOnly);
    EXPECT_EQ (bar->getLeftToolbar().getHeight(), 36);
    EXPECT_EQ (bar->getLeftToolbar().getY(), 22);
    EXPECT_EQ ((int) stored ("CB.ToolbarStyle"), (int) juce::Toolbar::iconsOnly);
    EXPECT_EQ (stored ("CB.LeftToolbar").toString(), "TB:");

    bar.reset();
    auto next = makeBar (1200);
    EXPECT_EQ (next->getLeftToolbar().getNumItems(), 0);
    EXPECT_EQ (next->getLeftToolbar().getStyle(), juce::Toolbar::iconsOnly);
    EXPECT_EQ (next->getRightToolbar().getStyle(), juce::Toolbar::iconsOnly);
    EXPECT_EQ (next->getLeftToolbar().getHeight(), 36);
}

// The snap-to choice placed on the left toolbar and then removed there: the bar binds the right
// toolbar's choice instead of keeping a pointer to the deleted one.
TEST_F (ControlBarCustomisationTest, RemovingTheBoundSnapChoiceBindsTheOtherOne)
{
    settings->setSetting (IDs::UiState, juce::Identifier ("CB.LeftToolbar"), "TB:17 9 16");
    auto bar = makeBar();
    auto& left = bar->getLeftToolbar();
    EXPECT_EQ (itemIds (left), (std::vector<int> { 17, 9, 16 }));
    auto* leftSnap = dynamic_cast<ComboBoxToolbarItem*> (left.getItemComponent (0));
    ASSERT_NE (leftSnap, nullptr);
    EXPECT_EQ (bar->getSnapCombo(), &leftSnap->getComboBox());

    bar->showCustomisationDialog();
    left.removeToolbarItem (0); // dragged off the toolbar
    EXPECT_EQ (bar->getSnapCombo(), nullptr);
    closeDialog (*bar);

    auto* rightSnap = findInside<ComboBoxToolbarItem> (bar->getRightToolbar());
    ASSERT_NE (rightSnap, nullptr);
    ASSERT_EQ (bar->getSnapCombo(), &rightSnap->getComboBox());
    beats.setSnapping (SnappingValue (4), nullptr);
    pump (30);
    EXPECT_EQ (rightSnap->getComboBox().getText(), "Beat");
}

// A right-click on the toolbars offers the customisation and presses no button; a stored text
// that is no item list leaves the defaults.
TEST_F (ControlBarCustomisationTest, ARightClickOpensTheMenuAndPressesNoButton)
{
    struct Target : juce::ApplicationCommandTarget
    {
        juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
        void getAllCommands (juce::Array<juce::CommandID>& c) override { c.add (0x300050); }
        void getCommandInfo (juce::CommandID, juce::ApplicationCommandInfo& info) override
        {
            info.setInfo ("Toggle Loop", {}, "Transport", 0);
        }
        bool perform (const InvocationInfo&) override { ++performed; return true; }
        int performed = 0;
    } target;
    commandManager.registerAllCommandsForTarget (&target);
    commandManager.setFirstCommandTarget (&target);

    settings->setSetting (IDs::UiState, juce::Identifier ("CB.LeftToolbar"), "no toolbar");
    auto bar = makeBar();
    ControlBarItemFactory factory (dsp, commandManager);
    EXPECT_EQ (itemIds (bar->getLeftToolbar()), leftDefaults (factory));

    auto* loop = dynamic_cast<ButtonToolbarItemComponent*> (bar->findItem (ControlBarItemFactory::loop));
    ASSERT_NE (loop, nullptr);
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent rightClick (juce::Desktop::getInstance().getMainMouseSource(), { 10.0f, 10.0f },
                                       juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier), 0.0f, 0.0f, 0.0f,
                                       0.0f, 0.0f, loop, loop, now, { 10.0f, 10.0f }, now, 1, false);
    loop->mouseDown (rightClick);
    bar->mouseDown (rightClick); // the bar listens to the toolbars' mouse events
    // The menu opens at once. (Checked at once: on a shared display another program's window may
    // take the focus, and a menu closes when its program loses it.)
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "the menu was up";
    loop->mouseUp (rightClick);
    pump (50);
    EXPECT_EQ (target.performed, 0);
    commandManager.setFirstCommandTarget (nullptr);
}
