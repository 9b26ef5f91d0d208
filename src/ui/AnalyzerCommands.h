#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The analysis commands that the application object hands on (its last stop before the
    framework's own): their table entries, states and actions. The analyses themselves are
    Analyzers' (core); this is only their command face. Message thread only.
*/
namespace AnalyzerCommands
{
/** Appends the IDs of the analysis commands. */
void getAllCommands (juce::Array<juce::CommandID>& commands);

/** Fills name, category, flags and the active state of an analysis command; false (info
    untouched) for any other ID. A command is active only with song audio loaded, the analysis
    commands enabled (no automatic analysis running), its own analysis not running and no
    count-in running. */
bool getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info);

/** Runs an analysis command; false for any other ID. */
bool perform (const juce::ApplicationCommandTarget::InvocationInfo& info);
} // namespace AnalyzerCommands
