/*
 * Drives the settings dialog through its real window: each test opens it modally, changes pages,
 * bounds or key mappings, ends it, then checks what reached the settings. The fixture builds the
 * context and holds the window in a pointer that turns null when the window is deleted. Ending the
 * dialog takes effect through the message loop, so stored values are compared only after closed()
 * has returned true. The theme case also renders components to images and compares pixel colours.
 */
#include "SettingsTestSupport.h"

#include "app/Identifiers.h"
#include "ui/DialogPanelWithOkClose.h"
#include "ui/settings/GeneralSettingsComponent.h"
#include "ui/settings/KeystrokSettingsComponent.h"
#include "ui/settings/SettingsDialog.h"
#include "ui/settings/ThemeColours.h"
#include "ui/settings/ThemeSettings.h"
#include "ui/RootScreenshot.h"
#include "tracks/LaneTestSupport.h"

using namespace settings_window_test;

namespace
{
class SettingsDialogTest : public SettingsWindowFixture
{
protected:
    // The dialog gets raw pointers to fixture members and a hook that captures the fixture, so it
    // must be gone before the base TearDown() releases the settings and theme.
    SettingsDialog::Context context()
    {
        SettingsDialog::Context c;
        c.settings = settings.get();
        c.theme = theme.get();
        c.commandManager = &commands;
        // Logs the argument of each call in order, so a test can check both that opening passes
        // true and that the last call after closing passes false.
        c.suppressDeviceRecovery = [this] (bool on) { recoveryCalls.add (on); };
        return c;
    }

    // Shows the dialog and runs the message loop for 50 ms so that work posted while opening is
    // done. The result is null if the window is already gone by then, which is why callers assert
    // on it before touching the panel.
    juce::DialogWindow* open()
    {
        window = SettingsDialog::show (context());
        pump (50);
        return window.getComponent();
    }

    // Dereferences the window, so call it, and tabs() which goes through it, only while the dialog
    // is open. After closed() has returned true the pointer is null.
    DialogPanelWithOkClose* panel() const { return dynamic_cast<DialogPanelWithOkClose*> (window->getContentComponent()); }
    juce::TabbedComponent* tabs() const { return dynamic_cast<juce::TabbedComponent*> (panel()->getContent()); }

    /** Waits until the modal state has ended and the window is gone. */
    bool closed()
    {
        // Gives up after 200 rounds of 10 ms, about two seconds, so a dialog that stays open fails
        // the test instead of hanging it. A normal close leaves the loop early.
        for (int i = 0; i < 200 && window != nullptr; ++i)
            pump (10);
        return window == nullptr;
    }

    void TearDown() override
    {
        // A case that failed with the dialog open leaves it modal: end it while the settings and
        // hooks its callback uses still exist, or it runs in the next test.
        if (auto* w = window.getComponent())
        {
            // The modal callback is delivered later by the message loop, so the wait that follows
            // is what actually lets it run.
            w->exitModalState (0);
            if (! closed())
                ADD_FAILURE() << "the dialog did not close";
            // After a normal close the pointer is null and this does nothing. A window that
            // outlasted the wait is destroyed here, before the base class releases the settings it
            // was given.
            delete window.getComponent();
        }
        SettingsWindowFixture::TearDown();
    }

    // Comparing a whole tree as text catches a change to any property, not just to the ones a test
    // edited.
    juce::String appSettingsXml() const { return settings->getAppSettingsTree().toXmlString(); }
    juce::String uiStateXml() const { return settings->getUiStateTree().toXmlString(); }

    // Becomes null by itself when the window is deleted; closed() and TearDown() depend on that.
    juce::Component::SafePointer<juce::DialogWindow> window;
    juce::Array<bool> recoveryCalls;
};

enum class CloseBy { cancelButton, escapeKey, closeButton };

struct CancelCase
{
    const char* name;
    CloseBy how;
};

// One dialog session is run per entry, and the name labels its failures in the trace.
const CancelCase kCancelCases[] = {
    { "Cancel button", CloseBy::cancelButton },
    { "Escape key", CloseBy::escapeKey },
    { "title-bar close button", CloseBy::closeButton },
};
}

