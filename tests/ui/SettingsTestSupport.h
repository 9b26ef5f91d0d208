/*
 * Supplies the fixture and helpers for tests that need settings, a theme and commands around real
 * windows. Set-up redirects the themes folder first, then creates the settings, the observer that
 * passes them on to the view models, and the theme; tear-down releases the objects and resets the
 * folder. The helpers run the message loop or walk the list of top-level windows, so they belong
 * on the message thread.
 */
#pragma once

#include "StandaloneApplication.h"
#include "ThemeTestSupport.h"
#include "app/AppSettings.h"
#include "app/Identifiers.h"
#include "model/ChordsDataModel.h"
#include "model/ViewAreaDataModel.h"
#include "ui/SettingsObserver.h"
#include "support/TempFolder.h"
#include "ui/settings/AppTheme.h"

#include <gtest/gtest.h>

namespace settings_window_test
{
/* Runs the message loop for the given time, which lets posted clicks, modal callbacks and timers
   take effect. */
inline void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

inline bool haveDisplay()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

/** The newest dialog window of that title. */
inline juce::DialogWindow* findDialog (const juce::String& title)
{
    for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
        if (auto* w = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)); w != nullptr && w->getName() == title)
            return w;
    return nullptr;
}

/** Closes the alert boxes that are open; returns their titles. */
inline juce::StringArray dismissAlerts()
{
    juce::StringArray titles;
    /* Counting down keeps the indices still to be visited valid if a window leaves the list on the
       way. */
    for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
        {
            titles.add (alert->getName());
            alert->exitModalState (0);
        }
    /* Delivers the callbacks of the alerts ended above before the caller goes on. */
    pump (100);
    return titles;
}

/** A few commands with default keys for the key mapping page. */
struct DemoCommands : juce::ApplicationCommandTarget
{
    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands (juce::Array<juce::CommandID>& ids) override { ids.addArray ({ 1, 2 }); }
    void getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info) override
    {
        /* Id 1 is "Play" on the space bar; any other id, in practice 2, is "Loop" on the L key. */
        info.setInfo (id == 1 ? "Play" : "Loop", "demo", "Demo", 0);
        info.addDefaultKeypress (id == 1 ? (int) juce::KeyPress::spaceKey : 'l', juce::ModifierKeys::noModifiers);
    }
    bool perform (const InvocationInfo&) override { return true; }
};

/** Settings, a theme and a command manager in a temporary per-user folder, with the program's
    look-and-feel installed, and the view models following the settings as in the program. */
class SettingsWindowFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        /* Skipping leaves SetUp() here, but TearDown() still runs; it copes because resetting an
           empty unique_ptr does nothing. */
        if (! haveDisplay())
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        AppTheme::setThemesFolder (paths.root().getChildFile ("themes"));
        AppSettings::Hooks hooks;
        /* Deletes the file directly, so test runs leave nothing in the desktop's trash. */
        hooks.moveToTrash = [] (const juce::File& f) { return f.deleteRecursively(); };
        settings = std::make_unique<AppSettings> (AppSettings::makeFileOptions(), hooks);
        observer = std::make_unique<SettingsObserver> (*settings, chords, viewArea);
        theme = std::make_unique<AppTheme> (true);
        AppTheme::installDefaultThemes (AppTheme::getThemesFolder());
        /* Registering gives the commands their default keys, so it has to come before the stored
           mappings are restored over them. */
        commands.registerAllCommandsForTarget (&demoCommands);
        settings->restoreKeyMappings (commands);
    }

    void TearDown() override
    {
        theme.reset();
        /* The observer was built on a reference to the settings, so it goes first. */
        observer.reset();
        settings.reset();
        AppTheme::setThemesFolder ({});
    }

    /* Declared first and therefore destroyed last, after the members that may still use the
       redirected paths. */
    testing_support::ScopedAppPaths paths;
    testing_support::ScopedAppLookAndFeel lookAndFeel;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<AppTheme> theme;
    DemoCommands demoCommands;
    juce::ApplicationCommandManager commands;
    ChordsDataModel chords;
    ViewAreaDataModel viewArea { juce::ValueTree (IDs::WaveView) };
    std::unique_ptr<SettingsObserver> observer;
};
}
