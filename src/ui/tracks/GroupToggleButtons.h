#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A titled grid of toggle buttons (the chord editor's groups): optionally a full-width "none"
    button above the grid, radio behaviour or independent toggles, and a fixed layout computed at
    construction. Each button's component id is its label ("none" has an empty id); an "x" label
    leaves its cell empty. Message thread only. */
class GroupToggleButtons : public juce::GroupComponent,
                           private juce::Button::Listener
{
public:
    GroupToggleButtons (const juce::String& title, const char* const* labels, int count, bool withNone, int buttonWidth,
                        int columns, bool connectedEdges, bool radio);
    ~GroupToggleButtons() override;

    /** Told the id of a clicked button (in radio mode only when it turned on). */
    std::function<void (const juce::String& id)> onChange;

    void setButtonsEnabled (bool enabled);
    /** The button with this id (null when none). */
    juce::TextButton* findButton (const juce::String& id) const;
    /** Switches a button on without notification (radio groups switch the others off). */
    void pressButton (const juce::String& id);
    int getNumButtons() const noexcept { return buttons.size(); }
    juce::TextButton* getButton (int index) const noexcept { return buttons[index]; }
    bool isRadio() const noexcept { return radio; }

private:
    void buttonClicked (juce::Button* b) override;

    juce::OwnedArray<juce::TextButton> buttons;
    bool radio;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GroupToggleButtons)
};
