#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A tiny chevron button (a "V", 16 x 12 at first) that opens its owner's context menu: the owner
    sets onClick. The chevron takes the theme's "On Control" colour when the button is built.
    Never takes the keyboard focus. Message thread only. */
class ContextMenuButton : public juce::DrawableButton
{
public:
    ContextMenuButton();
    ~ContextMenuButton() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ContextMenuButton)
};
