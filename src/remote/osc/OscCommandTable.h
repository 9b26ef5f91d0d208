#pragma once

#include <juce_core/juce_core.h>

#include <unordered_map>
#include <utility>
#include <vector>

/** The OSC command names: each invokes one application command. */
namespace OscCommands
{
/** The 131 name and command-id pairs, in the order the table is filled. */
const std::vector<std::pair<const char*, int>>& pairs();
/** Name to command id (names compared whole, case counts). */
const std::unordered_map<juce::String, int>& table();
/** The command id of a name; 0 when the name is no command. */
int find (const juce::String& name);
/** Whether the command takes an explicit on/off value from a controller. */
bool isValueCommand (int commandID);
} // namespace OscCommands
