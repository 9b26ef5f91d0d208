#include "ui/MainWindow.h"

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
    removeKeyListener (commandManager.getKeyMappings());
}

void MainWindow::tryToQuit()
{
    juce::JUCEApplicationBase::quit();
}

void MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
