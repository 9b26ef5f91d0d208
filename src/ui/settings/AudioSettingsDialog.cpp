/*
 * Opens the device page in a modal window and, once that window closes, silences the piano and
 * stores the device state. show returns at once; the closing work runs later in the modal
 * callback, which hands over to storeDeviceState.
 */
#include "ui/settings/AudioSettingsDialog.h"

#include "app/AppSettings.h"
#include "app/DataModelStore.h"
#include "audio/LvAudioDeviceManager.h"
#include "model/practice/PianoBarDataModel.h"
#include "ui/settings/myAudioDeviceSelectorComponent.h"

namespace AudioSettingsDialog
{
void storeDeviceState (const SettingsDialog::Context& context)
{
    // Comes before the null checks, so held notes stop even when there are no settings to write
    // to.
    if (auto* piano = DataModelStore::TryGet<PianoBarDataModel>())
        piano->allNotesOff();
    if (context.settings == nullptr || context.deviceManager == nullptr)
        return;
    SettingsDialog::storeDeviceState (context);
    // The properties file knows whether anything changed since it was last written.
    if (context.settings->getPropertiesFile().needsToBeSaved())
        context.settings->saveSettings();
}

juce::DialogWindow* show (const SettingsDialog::Context& context, const juce::String& title)
{
    // Checked before recovery is suppressed: a return here must not leave suppression on, since
    // only the closing callback lifts it.
    auto* manager = dynamic_cast<LvAudioDeviceManager*> (context.deviceManager);
    if (manager == nullptr)
        return nullptr;

    // Changing the device from here must not start the player's recovery meanwhile.
    if (context.suppressDeviceRecovery)
        context.suppressDeviceRecovery (true);

    auto* page = new myAudioDeviceSelectorComponent (*manager, 0, 0, 0, 256, true, false, true, false, false);
    page->setSize (kWidth, kHeight);

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = title;
    options.dialogBackgroundColour = juce::LookAndFeel::getDefaultLookAndFeel().findColour (
        juce::ResizableWindow::backgroundColourId);
    // The window owns the page and deletes it with itself.
    options.content.setOwned (page);
    options.componentToCentreAround = context.centreAround;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = false;

    auto* window = options.create();
    if (context.centreAround != nullptr)
        window->centreAroundComponent (context.centreAround, window->getWidth(), window->getHeight());
    else
        window->centreWithSize (window->getWidth(), window->getHeight());
    window->setVisible (true);

    // Copied because the callback runs after show has returned, when the caller's context may be
    // gone.
    const SettingsDialog::Context ctx = context;
    window->enterModalState (true, juce::ModalCallbackFunction::create ([ctx] (int)
    {
        if (ctx.suppressDeviceRecovery)
            ctx.suppressDeviceRecovery (false);
        // Skips storing when another settings object has become current meanwhile, as the
        // remembered pointer may no longer be valid.
        if (ctx.settings == nullptr || AppSettings::getInstance() == ctx.settings)
            storeDeviceState (ctx);
    }), true);
    return window;
}
} // namespace AudioSettingsDialog
