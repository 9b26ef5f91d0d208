/*
 * Gives untimed lyric lines evenly spaced start times, with gap lines filling the time before the
 * first and after the last.
 */
#include "model/LyricFilePlainText.h"

float LyricFilePlainText::effectiveLength (float songLengthSeconds)
{
    return songLengthSeconds > 1.0f ? songLengthSeconds : fallbackLengthSeconds;
}

std::vector<LyricLine> LyricFilePlainText::spread (const juce::String& text, float songLengthSeconds)
{
    const float length = effectiveLength (songLengthSeconds);

    juce::StringArray textLines;
    textLines.addTokens (text.replace ("\r\n", "\n").replaceCharacter ('\r', '\n'), "\n", {});
    textLines.removeEmptyStrings (true);

    std::vector<LyricLine> lines;
    const int n = textLines.size();
    if (n == 0)
        return lines;

    const bool startsWithGap = textLines[0] == LrcFormat::gapText;
    float margin = 5.0f;
    float share = (length - 10.0f) / static_cast<float> (n);
    // Ten seconds or less leaves nothing between two 5 s margins, so each becomes a quarter of the
    // length: 8 s and 2 lines give margin 2 and share 2.
    if (! (share > 0.0f))
    {
        margin = length * 0.25f;
        share = (length - 2.0f * margin) / static_cast<float> (n);
    }

    float start = startsWithGap ? 0.0f : margin;
    float end = 0.0f;
    for (const auto& textLine : textLines)
    {
        // Can hold only on the first pass, since each pass leaves end equal to start.
        if (end < start)
            lines.push_back ({ end, LrcFormat::gapText });
        lines.push_back ({ start, textLine });
        start += share;
        end = start;
    }

    if (end < length && textLines[n - 1] != LrcFormat::gapText)
        lines.push_back ({ end, LrcFormat::gapText });

    return lines;
}
