/*
 * Draws a piano keyboard bar whose keys can carry their own colours, and the popup with its
 * options. The model supplies the keyboard state and a colour table, and the bar gives it the
 * theme's chord colour in return. The drawing code reads the table by pointer on each paint. The
 * popup's slider and toggle are tied straight to model properties, so closing the menu has nothing
 * to apply.
 */
#include "ui/transport/PianoBarHorizontal.h"

#include "ui/ProgramAccess.h"
#include "ui/settings/AppLookAndFeel.h"
#include "ui/settings/ThemeColours.h"
#include "ui/transport/MixerComponent.h"

namespace
{
constexpr int kLowestKey = 21;   // A0
constexpr int kHighestKey = 108; // C8
// Depth of the band at a key's front edge that shows the pressed colour when the key also has a
// colour of its own.
constexpr float kStripPixels = 6.0f;
} // namespace

//==============================================================================
LVMidiKeyboardComponent::LVMidiKeyboardComponent (juce::MidiKeyboardState& keyboardState, Orientation keyOrientation)
    : juce::MidiKeyboardComponent (keyboardState, keyOrientation)
{
}

// Keeps the pointer, not a copy: the table needs 128 entries and must stay alive while it is set.
// Null turns the key colours off.
void LVMidiKeyboardComponent::setNoteColours (const juce::Colour* table)
{
    noteColours = table;
    repaint();
}

// An entry whose ARGB value is 0 means "no colour", as do a missing table and a note outside
// 0..127.
std::optional<juce::Colour> LVMidiKeyboardComponent::keyColour (int note) const
{
    if (noteColours == nullptr || ! juce::isPositiveAndBelow (note, 128) || noteColours[note].getARGB() == 0)
        return std::nullopt;
    return noteColours[note];
}

// Splits a key into the band at its front edge and the remainder, in that order. A horizontal key
// 100 pixels high gives the bottom 6 and the upper 94; a key shorter than the band is all band and
// the remainder is empty.
std::pair<juce::Rectangle<float>, juce::Rectangle<float>> LVMidiKeyboardComponent::splitStrip (juce::Rectangle<float> area) const
{
    auto rest = area;
    switch (getOrientation())
    {
        case verticalKeyboardFacingLeft:
        {
            auto strip = rest.removeFromLeft (juce::jmin (kStripPixels, area.getWidth()));
            return { strip, rest };
        }
        case verticalKeyboardFacingRight:
        {
            auto strip = rest.removeFromRight (juce::jmin (kStripPixels, area.getWidth()));
            return { strip, rest };
        }
        case horizontalKeyboard:
        default:
        {
            auto strip = rest.removeFromBottom (juce::jmin (kStripPixels, area.getHeight()));
            return { strip, rest };
        }
    }
}

// Paints in layers, later ones on top: pressed colour, key colour, hover, text, separator lines. A
// pressed key with its own colour shows both, the pressed colour in the front band and its own in
// the remainder.
void LVMidiKeyboardComponent::drawWhiteNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown,
                                             bool isOver, juce::Colour lineColour, juce::Colour textColour)
{
    const auto downColour = isDown ? findColour (keyDownOverlayColourId) : juce::Colours::transparentWhite;
    const auto colour = keyColour (note);
    const auto [strip, rest] = splitStrip (area);
    if (isDown)
    {
        g.setColour (downColour);
        g.fillRect (colour ? strip : area);
    }
    if (colour)
    {
        g.setColour (*colour);
        g.fillRect (isDown ? rest : area);
    }
    if (isOver)
    {
        // downColour is transparent for a key that is not pressed, so this then comes down to the
        // hover colour alone.
        g.setColour (downColour.overlaidWith (findColour (mouseOverKeyOverlayColourId)));
        g.fillRect (area);
    }

    const auto text = getWhiteNoteText (note);
    if (text.isNotEmpty())
    {
        g.setColour (textColour);
        // The text shrinks with the key: a key 10 wide gets a height of 9, and from about 13.3
        // upwards it stays at 12.
        g.setFont (juce::Font (juce::jmin (12.0f, getKeyWidth() * 0.9f)).withHorizontalScale (0.8f));
        switch (getOrientation())
        {
            case horizontalKeyboard:
                g.drawText (text, area.withTrimmedLeft (1.0f).withTrimmedBottom (2.0f), juce::Justification::centredBottom, false);
                break;
            case verticalKeyboardFacingLeft:
                g.drawText (text, area.reduced (2.0f), juce::Justification::centredLeft, false);
                break;
            case verticalKeyboardFacingRight:
                g.drawText (text, area.reduced (2.0f), juce::Justification::centredRight, false);
                break;
            default:
                break;
        }
    }

    if (! lineColour.isTransparent())
    {
        g.setColour (lineColour);
        const bool horizontal = getOrientation() == horizontalKeyboard;
        // A key draws the line at its lower-note edge, which also closes off the key before it.
        // The last key has no successor, so it adds a line one pixel beyond its own area.
        const bool last = note == getRangeEnd();
        if (horizontal)
        {
            g.fillRect (area.withWidth (1.0f));
            if (last)
                g.fillRect (area.expanded (1.0f, 0).removeFromRight (1.0f));
        }
        else if (getOrientation() == verticalKeyboardFacingLeft)
        {
            g.fillRect (area.withHeight (1.0f));
            if (last)
                g.fillRect (area.expanded (0, 1.0f).removeFromBottom (1.0f));
        }
        else
        {
            g.fillRect (area.removeFromBottom (1.0f));
            if (last)
                g.fillRect (area.expanded (0, 1.0f).removeFromTop (1.0f));
        }
    }
}

