#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Passes the keys a window does not use on to another component (the main window): first the
    key listener given with the target (JUCE 7 does not let us enumerate a component's own key
    listeners, so the one that matters - the main window's key mappings - is handed over), then the
    target's keyPressed(), then its parents' keyPressed() up the hierarchy. The walk stops when a
    component is deleted on the way. A null target forwards nothing. Message thread only. */
class KeyListenerForwarder : public juce::KeyListener
{
public:
    KeyListenerForwarder() = default;
    ~KeyListenerForwarder() override = default;

    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;
    bool keyStateChanged (bool isKeyDown, juce::Component* originatingComponent) override;

    /** targetKeyListener (may be null, not owned) must outlive this forwarder or be reset with it. */
    void setTarget (juce::Component* newTarget, juce::KeyListener* targetKeyListener = nullptr)
    {
        target = newTarget;
        listener = targetKeyListener;
    }
    juce::Component* getTarget() const { return target.getComponent(); }

private:
    juce::Component::SafePointer<juce::Component> target;
    juce::KeyListener* listener = nullptr;
};

/** The base of the program's small tool windows: shows one content component, remembers its
    position and size in the settings tree "WindowPos" under its own key, closes with Escape, can
    forward unused keys to the main window, and is owned by a slot of its opener: constructing it
    puts it into the slot (deleting a window already there), closing it resets the slot.

    Message thread only.
*/
class FloatingToolWindow : public juce::DialogWindow
{
public:
    using OwnerSlot = std::unique_ptr<FloatingToolWindow>;

    /** How a window looks and behaves; every caller names what it sets. */
    struct Options
    {
        juce::String title = {};
        juce::String positionKey = {};      ///< where the bounds are stored; empty: not stored
        juce::Component* content = nullptr; ///< owned by the window and shown at its own size
        OwnerSlot* ownerSlot = nullptr;     ///< must outlive the window
        bool resizable = false;
        int width = 0, height = 0;          ///< the size when nothing is stored
        int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
        bool nativeTitleBar = false;
        std::function<void()> onClose = {}; ///< may be empty
        bool alwaysOnTop = false;
        bool addToDesktop = true;
        bool escapeKeyCloses = true;
        bool forwardKeysToMainWindow = false;
        /** Top-left corner when nothing is stored (not kept); null: centred on the main window. */
        const juce::Point<int>* initialPosition = nullptr;
    };

    explicit FloatingToolWindow (Options options);

    /** Stores the window state under the position key (when there is one). */
    ~FloatingToolWindow() override;

    void paint (juce::Graphics& g) override;

    /** Runs onClose, then resets the owner's slot, which deletes this window. */
    void closeButtonPressed() override;

    const juce::String& getPositionKey() const { return positionKey; }

    /** The forwarder of unused keys (its target is null unless keys are forwarded). */
    const KeyListenerForwarder& getKeyForwarder() const { return forwarder; }

    /** The "WindowPos" tree of the running settings (invalid without settings). */
    static juce::ValueTree getWindowPosTree();

    /** The program's main window (null when there is none). */
    static juce::Component* findMainWindow();

protected:
    bool escapeKeyPressed() override;

private:
    juce::String positionKey;
    OwnerSlot* ownerSlot = nullptr;
    std::function<void()> onClose;
    KeyListenerForwarder forwarder;
    bool escapeCloses = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FloatingToolWindow)
};
