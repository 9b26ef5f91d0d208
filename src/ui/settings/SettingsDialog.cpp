/*
 * Assembles the modal settings window and decides what is kept when it closes. A Context carries
 * the program's parts, so show() needs no globals to build the tabs; the pages edit their own
 * values until closeDecision() applies them on OK. Window place and active tab are kept apart from
 * that: the modal callback stores them after Cancel as well. Device recovery is suppressed from
 * the moment the Audio page is made until either closing path clears it.
 */
#include "ui/settings/SettingsDialog.h"

#include "app/AppSettings.h"
#include "app/Identifiers.h"
#include "audio/AudioEngine.h"
#include "audio/LvAudioDeviceManager.h"
#include "playback/SongAudioPlayer.h"
#include "ui/DialogPanelWithOkClose.h"
#include "ui/MainWindow.h"
#include "ui/ProgramAccess.h"
#include "ui/settings/GeneralSettingsComponent.h"
#include "ui/settings/KeystrokSettingsComponent.h"
#include "ui/settings/SettingsPage.h"
#include "ui/settings/ThemeColours.h"
#include "ui/settings/ThemeSettings.h"
#include "ui/settings/myAudioDeviceSelectorComponent.h"

namespace
{
// The first two are properties of the window position tree; the last is an entry of the properties
// file.
const juce::Identifier kSettingsDlg ("SettingsDlg");
const juce::Identifier kSettingsDlgActiveTab ("SettingsDlg.ActiveTab");
const juce::Identifier kAudioDeviceState ("AudioDeviceState");

/** Without the program's device manager (no audio engine) the tab only says what runs. */
class AudioDeviceSummaryPage : public juce::Component
{
public:
    explicit AudioDeviceSummaryPage (juce::AudioDeviceManager* m) : manager (m) {}

    void paint (juce::Graphics& g) override
    {
        // The device is asked again at each paint, so the text shows the state at that moment. A
        // missing manager and a closed device are told apart.
        juce::StringArray lines;
        auto* device = manager != nullptr ? manager->getCurrentAudioDevice() : nullptr;
        if (manager == nullptr)
            lines.add ("No audio engine is running.");
        else if (device == nullptr)
            lines.add ("No audio device is open.");
        else
        {
            lines.add ("Device type: " + device->getTypeName());
            lines.add ("Output device: " + device->getName());
            lines.add ("Sample rate: " + juce::String (device->getCurrentSampleRate(), 0) + " Hz");
            lines.add ("Buffer size: " + juce::String (device->getCurrentBufferSizeSamples()) + " samples");
            // Active channels come as a bit mask, so the set bits are counted: a mask with bits 0
            // and 1 set gives 2.
            lines.add ("Output channels: " + juce::String (device->getActiveOutputChannels().countNumberOfSetBits()));
        }
        g.setColour (findColour (ThemeColours::onSurface));
        g.setFont (16.0f);
        g.drawMultiLineText (lines.joinIntoString ("\n"), 20, 40, getWidth() - 40);
    }

private:
    juce::AudioDeviceManager* manager;
};

// After OK or Cancel this runs from closeDecision() and again from the modal callback, so the
// function in the context must accept a repeated false. It may be empty when there is no player.
void clearRecoveryFlag (const SettingsDialog::Context& context)
{
    if (context.suppressDeviceRecovery)
        context.suppressDeviceRecovery (false);
}
}

// The order must match the order of the addTab() calls in show(). The stored active tab is an
// index into it, so reordering changes which tab an existing settings file opens.
const juce::StringArray& SettingsDialog::getTabNames()
{
    static const juce::StringArray names { "General", "Themes", "Key Commands", "Audio" };
    return names;
}

