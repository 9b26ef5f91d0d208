#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <memory>
#include <vector>

class BeatTimings;

/** How the song sheet is drawn. Kept in the "SongSheet" settings tree; the constructor's values
    are those of a sheet that never read its settings. Compared and copied field by field. */
struct SongSheetViewOptions
{
    bool showStaff = true;
    bool showNotes = false;
    bool showLyrics = false;
    bool colorLyricsBG = false;
    bool colorNotesBG = false;
    bool notesAboveBar = false;
    int32_t barWidth = 55;
    int32_t chordHeight = 30;
    int32_t lyricFontSize = 16;
    int32_t notation = 0;
    bool hideNcAtStart = true;
    bool showBeatSlashes = true;
    bool chordEveryBar = true;

    bool operator== (const SongSheetViewOptions&) const = default;

    /** True when the options that shape the rebuilt bars (hideNcAtStart, showBeatSlashes,
        chordEveryBar) differ; the others only change the drawing. */
    bool differsStructurallyFrom (const SongSheetViewOptions& other) const;

    /** Reads the thirteen keys of a "SongSheet" settings tree; a missing key takes its settings
        default (showLyrics true, barWidth 40, the rest as constructed). */
    static SongSheetViewOptions fromSettingsTree (const juce::ValueTree& tree);

    /** Writes the thirteen keys into a "SongSheet" settings tree (no undo). */
    void writeToSettingsTree (juce::ValueTree& tree) const;
};

/** A chord shown in a bar, a lyric line or a note marker. */
struct SongSheetMarker
{
    juce::String text;
    double time = 0.0;  ///< seconds
    juce::Colour colour;
};

/** One bar of the sheet. The last bar of a built sheet is the closing bar, at the song's end. */
struct SongSheetBar
{
    /** What barKind says about the bar's right-hand bar line. */
    enum Kind
    {
        ordinaryBar = 0,
        sectionEnd = 2,  ///< last bar of a section
        songEnd = 3      ///< last bar of the last section, or the closing bar
    };

    int32_t barNumber = -1;  ///< the "bar" property of the bar's entry
    double time = 0.0;       ///< seconds, start of the bar
    uint8_t numerator = 4;
    uint8_t denominator = 4;
    int32_t beatSlashes = 0;
    int32_t barKind = ordinaryBar;
    /** The chords shown in this bar, in time order. */
    std::vector<SongSheetMarker> chords;
    /** The beats model's timings when the bar times came from its exact grid; else null. */
    std::shared_ptr<const BeatTimings> beatTimings;
};

/** One section row of the sheet: a section marker and the bars it spans. */
struct SongSheetSection
{
    juce::String text;
    int32_t rowIndex = 0;  ///< index of the marker in the section list
    int32_t startBar = 0;  ///< bar index nearest to startTime
    int32_t endBar = 0;    ///< bar index nearest to endTime
    juce::Colour colour;
    double startTime = 0.0;  ///< seconds
    double endTime = 0.0;    ///< seconds
    bool collapsed = false;
};

/** The song sheet's PDF export choices ("SongExportPdfOptions"). Only held: the export that gives
    them meaning is not part of the program. */
struct SongSheetPdfExportOptions
{
    juce::File file;
    bool flag1 = false;
    bool flag2 = false;
    bool flag3 = false;

    /** Four tokens separated by "|" or line breaks: the file (absolute path, else none) and three
        flags ("1" is true). Any other token count gives the defaults. */
    static SongSheetPdfExportOptions fromSettingsText (const juce::String& text);
};

/** The song sheet's text export choices ("SongExportTextOptions"); only held, as above. */
struct SongSheetTextExportOptions
{
    int32_t number1 = 4;
    int32_t number2 = 0;
    bool flag1 = false;
    bool flag2 = false;

    /** Four tokens separated by "|" or line breaks: two decimal integers and two flags ("1" is
        true). Any other token count gives the defaults. */
    static SongSheetTextExportOptions fromSettingsText (const juce::String& text);
};
