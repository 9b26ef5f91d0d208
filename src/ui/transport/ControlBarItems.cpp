/*
 * Turns toolbar item ids into the components that the toolbars show. The framework asks the
 * factory for a list of ids and then for one component per id; createItem searches the button
 * table first and a switch for the remaining ids second, and the caller owns what it returns.
 * Button pictures go from SVG text to a drawable to the theme's colour, and each button remembers
 * the colour applied last because the next recolouring has to search for it. The factory and its
 * items refer to the DSP model and the command manager, which must outlive them.
 */
#include "ui/transport/ControlBarItems.h"

#include "app/Identifiers.h"
#include "ui/CommandIDs.h"
#include "ui/settings/AppLookAndFeel.h"
#include "ui/settings/ThemeColours.h"
#include "ui/transport/ControlBarIcons.h"
#include "ui/transport/MasterVolumeMeterSlider.h"

namespace
{
using ControlBarIcons::Icon;

/** One row of the button table. toggled: the toggled image (same as the normal one when "same"
    is set, none when neither). */
struct ButtonItemSpec
{
    int id;
    const char* label;
    Icon image;
    // When false, toggledImage is ignored and the button gets no toggled picture; such rows simply
    // repeat the normal one.
    bool hasToggled;
    Icon toggledImage;
    // With a command, the click, the enabled state and the ticked state all come from the command
    // manager. With kNoCommand, something else has to supply the click handler.
    int commandId;
    // Null leaves the tooltip generated from the command. A text here takes effect only for the
    // ids whose case in createItem calls setTooltip, so filling it in for another row is not
    // enough.
    const char* tooltip;
};

// The framework also treats command id 0 as "no command", so no real command may use it.
constexpr int kNoCommand = 0;

// Items are found by id, not by position or label: "prev" and "next" each occur twice, for
// sections and for bars. The ids must agree with ItemIds and stay unique.
const ButtonItemSpec kButtons[] = {
    { 3, "save", Icon::save, false, Icon::save, CommandIDs::saveSong, nullptr },
    { 9, "play", Icon::play, true, Icon::pause, CommandIDs::playResume, nullptr },
    { 10, "last", Icon::playFromLast, false, Icon::playFromLast, CommandIDs::playFromLast, nullptr },
    { 11, "begin", Icon::gotoBeginning, false, Icon::gotoBeginning, CommandIDs::gotoStart, nullptr },
    { 12, "prev", Icon::previousSection, false, Icon::previousSection, CommandIDs::gotoPreviousSection, nullptr },
    { 13, "next", Icon::nextSection, false, Icon::nextSection, CommandIDs::gotoNextSection, nullptr },
    { 14, "prev", Icon::previousBar, false, Icon::previousBar, CommandIDs::gotoPreviousBar, nullptr },
    { 15, "next", Icon::nextBar, false, Icon::nextBar, CommandIDs::gotoNextBar, nullptr },
    { 29, "count-in", Icon::countIn, true, Icon::countIn, CommandIDs::toggleCountIn, nullptr },
    { 31, "", Icon::countInOptions, true, Icon::countInOptions, kNoCommand, "Edit Count-in options" },
    { 16, "loop", Icon::loop, true, Icon::loop, CommandIDs::toggleLoop, nullptr },
    { 23, "space", Icon::playFromCurrent, true, Icon::playFromLast, CommandIDs::spacebarAction, nullptr },
    { 21, "side", Icon::sidePanelHidden, true, Icon::sidePanelShown, CommandIDs::sidePanel, nullptr },
    { 22, "bottom", Icon::bottomPanelHidden, true, Icon::bottomPanelShown, CommandIDs::bottomPanel, nullptr },
    { 30, "grid", Icon::grid, true, Icon::grid, CommandIDs::toggleGrid, nullptr },
    { 24, "wave", Icon::waveform, true, Icon::waveform, kNoCommand, "Show the Waveform view [F1]" },
    { 25, "mixer", Icon::mixer, true, Icon::mixer, kNoCommand, "Show the Mixer/Stems view [F2]" },
    { 28, "video", Icon::video, true, Icon::video, CommandIDs::showVideoWindow, "Toggle the Video player window" },
};

// Any number but 0 would do, since 0 means "no group" to the framework. The group works among
// buttons with the same parent, so the two view buttons exclude each other when they sit on the
// same toolbar.
constexpr int kViewRadioGroup = 34567;

// Looked up on each call and not cached, so a recolouring after a theme change gets the new
// colour.
juce::Colour onControlBar() { return AppLookAndFeel::getThemeColour (ThemeColours::onControlBar); }

// Null when the bytes are neither a readable image nor SVG; createButtonItem handles that case.
std::unique_ptr<juce::Drawable> drawableOf (const void* data, size_t size)
{
    return juce::Drawable::createFromImageData (data, size);
}
} // namespace

