#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** Reading and writing the control bar's interface state ("UiState" keys such as "CB.ShowTime")
    and application settings through the running settings. Without settings (a test that made
    none) reads give the caller's default and writes are dropped. Message thread only. */
namespace TransportUiSettings
{
bool getBool (const juce::Identifier& tree, const juce::Identifier& key, bool defaultValue);
/** The stored value; void when there are no settings or the key is missing. */
juce::var get (const juce::Identifier& tree, const juce::Identifier& key);
void set (const juce::Identifier& tree, const juce::Identifier& key, const juce::var& value);
} // namespace TransportUiSettings