// The base fill comes first, then the raised face or the pressed band, then the key's own colour
// and the hover on top.
void LVMidiKeyboardComponent::drawBlackNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown,
                                             bool isOver, juce::Colour fill)
{
    auto c = fill;
    if (isDown)
        c = c.overlaidWith (findColour (keyDownOverlayColourId));
    g.setColour (c);
    g.fillRect (area);

    const auto colour = keyColour (note);
    const auto [strip, rest] = splitStrip (area);
    if (isDown)
    {
        g.fillRect (colour ? strip : area);
    }
    else
    {
        // The lighter face leaves an eighth free at the sides and at the front, so the darker base
        // shows as an edge: a 16 by 80 key gets a face of 12 by 70.
        g.setColour (fill.brighter (0.4f));
        const auto sideIndent = area.getWidth() * 0.125f;
        const auto topIndent = area.getHeight() * 0.875f;
        switch (getOrientation())
        {
            case horizontalKeyboard:
                g.fillRect (area.reduced (sideIndent, 0).removeFromTop (topIndent));
                break;
            case verticalKeyboardFacingLeft:
                g.fillRect (area.reduced (0, area.getHeight() * 0.125f).removeFromLeft (area.getWidth() * 0.875f));
                break;
            case verticalKeyboardFacingRight:
                g.fillRect (area.reduced (0, area.getHeight() * 0.125f).removeFromRight (area.getWidth() * 0.875f));
                break;
            default:
                break;
        }
    }
    if (colour)
    {
        g.setColour (*colour);
        // While pressed, the front band is left out so that the pressed fill below stays visible.
        g.fillRect (isDown ? rest : area);
    }
    if (isOver)
    {
        g.setColour (c.overlaidWith (findColour (mouseOverKeyOverlayColourId)));
        g.fillRect (area);
    }
}

//==============================================================================
namespace
{
// Returns the same slider so that the call can sit in the constructor's initialiser list, as an
// argument of the binding it has to precede.
juce::Slider& withVolumeRange (juce::Slider& slider)
{
    // The range must be in place before the binding shows the value, or 1.5 would show as 1.
    slider.setNormalisableRange (VolumeFader::sharedRange());
    return slider;
}
} // namespace

// The false passed to the base class stops a click on the item from closing the menu, so the
// slider can be dragged and the toggle clicked while it stays open.
MidiKeyboardOptionsComponent::MidiKeyboardOptionsComponent (PianoBarDataModel& m)
    : juce::PopupMenu::CustomComponent (false), model (m),
      volumeBinding (withVolumeRange (volumeSlider), m.getState().getPropertyAsValue (IDs::PB_Volume, nullptr), 1.0)
{
    addAndMakeVisible (externalControllerToggle);
    addAndMakeVisible (volumeLabel);
    addAndMakeVisible (volumeSlider);
    addAndMakeVisible (midiInputButton);
    volumeSlider.setTooltip (TRANS ("Change the volume of sounds when keyboard is played"));
    // The toggle shares its value with the settings property, so a change on either side shows on
    // the other. The null undo manager keeps these changes out of any undo history.
    externalControllerToggle.getToggleStateValue().referTo (
        model.getSettingsTree().getPropertyAsValue (IDs::PB_UseExtController, nullptr));
    midiInputButton.setTooltip ("Select Midi Input device to use");
    midiInputButton.onClick = []
    {
        // Program access may be null, in which case the click does nothing.
        if (auto* program = getProgramAccess())
            program->showAudioSettings ("Audio Settings");
    };
}

