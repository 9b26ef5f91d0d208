#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The bar lane's mouse cursors, drawn once as 32 x 32 pictures with the hot spot in the middle. */
namespace BarTrackCursors
{
/** A left-right arrow between two bar lines: move the whole grid. */
juce::MouseCursor makeGridCursor();
/** An arrow out of a bar line to the left and one into a bracket to the right: move this bar and
    the following ones (also the fixed-tempo cursor). */
juce::MouseCursor makeFromHereCursor();
/** Two arrows pointing away from each other: move one bar line. */
juce::MouseCursor makeSingleBarCursor();
/** A left-right arrow with a pin in the middle: the upper band, where dragging selects a loop. */
juce::MouseCursor makeBandCursor();
} // namespace BarTrackCursors
