#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class SongAudioPlayer;

/** The main window of the program.

    TODO(lyrovant): the main component, workspace, menus and the song document it owns wait for
    the main window and waveform workspace issue; this is the plain frame start-up needs.
*/
class MainWindow : public juce::DocumentWindow
{
public:
    MainWindow (const juce::String& title, juce::ApplicationCommandManager& commandManager, SongAudioPlayer* player);
    ~MainWindow() override;

    /** Handles a quit request (the save question comes with the song document). */
    void tryToQuit();

    /** True while a song document is still loading. */
    bool isDocumentLoading() const { return false; }

    void closeButtonPressed() override;

private:
    juce::ApplicationCommandManager& commandManager;
    SongAudioPlayer* player = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};

/** The main menu bar's model.
    TODO(lyrovant): menus wait for the main window and waveform workspace issue. */
class MainMenuModel : public juce::MenuBarModel
{
public:
    MainMenuModel() = default;
    juce::StringArray getMenuBarNames() override { return {}; }
    juce::PopupMenu getMenuForIndex (int, const juce::String&) override { return {}; }
    void menuItemSelected (int, int) override {}
};
