/*
 * Drives real text editors with the input filters installed and compares the resulting text.
 * Characters go in singly, as when typing, or in one piece, as when pasting, because a filter sees
 * a different insertion in each case.
 */
#include <gtest/gtest.h>

#include "ui/tracks/ChordNameFilter.h"
#include "ui/tracks/LimitedNumLinesFilter.h"

namespace
{
/** Types text into a field as a user would (through its filter), one character at a time. */
juce::String typeInto (juce::TextEditor& field, const juce::String& typed)
{
    // Each character is a separate insertion, so the filter meets it with the text accepted so far
    // already in the field.
    for (auto c : typed)
        field.insertTextAtCaret (juce::String::charToString (c));
    return field.getText();
}

struct ChordCase
{
    const char* name;
    const char* before;
    bool replaceAll;
    const char* typed;
    const char* after;
};

// The ten-character limit counts the upper-cased root too: "A:min7(9,1" is exactly ten. In the
// paste of "bb:7" the colon and the 7 are dropped because they are not among the root characters.
const ChordCase kChordCases[] = {
    { "first character is upper-cased", "", false, "g", "G" },
    { "first character must be a chord root, N, - or ?", "", false, "x", "" },
    { "later characters are free", "", false, "g:maj7", "G:maj7" },
    { "typing over a selected whole text counts as first", "C:min", true, "d", "D" },
    { "never longer than ten characters", "", false, "a:min7(9,11,13)", "A:min7(9,1" },
    { "a paste replacing everything keeps only root characters", "C", true, "bb:7", "BB" },
};
} // namespace

TEST (ChordNameFilterTest, FiltersTheFirstCharacterAndTheLength)
{
    for (const auto& c : kChordCases)
    {
        SCOPED_TRACE (c.name);
        juce::TextEditor field;
        field.setText (c.before, false);
        // Passing true makes the editor own the filter and delete it.
        field.setInputFilter (new ChordNameFilter ("ABCDEFGN-?", 10), true);
        if (c.replaceAll)
        {
            field.selectAll();
            // A paste replaces the selection in one piece.
            field.insertTextAtCaret (c.typed);
            EXPECT_EQ (field.getText(), juce::String (c.after));
        }
        else
        {
            field.moveCaretToEnd();
            EXPECT_EQ (typeInto (field, c.typed), juce::String (c.after));
        }
    }
}

TEST (LimitedNumLinesFilterTest, LineBreaksBeyondTheLimitBecomeSpaces)
{
    juce::TextEditor field;
    field.setMultiLine (true);
    field.setReturnKeyStartsNewLine (true);
    field.setInputFilter (new LimitedNumLinesFilter (2), true);
    // Two lines allow one break, so the second break turns into a space.
    EXPECT_EQ (typeInto (field, "a\nb\nc"), "a\nb c");

    juce::TextEditor three;
    three.setMultiLine (true);
    three.setInputFilter (new LimitedNumLinesFilter (3), true);
    // Pasted in one piece, the text keeps its first two breaks; the third and fourth become
    // spaces.
    three.insertTextAtCaret ("1\n2\n3\n4\n5");
    EXPECT_EQ (three.getText(), "1\n2\n3 4 5");
}