TEST_F (SettingsDialogTest, OpensWithFourTabsAtTheDefaultPlaceAndSize)
{
    auto* w = open();
    ASSERT_NE (w, nullptr);
    EXPECT_EQ (w->getName(), "Settings");
    EXPECT_TRUE (w->isCurrentlyModal());
    ASSERT_NE (tabs(), nullptr);
    EXPECT_EQ (tabs()->getTabbedButtonBar().getTabNames(), SettingsDialog::getTabNames());
    EXPECT_EQ (tabs()->getCurrentTabIndex(), 0);
    EXPECT_EQ (w->getWidth(), 500);
    EXPECT_EQ (w->getHeight(), 600);
    // Exactly one call so far: opening switches the suppression on once and does not switch it off
    // again.
    EXPECT_EQ (recoveryCalls, juce::Array<bool> ({ true }));
    panel()->close (false);
    EXPECT_TRUE (closed());
}

// Cancel, Escape and the title bar's close button write nothing but the window's place and tab.
TEST_F (SettingsDialogTest, EveryWayOfCancellingStoresOnlyPlaceAndTab)
{
    for (const auto& c : kCancelCases)
    {
        SCOPED_TRACE (c.name);
        // Each round starts from a clean log and without a stored window state, so the checks
        // after closing cannot pass on values left by the round before.
        recoveryCalls.clear();
        settings->getWindowPosTree().removeAllProperties (nullptr);
        // Taken before the dialog opens, so anything written merely by opening it would show up as
        // a difference too.
        const auto appBefore = appSettingsXml();
        const auto uiBefore = uiStateXml();

        auto* w = open();
        ASSERT_NE (w, nullptr);
        auto* general = dynamic_cast<GeneralSettingsComponent*> (tabs()->getTabContentComponent (0));
        ASSERT_NE (general, nullptr);
        // These three edits change the page's values only. They must not appear in the settings
        // tree once the dialog is cancelled.
        general->getValue ("PromptToSave") = false;
        general->getValue ("SongDir") = "/nowhere/songs";
        general->getValue ("MirrorAudioDirForSongs") = false;
        // The tab and the bounds are the two things a cancelled dialog does store, so both are
        // moved away from their defaults.
        tabs()->setCurrentTabIndex (2);
        w->setBounds (61, 43, 520, 640);
        pump (50);

        switch (c.how)
        {
            // triggerClick() posts the click rather than performing it, so the dialog is still
            // open here and ends inside closed().
            case CloseBy::cancelButton: panel()->getCancelButton().triggerClick(); break;
            case CloseBy::escapeKey:
                ASSERT_NE (w->getPeer(), nullptr);
                // Sent through the native peer so that the key takes the normal route through the
                // focused component instead of calling a handler directly.
                w->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
                break;
            case CloseBy::closeButton:
                // JUCE disables the title-bar buttons while the window is not the active one, and
                // on a shared display another program can take the focus at any moment: a posted
                // click would then be dropped. Do what the button does.
                ASSERT_NE (w->getCloseButton(), nullptr);
                w->closeButtonPressed();
                break;
        }
        // Fatal on purpose: the next round would otherwise open a second dialog while this one is
        // still modal.
        ASSERT_TRUE (closed());

        EXPECT_EQ (appSettingsXml(), appBefore);
        EXPECT_EQ (uiStateXml(), uiBefore);
        const auto pos = settings->getWindowPosTree();
        EXPECT_TRUE (pos["SettingsDlg"].toString().isNotEmpty());
        EXPECT_EQ ((int) pos["SettingsDlg.ActiveTab"], 2);
        EXPECT_FALSE (settings->getPropertiesFile().containsKey ("AudioDeviceState"));
        // getLast() on an empty array returns a default value, which for bool is false, so without
        // this check the next line would pass even if the hook had never been called.
        ASSERT_FALSE (recoveryCalls.isEmpty());
        EXPECT_FALSE (recoveryCalls.getLast()) << "the device-recovery suppression is cleared";
    }
}

