/*
 * Builds the loop panel: a repeat count above two tabs, one with arrows that trigger application
 * commands and one with the choice of what happens after the last repeat. Two constant tables
 * describe the toggles and arrows, and the constructors turn them into components. The counts are
 * bound directly to properties of the transport's state tree. The loop mode travels both ways:
 * buttonClicked writes a chosen mode into that tree, and loopModeChanged sets the matching toggle
 * silently, so the two do not chase each other.
 */
#include "ui/transport/LoopControlComponent.h"

#include "app/Identifiers.h"
#include "ui/CommandIDs.h"
#include "ui/ProgramAccess.h"
#include "ui/settings/AppLookAndFeel.h"

namespace
{
/** The at-end toggles: text, loop mode, bounds in the at-end group and tooltip. */
struct ModeToggle
{
    const char* text;
    // The value stored as the loop mode. It follows neither the table nor the screen: "% of loop"
    // is mode 4 but sits at y 70, between "num beats" and "to next Note marker".
    int mode;
    juce::Rectangle<int> bounds;
    const char* tooltip;
};

// The toggles array is filled in this order and later code uses one index for both, so an entry
// added or moved here needs no other change, but the toggles must not be reordered on their own.
const ModeToggle kModeToggles[] = {
    { "stop", 0, { 14, 26, 100, 24 }, "After Num Times, don't move the loop" },
    { "num beats", 1, { 14, 48, 100, 24 }, "After Num Times, move the loop region by a number of beats" },
    { "to next Note marker", 2, { 14, 92, 150, 24 }, "After Num Times, move the loop region to the next Note marker" },
    { "to next Section", 3, { 14, 114, 150, 24 }, "After Num Times, move the loop region to the next section" },
    { "% of loop", 4, { 14, 70, 100, 24 }, "After Num Times, move the loop region by a percent of the loop length" },
};

// Shared by all the at-end toggles, so switching one on switches the others off.
constexpr int kAtEndRadioGroup = 1234;
// Also subtracted from the tab area to get the height of a page.
constexpr int kTabBarDepth = 20;

/** The picture of the loop above the arrows: the outer edges, the inner edges and the span
    between them. Only a picture: disabled, so it ignores the mouse. */
class LoopPicture : public juce::Component
{
public:
    LoopPicture (juce::Colour innerColour, juce::Colour outerColour) : inner (innerColour), outer (outerColour)
    {
        setEnabled (false);
        setInterceptsMouseClicks (false, false);
        setMouseCursor (juce::MouseCursor::NormalCursor);
    }

    void paint (juce::Graphics& g) override
    {
        // Drawn in the picture's own coordinates (35, 10, 130, 19 in the panel).
        g.setColour (inner.withAlpha (0.35f));
        // Runs from x 7 to 123, the middle lines of the two 14-wide edge marks drawn at 0 and 116.
        g.fillRect (7.0f, 5.0f, 116.0f, 14.0f);
        // Draws a marker: a triangle pointing down to 60 percent of the height, on a stem 2 wide.
        // At a height of 19 the tip lies 11.4 below the top.
        auto edge = [&g] (juce::Colour c, float x, float y, float h)
        {
            juce::Path p;
            p.addTriangle (x, y, x + 14.0f, y, x + 7.0f, y + h * 0.6f);
            p.addRectangle (x + 6.0f, y, 2.0f, h);
            g.setColour (c);
            g.fillPath (p);
        };
        edge (outer, 0.0f, 0.0f, 19.0f);
        edge (outer, 116.0f, 0.0f, 19.0f);
        // Drawn after the outer edges so they lie on top; starting 5 lower and being 5 shorter,
        // they end on the same bottom line.
        edge (inner, 0.0f, 5.0f, 14.0f);
        edge (inner, 116.0f, 5.0f, 14.0f);
    }

private:
    juce::Colour inner, outer;
};

/** One arrow: position, direction (0.75 left, 0.25 right), connected edges and command. */
struct ArrowSpec
{
    int x, y;
    float direction;
    // Sides on which the arrow touches its neighbour; 0 for an arrow that stands alone.
    int edges;
    int commandId;
};

constexpr float kLeft = 0.75f, kRight = 0.25f;
// The rows at y 33, 57, 87 and 111 match the labels in the constructor below. The first two rows
// have a joined pair at each end, the last two a single arrow.
const ArrowSpec kArrows[] = {
    { 20, 33, kLeft, juce::Button::ConnectedOnRight, 0x30190f },
    { 42, 33, kRight, juce::Button::ConnectedOnLeft, 0x301919 },
    { 136, 33, kLeft, juce::Button::ConnectedOnRight, 0x301918 },
    { 158, 33, kRight, juce::Button::ConnectedOnLeft, 0x30190e },
    { 20, 57, kLeft, juce::Button::ConnectedOnRight, 0x301913 },
    { 42, 57, kRight, juce::Button::ConnectedOnLeft, 0x30191d },
    { 136, 57, kLeft, juce::Button::ConnectedOnRight, 0x30191c },
    { 158, 57, kRight, juce::Button::ConnectedOnLeft, 0x301912 },
    { 31, 87, kLeft, 0, 0x301802 },
    { 147, 87, kRight, 0, 0x301803 },
    { 31, 111, kLeft, 0, 0x301800 },
    { 147, 111, kRight, 0, 0x301801 },
};
} // namespace