// Collects whatever parts of the program exist at this moment. Without program access the theme is
// not filled in, and showSettings() tests for that before it opens a window.
SettingsDialog::Context SettingsDialog::makeApplicationContext()
{
    Context c;
    c.settings = AppSettings::getInstance();
    if (auto* app = getProgramAccess())
    {
        c.theme = app->getAppTheme();
        c.commandManager = app->getCommandManager();
        if (auto* engine = app->getAudioEngine())
            c.deviceManager = engine->getDeviceManager();
        if (app->getSongAudioPlayer() != nullptr)
        {
            // The player is looked up at each call instead of being captured, because it can be
            // gone by the time the dialog closes.
            c.suppressDeviceRecovery = [] (bool suppress)
            {
                auto* a = getProgramAccess();
                auto* player = a != nullptr ? a->getSongAudioPlayer() : nullptr;
                if (player == nullptr)
                    return;
                if (suppress)
                    player->suppressDeviceRecovery.exchange (true);
                else
                    player->endDeviceRecoverySuppression();
            };
        }
        c.centreAround = app->getMainWindow();
    }
    return c;
}

void SettingsDialog::showSettings()
{
    const auto context = makeApplicationContext();
    if (context.settings != nullptr && context.theme != nullptr)
        show (context);
}

// Returns while the dialog is still open; the result arrives later through onClose and the modal
// callback. The returned window is deleted on dismissal, so a caller that keeps the pointer must
// allow for that.
juce::DialogWindow* SettingsDialog::show (const Context& context)
{
    jassert (context.settings != nullptr && context.theme != nullptr);
    auto& settings = *context.settings;
    auto& lf = juce::LookAndFeel::getDefaultLookAndFeel();

    auto tabs = std::make_unique<juce::TabbedComponent> (juce::TabbedButtonBar::TabsAtTop);
    tabs->setSize (500, 600);

    // The pages are created with plain new because the true passed to addTab() makes the tab
    // component delete them.
    auto* general = new GeneralSettingsComponent (settings);
    general->setSize (400, 400);
    tabs->addTab (getTabNames()[0], juce::Colours::transparentBlack, general, true);

    auto* themes = new ThemeSettings (*context.theme, settings);
    themes->setSize (400, 400);
    tabs->addTab (getTabNames()[1], juce::Colours::transparentBlack, themes, true);

    auto* keys = new KeystrokSettingsComponent (context.commandManager);
    keys->setSize (400, 400);
    tabs->addTab (getTabNames()[2], juce::Colours::transparentBlack, keys, true);

    // Stopping or changing the device from the Audio page must not start the player's recovery.
    if (context.suppressDeviceRecovery)
        context.suppressDeviceRecovery (true);

    juce::Component* audio = nullptr;
    // The cast also gives null for a null manager, so the summary page covers both a missing
    // manager and one of another type.
    if (auto* lv = dynamic_cast<LvAudioDeviceManager*> (context.deviceManager))
        audio = new myAudioDeviceSelectorComponent (*lv, 0, 0, 0, 4, true, false, true, false, false);
    else
        audio = new AudioDeviceSummaryPage (context.deviceManager);
    audio->setBounds (10, 30, 400, 400);
    tabs->addTab (getTabNames()[3], juce::Colours::transparentBlack, audio, true);

    // The plain pointer is taken first, since the unique_ptr is empty after release() and the tabs
    // are still needed below.
    auto* tabsPtr = tabs.get();
    auto* panel = new DialogPanelWithOkClose (tabs.release(), 0, tabsPtr->findColour (ThemeColours::surface2), true, true);
    // The Themes page loads themes while the window is open: the strip follows them.
    panel->setBackgroundColourId (ThemeColours::surface2);

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Settings";
    options.dialogBackgroundColour = lf.findColour (juce::ResizableWindow::backgroundColourId);
    options.content.setOwned (panel);
    options.componentToCentreAround = context.centreAround;
    options.escapeKeyTriggersCloseButton = false;
    options.useNativeTitleBar = false;
    options.resizable = true;
    options.useBottomRightCornerResizer = false;

    auto* window = options.create();
    window->setResizeLimits (kMinWidth, kMinHeight, kMaxWidth, kMaxHeight);

    // A ValueTree is a handle to shared data, so properties set through such a copy reach the
    // settings' own tree.
    auto windowPos = settings.getWindowPosTree();
    const auto state = windowPos[kSettingsDlg].toString();
    // A stored state wins. Without one the window opens at 500 by 600, centred on the given
    // component or else on the screen.
    if (state.isNotEmpty())
        window->restoreWindowStateFromString (state);
    else if (context.centreAround != nullptr)
        window->centreAroundComponent (context.centreAround, 500, 600);
    else
        window->centreWithSize (500, 600);
    // A stored state from a larger screen or older limits is held to the limits.
    window->setBounds (window->getBounds().withSize (juce::jlimit (kMinWidth, kMaxWidth, window->getWidth()),
                                                     juce::jlimit (kMinHeight, kMaxHeight, window->getHeight())));

    // A stored index outside the tabs is clamped: with four tabs, 7 opens the last and -1 the
    // first. A missing entry opens the first.
    const int tab = juce::jlimit (0, tabsPtr->getNumTabs() - 1, (int) windowPos.getProperty (kSettingsDlgActiveTab, 0));
    tabsPtr->setCurrentTabIndex (tab, true);

    // The callbacks outlive this call and the caller's context, so they hold their own copy.
    const Context ctx = context;
    panel->onClose = [ctx, tabsPtr] (bool ok) { return closeDecision (ctx, *tabsPtr, ok); };

    // These pointers turn null if the window or the tabs are deleted before the modal callback
    // runs.
    juce::Component::SafePointer<juce::DialogWindow> safeWindow (window);
    juce::Component::SafePointer<juce::TabbedComponent> safeTabs (tabsPtr);
    window->setVisible (true);
    window->enterModalState (true, juce::ModalCallbackFunction::create ([ctx, safeWindow, safeTabs] (int)
    {
        // The addresses are compared before ctx.settings is used, because the settings object may
        // have been destroyed or replaced while the dialog was open.
        if (ctx.settings == nullptr || AppSettings::getInstance() != ctx.settings)
            return;
        auto pos = ctx.settings->getWindowPosTree();
        if (auto* w = safeWindow.getComponent())
            pos.setProperty (kSettingsDlg, w->getWindowStateAsString(), nullptr);
        if (auto* t = safeTabs.getComponent())
            pos.setProperty (kSettingsDlgActiveTab, t->getCurrentTabIndex(), nullptr);
        clearRecoveryFlag (ctx);
        // WindowPos reaches the file with the next store of the trees: store now, so a crash
        // before shutdown keeps the place.
        ctx.settings->storeTrees();
        // Destroys the panel and its pages now, ahead of the window itself. The active tab has to
        // be read before this.
        if (auto* w = safeWindow.getComponent())
            w->setContentOwned (nullptr, false);
    }), true);
    return window;
}

void SettingsDialog::storeDeviceState (const Context& context)
{
    if (context.settings == nullptr)
        return;
    std::unique_ptr<juce::XmlElement> deviceState;
    if (context.deviceManager != nullptr)
        deviceState = context.deviceManager->createStateXml();
    // The entry is set even when there is no state to store, so an earlier device state does not
    // survive in it.
    context.settings->getPropertiesFile().setValue (kAudioDeviceState.toString(), deviceState.get());
}

// Runs when the panel is closed, with ok telling OK from Cancel. It returns true on both paths,
// and Cancel leaves before anything is written.
bool SettingsDialog::closeDecision (const Context& context, juce::TabbedComponent& tabs, bool ok)
{
    clearRecoveryFlag (context);
    if (! ok || context.settings == nullptr)
        return true;

    auto& settings = *context.settings;
    for (int i = 0; i < tabs.getNumTabs(); ++i)
        if (auto* page = dynamic_cast<SettingsPage*> (tabs.getTabContentComponent (i)))
            page->applyToSettings (settings);

    storeDeviceState (context);
    // Saving comes last so that it includes the page values and the device state set just above.
    settings.saveSettings();
    return true;
}
