/*
 * Opens the program's tool windows on a display and checks how they are owned, closed, placed,
 * themed and given keys. A FloatingToolWindow is created with a plain new and puts itself into the
 * owner slot named in its options; from then on the slot owns it, and closing the window or
 * resetting the slot deletes it. Window positions go through the settings under a position key, so
 * a window without one leaves nothing behind. The later tests feed a command manager with small
 * command targets to see how the keyboard help labels its keys and lists the shortcuts.
 */
#include "StandaloneApplication.h"
#include <gtest/gtest.h>

#include "RootScreenshot.h"
#include "ThemeTestSupport.h"
#include "app/AppSettings.h"
#include "support/TempFolder.h"
#include "ui/AboutWindow.h"
#include "ui/AssetManager.h"
#include "ui/FloatingToolWindow.h"
#include "ui/KeyboardHelpWindow.h"
#include "ui/MainWindow.h"
#include "ui/settings/AppTheme.h"

namespace
{
/** A tool window of the given size with the loose size limits the program's tool windows have. */
FloatingToolWindow::Options toolWindowOptions (const juce::String& title, juce::Component* content,
                                               FloatingToolWindow::OwnerSlot& slot, int width, int height)
{
    // Fields not named here keep their defaults, among them the position key and the close
    // callback. The slot is passed by address and must outlive the window; the content is created
    // with new by the callers, which do not delete it.
    return { .title = title, .content = content, .ownerSlot = &slot, .width = width, .height = height,
             .minWidth = 100, .minHeight = 50, .maxWidth = 10000, .maxHeight = 10000 };
}

// Runs the message loop for the given time, so that moves, repaints and posted clicks take effect
// before the next check.
void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// There is no primary display when the program runs without a screen.
bool haveDisplay()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

using ui_test::takeScreenshot;

/** A few commands with default keys, so the keyboard map has keys to mark. */
struct DemoCommands : juce::ApplicationCommandTarget
{
    // Null ends the chain of targets, so these commands are looked up here alone.
    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands (juce::Array<juce::CommandID>& ids) override { ids.addArray ({ 1, 2, 3, 4 }); }
    void getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info) override
    {
        // Ids start at 1 and index this table as id - 1, so a new command needs an entry here and
        // its id in getAllCommands.
        static const std::pair<const char*, int> kCommands[] = {
            { "Play", juce::KeyPress::spaceKey }, { "Loop", 'l' }, { "Metronome", 'm' }, { "Zoom In", '=' }
        };
        const auto& [name, key] = kCommands[id - 1];
        info.setInfo (name, name, "Demo", 0);
        info.addDefaultKeypress (key, juce::ModifierKeys::noModifiers);
    }
    bool perform (const InvocationInfo&) override { return true; }
};

// Records each key it is given but claims only 'A', which lets a test tell that a key arrived from
// whether it was handled.
struct CountingComponent : juce::Component
{
    bool keyPressed (const juce::KeyPress& key) override
    {
        keys.add (key);
        return key.getKeyCode() == 'A';
    }
    juce::Array<juce::KeyPress> keys;
};

// Gives each test its own application paths, look-and-feel and settings, and one slot for the
// window under test.
class FloatingToolWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping in SetUp keeps the test body from running, but TearDown still runs, so it must
        // not depend on the settings having been read.
        if (! haveDisplay())
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        // The scoped paths are a member and thus already in force when the settings file is
        // located.
        settings = AppSettings::readSettingsFile (AppSettings::makeFileOptions());
        ASSERT_NE (settings, nullptr);
        AppTheme::setThemesFolder (paths.root().getChildFile ("themes"));
    }

    // The themes folder is static state, so it is cleared for the tests that follow.
    void TearDown() override { AppTheme::setThemesFolder ({}); }

    // Opens the keyboard help without a command manager and returns the window now in the slot.
    // The pointer is borrowed: it dangles once the window is closed, the slot is reset or another
    // window takes its place.
    FloatingToolWindow* openKeyHelp (std::function<void()> onClose = {})
    {
        auto options = KeyboardHelpWindow::windowOptions (slot, nullptr);
        options.onClose = std::move (onClose);
        // The result is not kept because the window has entered itself into the slot by the time
        // the constructor returns.
        new FloatingToolWindow (std::move (options));
        return slot.get();
    }

    // Members are destroyed in reverse order, so a window still in the slot goes before the
    // settings, the look-and-feel and the paths.
    testing_support::ScopedAppPaths paths;
    testing_support::ScopedAppLookAndFeel lookAndFeel;
    std::unique_ptr<AppSettings> settings;
    FloatingToolWindow::OwnerSlot slot;
};
}

