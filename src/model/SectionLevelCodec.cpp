/*
 * Converts section times and labels to and from the joined text stored for a hierarchy level.
 * Encoding and decoding must apply their two replacements in opposite orders, and times are
 * written and read without regard to the user's locale.
 */
#include "model/SectionLevelCodec.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <locale>
#include <sstream>
#include <string>

namespace SectionLevelCodec
{
juce::StringArray splitKeepingEmpty (const juce::String& text, juce::juce_wchar separator)
{
    juce::StringArray pieces;
    auto start = text.getCharPointer();
    auto p = start;

    for (;;)
    {
        // The end of the text closes a piece just as a separator does, so "A||" gives "A", "" and
        // "".
        const auto c = *p;
        if (c == 0 || c == separator)
        {
            pieces.add (juce::String (start, p));
            if (c == 0)
                break;
            ++p;
            start = p;
            continue;
        }
        ++p;
    }
    return pieces;
}

juce::String percentEncode (const juce::String& label)
{
    // "%" goes first; otherwise the "%" of a new "%7C" would be encoded again.
    return label.replace ("%", "%25").replace ("|", "%7C");
}

juce::String percentDecode (const juce::String& label)
{
    // The label "%7C" is stored as "%257C". Decoding "%25" first would turn it into "%7C" and then
    // wrongly into "|".
    return label.replace ("%7C", "|").replace ("%25", "%");
}

bool needsEncoding (const juce::String& label)
{
    return label.containsAnyOf ("%|");
}

juce::String formatTime (float seconds)
{
    std::ostringstream os;
    // A locale with a decimal comma would clash with the "," that joins the times.
    os.imbue (std::locale::classic());
    os << seconds;
    return juce::String (os.str());
}

float parseTime (const juce::String& text, TimeError& error)
{
    // std::from_chars rather than std::stof: the same grammar, but never the user's locale.
    const auto utf8 = text.toStdString();
    const char* p = utf8.data();
    const char* const end = p + utf8.size();

    while (p != end && std::isspace (static_cast<unsigned char> (*p)))
        ++p;
    // from_chars accepts no leading "+", so one is skipped, but not before another sign: "+-5"
    // stays invalid instead of reading as -5.
    if (p != end && *p == '+' && (end - p) > 1 && *(p + 1) != '-' && *(p + 1) != '+')
        ++p;

    float value = 0.0f;
    const auto [next, ec] = std::from_chars (p, end, value, std::chars_format::general);
    juce::ignoreUnused (next);

    if (ec == std::errc::invalid_argument || std::isnan (value))
        error = TimeError::invalid;
    else if (ec == std::errc::result_out_of_range || std::isinf (value))
        error = TimeError::outOfRange;
    else
        error = TimeError::none;

    return error == TimeError::none ? value : 0.0f;
}
}