//==============================================================================
ButtonToolbarItemComponent::ButtonToolbarItemComponent (int id, const juce::String& label,
                                                        std::unique_ptr<juce::Drawable> normalDrawable,
                                                        std::unique_ptr<juce::Drawable> toggledDrawable, int size)
    : ButtonToolbarItemComponent (id, label, normalDrawable.get(), toggledDrawable.get(), std::move (normalDrawable),
                                  std::move (toggledDrawable), size)
{
}

// The raw pointers are taken before the base class receives ownership. The public constructor may
// pass get() and std::move of the same pointer in one call because the parameters here are
// references: nothing is moved until the base initialiser runs. The base keeps the drawables
// alive, so normal and toggled stay usable as long as the button does.
ButtonToolbarItemComponent::ButtonToolbarItemComponent (int id, const juce::String& label, juce::Drawable* normalRaw,
                                                        juce::Drawable* toggledRaw, std::unique_ptr<juce::Drawable>&& normalDrawable,
                                                        std::unique_ptr<juce::Drawable>&& toggledDrawable, int size)
    : juce::ToolbarButton (id, label, std::move (normalDrawable), std::move (toggledDrawable)),
      normal (normalRaw), toggled (toggledRaw), itemSize (size)
{
    setWantsKeyboardFocus (false);
}

// Recolouring is a search for an exact colour, so the old colour has to be rebuilt just as it was
// applied. Example: white with a darkening of 0.05 gives 255 / 1.05, cut to 242 per channel, in
// the normal image; the next call computes the same 242 from iconColour and offDarkening and finds
// it. A fresh button starts at white and 0, which matches the drawings' fill.
void ButtonToolbarItemComponent::setIconColour (juce::Colour newColour, float darkening)
{
    if (darkening != 0.0f)
    {
        if (normal != nullptr)
            normal->replaceColour (iconColour.darker (offDarkening), newColour.darker (darkening));
        // The toggled image holds the undarkened colour in both branches, so its search uses
        // iconColour alone.
        if (toggled != nullptr)
            toggled->replaceColour (iconColour, newColour);
    }
    else
    {
        if (normal != nullptr)
            normal->replaceColour (iconColour.darker (offDarkening), newColour);
        if (toggled != nullptr)
            toggled->replaceColour (iconColour, newColour.darker (0.0f));
    }
    // Stored only after both images are done, since the searches above need the previous pair.
    // Skipping either value would make the next recolouring find nothing.
    iconColour = newColour;
    offDarkening = darkening;
    repaint();
}

juce::String ButtonToolbarItemComponent::getTooltip()
{
    // The framework appends each key as " [key]", so a nameless one leaves exactly " []": "Play
    // [F5] []" becomes "Play [F5]".
    return juce::ToolbarButton::getTooltip().replace (" []", "");
}

void ButtonToolbarItemComponent::lookAndFeelChanged()
{
    juce::ToolbarButton::lookAndFeelChanged();
    // Keeps the button's own darkening and changes just the base colour, so "off" stays dimmer
    // than "on" under the new theme.
    setIconColour (onControlBar(), offDarkening);
}

void ButtonToolbarItemComponent::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isPopupMenu())
        juce::ToolbarButton::mouseDown (e);
}

void ButtonToolbarItemComponent::mouseDrag (const juce::MouseEvent& e)
{
    // The drag needs the same test as the press: the framework's drag handling can set the pressed
    // state by itself, and the release would then count as a click.
    if (! e.mods.isPopupMenu())
        juce::ToolbarButton::mouseDrag (e);
}