// Closes the help with Escape and opens it again to see the stored position applied.
TEST_F (FloatingToolWindowTest, EscapeClosesOnceAndThePositionComesBack)
{
    int closed = 0;
    auto* window = openKeyHelp ([&] { ++closed; });
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (window->getWidth(), 830);
    EXPECT_EQ (window->getHeight(), 470);
    window->setTopLeftPosition (37, 41);
    pump (100);

    // Called through the Component base, where keyPressed is public whatever access the window
    // class gives its override.
    EXPECT_TRUE (static_cast<juce::Component*> (window)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (closed, 1);
    // Closing has deleted the window, so the old pointer must not be used until it is assigned
    // again.
    EXPECT_EQ (slot, nullptr);
    const auto stored = settings->getWindowPosTree()["KeyHelpPos"].toString();
    EXPECT_TRUE (stored.isNotEmpty());

    window = openKeyHelp();
    pump (100);
    // No initial position was given this time, so (37, 41) can only come from the settings.
    EXPECT_EQ (window->getPosition(), juce::Point<int> (37, 41));
    slot.reset();
}

// show hands back the window that is already open, whereas constructing a second one would replace
// it.
TEST_F (FloatingToolWindowTest, ShowingKeyboardHelpTwiceKeepsOneWindow)
{
    auto* first = KeyboardHelpWindow::show (slot, nullptr);
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getName(), "Keyboard Help");
    EXPECT_EQ (first->getPositionKey(), "KeyHelpPos");
    EXPECT_EQ (KeyboardHelpWindow::show (slot, nullptr), first);

    // The About window is tracked by a SafePointer, which does not own it, so the test deletes it
    // by hand below.
    juce::Component::SafePointer<juce::DialogWindow> about;
    AboutWindow::show (about, "5.2.00");
    ASSERT_NE (about.getComponent(), nullptr);
    auto* aboutWindow = about.getComponent();
    EXPECT_EQ (aboutWindow->getWidth(), 550);
    AboutWindow::show (about, "5.2.00");
    EXPECT_EQ (about.getComponent(), aboutWindow);
    pump (100);
    delete about.getComponent();
    slot.reset();
}

// The SafePointer turns null when its window is deleted, proving that the first window went when
// the second took the slot.
TEST_F (FloatingToolWindowTest, OpeningAgainReplacesTheWindowInTheSlot)
{
    juce::Component::SafePointer<FloatingToolWindow> first (openKeyHelp());
    auto* second = openKeyHelp();
    EXPECT_EQ (first.getComponent(), nullptr);
    EXPECT_EQ (slot.get(), second);
    slot.reset();
}

TEST_F (FloatingToolWindowTest, WindowWithoutKeyNeverWritesItsPosition)
{
    // The options hold only a pointer to this point, so it has to stay alive until the window is
    // built.
    const juce::Point<int> where (100, 120);
    auto options = toolWindowOptions ("Metronome Options", new juce::Component(), slot, 200, 100);
    options.alwaysOnTop = true;
    options.forwardKeysToMainWindow = true;
    options.initialPosition = &where;
    new FloatingToolWindow (std::move (options));
    ASSERT_NE (slot, nullptr);
    pump (50);
    EXPECT_EQ (slot->getPosition(), where);
    EXPECT_TRUE (slot->isAlwaysOnTop());
    slot->closeButtonPressed();
    EXPECT_EQ (slot, nullptr);
    // With no position key, closing stores nothing, and the position tree is still empty.
    EXPECT_EQ (settings->getWindowPosTree().getNumProperties(), 0);
}

