/*
 * Builds the program's top-level window and runs the life of the one song it holds: letting the
 * old one go, loading the next, binding it to the data models and opening its video. The commands,
 * the quit and the video paths all work from currentDocument; videoController exists only while a
 * song is current and is dropped before that song is detached. Posted messages and held-back quits
 * carry a weak reference to the window, and the video opening also compares the song it began with
 * against the current one. A quit puts the same save question as a change of song.
 */
#include "ui/MainWindow.h"

#include "app/AppSettings.h"
#include "app/CoreServices.h"
#include "app/DataModelStore.h"
#include "app/SongDocumentDialogs.h"
#include "model/AudioDataModel.h"
#include "model/BeatsDataModel.h"
#include "model/DspDataModel.h"
#include "model/SectionsDataModel.h"
#include "model/SongDocument.h"
#include "model/SongWindow.h"
#include "model/ViewAreaDataModel.h"
#include "model/practice/StemsDataModel.h"
#include "model/practice/TransportModel.h"
#include "playback/SongAudioPlayer.h"
#include "services/FileOpener.h"
#include "ui/CommandIDs.h"
#include "ui/MainComponent.h"
#include "ui/MainWindowLookup.h"
#include "ui/ProgramAccess.h"
#include "ui/WaveformWorkArea.h"
#include "ui/video/SongVideoController.h"

// A null player is accepted: it is handed on to the main component, and the display refresh
// callback is then not made. The listeners added here are taken off by the destructor, so a change
// to one needs a change to the other.
MainWindow::MainWindow (const juce::String& title, juce::ApplicationCommandManager& manager, SongAudioPlayer* songPlayer)
    : juce::DocumentWindow (title,
                            juce::Desktop::getInstance().getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::allButtons),
      commandManager (manager),
      player (songPlayer)
{
    setUsingNativeTitleBar (true);
    setResizable (true, true);
    try
    {
        // An error thrown while the arguments are built leaves mainComponent null, since the
        // assignment never takes place. Null then marks a window without a workspace, and the
        // other methods test for it before use.
        mainComponent = new MainComponent (commandManager, player, *DataModelStore::Get<TransportModel>(),
                                           *DataModelStore::Get<BeatsDataModel>(), *DataModelStore::Get<DspDataModel>(),
                                           *DataModelStore::Get<ViewAreaDataModel>());
    }
    catch (const char* error)
    {
        juce::Logger::writeToLog (juce::String ("MainWindow: ") + error);
    }

    if (mainComponent != nullptr)
    {
        // The window deletes the component from now on, so mainComponent is a plain pointer that
        // nothing else may delete. The false keeps the window from taking the content's size; its
        // size is chosen further down.
        setContentOwned (mainComponent, false);
        commandManager.registerAllCommandsForTarget (this);
        commandManager.registerAllCommandsForTarget (mainComponent);
        // Commands are offered to the main component first, instead of to whichever component has
        // the keyboard focus.
        commandManager.setFirstCommandTarget (mainComponent);
    }
    else
    {
        setContentOwned (new juce::Component(), false);
    }
    if (auto* app = getProgramAccess(); app != nullptr && app->getMainMenuModel() != nullptr)
        setMenuBar (app->getMainMenuModel());
    // 1200 x 760, but never larger than the display's work area (at a display scale of 1.5 a
    // 1280 x 800 screen has 853 x 533 to give).
    int width = 1200, height = 760;
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
    {
        // Each side is limited by itself: a work area of 1920 x 700 gives a window of 1200 x 700.
        width = juce::jmin (width, display->userArea.getWidth());
        height = juce::jmin (height, display->userArea.getHeight());
    }
    centreWithSize (width, height);
    setVisible (true);
    if (auto* settings = AppSettings::getInstance())
        openGL = std::make_unique<WindowOpenGLRenderer> (*this, settings->getAppSettingsTree());
    // The callback uses player without a test, so it is made only when there is one.
    if (player != nullptr)
        vblank = std::make_unique<juce::VBlankAttachment> (this, [this] { player->reportPlaybackPosition(); });
    addKeyListener (commandManager.getKeyMappings());
    addKeyListener (&keypadKeys); // after the mappings: it hears a key first
    // The true asks for the mouse events of nested child components as well as the window's own.
    addMouseListener (&stalePointerWatch, true);

    quitNotice.setText (waitingForStemsMessage(), juce::dontSendNotification);
    quitNotice.setJustificationType (juce::Justification::centred);
    quitNotice.setFont (juce::Font (16.0f, juce::Font::bold));
    quitNotice.setColour (juce::Label::backgroundColourId, juce::Colour (0xff202020));
    quitNotice.setColour (juce::Label::textColourId, juce::Colours::white);
    // Added without being made visible. The label's visibility is also the state that
    // isQuitWaitingForStems reports, so showing it for another purpose would report a waiting
    // quit.
    addChildComponent (quitNotice);
}

