#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>


/** The analysis commands that the application object hands on (its last stop before the
    framework's own): their table entries, states and actions. The analyses themselves are
    Analyzers' (core); this is only their command face. Message thread only.
*/
namespace AnalyzerCommands
{
/** Song audio is loaded (the transport is not in its no-audio state). */
bool songLoaded();
/** The metronome's count-in runs (analysis commands wait for it). */
bool countInRunning();

/** Appends the IDs of the analysis commands. */
void getAllCommands (juce::Array<juce::CommandID>& commands);

/** Fills name, category, flags and the active state of an analysis command; false (info
    untouched) for any other ID. A command is active only with song audio loaded, the analysis
    commands enabled (no automatic analysis running), its own analysis not running ("Re-run all
    algorithms": none running) and no count-in running. */
bool getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info);

/** Runs an analysis command; false for any other ID. */
bool perform (const juce::ApplicationCommandTarget::InvocationInfo& info);

/** Adds the analysis option items of the Chords menu (a ticked "Analyze Chords into New Lane"),
    of the Sections menu (the section method and "Analyze Sections into New Lane") and of the Bars
    menu ("Analyze Beats into New Lane"). They are plain menu items, not commands: the menu hands
    their IDs to performOptionItem. */
void addChordOptionItems (juce::PopupMenu& menu);
void addBeatOptionItems (juce::PopupMenu& menu);
void addSectionOptionItems (juce::PopupMenu& menu);

/** The chord methods the "Chord Method" menu offers, in method order (Analyzers::chordMethod 0..2). */
juce::StringArray chordMethodNames();

/** Carries out an option item added above, then asks for a refresh of the command states so that
    other views of these options follow; false for any other item ID. */
bool performOptionItem (int itemId);
} // namespace AnalyzerCommands
