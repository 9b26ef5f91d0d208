#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class SongAudioPlayer;
class SongDocument;

/** The main window of the program.

    TODO(lyrovant): the main component, workspace, menus and the song document it owns wait for
    the main window and waveform workspace issue; this is the plain frame start-up needs.
*/
class MainWindow : public juce::DocumentWindow
{
public:
    MainWindow (const juce::String& title, juce::ApplicationCommandManager& commandManager, SongAudioPlayer* player);
    ~MainWindow() override;

    /** Handles a quit request: offers to save a changed song, then quits. */
    void tryToQuit();

    /** Makes the document current: lets the previous one go (asking to save it), loads the new
        one's file and binds it to the data models, then runs postLoad. False when refused. */
    bool EditDocument (std::shared_ptr<SongDocument> document, std::function<void (SongDocument&)> postLoad = {});

    /** The current song, or null. */
    std::shared_ptr<SongDocument> getCurrentDocument() const { return currentDocument; }

    /** True while a song document is still loading. */
    bool isDocumentLoading() const { return documentLoading; }

    void closeButtonPressed() override;

private:
    /** Asks to save the current song and detaches it; false when the user keeps it. */
    bool releaseCurrentDocument();

    juce::ApplicationCommandManager& commandManager;
    SongAudioPlayer* player = nullptr;
    std::shared_ptr<SongDocument> currentDocument;
    bool documentLoading = false;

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
