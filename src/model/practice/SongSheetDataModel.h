#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** The song-sheet view state; creates its own tree.
    TODO(lyrovant): the song sheet waits for its own issue. */
class SongSheetDataModel
{
public:
    SongSheetDataModel() = default;
    juce::ValueTree getState() const { return state; }

private:
    juce::ValueTree state { "SongSheet" };
    JUCE_DECLARE_NON_COPYABLE (SongSheetDataModel)
};
