/*
 * Counts the line breaks already in the field, then copies the new input character by character,
 * replacing line feeds beyond the limit.
 */
#include "ui/tracks/LimitedNumLinesFilter.h"

juce::String LimitedNumLinesFilter::filterNewText (juce::TextEditor& editor, const juce::String& newInput)
{
    int lines = 1;
    for (auto c : editor.getText())
        if (c == '\n')
            ++lines;

    juce::String out;
    out.preallocateBytes (newInput.getNumBytesAsUTF8());
    for (auto c : newInput)
    {
        if (c == '\n' || c == '\r')
        {
            // "\r\n" counts once; a lone "\r" is a break of its own.
            if (c == '\r')
                continue;
            // With a limit of 2 and one line present, "a\nb\nc" becomes "a\nb c".
            if (lines >= maxNumLines)
            {
                out << ' ';
                continue;
            }
            ++lines;
        }
        out << juce::String::charToString (c);
    }
    return out;
}
