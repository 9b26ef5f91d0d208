/*
 * Checks the chord simplification options without opening a window: which level is selected and
 * which caption the surrounding panel's action button shows. The options component and the panel
 * refer to each other, so a small helper builds and links them, and its simulated clicks notify
 * synchronously, which lets a test read the caption straight afterwards.
 */
#include "ui/DialogPanelWithOkClose.h"
#include "ui/SimplifyChordOptions.h"

#include <gtest/gtest.h>

namespace
{
/** The options inside their panel, as the dialog hosts them (no window). */
struct OptionsInPanel
{
    OptionsInPanel (Chords::SimplifyChordsTo level, bool showBass)
        : options (new SimplifyChordOptions (level, showBass)),
          panel (options, 10, juce::Colours::black, true, true)
    {
        panel.setOkText ("Simplify All");
        // The options change the caption through this pointer, so it has to be set before the
        // first click.
        options->dialogPanel = &panel;
    }

    juce::String actionText() { return panel.getOkButton().getButtonText(); }
    // A button in a radio group always ends up on, as a real click would leave it. The show-bass
    // button has group 0 and simply flips: off, on, off.
    void click (juce::ToggleButton& b) { b.setToggleState (! b.getToggleState() || b.getRadioGroupId() != 0, juce::sendNotificationSync); }

    SimplifyChordOptions* options; // owned by the panel
    DialogPanelWithOkClose panel;
};
} // namespace

TEST (SimplifyChordOptionsTest, ActionButtonAsksForAReAnalysisOnlyForMoreDetail)
{
    OptionsInPanel dialog (Chords::Sevenths, false);
    auto& o = *dialog.options;
    EXPECT_EQ (o.getName(), "simplify chords");
    EXPECT_EQ (o.getLocalBounds(), juce::Rectangle<int> (0, 0, 220, 171));
    EXPECT_TRUE (o.getLevelButton (2).getToggleState());
    EXPECT_FALSE (o.getShowBassButton().getToggleState());
    EXPECT_EQ (dialog.actionText(), "Simplify All");

    struct Step
    {
        const char* name;
        int level;      // -1: the show-bass button
        const char* action;
    };
    // The steps build on each other, starting from sevenths without bass. Level 3 asks for more
    // than that and needs a new analysis, level 1 does not; at level 1 the bass alone is enough to
    // need one.
    const Step steps[] {
        { "all", 3, "Re-analyze" },
        { "triads", 1, "Simplify All" },
        { "showBassOn", -1, "Re-analyze" },
        { "showBassOff", -1, "Simplify All" },
        { "majorMinor", 0, "Simplify All" },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.name);
        dialog.click (s.level < 0 ? o.getShowBassButton() : o.getLevelButton (s.level));
        EXPECT_EQ (dialog.actionText(), s.action);
        if (s.level >= 0)
            EXPECT_EQ (o.getChosenLevel(), (Chords::SimplifyChordsTo) s.level);
    }
}

TEST (SimplifyChordOptionsTest, LevelsOutOfRangeAreClamped)
{
    // Valid levels run from 0 to 3, so -2 becomes 0 and 9 becomes 3.
    for (const auto& [given, shown] : { std::pair { -2, 0 }, std::pair { 9, 3 } })
    {
        SCOPED_TRACE (given);
        SimplifyChordOptions options ((Chords::SimplifyChordsTo) given, true);
        EXPECT_TRUE (options.getLevelButton (shown).getToggleState());
        EXPECT_EQ (options.getChosenLevel(), (Chords::SimplifyChordsTo) shown);
    }
}
