#pragma once

#include "remote/drums/DrumMappingStore.h"
#include "PostedMessages.h"

#include <utility>

namespace drum_testing
{
/** Counts the change messages a drum mapping store sends. */
struct ChangeCounter : juce::ChangeListener
{
    explicit ChangeCounter (DrumMidi::MappingStore& s) : store (s) { store.addChangeListener (this); }
    ~ChangeCounter() override { store.removeChangeListener (this); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }

    /** Lets the pending messages arrive; how many came since the last call. */
    int settle()
    {
        remote_testing::runPosted();
        return std::exchange (count, 0);
    }

    DrumMidi::MappingStore& store;
    int count = 0;
};
}
