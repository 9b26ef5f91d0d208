#pragma once

#include "analysis/chords/SimplifyChords.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

class DialogPanelWithOkClose;

/** The content of the "Simplify Chords" dialog: the level the chord labels are reduced to
    ("major-minor", "triads", "sevenths", "all") and whether bass notes stay. The dialog's action
    button reads "Re-analyze" when the choice asks for more detail than the chords carry now (a
    higher level, or bass notes switched on), else "Simplify All". Message thread only. */
class SimplifyChordOptions : public juce::Component,
                             public juce::Button::Listener
{
public:
    /** level: the chords' current level (clamped to 0 .. 3); showBass: whether they show bass notes. */
    SimplifyChordOptions (Chords::SimplifyChordsTo level, bool showBass);
    ~SimplifyChordOptions() override;

    /** What ShowDialog's onClose receives: the dialog result (1 for the action button, 0 for
        "Close" or any other way of closing), the chosen level and the show-bass choice. */
    using CloseCallback = std::function<void (int result, Chords::SimplifyChordsTo level, bool showBass)>;

    /** Opens the dialog (modal, deletes itself when dismissed) and returns at once; onClose may be
        empty. Returns the window, which the caller must not delete. */
    static juce::DialogWindow* ShowDialog (Chords::SimplifyChordsTo level, bool showBass, CloseCallback onClose);

    /** Names the hosting panel's action button after the current choice. */
    void updateActionButtonText();

    void buttonClicked (juce::Button* button) override;

    /** The level of the first level button that is on; the initial level when none is. */
    Chords::SimplifyChordsTo getChosenLevel() const;
    bool getShowBass() const { return showBassButton.getToggleState(); }
    juce::ToggleButton& getLevelButton (int level) { return *levelButtons[(size_t) juce::jlimit (0, 3, level)]; }
    juce::ToggleButton& getShowBassButton() { return showBassButton; }

    /** The panel whose action button this names (set by ShowDialog; not owned). */
    DialogPanelWithOkClose* dialogPanel = nullptr;

private:
    Chords::SimplifyChordsTo initialLevel;
    bool initialShowBass;
    int selectedLevel = 0;
    juce::GroupComponent group { "grp", "Simplify chords to" };
    std::array<std::unique_ptr<juce::ToggleButton>, 4> levelButtons;
    juce::ToggleButton showBassButton { "Show bass (when not equal to root)" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SimplifyChordOptions)
};
