#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>

#include "ui/FloatingToolWindow.h"

/** The keyboard-help window's content: the title "Keyboard Map", a picture of the keyboard with
    the keys that have commands marked and labelled, and a link to the full list of shortcuts.

    The picture is drawn from the command manager's key mappings when one is given, so it always
    shows the user's own keys. Message thread only.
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

private:
    void updateImage();

    juce::ApplicationCommandManager* commandManager = nullptr;
    juce::ImageComponent image;
    juce::Label title;
    juce::HyperlinkButton link;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyboardHelpWindow)
};
