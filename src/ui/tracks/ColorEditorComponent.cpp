/*
 * Ties a colour stored as text to a chip and to the picker in its pop-up. Chip and pop-up content
 * refer to the same underlying value, so a pick writes the text and the chip repaints through its
 * own listener. A click posts showPopup, which lends the chip's picker to a PopupColorPicker
 * inside a call-out box. releasePicker takes it back out, and has to run before the chip destroys
 * the picker.
 */
#include "ui/tracks/ColorEditorComponent.h"

#include "ui/tracks/GenericMarker.h"

namespace
{
juce::Colour parseOr (const juce::Value& v, juce::Colour fallback)
{
    const auto text = v.toString();
    return text.isEmpty() ? fallback : GenericMarker::colourFromText (text, fallback);
}
} // namespace

ColorEditorComponent::ColorEditorComponent (juce::Value value, std::unique_ptr<ColorPicker> p, juce::Colour def)
    : defaultColour (def), picker (std::move (p))
{
    // Referring to the caller's value, not copying its text, is what lets changes made in the
    // pop-up or elsewhere reach this listener.
    colourValue.referTo (value);
    colourValue.addListener (this);
    shownColour = getColour();
}

ColorEditorComponent::~ColorEditorComponent()
{
    colourValue.removeListener (this);
    // Must happen in the destructor body: the picker is a member, and an open pop-up still has it
    // as a child and listens to it.
    dismissPopup();
}

juce::Colour ColorEditorComponent::getColour() const
{
    return parseOr (colourValue, defaultColour);
}

void ColorEditorComponent::paint (juce::Graphics& g)
{
    const auto c = getColour();
    if (! isEnabled())
    {
        g.fillAll (juce::Colour (0xff555555));
        return;
    }
    // Both checker shades are blended with the colour first, so the squares show through a
    // translucent colour and vanish under an opaque one.
    g.fillCheckerBoard (getLocalBounds().toFloat(), 10.0f, 10.0f, juce::Colour (0xffdddddd).overlaidWith (c),
                        juce::Colours::white.overlaidWith (c));
    g.setColour (juce::Colours::white.overlaidWith (c).contrasting (1.0f));
    g.setFont (juce::Font ((float) getHeight() * 0.6f, juce::Font::bold));
    g.drawFittedText (c.toDisplayString (true), getLocalBounds().reduced (2, 1), juce::Justification::centred, 1);
}

void ColorEditorComponent::valueChanged (juce::Value&)
{
    const auto c = getColour();
    // Different texts can parse to the same colour; those need no repaint.
    if (c != shownColour)
    {
        shownColour = c;
        repaint();
    }
}

void ColorEditorComponent::mouseDown (const juce::MouseEvent& e)
{
    if (! isEnabled() || e.mods.isRightButtonDown() || popupOpen)
        return;
    // Set before the message is posted, so a second click arriving before the box opens does not
    // post another showPopup.
    popupOpen = true;
    juce::WeakReference<ColorEditorComponent> weak (this);
    juce::MessageManager::callAsync ([weak]
                                     {
                                         if (auto* chip = weak.get())
                                             chip->showPopup();
                                     });
}

void ColorEditorComponent::showPopup()
{
    if (callOut != nullptr)
        return;
    popupOpen = true;
    // The parts must be switched before the content is built, because its constructor takes its
    // height from the picker's preferred size.
    if (paletteOnOpen)
        picker->ShowComponents (ColorPicker::paletteFlags);
    auto content = std::make_unique<PopupColorPicker> (colourValue, defaultColour, *picker);
    juce::WeakReference<ColorEditorComponent> weak (this);
    content->onDismissed = [weak]
    {
        if (auto* chip = weak.get())
        {
            chip->popupOpen = false;
            chip->callOut = nullptr;
        }
    };
    content->onSwatchChosen = [weak] (ColorPicker&)
    {
        auto* chip = weak.get();
        if (chip == nullptr || ! chip->popupOpen)
            return;
        // Clearing the flag makes further reports from the same pop-up return early. dismissPopup
        // is posted because the report comes from inside a swatch button's mouse handler, and the
        // picker holding that button should not leave its parent until the handler is done.
        chip->popupOpen = false;
        juce::MessageManager::callAsync ([weak]
                                         {
                                             if (auto* c = weak.get())
                                                 c->dismissPopup();
                                         });
    };
    // Taken before the move below, which leaves content empty.
    popupContent = content.get();
    callOut = &juce::CallOutBox::launchAsynchronously (std::move (content), getScreenBounds(), nullptr);
}

void ColorEditorComponent::dismissPopup()
{
    // The box outlives this call (it goes asynchronously): hand the picker back now, so that a
    // chip deleted right after leaves nothing pointing at its picker.
    if (auto* content = popupContent.getComponent())
        content->releasePicker();
    if (auto* box = callOut.getComponent())
        box->exitModalState (0);
    callOut = nullptr;
    popupOpen = false;
}

//==============================================================================
PopupColorPicker::PopupColorPicker (juce::Value& value, juce::Colour def, ColorPicker& p)
    : picker (p), defaultColour (def)
{
    colourValue.referTo (value);
    addAndMakeVisible (picker);
    picker.setName ("Colour");
    picker.setCurrentColour (valueColour(), juce::sendNotification);
    picker.addChangeListener (this);
    picker.onSwatchChosen = [this] (ColorPicker& cp)
    {
        if (onSwatchChosen)
            onSwatchChosen (cp);
    };
    colourValue.addListener (this);
    setSize (300, picker.getPreferredSize().y);
}

PopupColorPicker::~PopupColorPicker()
{
    releasePicker();
}

void PopupColorPicker::releasePicker()
{
    if (released)
        return;
    // Set first, so the destructor's later call, or one made from within onDismissed, returns at
    // once and the callback runs a single time.
    released = true;
    colourValue.removeListener (this);
    picker.removeChangeListener (this);
    picker.onSwatchChosen = nullptr;
    removeChildComponent (&picker);
    if (auto dismissed = std::move (onDismissed))
        dismissed();
}

juce::Colour PopupColorPicker::valueColour() const
{
    return parseOr (colourValue, defaultColour);
}

void PopupColorPicker::changeListenerCallback (juce::ChangeBroadcaster*)
{
    const auto c = picker.getCurrentColour();
    // Comparing parsed colours ends the round trip: the write triggers valueChanged, whose
    // setCurrentColour then finds nothing new. It also leaves an empty value empty while the
    // picker still shows the default colour.
    if (c != valueColour())
        colourValue = c.toDisplayString (true);
}

void PopupColorPicker::valueChanged (juce::Value&)
{
    picker.setCurrentColour (valueColour(), juce::sendNotification);
}

void PopupColorPicker::childBoundsChanged (juce::Component* child)
{
    // setSize leads to resized, which gives the picker the bounds it already has in size, so the
    // exchange settles after one round.
    if (child == &picker && ! released)
        setSize (picker.getWidth(), picker.getHeight());
}

void PopupColorPicker::resized()
{
    if (! released)
        picker.setBounds (getLocalBounds());
}
