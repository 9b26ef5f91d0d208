#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** The fixed part of the song workspace's command table: each command's short name,
    description, category, flags and default keys, in registration order. The enabled and ticked
    states are not here: the main component computes them on request. */
namespace AppCommands
{
struct Entry
{
    juce::CommandID id;
    juce::String name;
    juce::String description;
    juce::String category;
    int flags = 0;
    juce::Array<juce::KeyPress> keys;
};

/** Every command the main component registers, in registration order (160 entries). */
const std::vector<Entry>& getMainComponentCommands();

/** The application object's own commands (open, windows, dialogs, metronome and trainer
    toggles, window sizes), in the order its getAllCommands lists them (26 entries). Their
    states and actions belong to the application object. */
const std::vector<Entry>& getApplicationCommands();

/** Fills name, description, category, flags and default keys of one of the application
    object's commands; false for any other ID. */
bool fillApplicationInfo (juce::CommandID id, juce::ApplicationCommandInfo& info);

/** The entry for an ID, or null when the main component does not register it. */
const Entry* find (juce::CommandID id);

/** Fills name, description, category, flags and default keys for a registered ID; the states
    are left as the info's defaults. Also answers the framework's delete and select-all IDs,
    which the table does not register, as never-active "Editing" commands. False for any other ID. */
bool fillFixedInfo (juce::CommandID id, juce::ApplicationCommandInfo& info);
} // namespace AppCommands
