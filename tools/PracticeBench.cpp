// The practice tools' benchmark: prints each figure against its target.
//
//   lyrovant-bench-practice
//
// Note extraction: the program's melody-line note extraction of a four-minute melody (<= 2 s),
// beside Debian's aubionotes on the same audio.

#include "NoteExtractionBench.h"

#include <juce_events/juce_events.h>

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    int status = 0;
    status |= benchNoteExtraction();
    return status;
}
