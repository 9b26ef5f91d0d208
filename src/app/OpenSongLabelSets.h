#pragma once

#include <juce_core/juce_core.h>

/** The label-colour schemes the program shows, as the settings reach them: while a song is open,
    "restore the default schemes" goes there rather than into the settings' own tree.
    MarkerLabelSets implements it. Message thread only. */
class OpenSongLabelSets
{
public:
    virtual ~OpenSongLabelSets() = default;

    /** Replaces every scheme with those of a "MarkerLabelSets" XML text; false, with nothing
        changed, when the text holds no valid schemes. */
    virtual bool restoreFromXmlText (const juce::String& xmlText) = 0;
};
