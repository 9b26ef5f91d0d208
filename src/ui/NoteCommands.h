#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The command face of the note extraction (analysis/NoteExtraction): "Extract Notes (one melody
    line)" runs the melody-line analyser over the song into the notes lane and shows the lane;
    "Export Notes as MIDI..." asks for a file and writes the lane's extracted notes to it at the
    song's tempo. In the Edit menu and the notes lane's context menu. Message thread only. */
namespace NoteCommands
{
void getAllCommands (juce::Array<juce::CommandID>& commands);

/** Fills a note command's info; false for any other ID. Extracting needs song audio, the analysis
    commands enabled, no extraction running and no count-in; exporting needs extracted notes in
    the notes lane. */
bool getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info);

/** Runs a note command; false for any other ID. */
bool perform (const juce::ApplicationCommandTarget::InvocationInfo& info);
} // namespace NoteCommands