// Takes things down so that users go before what they use: the refresh callback and the video
// controller end while the song and the main component still exist. Unlike detachCurrentDocument,
// this does not call onDocumentChanged.
MainWindow::~MainWindow()
{
    openGL.reset(); // detached before anything it draws goes
    removeKeyListener (&keypadKeys);
    removeMouseListener (&stalePointerWatch);
    vblank.reset();
    videoController.reset();
    setMenuBar (nullptr);
    if (mainComponent != nullptr)
    {
        // Cleared only while it is still this component, so a target set by someone else since
        // then stays in place. The content itself is deleted later, by the base class.
        if (commandManager.getFirstCommandTarget (0) == mainComponent)
            commandManager.setFirstCommandTarget (nullptr);
        mainComponent->setDocument (nullptr);
    }
    if (currentDocument != nullptr)
        currentDocument->detachDataModels();
    removeKeyListener (commandManager.getKeyMappings());
}

void MainWindow::refreshVideoWindowLookAndFeel()
{
    if (videoController != nullptr)
        if (auto* window = videoController->getWindow())
            window->sendLookAndFeelChange();
}

// Runs from the top on each attempt, since the song may have been edited or a dialog opened while
// the quit was held back. The order is dialogs, save question, stems; a return at any of them
// leaves the program running.
void MainWindow::tryToQuit()
{
    // A dialog still open would lose its answer: close it and ask again shortly.
    if (auto* modal = juce::ModalComponentManager::getInstance(); modal->getNumModalComponents() > 0)
    {
        // JUCE delivers the callbacks of cancelled dialogs later, from the message loop, so this
        // attempt has to return before they can run.
        modal->cancelAllModalComponents();
        juce::WeakReference<MainWindow> self (this);
        quitRetrier = std::make_unique<AsyncQuitRetrier> (nullptr, [self] { if (self != nullptr) self->tryToQuit(); });
        return;
    }
    if (! currentDocumentMayGo())
        return;
    // Ending now would stop the save job and lose the stems not yet written.
    if (stemsBeingSaved())
    {
        waitForStemsThenQuit();
        return;
    }
    quitRetrier.reset();
    quitNotice.setVisible (false);
    // The song lets go of the views and models while these still exist, before the application
    // starts to shut down.
    detachCurrentDocument();
    if (quitApplication)
        quitApplication();
}

juce::String MainWindow::waitingForStemsMessage()
{
    return "Saving stems: Lyrovant quits once every stem file is written.";
}

// A store without a stems model counts as nothing being saved, so it cannot hold up a quit. Being
// static, the method can be handed to the retrier as a plain function that needs no window.
bool MainWindow::stemsBeingSaved()
{
    const auto* stems = DataModelStore::TryGet<StemsDataModel>();
    return stems != nullptr && stems->isSavingStems();
}

void MainWindow::waitForStemsThenQuit()
{
    juce::Logger::writeToLog ("Quit waits for the stem files being saved");
    quitNotice.setVisible (true);
    // The notice goes above the main component; the false leaves the keyboard focus where it is.
    quitNotice.toFront (false);
    resized();
    juce::WeakReference<MainWindow> self (this);
    quitRetrier = std::make_unique<AsyncQuitRetrier> (&MainWindow::stemsBeingSaved, [self]
    {
        if (self != nullptr)
            self->stemsWaitEnded();
    });
}