//==============================================================================
LoopAdjustmentComponent::LoopAdjustmentComponent (juce::Colour inner, juce::Colour outer,
                                                  juce::ApplicationCommandManager* commandManager)
    : juce::GroupComponent ("loopActions", {})
{
    // The size of a tab page in LoopControlComponent: 194 wide and 139 high.
    setSize (194, 139);
    picture = std::make_unique<LoopPicture> (inner, outer);
    picture->setBounds (35, 10, 130, 19);
    addAndMakeVisible (*picture);

    // Each label fills the gap between its arrows: 64 to 136 in the first two rows, 53 to 147 in
    // the last two.
    const std::pair<const char*, juce::Rectangle<int>> labelSpecs[] = { { "bar", { 64, 33, 72, 22 } },
                                                                        { "nudge", { 64, 57, 72, 22 } },
                                                                        { "move bar", { 53, 87, 94, 22 } },
                                                                        { "move 'At end'", { 53, 111, 94, 22 } } };
    for (const auto& [labelText, bounds] : labelSpecs)
    {
        auto* label = labels.add (new juce::Label ({}, labelText));
        label->setJustificationType (juce::Justification::centred);
        label->setBounds (bounds);
        addAndMakeVisible (label);
    }

    // Both sources can give null; the arrows are then still shown but have no command to trigger.
    auto* manager = commandManager != nullptr ? commandManager : getProgramCommandManager();
    for (const auto& spec : kArrows)
    {
        auto arrow = std::make_unique<ArrowButton2> (juce::String(), spec.direction);
        arrow->setBounds (spec.x, spec.y, 22, 22);
        arrow->setConnectedEdges (spec.edges);
        // The last argument makes the button take its tooltip from the command's description.
        if (manager != nullptr)
            arrow->setCommandToTrigger (manager, spec.commandId, true);
        addAndMakeVisible (*arrow);
        // Moved last, since the local pointer is empty from here on.
        arrows.push_back (std::move (arrow));
    }
}

const std::vector<int>& LoopAdjustmentComponent::arrowCommands()
{
    // Built from the table on the first call and kept for the life of the program, so the returned
    // reference stays valid.
    static const std::vector<int> ids = []
    {
        std::vector<int> v;
        for (const auto& spec : kArrows)
            v.push_back (spec.commandId);
        return v;
    }();
    return ids;
}