TEST_F (SettingsDialogTest, ReopeningRestoresTheTabPlaceAndSize)
{
    auto* w = open();
    ASSERT_NE (w, nullptr);
    tabs()->setCurrentTabIndex (3);
    w->setBounds (70, 50, 600, 700);
    pump (50);
    // Records the bounds the window really has after the pump, not the requested ones, so the
    // comparison after reopening does not depend on the request having been met to the pixel.
    const auto bounds = w->getBounds();
    panel()->close (false);
    ASSERT_TRUE (closed());

    // The first window has been deleted by now, so the pointer has to be replaced before it is
    // used again.
    w = open();
    ASSERT_NE (w, nullptr);
    EXPECT_EQ (tabs()->getCurrentTabIndex(), 3);
    EXPECT_EQ (tabs()->getCurrentTabName(), "Audio");
    EXPECT_EQ (w->getBounds(), bounds);
    panel()->close (false);
    EXPECT_TRUE (closed());
}

TEST_F (SettingsDialogTest, AStoredStateBeyondTheLimitsIsHeldToThem)
{
    // The text holds x, y, width and height, here 1200 by 1400. With four tabs the last index is
    // 3, so the stored 9 must come back as 3.
    settings->getWindowPosTree().setProperty ("SettingsDlg", "20 20 1200 1400", nullptr);
    settings->getWindowPosTree().setProperty ("SettingsDlg.ActiveTab", 9, nullptr);
    auto* w = open();
    ASSERT_NE (w, nullptr);
    EXPECT_LE (w->getWidth(), SettingsDialog::kMaxWidth);
    EXPECT_LE (w->getHeight(), SettingsDialog::kMaxHeight);
    EXPECT_EQ (tabs()->getCurrentTabIndex(), 3) << "an index past the last tab selects the last";
    panel()->close (false);
    EXPECT_TRUE (closed());
}

TEST_F (SettingsDialogTest, OkWritesThePagesTheDeviceStateAndSavesTheFile)
{
    auto* w = open();
    ASSERT_NE (w, nullptr);
    auto* general = dynamic_cast<GeneralSettingsComponent*> (tabs()->getTabContentComponent (0));
    ASSERT_NE (general, nullptr);
    general->getValue ("PromptToSave") = false;
    general->getValue ("SongDir") = "/nowhere/songs";
    panel()->getOkButton().triggerClick();
    ASSERT_TRUE (closed());

    EXPECT_FALSE ((bool) settings->getAppSettingsTree()[IDs::PromptToSave]);
    EXPECT_EQ (settings->getAppSettingsTree()[IDs::SongDir].toString(), "/nowhere/songs");
    // The key must exist even though its value is empty: context() sets no device manager, and the
    // cancel test checks that the same key is absent.
    EXPECT_TRUE (settings->getPropertiesFile().containsKey ("AudioDeviceState"));
    EXPECT_TRUE (settings->getPropertiesFile().getValue ("AudioDeviceState").isEmpty()) << "no device manager: empty";
    EXPECT_EQ (recoveryCalls.getLast(), false);

    // The file on disk holds the page's values: OK saved it.
    juce::PropertiesFile onDisk (AppSettings::getSettingsFile (AppSettings::makeFileOptions()), AppSettings::makeFileOptions());
    // The settings tree is kept as XML text inside one property. Reading it through a second
    // PropertiesFile proves the value reached the disk and is not just held in memory.
    const auto tree = juce::parseXML (onDisk.getValue ("AppSettings"));
    ASSERT_NE (tree, nullptr);
    EXPECT_EQ (tree->getStringAttribute ("SongDir"), "/nowhere/songs");
}

// Key mappings act at once: a change made on the page survives Cancel and is saved with the settings.
TEST_F (SettingsDialogTest, AKeyMappingChangedAndCancelledStaysAndIsSaved)
{
    auto* w = open();
    ASSERT_NE (w, nullptr);
    auto* keys = dynamic_cast<KeystrokSettingsComponent*> (tabs()->getTabContentComponent (2));
    ASSERT_NE (keys, nullptr);
    ASSERT_NE (keys->getEditor(), nullptr);
    const juce::KeyPress newKey ('p', juce::ModifierKeys::ctrlModifier, 0);
    // Command 1 is the demo "Play" command, whose default key is the space bar; Ctrl+P is added
    // through the editor's own mapping set.
    keys->getEditor()->getMappings().addKeyPress (1, newKey);
    panel()->close (false);
    ASSERT_TRUE (closed());

    EXPECT_TRUE (commands.getKeyMappings()->containsMapping (1, newKey));
    settings->saveSettings(); // as at shutdown
    const auto stored = settings->getPropertiesFile().getValue ("KeyMappings");
    EXPECT_TRUE (stored.containsIgnoreCase ("ctrl + P")) << stored;
}

