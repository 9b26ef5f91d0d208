#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Ties a slider to a model property so that the slider shows the property and writes it only
    when the user moves the slider.

    A slider whose own value object refers to the property (juce::Slider::getValueObject().referTo)
    writes back every value it constrains to its range and interval: showing a speed of 0.8803
    would store 0.88 and mark a freshly loaded song as changed. Here the slider keeps its own value;
    property changes reach it without notification, and only the slider's notifications - which
    come from drags, typing, its buttons and double-clicks - write the property (with no undo
    manager, as a bound value would).

    Message thread only. The slider must outlive the binding. */
class SliderValueBinding : private juce::Value::Listener
{
public:
    /** shownWhenMissing: what the slider shows while the property is missing (the model's default). */
    SliderValueBinding (juce::Slider& s, const juce::Value& source, double shownWhenMissing)
        : slider (s), value (source), missingValue (shownWhenMissing)
    {
        value.addListener (this);
        show();
        slider.onValueChange = [this] { write(); };
    }

    ~SliderValueBinding() override
    {
        value.removeListener (this);
        slider.onValueChange = nullptr;
    }

    /** The bound property (a value object sharing the property's source). */
    juce::Value& getValue() noexcept { return value; }

    /** Shows the property's current value (the default while it is missing). */
    void show()
    {
        const auto v = value.getValue();
        const juce::ScopedValueSetter<bool> guard (showing, true);
        slider.setValue (v.isVoid() ? missingValue : (double) v, juce::dontSendNotification);
    }

private:
    void valueChanged (juce::Value&) override { show(); }

    void write()
    {
        if (showing)
            return;
        const auto newValue = slider.getValue();
        const auto old = value.getValue();
        if (! old.isVoid() && juce::approximatelyEqual ((double) old, newValue))
            return;
        // Whole-number properties stay whole numbers in the tree (and in the song file).
        const bool whole = old.isInt() || old.isInt64() || (! old.isDouble() && slider.getInterval() == 1.0);
        value.setValue (whole ? juce::var (juce::roundToInt (newValue)) : juce::var (newValue));
    }

    juce::Slider& slider;
    juce::Value value;
    double missingValue;
    bool showing = false;

    JUCE_DECLARE_NON_COPYABLE (SliderValueBinding)
};