//==============================================================================
LoopControlComponent::LoopControlComponent (PhraseTrainerDataModel& trainer, TransportModel& transportModel,
                                            juce::ApplicationCommandManager* commandManager)
    : transport (transportModel), phraseTrainer (trainer)
{
    setSize (210, 220);
    for (const auto& spec : kModeToggles)
    {
        auto* toggle = toggles.add (new juce::ToggleButton (spec.text));
        toggle->setName (spec.text);
        // The toggles need a common parent, because JUCE applies a radio group among siblings.
        atEndGroup.addAndMakeVisible (toggle);
    }
    const auto darkened = [] (int id) { return AppLookAndFeel::getThemeColour (id).darker (0.3f); };
    adjustment = std::make_unique<LoopAdjustmentComponent> (darkened (AppLookAndFeel::loopRegion),
                                                            darkened (AppLookAndFeel::loopRegionDark), commandManager);

    addAndMakeVisible (loopGroup);
    loopGroup.setBounds (0, 0, 210, 220);

    AppLookAndFeel::configureLabel (repeatLabel, nullptr, true);
    repeatLabel.setBounds (8, 30, 127, 24);
    addAndMakeVisible (repeatLabel);

    repeatCount.setTooltip (TRANS ("Number of times to play the looping region; 0 will loop continuously"));
    repeatCount.setBounds (92, 31, 60, 22);
    addAndMakeVisible (repeatCount);
    // Tied to the property in the transport's state tree, without an undo manager, so edits to the
    // count cannot be undone through one.
    repeatBinding = std::make_unique<SliderValueBinding> (
        repeatCount, transport.getState().getPropertyAsValue (IDs::LooperNumRepeats, nullptr), transport.getLooperNumRepeats());

    clearButton.setButtonText (TRANS ("clear"));
    clearButton.setWantsKeyboardFocus (false);
    clearButton.setTooltip (TRANS ("Clear to allow 'infinite' looping"));
    clearButton.setBounds (158, 30, 45, 22);
    // Goes through the slider with a notification, so the change takes the same path as one made
    // by the user.
    clearButton.onClick = [this] { repeatCount.setValue (0.0, juce::sendNotificationAsync); };
    addAndMakeVisible (clearButton);

    // The tabs run from just below the count to the frame's bottom margin: their pages (139 px
    // under the tab bar) hold every row of arrows and every at-end toggle whole.
    const juce::Rectangle<int> tabArea (8, repeatCount.getBottom() + 4, 194, 216 - (repeatCount.getBottom() + 4));
    // The count ends at y 53, so the tabs start at 57 and are 159 high; less the 20 of the tab
    // bar, a page is 139 high.
    atEndGroup.setBounds (0, 0, tabArea.getWidth(), tabArea.getHeight() - kTabBarDepth);
    for (int i = 0; i < toggles.size(); ++i)
    {
        toggles[i]->setRadioGroupId (kAtEndRadioGroup);
        toggles[i]->addListener (this);
        toggles[i]->setBounds (kModeToggles[i].bounds);
        toggles[i]->setTooltip (kModeToggles[i].tooltip);
    }

    beatsCount.setTooltip (TRANS ("The number of beats to move the loop"));
    // Centred on its toggle: 50 plus half of 20 and 48 plus half of 24 both give 60. The percent
    // field lines up with its own toggle in the same way, at 82.
    beatsCount.setBounds (111, 50, 70, 20);
    atEndGroup.addAndMakeVisible (beatsCount);
    beatsBinding = std::make_unique<SliderValueBinding> (
        beatsCount, transport.getState().getPropertyAsValue (IDs::LooperBeatsToMove, nullptr), transport.getLooperBeatsToMove());
    percentCount.setTooltip (TRANS ("The number of beats to move the loop"));
    percentCount.setBounds (111, 72, 70, 20);
    atEndGroup.addAndMakeVisible (percentCount);
    percentBinding = std::make_unique<SliderValueBinding> (
        percentCount, transport.getState().getPropertyAsValue (IDs::LooperPercentOfLoop, nullptr),
        transport.getLooperPercentOfLoop());

    // Picks the initial toggle; being silent, it does not reach buttonClicked although the
    // listeners are already in place.
    loopModeChanged (transport.getLoopMode());

    tabs.setOutline (0);
    tabs.getTabbedButtonBar().setMinimumTabScaleFactor (0.5);
    tabs.setIndent (0);
    tabs.setBounds (tabArea);
    tabs.setTabBarDepth (kTabBarDepth);
    // False leaves the pages' ownership with this component: the tabs show them but do not delete
    // them.
    tabs.addTab ("Adjust", juce::Colours::transparentBlack, adjustment.get(), false);
    tabs.addTab ("At end", juce::Colours::transparentBlack, &atEndGroup, false);
    tabs.setCurrentTabIndex (0);
    addAndMakeVisible (tabs);

    transport.addListener (this);
}

LoopControlComponent::~LoopControlComponent()
{
    transport.removeListener (this);
    // Detaches the pages while they still exist, before the members are destroyed.
    tabs.clearTabs();
}

// Gives null for a mode without a toggle, so callers must test the result.
juce::ToggleButton* LoopControlComponent::getModeToggle (int loopMode) noexcept
{
    for (int i = 0; i < toggles.size(); ++i)
        if (kModeToggles[i].mode == loopMode)
            return toggles[i];
    return nullptr;
}

// Covers the repeat count, its label and the clear button; the tabs below keep their state.
void LoopControlComponent::setRepeatControlsEnabled (bool enabled)
{
    repeatLabel.setEnabled (enabled);
    repeatCount.setEnabled (enabled);
    clearButton.setEnabled (enabled);
}

void LoopControlComponent::loopModeChanged (TransportModel::LoopMode mode)
{
    // "By one bar" has no toggle: the one that was on stays on.
    if (auto* toggle = getModeToggle ((int) mode))
        toggle->setToggleState (true, juce::dontSendNotification);
}

void LoopControlComponent::buttonClicked (juce::Button* button)
{
    for (int i = 0; i < toggles.size(); ++i)
    {
        // A radio button that goes off because another went on is reported as a click too, so just
        // the one now on is handled.
        if (toggles[i] != button || ! button->getToggleState())
            continue;
        const int mode = kModeToggles[i].mode;
        // A ValueTree is a handle to shared data, so setting a property on this local copy changes
        // the model's tree.
        auto state = transport.getState();
        // A missing property reads as 0, which equals the "stop" mode; without the hasProperty
        // test, choosing "stop" in a fresh state would not be stored.
        if (! state.hasProperty (IDs::loopMode) || (int) state[IDs::loopMode] != mode)
            state.setProperty (IDs::loopMode, mode, nullptr);
    }
}
