#include "ui/MainWindow.h"

#include "model/SongDocument.h"

MainWindow::MainWindow (const juce::String& title, juce::ApplicationCommandManager& manager, SongAudioPlayer* songPlayer)
    : juce::DocumentWindow (title,
                            juce::Desktop::getInstance().getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::allButtons),
      commandManager (manager),
      player (songPlayer)
{
    setUsingNativeTitleBar (true);
    setResizable (true, true);
    setContentOwned (new juce::Component(), false);
    centreWithSize (1200, 760);
    setVisible (true);
    addKeyListener (commandManager.getKeyMappings());
}

MainWindow::~MainWindow()
{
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
    if (currentDocument->saveIfNeededAndUserAgrees() != juce::FileBasedDocument::savedOk)
        return false;
    currentDocument->detachDataModels();
    currentDocument.reset();
    return true;
}

bool MainWindow::EditDocument (std::shared_ptr<SongDocument> document, std::function<void (SongDocument&)> postLoad)
{
    if (document == nullptr || documentLoading || ! releaseCurrentDocument())
        return false;

    const juce::ScopedValueSetter<bool> loading (documentLoading, true);
    if (const auto result = document->loadFromCurrentFile(); result.failed())
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Unable to Open Song",
                                                result.getErrorMessage(), {}, this);
        return false;
    }

    currentDocument = std::move (document);
    currentDocument->attachDataModels();
    setName ("Lyrovant 5 - " + currentDocument->getDocumentTitle());
    if (postLoad)
        postLoad (*currentDocument);
    return true;
}

void MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