void ButtonToolbarItemComponent::mouseUp (const juce::MouseEvent& e)
{
    if (! e.mods.isPopupMenu())
        juce::ToolbarButton::mouseUp (e);
}

bool ButtonToolbarItemComponent::getToolbarItemSizes (int, bool, int& preferredSize, int& minSize, int& maxSize)
{
    // Equal sizes make the button rigid, so spare width goes to the flexible spacers. The
    // orientation is not checked, so buttons also fit a vertical toolbar.
    preferredSize = minSize = maxSize = itemSize;
    return true;
}

//==============================================================================
ComboBoxToolbarItem::ComboBoxToolbarItem (int id, const juce::String& comboName, int preferred, int minimum, int maximum)
    : juce::ToolbarItemComponent (id, {}, false), combo (comboName),
      preferredSize (preferred), minimumSize (minimum), maximumSize (maximum)
{
    addAndMakeVisible (combo);
    setWantsKeyboardFocus (false);
    // Set separately from the item, because the setting does not pass on to child components.
    combo.setWantsKeyboardFocus (false);
}

bool ComboBoxToolbarItem::getToolbarItemSizes (int, bool isVertical, int& preferredOut, int& minOut, int& maxOut)
{
    // Returning false tells the toolbar to leave the item out in this orientation; the sizes are
    // then not set.
    if (isVertical)
        return false;
    preferredOut = preferredSize;
    minOut = minimumSize;
    maxOut = maximumSize;
    return true;
}

void ComboBoxToolbarItem::contentAreaChanged (const juce::Rectangle<int>& area)
{
    // The size comes first because centring uses the current size. An area of 60 x 32 gives a
    // combo of 58 x 22, and one 20 high gives a height of 18.
    combo.setSize (area.getWidth() - 2, juce::jmin (area.getHeight() - 2, 22));
    combo.setCentrePosition (area.getCentre());
}

//==============================================================================
TempoSliderToolbarItem::TempoSliderToolbarItem (int id, const juce::Value& speed)
    : juce::ToolbarItemComponent (id, "tempo scale", false), slider (std::make_unique<TempoSlider> (speed))
{
    // A starting size only; contentAreaChanged replaces it once the toolbar lays the item out.
    slider->setSize (240, 60);
    addAndMakeVisible (*slider);
}

bool TempoSliderToolbarItem::getToolbarItemSizes (int, bool isVertical, int& preferredSize, int& minSize, int& maxSize)
{
    if (isVertical)
        return false;
    preferredSize = 240;
    minSize = 140;
    maxSize = 400;
    return true;
}

void TempoSliderToolbarItem::contentAreaChanged (const juce::Rectangle<int>& area)
{
    slider->setBounds (area);
}

//==============================================================================
PitchControlToolbarItem::PitchControlToolbarItem (int id, DspDataModel& dspModel)
    : juce::ToolbarItemComponent (id, "semi-tones", false),
      control (std::make_unique<PitchChangeControl> (dspModel.getState())), dsp (&dspModel)
{
    // Also a starting size. The toolbar later gives the control between 60 and 100 in width, 80 if
    // there is room.
    control->setSize (100, 32);
    addAndMakeVisible (*control);
}

bool PitchControlToolbarItem::getToolbarItemSizes (int, bool isVertical, int& preferredSize, int& minSize, int& maxSize)
{
    if (isVertical)
        return false;
    preferredSize = 80;
    minSize = 60;
    maxSize = 100;
    return true;
}

void PitchControlToolbarItem::contentAreaChanged (const juce::Rectangle<int>& area)
{
    control->setBounds (area);
}

//==============================================================================
ControlBarItemFactory::ControlBarItemFactory (DspDataModel& dspModel, juce::ApplicationCommandManager& manager)
    : commandManager (&manager), dsp (dspModel)
{
}