void MidiKeyboardOptionsComponent::getIdealSize (int& idealWidth, int& idealHeight)
{
    idealWidth = 240;
    idealHeight = 118;
}

void MidiKeyboardOptionsComponent::paint (juce::Graphics& g)
{
    g.fillAll (AppLookAndFeel::getThemeColour (ThemeColours::onPrimary));
}

void MidiKeyboardOptionsComponent::resized()
{
    // Rows are cut from the top, gaps included, so the order of these calls is the layout. A cut
    // takes no more than what is left, so too little height shrinks the lower rows instead of
    // making them overlap.
    auto area = getLocalBounds().reduced (10);
    area.removeFromTop (6);
    auto row = area.removeFromTop (24);
    volumeLabel.setBounds (row.removeFromLeft (juce::jmin (60, row.getWidth())));
    volumeSlider.setBounds (row);
    area.removeFromTop (16);
    externalControllerToggle.setBounds (area.removeFromTop (24));
    area.removeFromTop (8);
    midiInputButton.setBounds (area.removeFromTop (24));
}

//==============================================================================
PianoBarHorizontal::PianoBarHorizontal (PianoBarDataModel& m)
    : model (m), keyboard (m.getKeyboardState(), juce::MidiKeyboardComponent::horizontalKeyboard)
{
    setName ("PianoBar");
    // The 88 keys of a full piano, both ends included.
    keyboard.setAvailableRange (kLowestKey, kHighestKey);
    // Affects the note names only: note 60 is labelled C4.
    keyboard.setOctaveForMiddleC (4);
    // With focus refused on both the keyboard and the bar, clicking a key leaves key presses with
    // the component that had them.
    keyboard.setWantsKeyboardFocus (false);
    keyboard.setMouseClickGrabsKeyboardFocus (false);
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
    addAndMakeVisible (keyboard);
    addAndMakeVisible (optionsButton);
    optionsButton.setTooltip (TRANS ("Edit options for the midi keyboard"));
    optionsButton.onClick = [this] { showOptionsMenu(); };
    model.addListener (this);
    // Called by hand because the model needs the chord colour before the theme first changes.
    lookAndFeelChanged();
    keyboard.setNoteColours (model.getKeyColours());
}

// The chord colour lives in the model's data, so a new theme has to be pushed there; repainting
// alone would not pick it up.
void PianoBarHorizontal::lookAndFeelChanged()
{
    model.setChordKeyColour (AppLookAndFeel::getThemeColour (ThemeColours::controlPrimary));
}

PianoBarHorizontal::~PianoBarHorizontal()
{
    model.removeListener (this);
}

void PianoBarHorizontal::showOptionsMenu()
{
    juce::PopupMenu menu;
    // The menu takes ownership of the component, and a new one is built for each opening. It
    // refers to the model, which therefore has to outlive the open menu.
    menu.addCustomItem (-1, std::make_unique<MidiKeyboardOptionsComponent> (model), nullptr);
    // Returns at once, while the menu is still open.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&optionsButton));
    optionsButton.setState (juce::Button::buttonNormal);
}

void PianoBarHorizontal::resized()
{
    const int w = getWidth(), h = getHeight();
    const int keyboardWidth = (int) keyboard.getTotalKeyboardWidth();
    // The keyboard keeps its natural width and is centred: a bar 1000 wide with 832 of keys puts
    // it at (996 - 832) / 2 = 82. In a bar narrower than the keys the position turns negative and
    // both ends are cut off about equally.
    keyboard.setBounds ((int) ((juce::jmax (0, w - 4) - keyboardWidth) * 0.5), 2, keyboardWidth, juce::jmax (0, h - 4));
    // Placed from the keyboard's bounds, so those have to be set first.
    optionsButton.setBounds (keyboard.getRight() + 2, keyboard.getY() - 2, 20, 16);
}

void PianoBarHorizontal::paint (juce::Graphics& g)
{
    g.setColour (AppLookAndFeel::getThemeColour (ThemeColours::surface1));
    g.drawRect (getLocalBounds(), 2);
    const auto inner = getLocalBounds().reduced (2);
    // Fills just the gaps beside the keyboard. The limits give an empty rectangle, not a negative
    // width, when the keyboard reaches past the border.
    g.fillRect (inner.withRight (juce::jmax (inner.getX(), keyboard.getX())));
    g.fillRect (inner.withLeft (juce::jmin (inner.getRight(), keyboard.getRight())));
}