// Loading a theme from the Themes page recolours the whole open window at once: the button
// strip under the pages takes the new surface colour, and the "General Settings" heading the new
// text colour (from a light theme to a dark one it otherwise stayed dark on dark).
TEST_F (SettingsDialogTest, LoadingAThemeRecoloursTheButtonStripAndTheHeading)
{
    struct Case
    {
        const char* from;
        const char* to;
    };
    // Both directions are run, so a colour left over from the previous theme is noticed whether it
    // is the lighter or the darker one.
    const Case cases[] = { { "Lights", "Black and Blue" }, { "Black and Blue", "Lights" } };
    theme->refreshThemeFileList();
    const auto names = theme->getThemeNames();
    // Looks the colour up at the time of the call, so it must be called after the theme has been
    // loaded to give the new value.
    auto colour = [] (int id) { return juce::LookAndFeel::getDefaultLookAndFeel().findColour (id); };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.from) + " to " + c.to);
        ASSERT_TRUE (names.contains (c.from) && names.contains (c.to)) << names.joinIntoString (", ");
        ASSERT_TRUE (theme->loadThemeAt (names.indexOf (c.from)).isNotEmpty());
        ASSERT_NE (open(), nullptr);
        auto* themes = dynamic_cast<ThemeSettings*> (tabs()->getTabContentComponent (1));
        auto* general = dynamic_cast<GeneralSettingsComponent*> (tabs()->getTabContentComponent (0));
        ASSERT_TRUE (themes != nullptr && general != nullptr);
        tabs()->setCurrentTabIndex (1);
        // The index in the theme names is used as the row number, so the list on the page has to
        // keep the same order as getThemeNames().
        themes->getList().selectRow (names.indexOf (c.to));
        themes->getLoadButton().triggerClick();
        // The click is only posted, so the theme is loaded during this pump; the colours are read
        // after it.
        pump (50);
        tabs()->setCurrentTabIndex (0);
        pump (50);

        const auto surface = colour (ThemeColours::surface2), text = colour (ThemeColours::onSurface);
        const auto picture = panel()->createComponentSnapshot (panel()->getLocalBounds());
        // Samples a point 4 pixels in from the bottom left corner, inside the strip below the
        // pages. Alpha is forced to opaque so that only the colour itself is compared.
        EXPECT_EQ (picture.getPixelAt (4, picture.getHeight() - 4).withAlpha ((juce::uint8) 255).toString(),
                   surface.toString()) << "button strip";

        // The heading's brightest pixels carry the theme's text colour.
        auto& group = general->getGroup();
        const auto heading = group.createComponentSnapshot ({ 0, 0, group.getWidth(), 40 });
        // Starts far above the limit of 30, so a heading without any matching pixel fails. The
        // minimum is taken because smoothed glyph edges blend with the background and only fully
        // covered pixels come close to the text colour.
        int nearest = 1000;
        for (int y = 0; y < heading.getHeight(); ++y)
            for (int x = 0; x < heading.getWidth(); ++x)
                nearest = juce::jmin (nearest, lane_test::colourDistance (heading.getPixelAt (x, y), text));
        EXPECT_LT (nearest, 30) << "heading in " << text.toString();
        // Must come before the close, while the window is still on the screen. Spaces become
        // underscores, so "Black and Blue" gives settings_theme_Black_and_Blue.png.
        ui_test::takeScreenshot (juce::String ("settings_theme_") + juce::String (c.to).replace (" ", "_") + ".png");
        panel()->close (false);
        ASSERT_TRUE (closed());
    }
}
