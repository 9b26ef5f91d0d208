#include "ui/FloatingToolWindow.h"

#include "app/AppSettings.h"
#include "app/Identifiers.h"
#include "ui/MainWindowLookup.h"
#include "ui/ProgramAccess.h"
#include "ui/settings/ThemeColours.h"

//==============================================================================
bool KeyListenerForwarder::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    juce::Component::SafePointer<juce::Component> c (target.getComponent());
    if (c == nullptr)
        return false;

    if (listener != nullptr && listener->keyPressed (key, c))
        return true;

    while (c != nullptr)
    {
        juce::Component::SafePointer<juce::Component> current (c);
        if (current->keyPressed (key))
            return true;
        if (current == nullptr)
            return false; // deleted while handling the key
        c = current->getParentComponent();
    }
    return false;
}

bool KeyListenerForwarder::keyStateChanged (bool isKeyDown, juce::Component*)
{
    if (auto* t = target.getComponent())
        return t->keyStateChanged (isKeyDown);
    return false;
}

//==============================================================================
FloatingToolWindow::FloatingToolWindow (const juce::String& title, const juce::String& key, juce::Component* content,
                                        OwnerSlot* slot, bool resizable, int width, int height, int minWidth,
                                        int minHeight, int maxWidth, int maxHeight, bool nativeTitleBar,
                                        std::function<void()> closeCallback, bool alwaysOnTop, bool addToDesktop,
                                        bool escapeKeyCloses, bool forwardKeysToMainWindow,
                                        const juce::Point<int>* initialPosition)
    : juce::DialogWindow (title,
                          content != nullptr ? content->findColour (ThemeColours::surface2)
                                             : juce::LookAndFeel::getDefaultLookAndFeel().findColour (ThemeColours::surface2),
                          escapeKeyCloses, addToDesktop, 1.0f),
      positionKey (key),
      ownerSlot (slot),
      onClose (std::move (closeCallback)),
      escapeCloses (escapeKeyCloses)
{
    setUsingNativeTitleBar (nativeTitleBar);
    setResizable (resizable, false);
    setResizeLimits (minWidth, minHeight, maxWidth, maxHeight);
    setContentOwned (content, true);

    juce::String stored;
    if (positionKey.isNotEmpty())
        stored = getWindowPosTree()[juce::Identifier (positionKey)].toString();

    if (stored.isEmpty() || ! restoreWindowStateFromString (stored))
    {
        if (initialPosition != nullptr)
            setBounds (initialPosition->x, initialPosition->y, width, height);
        else
        {
            juce::Component* around = nullptr;
            if (auto* main = dynamic_cast<juce::ResizableWindow*> (findMainWindow()))
                around = main->getContentComponent() != nullptr ? main->getContentComponent() : main;
            centreAroundComponent (around, width, height);
        }
    }

    setAlwaysOnTop (alwaysOnTop);
    setVisible (true);

    if (ownerSlot != nullptr)
        ownerSlot->reset (this);

    if (forwardKeysToMainWindow)
    {
        juce::KeyListener* mappings = nullptr;
        if (auto* commands = getProgramCommandManager())
            mappings = commands->getKeyMappings();
        forwarder.setTarget (findMainWindow(), mappings);
        addKeyListener (&forwarder);
    }
}

FloatingToolWindow::~FloatingToolWindow()
{
    removeKeyListener (&forwarder);
    if (positionKey.isNotEmpty())
        if (auto tree = getWindowPosTree(); tree.isValid())
            tree.setProperty (juce::Identifier (positionKey), getWindowStateAsString(), nullptr);
    onClose = nullptr;
    clearContentComponent();
}

void FloatingToolWindow::paint (juce::Graphics& g)
{
    g.fillAll (findColour (ThemeColours::surface2));
    juce::DocumentWindow::paint (g);
}

void FloatingToolWindow::closeButtonPressed()
{
    if (onClose)
        onClose();

    if (ownerSlot != nullptr && ownerSlot->get() == this)
    {
        ownerSlot->reset(); // deletes this window
        return;
    }

    // Not (or no longer) held by a slot: hide now and delete once the current event is done.
    setVisible (false);
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<FloatingToolWindow> (this)]
                                     { delete safe.getComponent(); });
}

bool FloatingToolWindow::escapeKeyPressed()
{
    if (! escapeCloses)
        return false;
    closeButtonPressed();
    return true;
}

juce::ValueTree FloatingToolWindow::getWindowPosTree()
{
    if (auto* settings = AppSettings::getInstance())
        return settings->getWindowPosTree();
    return {};
}

juce::Component* FloatingToolWindow::findMainWindow()
{
    return MainWindowLookup::findOnDesktop();
}
