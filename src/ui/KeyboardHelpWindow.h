#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>

#include "ui/FloatingToolWindow.h"
#include "ui/ShortcutListComponent.h"

/** The keyboard-help window's content: the title "Keyboard Map", a picture of the keyboard with
    the keys that have commands marked and labelled, and a link that swaps the picture for the list
    of all shortcuts (and back). A marked key's tooltip names its command in full, since a caption
    may not fit on its key.

    The picture and the list are drawn from the command manager's key mappings when one is given,
    so they always show the user's own keys. Message thread only.
*/
class KeyboardHelpWindow : public juce::Component
{
public:
    /** commandManager may be null (then only the keyboard is drawn). */
    explicit KeyboardHelpWindow (juce::ApplicationCommandManager* commandManager);
    ~KeyboardHelpWindow() override;

    /** Shows the "Keyboard Help" tool window in slot: brings an existing one to the front with
        keyboard focus, else makes it (position key "KeyHelpPos", 830 x 470 fixed, Escape closes,
        keys not forwarded). commandManager may be null. Returns the window. */
    static FloatingToolWindow* show (FloatingToolWindow::OwnerSlot& slot, juce::ApplicationCommandManager* commandManager);
    /** The window show() opens (its fixed size and stored position), for slot, not yet made. */
    static FloatingToolWindow::Options windowOptions (FloatingToolWindow::OwnerSlot& slot,
                                                      juce::ApplicationCommandManager* commandManager);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void lookAndFeelChanged() override;

    /** Draws the keyboard map at the given size; labels maps a key code (upper case for letters)
        to the text shown on that key. Marked keys are filled with markedColour and written in markedTextColour. */
    static juce::Image createKeyboardMap (int width, int height, const std::map<int, juce::String>& labels,
                                          juce::Colour keyColour, juce::Colour markedColour, juce::Colour textColour,
                                          juce::Colour markedTextColour);

    /** The short command names of the single keys (without Ctrl or Alt) mapped in manager. */
    static std::map<int, juce::String> collectKeyLabels (juce::ApplicationCommandManager& manager);

    /** The key code of the key under a point of a map drawn at width x height, or 0. */
    static int keyCodeAt (int width, int height, juce::Point<float> point);

    /** The tooltip of the keyboard map at a point of this component (empty off a marked key). */
    juce::String getKeyTooltipAt (juce::Point<int> point) const;

    /** Shows the list of all shortcuts instead of the keyboard map, or the map again. */
    void showShortcutList (bool shouldShowList);
    bool isShowingShortcutList() const noexcept { return shortcuts.isVisible(); }
    juce::HyperlinkButton& getLink() noexcept { return link; }
    const ShortcutListComponent& getShortcutList() const noexcept { return shortcuts; }

private:
    class KeyMapImage;

    void updateImage();

    juce::ApplicationCommandManager* commandManager = nullptr;
    std::unique_ptr<KeyMapImage> image;
    juce::Label title;
    juce::HyperlinkButton link;
    ShortcutListComponent shortcuts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyboardHelpWindow)
};