// First tests the forwarder alone on a parent and child, then as part of a real tool window.
TEST_F (FloatingToolWindowTest, ForwardedKeysReachTheTargetAndItsParents)
{
    KeyListenerForwarder forwarder;
    EXPECT_FALSE (forwarder.keyPressed (juce::KeyPress ('A'), nullptr)); // no target

    CountingComponent parent;
    juce::Component child;
    // The child does not handle keys itself, so a key sent to it has to travel up to the parent.
    parent.addChildComponent (child);
    forwarder.setTarget (&child);
    EXPECT_TRUE (forwarder.keyPressed (juce::KeyPress ('A'), nullptr));
    EXPECT_FALSE (forwarder.keyPressed (juce::KeyPress ('B'), nullptr));
    // 'A' and 'B' both arrived although only 'A' was claimed; the first 'A', sent before there was
    // a target, is not among them.
    EXPECT_EQ (parent.keys.size(), 2);

    // With a main window, a tool window that forwards keys hands them to it.
    juce::ApplicationCommandManager commands;
    // The main window exists before the tool window is built, so there is one to find as the key
    // target.
    MainWindow main ("Lyrovant 5", commands, nullptr);
    pump (50);
    auto options = toolWindowOptions ("Forwarding Tool", new juce::Component(), slot, 400, 500);
    options.forwardKeysToMainWindow = true;
    new FloatingToolWindow (std::move (options));
    ASSERT_NE (slot, nullptr);
    EXPECT_EQ (FloatingToolWindow::findMainWindow(), &main);
    EXPECT_EQ (slot->getKeyForwarder().getTarget(), &main);
    // The tool window goes first, while the main window it forwards to is still alive.
    slot.reset();
}