// Goes back through the whole of tryToQuit instead of quitting directly, because the song may have
// changed during the wait. Giving up leaves the window as before the quit, with no retrier and no
// notice.
void MainWindow::stemsWaitEnded()
{
    quitRetrier.reset();
    quitNotice.setVisible (false);
    // A failed save keeps the stems in memory only and has told the user so: quitting now would
    // throw them away.
    if (const auto* stems = DataModelStore::TryGet<StemsDataModel>(); stems != nullptr && ! stems->areStemsSaved())
    {
        juce::Logger::writeToLog ("Quit abandoned: not every stem file could be written");
        return;
    }
    tryToQuit();
}

void MainWindow::resized()
{
    juce::DocumentWindow::resized();
    // With local bounds of 1200 x 760 the strip starts at y 716, and the margins leave a label of
    // 1176 x 32 at (12, 722).
    quitNotice.setBounds (getLocalBounds().removeFromBottom (44).reduced (12, 6));
}

bool MainWindow::releaseCurrentDocument()
{
    if (! currentDocumentMayGo())
        return false;
    detachCurrentDocument();
    return true;
}

// Only decides and leaves the song attached, so tryToQuit can settle the save first and still wait
// for the stems with the song open.
bool MainWindow::currentDocumentMayGo()
{
    if (currentDocument == nullptr)
        return true;
    // Open editors are cancelled first: a provisional edit must not be saved with the song.
    if (mainComponent != nullptr)
        if (auto* area = mainComponent->getWorkArea())
            area->closeEditorWindows();
    // A cancelled question and a failed write both give a result other than savedOk, and both keep
    // the song.
    return currentDocument->saveIfNeededAndUserAgrees() == juce::FileBasedDocument::savedOk;
}

// The controller was built on a reference to the song, so it goes first. The views and the
// onDocumentChanged listener hear of the change while the song still exists, and the command
// status is refreshed last, when currentDocument is already null.
void MainWindow::detachCurrentDocument()
{
    if (currentDocument == nullptr)
        return;
    videoController.reset();
    if (mainComponent != nullptr)
        mainComponent->setDocument (nullptr);
    if (onDocumentChanged)
        onDocumentChanged (nullptr);
    currentDocument->detachDataModels();
    currentDocument.reset();
    commandManager.commandStatusChanged();
}

// The old song is gone before the new one loads, so a failed load leaves the window with no song
// and not with the previous one. A null document, or a call made while another is loading, is
// refused before the user is asked anything.
bool MainWindow::EditDocument (std::shared_ptr<SongDocument> document, std::function<void (SongDocument&)> postLoad)
{
    if (document == nullptr || documentLoading || ! releaseCurrentDocument())
        return false;

    // Reset on every way out. It stays true through postLoad as well, so an EditDocument call made
    // from inside postLoad returns false.
    const juce::ScopedValueSetter<bool> loading (documentLoading, true);
    // A song that does not load has told the user why (SongDocument::loadFromCurrentFile): one
    // alert, not a second one here.
    if (const auto result = document->loadFromCurrentFile(); result.failed())
        return false;

    // The move empties document, so the code below goes through currentDocument. The models are
    // bound before the main component and onDocumentChanged hear of the song.
    currentDocument = std::move (document);
    currentDocument->attachDataModels();
    setName ("Lyrovant 5 - " + currentDocument->getDocumentTitle());
    if (mainComponent != nullptr)
        mainComponent->setDocument (currentDocument.get());
    // JUCE posts this update, so menus and buttons ask getCommandInfo later, when the video
    // controller made below is already in place.
    commandManager.commandStatusChanged();
    if (onDocumentChanged)
        onDocumentChanged (currentDocument.get());
    // An error here costs only the video: the song stays open and videoController stays null,
    // which the video commands test for.
    try
    {
        videoController = std::make_unique<SongVideoController> (
            *currentDocument, *DataModelStore::Get<TransportModel>(), *DataModelStore::Get<DspDataModel>(),
            *DataModelStore::Get<AudioDataModel>(), player, DataModelStore::Get<SectionsDataModel>(), &commandManager, this);
        videoController->onFilesDropped = [] (const juce::StringArray& files, int, int)
        {
            if (auto* app = getProgramAccess(); app != nullptr && app->getFileOpener() != nullptr)
                app->getFileOpener()->openDroppedFileList (files);
        };
    }
    catch (const char* error)
    {
        juce::Logger::writeToLog (juce::String ("MainWindow: no video controller: ") + error);
    }
    // A caller that passes postLoad decides about the video itself; the automatic opening is for
    // calls without one.
    if (postLoad)
        postLoad (*currentDocument);
    else if (currentDocument->isVideoSong())
        postOpenVideo (true);
    return true;
}

