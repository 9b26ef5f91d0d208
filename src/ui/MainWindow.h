#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/AsyncQuitRetrier.h"
#include "ui/KeypadKeys.h"
#include "ui/MainMenuModel.h"
#include "ui/PointerPositionRefresh.h"
#include "ui/WindowOpenGLRenderer.h"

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

    /** Handles a quit request: closes open dialogs (and tries again shortly), offers to save a
        changed song, then quits. While stem files are being written the quit waits, says so in
        the window, and runs these steps again once they are written; when not every stem file
        could be written the quit is abandoned (the stems model has told the user why). */
    void tryToQuit();

    /** Ends the program once a quit may proceed (JUCEApplicationBase::quit); tests replace it. */
    std::function<void()> quitApplication = [] { juce::JUCEApplicationBase::quit(); };

    /** True while a quit waits for the stem files being written. */
    bool isQuitWaitingForStems() const noexcept { return quitNotice.isVisible(); }
    /** What the window says while a quit waits for the stem files. */
    static juce::String waitingForStemsMessage();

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
    void resized() override;

    /** Opens the video file for the current video song and shows its window: "The video document
        is no longer active" when document is not current, the opening's error, or "The video
        window could not be shown". */
    juce::Result showVideoWindow (SongDocument& document, const juce::File& video);

    /** The video window controller of the current song; null without one. */
    SongVideoController* getVideoController() const noexcept { return videoController.get(); }

    /** The OpenGL context the window renders through while "UseOpenGL" is on; null while it
        renders in software. Owned by the window. */
    juce::OpenGLContext* getOpenGLContext() const noexcept { return openGL != nullptr ? openGL->getAttachedContext() : nullptr; }

    /** After a theme change: the current song's video window, when there is one, takes the
        look-and-feel change (its control strip is drawn in the theme's colours). */
    void refreshVideoWindowLookAndFeel();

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
    /** Closes the song's editor windows and asks to save it; false when the user keeps it. */
    bool currentDocumentMayGo();
    void detachCurrentDocument();
    /** Holds the quit back until the stem files are written (see tryToQuit). */
    void waitForStemsThenQuit();
    void stemsWaitEnded();
    static bool stemsBeingSaved();
    /** "Show Video Window": hides the window when it is in front, else shows it. */
    void toggleVideoWindow (const InvocationInfo& info);
    /** Posts the opening of the current song's video (with onlyIfVisible, only if its window
        was left visible; a hidden one is still checked for a changed video). */
    void postOpenVideo (bool onlyIfVisible);
    void openVideoNow (std::shared_ptr<SongDocument> document, bool onlyIfVisible);
    /** When the song plays its saved soundtrack and its video changed since the extraction, asks
        (once per opening) whether to extract the soundtrack again. True when the user chose to:
        the re-extraction shows the window once done. */
    bool recreateSoundtrackOfChangedVideo (SongDocument& document, bool onlyIfVisible);

    juce::ApplicationCommandManager& commandManager;
    KeypadKeys keypadKeys { *commandManager.getKeyMappings() };
    StalePointerWatch stalePointerWatch { *this };
    SongAudioPlayer* player = nullptr;
    std::shared_ptr<SongDocument> currentDocument;
    std::unique_ptr<SongVideoController> videoController; // of the current song
    MainComponent* mainComponent = nullptr; // owned as the window's content

    std::unique_ptr<juce::VBlankAttachment> vblank; // reports the play position on every refresh
    std::unique_ptr<WindowOpenGLRenderer> openGL;   // while "UseOpenGL" is on, renders the window
    bool documentLoading = false;
    std::unique_ptr<AsyncQuitRetrier> quitRetrier; // while a quit is held back
    juce::Label quitNotice;                         // says why the window is still open
    juce::WeakReference<SongDocument> askedAboutChangedVideo; // the song whose changed video was asked about

    JUCE_DECLARE_WEAK_REFERENCEABLE (MainWindow)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};
