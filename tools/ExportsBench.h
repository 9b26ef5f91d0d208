#pragma once

/** Prints the song exports' costs (the MIDI file of markers, the MusicXML score); 0 when every
    figure meets its target. Needs JUCE initialised. */
int benchExports();