// Shows three windows side by side, checks the key labels, and takes one screenshot for each of
// three themes.
TEST_F (FloatingToolWindowTest, ScreenshotsOfToolWindowsWithThemes)
{
    AppTheme theme (true);
    ASSERT_TRUE (theme.loadThemeFile ("Orange Crush"));

    // A gallery of framework widgets in the program's look-and-feel.
    struct Gallery : juce::Component
    {
        Gallery()
        {
            for (auto* c : std::initializer_list<juce::Component*> { &button, &toggle, &slider, &combo, &editor, &label, &group, &bar })
                addAndMakeVisible (c);
            button.setButtonText ("Analyse");
            toggle.setButtonText ("Loop");
            toggle.setToggleState (true, juce::dontSendNotification);
            slider.setValue (0.6);
            // Combo box ids start at 1, because 0 stands for no selection.
            combo.addItemList ({ "Orange Crush", "Prism", "Lights" }, 1);
            combo.setSelectedId (1);
            editor.setText ("Verse 1");
            label.setText ("Tempo", juce::dontSendNotification);
            AppLookAndFeel::configureLabel (label, nullptr, true);
            group.setText ("Metronome");
            power = AssetManager::createPowerButton ("Power");
            power->setToggleState (true, juce::dontSendNotification);
            addAndMakeVisible (*power);
            // Comes last because it triggers resized, which dereferences the power button.
            setSize (420, 260);
        }
        void paint (juce::Graphics& g) override { AppLookAndFeel::fillPanelGradient (g, getLocalBounds(), 1.0f); }
        void resized() override
        {
            group.setBounds (10, 10, 400, 240);
            button.setBounds (30, 40, 120, 28);
            toggle.setBounds (170, 40, 100, 28);
            // Only the position is set, so the button keeps the size it was created with.
            power->setTopLeftPosition (290, 46);
            slider.setBounds (30, 80, 360, 28);
            combo.setBounds (30, 120, 200, 26);
            label.setBounds (250, 120, 120, 26);
            editor.setBounds (30, 160, 200, 26);
            bar.setBounds (30, 200, 360, 20);
        }
        juce::TextButton button;
        juce::ToggleButton toggle;
        juce::Slider slider { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };
        juce::ComboBox combo;
        juce::TextEditor editor;
        juce::Label label;
        juce::GroupComponent group;
        // The progress bar keeps a reference to this value, so it is declared before the bar.
        double progress = 0.4;
        juce::ProgressBar bar { progress };
        std::unique_ptr<SvgButton> power;
    };

    FloatingToolWindow::OwnerSlot gallerySlot, aboutSlot;
    // The places are chosen to avoid overlap: the gallery starts at x = 20 and is 420 wide, so the
    // help begins at 440, and it ends at y = 310, above the About window at 330.
    const juce::Point<int> galleryAt (20, 20), helpAt (440, 20), aboutAt (20, 330);
    auto galleryOptions = toolWindowOptions ("Look and Feel", new Gallery(), gallerySlot, 420, 290);
    galleryOptions.initialPosition = &galleryAt;
    new FloatingToolWindow (std::move (galleryOptions));
    juce::ApplicationCommandManager commands;
    DemoCommands demo;
    commands.registerAllCommandsForTarget (&demo);
    const auto labels = KeyboardHelpWindow::collectKeyLabels (commands);
    EXPECT_EQ (labels.size(), 4u);
    // The command was registered with 'l' but is found under 'L', so lookups of letters must use
    // upper case.
    EXPECT_EQ (labels.at ('L'), "Loop");
    EXPECT_EQ (labels.at (juce::KeyPress::spaceKey), "Play");
    auto helpOptions = KeyboardHelpWindow::windowOptions (slot, &commands);
    // Without its usual key the help opens at the given point and stores no position.
    helpOptions.positionKey = {};
    helpOptions.initialPosition = &helpAt;
    new FloatingToolWindow (std::move (helpOptions));
    auto aboutOptions = toolWindowOptions ("About Lyrovant", new AboutWindow ("5.2.00", AboutWindow::getCompileDate()),
                                           aboutSlot, 600, 360);
    aboutOptions.initialPosition = &aboutAt;
    new FloatingToolWindow (std::move (aboutOptions));
    // Gives all three windows time to be painted before the picture is taken.
    pump (600);

    const auto orange = takeScreenshot ("ui_theme_orange_crush.png");
    EXPECT_TRUE (orange.existsAsFile());

    for (const auto* name : { "A Whiter Shade of Pale", "Purple Rain" })
    {
        ASSERT_TRUE (theme.loadThemeFile (name)); // recolours every open window by itself
        pump (400);
        // The file name comes from the theme name: "Purple Rain" becomes
        // "ui_theme_purple_rain.png".
        EXPECT_TRUE (takeScreenshot ("ui_theme_" + juce::String (name).toLowerCase().replaceCharacter (' ', '_') + ".png").existsAsFile());
    }

    gallerySlot.reset();
    aboutSlot.reset();
    // The help window was given the address of the local command manager, so it is closed before
    // that goes out of scope.
    slot.reset();
}

/** Commands whose names are longer than a key, as the program's speed presets are. */
struct LongNamedCommands : juce::ApplicationCommandTarget
{
    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands (juce::Array<juce::CommandID>& ids) override { ids.addArray ({ 1, 2, 3 }); }
    void getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info) override
    {
        // The table order is also the order the shortcut list is expected to show, so changing it
        // changes the row checks below.
        static const std::pair<const char*, int> kCommands[] = {
            { "Set speed = 100% (original tempo)", '1' }, { "Play", juce::KeyPress::spaceKey }, { "Save Song", 's' }
        };
        const auto& [name, key] = kCommands[id - 1];
        info.setInfo (name, name, id == 3 ? "File" : "Transport", 0);
        // Only the third command needs a modifier, which gives the list one key combination
        // besides the plain keys.
        info.addDefaultKeypress (key, id == 3 ? juce::ModifierKeys::commandModifier : juce::ModifierKeys::noModifiers);
    }
    bool perform (const InvocationInfo&) override { return true; }
};

