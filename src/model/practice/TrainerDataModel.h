#pragma once

#include "model/practice/StateTreeModel.h"

/** Common shape of the phrase and key trainers: a "Trainers" tree and an enabled flag.

    TODO(lyrovant): the loop-by-loop tempo and key steps wait for the practice tools issue.
*/
class TrainerDataModel : public StateTreeModel,
                         private juce::ValueTree::Listener
{
public:
    /** Told when the trainer is switched on or off (message thread). */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void enabledChanged (bool enabled) { juce::ignoreUnused (enabled); }
    };

    TrainerDataModel (juce::ValueTree tree, const juce::Identifier& enabledProperty)
        : StateTreeModel (std::move (tree)), enabledId (enabledProperty)
    {
        enabled.referTo (state, enabledProperty, nullptr, false);
        state.addListener (this);
    }

    ~TrainerDataModel() override { state.removeListener (this); }

    void initialise() {}
    bool isEnabled() const { return enabled.get(); }
    void setEnabled (bool shouldBeEnabled) { enabled = shouldBeEnabled; }

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

private:
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override
    {
        if (tree == state && property == enabledId)
        {
            const bool on = (bool) state.getProperty (enabledId, false);
            listeners.call ([on] (Listener& l) { l.enabledChanged (on); });
        }
    }

    juce::Identifier enabledId;
    juce::CachedValue<bool> enabled;
    juce::ListenerList<Listener> listeners;
};
