#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A slider bound both ways to one cached value of a model: the slider shows the property and
    follows its changes without notification, and a value the user sets is stored through the
    cached value (no undo manager) when it differs. Message thread only; the cached value (and so
    its model) must outlive this object. */
template <typename T>
class SliderWithDataModelListener : private juce::ValueTree::Listener
{
public:
    SliderWithDataModelListener (juce::CachedValue<T>& cachedValue, juce::Range<double> range, double interval, double skew,
                                 const juce::String& suffix, const juce::String& name)
        : value (cachedValue), tree (cachedValue.getValueTree()), property (cachedValue.getPropertyID()), slider (name)
    {
        slider.setRange (range, interval);
        slider.setSkewFactor (skew, false);
        slider.setSize (40, 200);
        if (suffix.isNotEmpty())
            slider.setTextValueSuffix (suffix);
        slider.setValue ((double) value.get(), juce::dontSendNotification);
        slider.onValueChange = [this]
        {
            const auto v = (T) slider.getValue();
            if (! tree.hasProperty (property) || value.get() != v)
                value = v;
        };
        tree.addListener (this);
    }

    ~SliderWithDataModelListener() override { tree.removeListener (this); }

    juce::Slider& getSlider() noexcept { return slider; }

private:
    void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& id) override
    {
        if (changed == tree && id == property)
        {
            value.forceUpdateOfCachedValue();
            slider.setValue ((double) value.get(), juce::dontSendNotification);
        }
    }

    juce::CachedValue<T>& value;
    juce::ValueTree tree;
    juce::Identifier property;
    juce::Slider slider;

    JUCE_DECLARE_NON_COPYABLE (SliderWithDataModelListener)
};
