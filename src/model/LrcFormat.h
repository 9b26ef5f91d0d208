#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

/** One timed lyric line as the file readers produce it. */
struct LyricLine
{
    float startTime = 0.0f; ///< seconds
    juce::String text;
    int lineNumber = 0; ///< the text line it was read from, counted from 1; 0 for a line the reader added
};

/** Reads and writes LRC lyric text: lines of "[mm:ss.xx]text" with header tags
    ("[ti:...]", "[ar:...]", "[al:...]", "[au:...]", "[length:...]", "[offset:...]").

    Pure text work without a model, safe on any thread.
*/
class LrcFormat
{
public:
    /** What parse() found. */
    struct ParseResult
    {
        /** Timed lines in time order (stable for equal times), the "offset" already applied;
            a "..." line at 0 leads when the first line starts later. Empty texts read as "...". */
        std::vector<LyricLine> lines;
        /** Recognised header values in text order, keyed by the lyric tree's property names
            ("Title", "Artist", "Album", "LyricAuthor", "Length", "Offset"); values untrimmed. */
        std::vector<std::pair<juce::Identifier, juce::String>> headers;
        /** One reason per malformed line ("Expecting line to start with '['", "Empty brackets",
            "Missing ']'"). */
        juce::StringArray errors;
        /** True when a fourth malformed line stopped the reading: `lines` must not be used, but
            the headers read before it stand. */
        bool aborted = false;
    };

    /** Header texts written by write(); empty ones are left out. */
    struct Headers
    {
        juce::String title, artist, album, lyricAuthor;
    };

    /** Malformed lines tolerated before reading stops. */
    static constexpr int maxSkippedLines = 3;

    /** Reads LRC text. Lines may end in "\n", "\r\n" or "\r". Every leading time tag of a line
        counts ("[01:02.03][01:10.00]Chorus" gives two lines). The part after the point is a
        decimal fraction: ".5" is 0.5 s, ".50" 0.5 s, ".500" 0.5 s. The "offset" tag (milliseconds;
        positive shows lyrics sooner) is subtracted from every time, clamped at 0. */
    static ParseResult parse (const juce::String& text);

    /** Reads one time tag's inner text ("01:02.03"); a negative result means it is not a time. */
    static double parseTimeTag (const juce::String& tag);

    /** "[mm:ss.xx]" for a time in seconds, rounded to the nearest hundredth with the carry into
        seconds and minutes (59.999 s gives "[01:00.00]"); minutes may have more digits. */
    static juce::String formatTimeTag (float seconds);

    /** LRC text: the non-empty headers, "[re:Lyrovant]", then one "[mm:ss.xx] text" line per entry.
        Line breaks inside texts become spaces. Length and offset are not written: the times
        already include the offset. */
    static juce::String write (const Headers& headers, const std::vector<LyricLine>& lines);

    /** Text of an instrumental gap. */
    static constexpr const char* gapText = "...";
};