void MainWindow::closeButtonPressed()
{
    // The window does not close itself; the application object decides what a quit request leads
    // to.
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}

//==============================================================================
juce::ApplicationCommandTarget* MainWindow::getNextCommandTarget()
{
    // Commands that perform declines go on to the application object.
    return juce::JUCEApplication::getInstance();
}

void MainWindow::getAllCommands (juce::Array<juce::CommandID>& commands)
{
    commands.addArray ({ CommandIDs::saveSong, CommandIDs::saveSongCopyTo, CommandIDs::showVideoWindow });
}

void MainWindow::getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result)
{
    if (commandID == CommandIDs::saveSong)
    {
        result.setInfo ("Save", "Saves the current song to its file", "General", 0);
        result.addDefaultKeypress ('s', juce::ModifierKeys::commandModifier);
    }
    else if (commandID == CommandIDs::saveSongCopyTo)
    {
        result.setInfo ("Save Copy To...", "Saves the current song to a new location", "General", 0);
    }
    else if (commandID == CommandIDs::showVideoWindow)
    {
        result.setInfo ("Show Video Window", "Toggles the video window for the current song", "View", 0);
        result.addDefaultKeypress ('v', juce::ModifierKeys::altModifier);
        // These are the conditions toggleVideoWindow tests, so the item is enabled just when the
        // command can act. The early return keeps the plain "has a song" rule at the end from
        // replacing them.
        result.setActive (currentDocument != nullptr && currentDocument->isVideoSong() && videoController != nullptr);
        result.setTicked (videoController != nullptr && videoController->isVideoWindowVisible());
        return;
    }
    else
    {
        return;
    }
    result.setActive (currentDocument != nullptr);
}

bool MainWindow::perform (const InvocationInfo& info)
{
    if (info.commandID == CommandIDs::showVideoWindow)
    {
        toggleVideoWindow (info);
        return true;
    }
    if (info.commandID != CommandIDs::saveSong && info.commandID != CommandIDs::saveSongCopyTo)
        return false;
    // Returning true without a song ends the command here; false would offer it to the next
    // target.
    if (currentDocument == nullptr)
        return true;

    // The document shows its own failures.
    if (info.commandID == CommandIDs::saveSong)
    {
        currentDocument->save();
        return true;
    }

    juce::FileChooser chooser ("Save Copy To...", currentDocument->getFile(), "*.song");
    // The extension is set whatever the user typed: both "demo" and "demo.bak" are saved as
    // "demo.song".
    if (chooser.browseForFileToSave (true))
        currentDocument->saveCopyTo (chooser.getResult().withFileExtension ("song"));
    return true;
}

//==============================================================================
juce::Result MainWindow::showVideoWindow (SongDocument& document, const juce::File& video)
{
    // Compares addresses, because the caller may still hold a song that has since been replaced.
    if (currentDocument.get() != &document || videoController == nullptr)
        return juce::Result::fail ("The video document is no longer active");
    if (const auto opened = videoController->OpenVideo (video); opened.failed())
        return opened;
    if (! videoController->showVideoWindow())
        return juce::Result::fail ("The video window could not be shown");
    return juce::Result::ok();
}

void MainWindow::toggleVideoWindow (const InvocationInfo& info)
{
    if (currentDocument == nullptr || ! currentDocument->isVideoSong() || videoController == nullptr)
        return;
    // An active window is closed. Otherwise a video that has failed leads to the offer of another
    // file, and only then is showing the window tried.
    if (videoController->isVideoWindowActiveFor (info))
    {
        videoController->closeVideoWindow();
        return;
    }
    if (videoController->hasVideoFailed())
    {
        juce::WeakReference<MainWindow> self (this);
        auto document = currentDocument;
        juce::AlertWindow::showOkCancelBox (
            juce::MessageBoxIconType::WarningIcon, "Unable to play video",
            "Lyrovant could not display the associated video. Its video codec may not be supported. The extracted song audio "
            "remains available.\n\nWould you like to locate another video file?",
            "Find Video...", "Cancel", nullptr,
            juce::ModalCallbackFunction::create ([self, document] (int choice)
            {
                // A choice of 1 is the "Find Video..." button. The copied shared pointer keeps the
                // song alive for as long as the box is open.
                if (choice == 1 && self != nullptr && document->browseForVideoFile ("Select a replacement video..."))
                    self->postOpenVideo (false);
            }));
        return;
    }
    if (! videoController->showVideoWindow())
        postOpenVideo (false);
}

