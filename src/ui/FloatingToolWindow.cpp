/*
 * Sets up a tool window around its content, restores the stored bounds or falls back to the size
 * in the options, and puts itself into the opener's slot when one is given. Closing runs the
 * callback and then empties that slot, which destroys the window; the destructor is where the
 * bounds go back into the settings tree. Keys can be passed on to the main window through a
 * forwarder that is registered as a key listener and holds its target by a safe pointer.
 */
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

    // A handler may delete the target; c then reads as null and the loop below does not start.
    if (listener != nullptr && listener->keyPressed (key, c))
        return true;

    while (c != nullptr)
    {
        // A second safe pointer, since keyPressed() may delete the component it runs on and its
        // parent could then no longer be read.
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
FloatingToolWindow::FloatingToolWindow (Options options)
    : juce::DialogWindow (options.title,
                          options.content != nullptr
                              ? options.content->findColour (ThemeColours::surface2)
                              : juce::LookAndFeel::getDefaultLookAndFeel().findColour (ThemeColours::surface2),
                          options.escapeKeyCloses, options.addToDesktop, 1.0f),
      positionKey (options.positionKey),
      ownerSlot (options.ownerSlot),
      onClose (std::move (options.onClose)),
      escapeCloses (options.escapeKeyCloses)
{
    setUsingNativeTitleBar (options.nativeTitleBar);
    setResizable (options.resizable, false);
    setResizeLimits (options.minWidth, options.minHeight, options.maxWidth, options.maxHeight);
    // Comes before the bounds are chosen because it also sizes the window to the content, which
    // would overwrite restored bounds.
    setContentOwned (options.content, true);

    juce::String stored;
    if (positionKey.isNotEmpty())
        stored = getWindowPosTree()[juce::Identifier (positionKey)].toString();

    // A string that cannot be restored is treated like a missing one, so the window still gets a
    // size and a place.
    if (stored.isEmpty() || ! restoreWindowStateFromString (stored))
    {
        if (options.initialPosition != nullptr)
            setBounds (options.initialPosition->x, options.initialPosition->y, options.width, options.height);
        else
        {
            juce::Component* around = nullptr;
            if (auto* main = dynamic_cast<juce::ResizableWindow*> (findMainWindow()))
                around = main->getContentComponent() != nullptr ? main->getContentComponent() : main;
            centreAroundComponent (around, options.width, options.height);
        }
    }

    setAlwaysOnTop (options.alwaysOnTop);
    setVisible (true);

    if (ownerSlot != nullptr)
        ownerSlot->reset (this);

    if (options.forwardKeysToMainWindow)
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
    // The forwarder is a member and dies before the base class, which must not keep a pointer to
    // it.
    removeKeyListener (&forwarder);
    if (positionKey.isNotEmpty())
        if (auto tree = getWindowPosTree(); tree.isValid())
            tree.setProperty (juce::Identifier (positionKey), getWindowStateAsString(), nullptr);
    // Cleared first so that nothing run by the content's destruction can call it. The content goes
    // here, while the members it might reach through the window still exist.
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

    // Compared after the callback: a slot that by then holds another window must not be reset, as
    // that would delete the other one.
    if (ownerSlot != nullptr && ownerSlot->get() == this)
    {
        ownerSlot->reset(); // deletes this window
        return;
    }

    // Not (or no longer) held by a slot: hide now and delete once the current event is done.
    setVisible (false);
    // If something else deletes the window before the call arrives, the safe pointer is null and
    // the delete does nothing.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<FloatingToolWindow> (this)]
                                     { delete safe.getComponent(); });
}

bool FloatingToolWindow::escapeKeyPressed()
{
    if (! escapeCloses)
        return false;
    // May delete this window, so no member is read afterwards.
    closeButtonPressed();
    return true;
}

juce::ValueTree FloatingToolWindow::getWindowPosTree()
{
    // From an invalid tree the constructor reads an empty string and takes the default bounds, and
    // the destructor stores nothing.
    if (auto* settings = AppSettings::getInstance())
        return settings->getWindowPosTree();
    return {};
}

juce::Component* FloatingToolWindow::findMainWindow()
{
    return MainWindowLookup::findOnDesktop();
}
