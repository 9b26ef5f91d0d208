#pragma once

#include "ui/tracks/ColorPicker.h"

#include <functional>
#include <memory>

class PopupColorPicker;

/** A colour chip bound to a colour text value: paints the colour with its hexadecimal text and,
    on a click, opens the picker it owns in a call-out box. A void value shows the default colour.
    The pop-up is opened and dismissed through posted messages guarded by a weak reference, so a
    chip deleted meanwhile is safe. Message thread only. */
class ColorEditorComponent : public juce::Component,
                             private juce::Value::Listener
{
public:
    /** The picker is owned by the chip and lent to each pop-up. */
    ColorEditorComponent (juce::Value colourValue, std::unique_ptr<ColorPicker> picker, juce::Colour defaultColour);
    ~ColorEditorComponent() override;

    juce::Value& getColourValue() noexcept { return colourValue; }
    void setDefaultColour (juce::Colour c) { defaultColour = c; repaint(); }
    juce::Colour getDefaultColour() const noexcept { return defaultColour; }
    /** The parsed value, or the default colour while the value is void or empty. */
    juce::Colour getColour() const;
    ColorPicker& getPicker() noexcept { return *picker; }
    /** With this set, each pop-up starts as the palette again. */
    void setPaletteOnOpen (bool shouldReset) { paletteOnOpen = shouldReset; }

    /** Opens the call-out (normally posted by a click). */
    void showPopup();
    /** Closes an open call-out at once (the host closes). */
    void dismissPopup();
    bool isPopupOpen() const noexcept { return popupOpen; }
    juce::CallOutBox* getCallOut() const noexcept { return callOut.getComponent(); }

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;

private:
    void valueChanged (juce::Value&) override;

    juce::Value colourValue;
    juce::Colour shownColour;
    juce::Colour defaultColour;
    std::unique_ptr<ColorPicker> picker;
    bool paletteOnOpen = true;
    bool popupOpen = false;
    juce::Component::SafePointer<juce::CallOutBox> callOut;
    juce::Component::SafePointer<PopupColorPicker> popupContent;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ColorEditorComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColorEditorComponent)
};

/** The content of the chip's call-out: the chip's picker, kept in step with the chip's value
    both ways; it follows the picker's size (the call-out grows with "Custom Color..."). */
class PopupColorPicker : public juce::Component,
                         private juce::ChangeListener,
                         private juce::Value::Listener
{
public:
    PopupColorPicker (juce::Value& colourValue, juce::Colour defaultColour, ColorPicker& picker);
    /** Stops listening and calls onDismissed; the picker goes back to the chip. */
    ~PopupColorPicker() override;

    std::function<void()> onDismissed;
    std::function<void (ColorPicker&)> onSwatchChosen;

    /** Gives the picker back to the chip and calls onDismissed (once; also done by the destructor). */
    void releasePicker();

    void childBoundsChanged (juce::Component* child) override;
    void resized() override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void valueChanged (juce::Value&) override;
    juce::Colour valueColour() const;

    ColorPicker& picker;
    juce::Value colourValue;
    juce::Colour defaultColour;
    bool released = false;
};
