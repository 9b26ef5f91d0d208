#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** The text forms of one section hierarchy "Level": "Times" (float seconds joined by ","),
    "Labels" (joined by "|", optionally "percent-v1" encoded) and "Colors" (joined by ",").
    Pure functions; any thread.
*/
namespace SectionLevelCodec
{
    /** The "LabelsEncoding" value of percent-encoded labels. */
    inline constexpr const char* kPercentEncoding = "percent-v1";

    /** Splits at the character, keeping empty pieces; an empty text gives one empty piece. */
    juce::StringArray splitKeepingEmpty (const juce::String& text, juce::juce_wchar separator);

    /** "%" becomes "%25", then "|" becomes "%7C". */
    juce::String percentEncode (const juce::String& label);

    /** "%7C" becomes "|", then "%25" becomes "%". */
    juce::String percentDecode (const juce::String& label);

    /** True when the label holds "%" or "|" and so must be encoded. */
    bool needsEncoding (const juce::String& label);

    /** A float as a default-formatted output stream writes it: general notation, six significant
        digits ("0", "12.5", "1234.57", "1.2e-05"). */
    juce::String formatTime (float seconds);

    /** Why a time text was refused. */
    enum class TimeError
    {
        none,
        invalid,     ///< no number at the start of the text, or not a number
        outOfRange,  ///< outside the float range, or infinite
    };

    /** Reads a time the way std::stof does (leading blanks skipped, the leading number taken, the
        rest ignored). NaN is refused as invalid and infinity as out of range, so that no
        non-finite time reaches a marker. */
    float parseTime (const juce::String& text, TimeError& error);
}
