/*
 * A small modal dialog for choosing how far chords are simplified and whether the bass is shown.
 * ShowDialog builds the options, puts them in a panel with the two action buttons and returns at
 * once; the answer comes later through the close callback. Every choice made in between updates
 * the panel's OK text, which says whether the chords can simply be reduced or need a new analysis.
 */
#include "ui/SimplifyChordOptions.h"

#include "ui/DialogPanelWithOkClose.h"
#include "ui/MainWindow.h"
#include "ui/ProgramAccess.h"

namespace
{
constexpr int kLevelRadioGroup = 42321;
// The position in this list is the number cast to Chords::SimplifyChordsTo, so the order has to
// follow that enum's values, from least to most detail.
const char* const kLevelTexts[] = { "major-minor", "triads", "sevenths", "all" };
} // namespace

SimplifyChordOptions::SimplifyChordOptions (Chords::SimplifyChordsTo level, bool showBass)
    : initialLevel ((Chords::SimplifyChordsTo) juce::jlimit (0, 3, (int) level)),
      initialShowBass (showBass)
{
    setName ("simplify chords");
    setSize (220, 171);
    addAndMakeVisible (group);
    group.setBounds (0, 0, 220, 171);

    for (int i = 0; i < 4; ++i)
    {
        auto& button = levelButtons[(size_t) i];
        button = std::make_unique<juce::ToggleButton> (kLevelTexts[i]);
        button->setRadioGroupId (kLevelRadioGroup);
        // The ID carries the level's number, which buttonClicked reads back.
        button->setComponentID (juce::String (i));
        button->addListener (this);
        // The rows start at 33, 58, 83 and 108, so the last one ends at 133, above the bass switch
        // at 141.
        button->setBounds (20, 33 + 25 * i, 190, 25);
        // Return and Escape belong to the dialog's buttons, also right after a click here.
        button->setWantsKeyboardFocus (false);
        addAndMakeVisible (*button);
    }
    levelButtons[(size_t) initialLevel]->setToggleState (true, juce::dontSendNotification);

    showBassButton.setBounds (12, 141, 190, 25);
    showBassButton.setWantsKeyboardFocus (false);
    showBassButton.setToggleState (showBass, juce::dontSendNotification);
    showBassButton.onClick = [this] { updateActionButtonText(); };
    addAndMakeVisible (showBassButton);
}

SimplifyChordOptions::~SimplifyChordOptions()
{
    for (auto& button : levelButtons)
        button->removeListener (this);
}

void SimplifyChordOptions::buttonClicked (juce::Button* button)
{
    // Switching one radio button on switches another off, and that one may report as well; only
    // the button now on counts. The panel is null until ShowDialog sets it.
    if (button == nullptr || ! button->getToggleState() || dialogPanel == nullptr)
        return;
    selectedLevel = button->getComponentID().getIntValue();
    updateActionButtonText();
}

void SimplifyChordOptions::updateActionButtonText()
{
    if (dialogPanel == nullptr)
        return;
    // More detail than the chords carry now can only come from a new analysis.
    const bool moreDetail = (showBassButton.getToggleState() && ! initialShowBass) || (int) initialLevel < selectedLevel;
    dialogPanel->setOkText (moreDetail ? "Re-analyze" : "Simplify All");
}

Chords::SimplifyChordsTo SimplifyChordOptions::getChosenLevel() const
{
    // Reads the buttons themselves rather than selectedLevel, and falls back to the opening level
    // if none is on.
    for (int i = 0; i < 4; ++i)
        if (levelButtons[(size_t) i]->getToggleState())
            return (Chords::SimplifyChordsTo) i;
    return initialLevel;
}

juce::DialogWindow* SimplifyChordOptions::ShowDialog (Chords::SimplifyChordsTo level, bool showBass, CloseCallback onClose)
{
    auto* options = new SimplifyChordOptions (level, showBass);
    auto* panel = new DialogPanelWithOkClose (options, 10,
                                              juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                                              true, true);
    // The opening choices equal what the chords carry now, so the dialog starts with the text for
    // plain simplifying.
    panel->setOkText ("Simplify All");
    panel->setCancelText ("Close");
    options->dialogPanel = panel;

    juce::DialogWindow::LaunchOptions launch;
    launch.dialogTitle = "Simplify Chords";
    launch.dialogBackgroundColour = juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    // The window now owns the panel, so neither may be deleted separately.
    launch.content.setOwned (panel);
    juce::Component* mainWindow = nullptr;
    if (auto* app = getProgramAccess())
        mainWindow = app->getMainWindow();
    launch.componentToCentreAround = mainWindow;
    launch.escapeKeyTriggersCloseButton = true;
    launch.useNativeTitleBar = false;
    launch.resizable = false;

    auto* window = launch.create();
    window->setName ("Simplify Chords");
    // The callback can run after the options component has gone. The safe pointer is then null,
    // and the caller gets the opening level, clamped as in the constructor, and the opening bass
    // choice.
    juce::Component::SafePointer<SimplifyChordOptions> safeOptions (options);
    window->setVisible (true);
    // This does not block. The final true lets JUCE delete the window once it is dismissed, so the
    // returned pointer must not be used after that.
    window->enterModalState (true, juce::ModalCallbackFunction::create (
                                       [safeOptions, onClose = std::move (onClose), level, showBass] (int result)
                                       {
                                           auto chosenLevel = (Chords::SimplifyChordsTo) juce::jlimit (0, 3, (int) level);
                                           bool chosenBass = showBass;
                                           if (auto* o = safeOptions.getComponent())
                                           {
                                               chosenLevel = o->getChosenLevel();
                                               chosenBass = o->getShowBass();
                                           }
                                           if (onClose)
                                               onClose (result, chosenLevel, chosenBass);
                                       }),
                             true);
    return window;
}