// The choice offered by the customisation dialog. A new item needs its id here as well as in the
// table or the switch of createItem.
void ControlBarItemFactory::getAllToolbarItemIds (juce::Array<int>& ids)
{
    ids.addArray (std::initializer_list<int> { 9, 10, 29, 31, 11, 12, 13, 14, 15, 16, 23, 19, 20, 18, 17, 30, 8, 21, 22, 24, 25, 28, 1, 2, 3, 4, 5, 6, 7,
                    separatorBarId, spacerId, flexibleSpacerId });
}

// toolbarIndex must be set before a toolbar asks for its defaults; a value other than 0 or 1 adds
// nothing. Items 29 and 31, and 24, 25 and 28, have to stay neighbours here, because createItem
// draws them with joined edges.
void ControlBarItemFactory::getDefaultItemSet (juce::Array<int>& ids)
{
    // The tempo slider and the pitch control (19, 20) are not in the default sets: their home is
    // the bottom panel's Tools tab, where they have room at any window width.
    if (toolbarIndex == 0)
        ids.addArray (std::initializer_list<int> { spacerId, 3, flexibleSpacerId, 9, 10, 29, 31, flexibleSpacerId, 11, spacerId, 12, 13, spacerId, 14, 15,
                        flexibleSpacerId, 16, 23, flexibleSpacerId });
    else if (toolbarIndex == 1)
        ids.addArray (std::initializer_list<int> { flexibleSpacerId, 24, 25, 28, flexibleSpacerId, 17, 30, flexibleSpacerId, 18, flexibleSpacerId, 22, 21,
                        flexibleSpacerId });
}

const std::vector<std::pair<juce::String, int>>& ControlBarItemFactory::snapEntries()
{
    // Built once, on the first call. The order is that of the list on screen, not of the ids: "Bar
    // if close" is last with id 6. "Beat" has id 5 for the snapping value 4; the offset of one
    // keeps value 0 away from id 0, which a combo box reads as "nothing selected".
    static const std::vector<std::pair<juce::String, int>> entries {
        { "None", 1 }, { "Auto", 2 }, { "Bar", 3 }, { "Half note", 4 }, { "Beat", 5 }, { "1/8", 9 }, { "1/16", 10 },
        { "1/32", 11 }, { "1/64", 12 }, { "1/128", 13 }, { "1/2 Triplet", 14 }, { "1/4 Triplet", 15 },
        { "1/8 Triplet", 16 }, { "1/16 Triplet", 17 }, { "1/32 Triplet", 18 }, { "1/64 Triplet", 19 },
        { "Bar if close", 6 },
    };
    return entries;
}

ButtonToolbarItemComponent* ControlBarItemFactory::createButtonItem (int itemId, const juce::String& label, const void* image,
                                                                     size_t imageSize, const void* toggledImage,
                                                                     size_t toggledSize)
{
    auto normalDrawable = drawableOf (image, imageSize);
    // The framework's button requires a normal image, so an unreadable one is replaced by an empty
    // drawing. A missing toggled image is allowed and stays null.
    if (normalDrawable == nullptr)
        normalDrawable = std::make_unique<juce::DrawableComposite>();
    auto toggledDrawable = toggledImage != nullptr ? drawableOf (toggledImage, toggledSize) : nullptr;
    // Noted now because the pointer is moved into the button below.
    const bool hasToggled = toggledDrawable != nullptr;
    // Dims "off" only where both states share one picture. Loop (16) gets 0.05; play, the two
    // panels and Space mode (9, 21, 22, 23) swap pictures and get 0, as does save (3), which has
    // no toggled image. A new row with two different pictures needs its id added here.
    const float darkening = hasToggled && itemId != 9 && itemId != 21 && itemId != 22 && itemId != 23 ? 0.05f : 0.0f;
    auto* item = new ButtonToolbarItemComponent (itemId, label, std::move (normalDrawable), std::move (toggledDrawable), 36);
    item->setIconColour (onControlBar(), darkening);
    return item;
}

