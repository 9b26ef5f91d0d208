#pragma once

#include "model/LrcFormat.h"

#include <vector>

/** Spreads plain lyric text (one line per text line, no times) evenly over a song. */
class LyricFilePlainText
{
public:
    /** Song length used when the given one is not above 1 s. */
    static constexpr float fallbackLengthSeconds = 180.0f;

    /** Length actually used for a given song length. */
    static float effectiveLength (float songLengthSeconds);

    /** The lines with their start times. Empty and white-space-only lines are dropped, the others
        kept as they are. The lines share the song minus a 5 s lead-in and a 5 s tail, a "..." gap
        line filling the lead-in (unless the text starts with "...") and the tail (unless it ends
        with "..."). For a song too short for those margins (10 s or less) the lead-in and tail
        shrink to a quarter of the song each, so every line still gets a positive share. */
    static std::vector<LyricLine> spread (const juce::String& text, float songLengthSeconds);
};