// Opening can put up modal questions, so it runs from the message loop after the caller has
// returned, and not inside EditDocument while documentLoading is true. The song is captured now,
// which lets openVideoNow notice a change in between.
void MainWindow::postOpenVideo (bool onlyIfVisible)
{
    juce::WeakReference<MainWindow> self (this);
    auto document = currentDocument;
    juce::MessageManager::callAsync ([self, document, onlyIfVisible]
    {
        if (auto* window = self.get())
            window->openVideoNow (document, onlyIfVisible);
    });
}

void MainWindow::openVideoNow (std::shared_ptr<SongDocument> document, bool onlyIfVisible)
{
    if (document == nullptr || document != currentDocument)
        return;
    if (onlyIfVisible && ! document->isVideoWindowVisible())
    {
        // The window stays hidden, but the saved soundtrack plays: a changed video is asked about.
        recreateSoundtrackOfChangedVideo (*document, onlyIfVisible);
        return;
    }

    juce::File video (document->getVideoFilePath (true));
    if (! video.existsAsFile())
    {
        // Without a callback the box blocks until it is answered, while messages are still
        // handled. The song can therefore change meanwhile, which is why it is compared again
        // before the video is used.
        const bool locate = juce::AlertWindow::showOkCancelBox (
            juce::MessageBoxIconType::WarningIcon, "Video file not found",
            "The saved extracted audio is available, but the source video could not be found:\n\n"
                + document->getVideoFilePath (false) + "\n\nWould you like to locate the video file?",
            "Find File...", "Cancel", nullptr, nullptr);
        if (! locate || ! document->browseForVideoFile ("Find the missing video file..."))
            return;
        video = juce::File (document->getVideoFilePath (true));
    }
    if (document != currentDocument)
        return;
    // A recreated soundtrack shows the window once it is installed.
    if (recreateSoundtrackOfChangedVideo (*document, onlyIfVisible) || document != currentDocument)
        return;
    if (const auto shown = showVideoWindow (*document, video); shown.failed())
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Unable to Open Video",
                                                shown.getErrorMessage());
}

bool MainWindow::recreateSoundtrackOfChangedVideo (SongDocument& document, bool onlyIfVisible)
{
    // The question is put only for a song that has an extracted soundtrack, whose video has
    // changed, and that was not the last one asked about.
    if (document.getAudioFilePath (true).isEmpty() || ! document.hasSourceVideoChanged()
        || askedAboutChangedVideo.get() == &document)
        return false;
    // Noted before the question, so a second opening that arrives while the dialog is up does not
    // ask again. The weak reference turns null when the song is destroyed, so a later song at the
    // same address is still asked about.
    askedAboutChangedVideo = &document;
    if (! coreServices().getDialogs().askOkCancel (
            "Source video has changed",
            "The source video's size or modification time has changed since its audio was extracted.\n\nRecreate the "
            "extracted audio now?",
            "Recreate Audio", "Use Saved Audio"))
        return false;
    // An explicit request to show the video marks the window visible. With onlyIfVisible the
    // stored state is kept, so a hidden window stays hidden.
    if (! onlyIfVisible)
        document.setVideoWindowVisible (true);
    if (auto* songWindow = coreServices().documentServices.window)
        songWindow->reextractVideoAudio (document);
    return true;
}

//==============================================================================
bool MainWindowLookup::isMainWindow (const juce::Component* window)
{
    // A null window gives false, since the cast of null is null.
    return dynamic_cast<const MainWindow*> (window) != nullptr;
}

juce::DocumentWindow* MainWindowLookup::findOnDesktop()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* main = dynamic_cast<MainWindow*> (desktop.getComponent (i)))
            return main;
    return nullptr;
}