juce::ToolbarItemComponent* ControlBarItemFactory::createItem (int itemId)
{
    // With unique ids the direction makes no difference; if an id were repeated, the later row
    // would win.
    for (auto it = std::rbegin (kButtons); it != std::rend (kButtons); ++it)
    {
        const auto& spec = *it;
        if (spec.id != itemId)
            continue;

        const auto image = ControlBarIcons::get (spec.image);
        const auto toggled = ControlBarIcons::get (spec.toggledImage);
        // A null toggled pointer is what tells createButtonItem that there is one picture only.
        auto* button = createButtonItem (itemId, spec.label, image.data, image.size,
                                         spec.hasToggled ? toggled.data : nullptr, spec.hasToggled ? toggled.size : 0);
        // The last argument asks for a tooltip built from the command's description and keys; a
        // later setTooltip replaces it.
        if (spec.commandId != kNoCommand)
            button->setCommandToTrigger (commandManager, spec.commandId, true);
        // An icon that looks the same on and off shows its on state with a background.
        if (spec.hasToggled && spec.toggledImage == spec.image)
            button->setToggledBackground (1.0f);

        switch (itemId)
        {
            // Joined edges make neighbours look like one control: the count-in button with its
            // options, and the waveform, mixer and video buttons as a group of three.
            case countIn:
                button->setConnectedEdges (juce::Button::ConnectedOnRight);
                break;
            case countInOptions:
                button->setConnectedEdges (juce::Button::ConnectedOnLeft);
                button->setTooltip (spec.tooltip);
                break;
            case wave:
            case mixer:
            {
                // The click turns the button on itself: with the framework's toggling, a click on
                // a radio button that is already on still sends a click, which would ask for the
                // view that shows.
                button->setClickingTogglesState (false);
                button->setRadioGroupId (kViewRadioGroup);
                button->setConnectedEdges (itemId == wave ? juce::Button::ConnectedOnRight
                                                          : juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
                button->setTooltip (spec.tooltip);
                auto* manager = commandManager;
                const auto command = itemId == wave ? CommandIDs::showWaveform : CommandIDs::showStems;
                // Capturing the button is sound because the button owns this handler. These rows
                // have no command id, so the click reaches the command manager just once, through
                // invoke below.
                button->onClick = [button, manager, command]
                {
                    // The view is already showing, so there is nothing to ask for.
                    if (button->getToggleState())
                        return;
                    button->setToggleState (true, juce::dontSendNotification); // the other one goes off
                    // Asynchronous: the command runs from the message loop after the click has
                    // been handled, while the buttons already show the new choice.
                    manager->invoke (juce::ApplicationCommandTarget::InvocationInfo (command), true);
                };
                break;
            }
            case video:
                button->setConnectedEdges (juce::Button::ConnectedOnLeft);
                button->setTooltip (spec.tooltip);
                break;
            default:
                break;
        }
        return button;
    }

    switch (itemId)
    {
        case snapTo:
        {
            // Preferred and maximum are both 60, so the combo may shrink to 30 in a narrow bar but
            // does not grow.
            auto* item = new ComboBoxToolbarItem (itemId, "toolbarCombo", 60, 30, 60);
            auto& combo = item->getComboBox();
            for (const auto& [text, id] : snapEntries())
                combo.addItem (text, id);
            combo.setTooltip ("Set Snapping");
            // Selected after the entries are added, since the id is looked up among them. Id 1 is
            // "None"; the change message goes out later through the message loop, which lets the
            // caller attach a listener first.
            combo.setSelectedId (1, juce::sendNotificationAsync);
            return item;
        }
        case masterVolume:
            return new MasterVolumeMeterSlider (itemId, dsp);
        case tempoScale:
            // The Value is tied to the speed property in the model's state, so a change on either
            // side reaches the other. The null undo manager keeps tempo changes out of the undo
            // history.
            return new TempoSliderToolbarItem (itemId, dsp.getState().getPropertyAsValue (IDs::speed, nullptr));
        case semitones:
            return new PitchControlToolbarItem (itemId, dsp);
        case logo:
        {
            // No command: the logo only shows (and can be placed through the customisation dialog).
            const auto image = ControlBarIcons::get (ControlBarIcons::Icon::logo);
            return createButtonItem (itemId, "logo", image.data, image.size, nullptr, 0);
        }
        default:
            // Ids 1, 2 and 4 to 7 yield no item.
            return nullptr;
    }
}
