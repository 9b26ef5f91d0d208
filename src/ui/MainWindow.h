#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/KeypadKeys.h"
#include "ui/MainMenuModel.h"

class MainComponent;
class SongAudioPlayer;
class SongDocument;
class SongVideoController;

/** The main window of the program: its content is the main component (control bar and workspace);
    it owns the current song document, switches documents, and brings the player's position into
    the transport on every display refresh. Message thread only.
*/
class MainWindow : public juce::DocumentWindow,
                   public juce::ApplicationCommandTarget
{
public:
    MainWindow (const juce::String& title, juce::ApplicationCommandManager& commandManager, SongAudioPlayer* player);
    ~MainWindow() override;

    /** Handles a quit request: offers to save a changed song, then quits. */
    void tryToQuit();

    /** Makes the document current: lets the previous one go (asking to save it), loads the new
        one's file and binds it to the data models, then runs postLoad. False when refused; a
        file that does not load is reported by the document, once. */
    bool EditDocument (std::shared_ptr<SongDocument> document, std::function<void (SongDocument&)> postLoad = {});

    /** Told when the song shown changes (null: none), after the models were bound to it. */
    std::function<void (SongDocument*)> onDocumentChanged;

    /** The current song, or null. */
    std::shared_ptr<SongDocument> getCurrentDocument() const { return currentDocument; }

    /** True while a song document is still loading. */
    bool isDocumentLoading() const { return documentLoading; }

    void closeButtonPressed() override;

    /** Opens the video file for the current video song and shows its window: "The video document
        is no longer active" when document is not current, the opening's error, or "The video
        window could not be shown". */
    juce::Result showVideoWindow (SongDocument& document, const juce::File& video);

    /** The video window controller of the current song; null without one. */
    SongVideoController* getVideoController() const noexcept { return videoController.get(); }

    // The window's own commands: "Save", "Save Copy To..." and "Show Video Window".
    juce::ApplicationCommandTarget* getNextCommandTarget() override;
    void getAllCommands (juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
    bool perform (const InvocationInfo& info) override;

    /** The content component and command target of the song workspace; null when the data
        models were not registered. */
    MainComponent* getMainComponent() const noexcept { return mainComponent; }

private:
    /** Asks to save the current song and detaches it; false when the user keeps it. */
    bool releaseCurrentDocument();
    /** "Show Video Window": hides the window when it is in front, else shows it. */
    void toggleVideoWindow (const InvocationInfo& info);
    /** Posts the opening of the current song's video (only if its window was left visible). */
    void postOpenVideo (bool onlyIfVisible);
    void openVideoNow (std::shared_ptr<SongDocument> document, bool onlyIfVisible);

    juce::ApplicationCommandManager& commandManager;
    KeypadKeys keypadKeys { *commandManager.getKeyMappings() };
    SongAudioPlayer* player = nullptr;
    std::shared_ptr<SongDocument> currentDocument;
    std::unique_ptr<SongVideoController> videoController; // of the current song
    MainComponent* mainComponent = nullptr; // owned as the window's content

    std::unique_ptr<juce::VBlankAttachment> vblank; // reports the play position on every refresh
    bool documentLoading = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MainWindow)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};
