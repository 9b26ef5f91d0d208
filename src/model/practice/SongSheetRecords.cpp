/*
 * Moves the song sheet's view and export settings between their stored form and plain structs.
 * View options are read from and written to a settings tree under the same keys, so the reader and
 * the writer have to change together. Export choices are parsed from one text through a shared
 * tokenizer, and a wrong token count gives default options rather than a partly filled struct.
 */
#include "model/practice/SongSheetRecords.h"

#include "app/Identifiers.h"

namespace
{
/** The export option tokens: split at "|" and at line breaks of any convention. */
juce::StringArray exportOptionTokens (const juce::String& text)
{
    juce::StringArray tokens;
    // CR LF becomes one break first; as two breaks it would add an empty token and spoil the count
    // the callers check. Empty tokens count as well: "a||1|0" gives four, and an empty text gives
    // none.
    tokens.addTokens (text.replace ("\r\n", "\n").replaceCharacter ('\r', '\n'), "|\n", "");
    return tokens;
}
} // namespace

bool SongSheetViewOptions::differsStructurallyFrom (const SongSheetViewOptions& other) const
{
    return hideNcAtStart != other.hideNcAtStart || showBeatSlashes != other.showBeatSlashes
           || chordEveryBar != other.chordEveryBar;
}

SongSheetViewOptions SongSheetViewOptions::fromSettingsTree (const juce::ValueTree& tree)
{
    SongSheetViewOptions o;
    o.showStaff = tree.getProperty (IDs::ShowStaff, true);
    o.showNotes = tree.getProperty (IDs::ShowNotes, false);
    o.showLyrics = tree.getProperty (IDs::ShowLyrics, true);
    o.colorLyricsBG = tree.getProperty (IDs::ColorLyricsBG, false);
    o.colorNotesBG = tree.getProperty (IDs::ColorNotesBG, false);
    o.notesAboveBar = tree.getProperty (IDs::NotesAboveBar, false);
    o.barWidth = tree.getProperty (IDs::BarWidth, 40);
    o.chordHeight = tree.getProperty (IDs::ChordHeight, 30);
    o.lyricFontSize = tree.getProperty (IDs::LyricFontSize, 16);
    o.notation = tree.getProperty (IDs::Notation, 0);
    o.hideNcAtStart = tree.getProperty (IDs::HideNcAtStart, true);
    o.showBeatSlashes = tree.getProperty (IDs::ShowBeatSlashes, true);
    o.chordEveryBar = tree.getProperty (IDs::ChordEveryBar, true);
    return o;
}

void SongSheetViewOptions::writeToSettingsTree (juce::ValueTree& tree) const
{
    // setProperty sends no change message when the tree already holds an equal value of the same
    // type, so writing back unchanged options stays silent.
    tree.setProperty (IDs::ShowStaff, showStaff, nullptr);
    tree.setProperty (IDs::ShowNotes, showNotes, nullptr);
    tree.setProperty (IDs::ShowLyrics, showLyrics, nullptr);
    tree.setProperty (IDs::ColorLyricsBG, colorLyricsBG, nullptr);
    tree.setProperty (IDs::ColorNotesBG, colorNotesBG, nullptr);
    tree.setProperty (IDs::NotesAboveBar, notesAboveBar, nullptr);
    tree.setProperty (IDs::BarWidth, barWidth, nullptr);
    tree.setProperty (IDs::ChordHeight, chordHeight, nullptr);
    tree.setProperty (IDs::LyricFontSize, lyricFontSize, nullptr);
    tree.setProperty (IDs::Notation, notation, nullptr);
    tree.setProperty (IDs::HideNcAtStart, hideNcAtStart, nullptr);
    tree.setProperty (IDs::ShowBeatSlashes, showBeatSlashes, nullptr);
    tree.setProperty (IDs::ChordEveryBar, chordEveryBar, nullptr);
}

SongSheetPdfExportOptions SongSheetPdfExportOptions::fromSettingsText (const juce::String& text)
{
    const auto tokens = exportOptionTokens (text);
    if (tokens.size() != 4)
        return {};

    SongSheetPdfExportOptions o;
    // A settings text is not trusted to hold a full path; a relative one names no file.
    if (juce::File::isAbsolutePath (tokens[0]))
        o.file = juce::File (tokens[0]);
    // Only the exact text "1" sets a flag; "true" or " 1" reads as false.
    o.flag1 = tokens[1] == "1";
    o.flag2 = tokens[2] == "1";
    o.flag3 = tokens[3] == "1";
    return o;
}

SongSheetTextExportOptions SongSheetTextExportOptions::fromSettingsText (const juce::String& text)
{
    const auto tokens = exportOptionTokens (text);
    if (tokens.size() != 4)
        return {};

    SongSheetTextExportOptions o;
    // getIntValue gives 0 for a token without a number, so an empty first token makes number1 0,
    // not its default 4. "5|2|1|0" gives 5, 2, true and false.
    o.number1 = tokens[0].getIntValue();
    o.number2 = tokens[1].getIntValue();
    o.flag1 = tokens[2] == "1";
    o.flag2 = tokens[3] == "1";
    return o;
}