// A caption cut on its key has the whole name in its tooltip; "show all shortcuts" lists every
// command with its keys inside the window (no web page) and comes back to the map.
TEST_F (FloatingToolWindowTest, KeyboardHelpNamesCutCaptionsAndListsAllShortcutsInTheWindow)
{
    // Declared before the window that receives its address, and still alive when the slot is reset
    // at the end.
    juce::ApplicationCommandManager commands;
    LongNamedCommands target;
    commands.registerAllCommandsForTarget (&target);
    const juce::Point<int> at (10, 10);
    auto options = KeyboardHelpWindow::windowOptions (slot, &commands);
    options.positionKey = {};
    options.initialPosition = &at;
    new FloatingToolWindow (std::move (options));
    auto* help = dynamic_cast<KeyboardHelpWindow*> (slot->getContentComponent());
    ASSERT_NE (help, nullptr);
    pump (300);

    // The key "1" lies in the second row, second key: find it by scanning the map.
    juce::Point<int> keyOne;
    // Probes every fourth pixel, which is fine enough to hit a key. The origin stands for "not
    // found"; once a hit is stored, break ends the inner loop and the condition ends the outer
    // one.
    for (int y = 0; y < help->getHeight() && keyOne.isOrigin(); y += 4)
        for (int x = 0; x < help->getWidth(); x += 4)
            if (help->getKeyTooltipAt ({ x, y }) == "Set speed = 100% (original tempo)")
            {
                keyOne = { x, y };
                break;
            }
    EXPECT_FALSE (keyOne.isOrigin()) << "no key has the whole command name as its tooltip";
    EXPECT_TRUE (help->getKeyTooltipAt ({ 2, 2 }).isEmpty()) << "off the map";
    EXPECT_EQ (takeScreenshot ("keyboard_help_map.png").existsAsFile(), true);

    EXPECT_EQ (help->getLink().getButtonText(), "show all shortcuts");
    EXPECT_FALSE (help->getLink().getURL().isWellFormed()) << "nothing to open in a web browser";
    help->getLink().triggerClick();
    pump (300);
    ASSERT_TRUE (help->isShowingShortcutList());
    // A reference into the window's own list, so it is valid only while the window is open.
    const auto& rows = help->getShortcutList().getRows();
    ASSERT_EQ (rows.size(), 3u);
    // The rows keep the order of the command ids: the two Transport commands come before "File",
    // which an alphabetical order would put first.
    EXPECT_EQ (rows[0].command, "Set speed = 100% (original tempo)");
    EXPECT_EQ (rows[0].keys, "1");
    EXPECT_EQ (rows[1].keys, "spacebar");
    EXPECT_EQ (rows[2].category, "File");
    // The name of the command modifier differs between platforms, so only the letter is checked.
    EXPECT_TRUE (rows[2].keys.containsIgnoreCase ("S")) << rows[2].keys;
    EXPECT_EQ (help->getLink().getButtonText(), "show keyboard map");
    // The point that found the key before finds nothing now, so hidden keys give no tooltips.
    EXPECT_TRUE (help->getKeyTooltipAt (keyOne).isEmpty()) << "the map is hidden";
    EXPECT_EQ (takeScreenshot ("keyboard_help_shortcut_list.png").existsAsFile(), true);

    // The same link leads back, so it acts as a switch between the two views.
    help->getLink().triggerClick();
    pump (300);
    EXPECT_FALSE (help->isShowingShortcutList());
    slot.reset();
}
