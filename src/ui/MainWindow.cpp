#include "ui/MainWindow.h"

#include "app/DataModelStore.h"
#include "app/DspDataModel.h"
#include "audio/SongAudioPlayer.h"
#include "model/BeatsDataModel.h"
#include "model/SongDocument.h"
#include "model/ViewAreaDataModel.h"
#include "model/practice/TransportModel.h"
#include "ui/CommandIDs.h"
#include "ui/MainComponent.h"
#include "ui/MainWindowLookup.h"
#include "ui/ProgramAccess.h"
#include "ui/WaveformWorkArea.h"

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
        setContentOwned (mainComponent, false);
        commandManager.registerAllCommandsForTarget (this);
        commandManager.registerAllCommandsForTarget (mainComponent);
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
        width = juce::jmin (width, display->userArea.getWidth());
        height = juce::jmin (height, display->userArea.getHeight());
    }
    centreWithSize (width, height);
    setVisible (true);
    if (player != nullptr)
        vblank = std::make_unique<juce::VBlankAttachment> (this, [this] { player->reportPlaybackPosition(); });
    addKeyListener (commandManager.getKeyMappings());
    addKeyListener (&keypadKeys); // after the mappings: it hears a key first
}

MainWindow::~MainWindow()
{
    removeKeyListener (&keypadKeys);
    vblank.reset();
    setMenuBar (nullptr);
    if (mainComponent != nullptr)
    {
        if (commandManager.getFirstCommandTarget (0) == mainComponent)
            commandManager.setFirstCommandTarget (nullptr);
        mainComponent->setDocument (nullptr);
    }
    if (currentDocument != nullptr)
        currentDocument->detachDataModels();
    removeKeyListener (commandManager.getKeyMappings());
}

void MainWindow::tryToQuit()
{
    if (releaseCurrentDocument())
        juce::JUCEApplicationBase::quit();
}

bool MainWindow::releaseCurrentDocument()
{
    if (currentDocument == nullptr)
        return true;
    // Open editors are cancelled first: a provisional edit must not be saved with the song.
    if (mainComponent != nullptr)
        if (auto* area = mainComponent->getWorkArea())
            area->closeEditorWindows();
    if (currentDocument->saveIfNeededAndUserAgrees() != juce::FileBasedDocument::savedOk)
        return false;
    if (mainComponent != nullptr)
        mainComponent->setDocument (nullptr);
    if (onDocumentChanged)
        onDocumentChanged (nullptr);
    currentDocument->detachDataModels();
    currentDocument.reset();
    commandManager.commandStatusChanged();
    return true;
}

bool MainWindow::EditDocument (std::shared_ptr<SongDocument> document, std::function<void (SongDocument&)> postLoad)
{
    if (document == nullptr || documentLoading || ! releaseCurrentDocument())
        return false;

    const juce::ScopedValueSetter<bool> loading (documentLoading, true);
    // A song that does not load has told the user why (SongDocument::loadFromCurrentFile): one
    // alert, not a second one here.
    if (const auto result = document->loadFromCurrentFile(); result.failed())
        return false;

    currentDocument = std::move (document);
    currentDocument->attachDataModels();
    setName ("Lyrovant 5 - " + currentDocument->getDocumentTitle());
    if (mainComponent != nullptr)
        mainComponent->setDocument (currentDocument.get());
    commandManager.commandStatusChanged();
    if (onDocumentChanged)
        onDocumentChanged (currentDocument.get());
    if (postLoad)
        postLoad (*currentDocument);
    return true;
}

void MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}

//==============================================================================
juce::ApplicationCommandTarget* MainWindow::getNextCommandTarget()
{
    return juce::JUCEApplication::getInstance();
}

void MainWindow::getAllCommands (juce::Array<juce::CommandID>& commands)
{
    commands.addArray ({ CommandIDs::saveSong, CommandIDs::saveSongCopyTo });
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
    else
    {
        return;
    }
    result.setActive (currentDocument != nullptr);
}

bool MainWindow::perform (const InvocationInfo& info)
{
    if (info.commandID != CommandIDs::saveSong && info.commandID != CommandIDs::saveSongCopyTo)
        return false;
    if (currentDocument == nullptr)
        return true;

    // The document shows its own failures.
    if (info.commandID == CommandIDs::saveSong)
    {
        currentDocument->save();
        return true;
    }

    juce::FileChooser chooser ("Save Copy To...", currentDocument->getFile(), "*.song");
    if (chooser.browseForFileToSave (true))
        currentDocument->saveCopyTo (chooser.getResult().withFileExtension ("song"));
    return true;
}

//==============================================================================
bool MainWindowLookup::isMainWindow (const juce::Component* window)
{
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
