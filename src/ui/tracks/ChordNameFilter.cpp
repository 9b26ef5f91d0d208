/*
 * Cuts down typed or pasted text before it enters the field: first by the allowed characters, then
 * by the room left.
 */
#include "ui/tracks/ChordNameFilter.h"

juce::String ChordNameFilter::filterNewText (juce::TextEditor& editor, const juce::String& newInput)
{
    auto text = newInput;
    const auto highlighted = editor.getHighlightedRegion();
    const int currentLength = editor.getTotalNumChars();
    if (highlighted.getStart() <= 0 && highlighted.getLength() >= currentLength)
        text = text.toUpperCase().retainCharacters (allowedFirstCharacters);

    // Selected characters make room because they get replaced: with a limit of 10, 8 characters
    // present and 3 selected, 10 - (8 - 3) = 5 new ones fit.
    if (maxLength > 0)
        text = text.substring (0, juce::jmax (0, maxLength - (currentLength - highlighted.getLength())));
    return text;
}
