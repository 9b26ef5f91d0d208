#include "model/LrcFormat.h"

#include "app/Identifiers.h"

#include <algorithm>
#include <cmath>

namespace
{
struct Tag
{
    juce::String inner;
    juce::String::CharPointerType rest { nullptr }; ///< after the closing bracket, white space skipped
    const char* error = nullptr;
};

// The tag runs from the opening "[" to its matching "]"; nested brackets are counted. One pass
// over the characters: indexing a juce::String by position walks its UTF-8 text from the start
// each time, which turns a long line into minutes.
Tag readTag (juce::String::CharPointerType line)
{
    Tag tag;
    if (*line != '[')
    {
        tag.error = "Expecting line to start with '['";
        return tag;
    }

    int depth = 0;
    for (auto p = line; ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c == '[')
            ++depth;
        else if (c == ']' && --depth == 0)
        {
            tag.inner = juce::String (line + 1, p);
            tag.rest = (p + 1).findEndOfWhitespace();
            if (tag.inner.isEmpty())
                tag.error = "Empty brackets";
            return tag;
        }
    }
    tag.error = "Missing ']'";
    return tag;
}

bool looksLikeTimeTag (const juce::String& inner)
{
    if (inner.isEmpty() || ! juce::String ("-+0123456789").containsChar (inner[0]))
        return false;
    const int colon = inner.indexOfChar (':');
    return colon >= 0 && inner.indexOfChar (colon + 1, '.') > colon;
}

juce::Identifier headerProperty (const juce::String& key)
{
    if (key == "ti") return IDs::Title;
    if (key == "ar") return IDs::Artist;
    if (key == "al") return IDs::Album;
    if (key == "au") return IDs::LyricAuthor;
    if (key == "length") return IDs::Length;
    if (key == "offset") return IDs::Offset;
    return {};
}

// Leading blanks, an optional sign, then digits up to the first other character (0 when there are
// none), as juce::String::getIntValue reads them but with a leading "+" too. Read into a double
// that stops growing at 1e15, so that a number of many digits ("[offset:-99999999999999]") gives a
// far time, never an overflowed one.
double readSignedInt (const juce::String& text)
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    double sign = 1.0;
    if (*p == '-' || *p == '+')
    {
        sign = *p == '-' ? -1.0 : 1.0;
        ++p;
    }
    double value = 0.0;
    for (; *p >= '0' && *p <= '9'; ++p)
        value = std::min (value * 10.0 + (double) (*p - '0'), 1.0e15);
    return sign * value;
}

// A line break inside a text would end its LRC line early and leave the rest unreadable.
juce::String asOneLine (const juce::String& text)
{
    return text.replace ("\r\n", " ").replaceCharacters ("\r\n", "  ");
}

// LRC has no escape: most readers end a tag at its first "]" (this one at the matching one), so
// square brackets inside a header value are written as their full-width forms, which read the
// same to a person and keep the value whole for every reader.
juce::String asHeaderValue (const juce::String& text)
{
    return asOneLine (text)
        .replace ("[", juce::String (juce::CharPointer_UTF8 ("\xef\xbc\xbb")))
        .replace ("]", juce::String (juce::CharPointer_UTF8 ("\xef\xbc\xbd")));
}

juce::String twoDigits (int value)
{
    return value < 10 ? "0" + juce::String (value) : juce::String (value);
}
} // namespace

double LrcFormat::parseTimeTag (const juce::String& tag)
{
    if (! looksLikeTimeTag (tag))
        return -1.0;

    const int colon = tag.indexOfChar (':');
    const int point = tag.indexOfChar (colon + 1, '.');

    const double minutes = readSignedInt (tag.substring (0, colon));
    const double seconds = readSignedInt (tag.substring (colon + 1, point));

    // The digits after the point are a decimal fraction of a second, whatever their number:
    // "[00:12.5]", "[00:12.50]" and "[00:12.500]" all mean 12.5 s.
    const auto fractionText = tag.substring (point + 1);
    double fraction = 0.0;
    double scale = 0.1;
    for (int i = 0; i < fractionText.length() && i < 9; ++i)
    {
        const auto c = fractionText[i];
        if (c < '0' || c > '9')
            break;
        fraction += (c - '0') * scale;
        scale *= 0.1;
    }

    const auto time = static_cast<float> (seconds + minutes * 60.0 + fraction);
    return time < 0.0f ? -1.0 : static_cast<double> (time);
}

LrcFormat::ParseResult LrcFormat::parse (const juce::String& text)
{
    ParseResult result;
    juce::String offsetText;
    bool hasOffset = false;

    juce::StringArray rawLines;
    rawLines.addTokens (text.replace ("\r\n", "\n").replaceCharacter ('\r', '\n'), "\n", {});

    for (int lineIndex = 0; lineIndex < rawLines.size(); ++lineIndex)
    {
        const auto line = rawLines[lineIndex].trim();
        if (line.isEmpty())
            continue;

        auto tag = readTag (line.getCharPointer());
        if (tag.error != nullptr)
        {
            result.errors.add (tag.error);
            if (result.errors.size() > maxSkippedLines)
            {
                result.aborted = true;
                return result;
            }
            continue;
        }

        const double time = parseTimeTag (tag.inner);
        if (time < 0.0)
        {
            const int colon = tag.inner.indexOfChar (':');
            if (colon < 0)
                continue;
            const auto property = headerProperty (tag.inner.substring (0, colon));
            if (property.isNull())
                continue;

            const auto value = tag.inner.substring (colon + 1);
            result.headers.emplace_back (property, value);
            if (property == IDs::Offset)
            {
                offsetText = value;
                hasOffset = true;
            }
            continue;
        }

        // Several leading time tags share one text: each is a line of its own.
        std::vector<double> times { time };
        while (*tag.rest == '[')
        {
            const auto next = readTag (tag.rest);
            const double nextTime = next.error == nullptr ? parseTimeTag (next.inner) : -1.0;
            if (nextTime < 0.0)
                break;
            times.push_back (nextTime);
            tag.rest = next.rest;
        }

        const juce::String text (tag.rest);
        const auto lineText = (text.isEmpty() || text == gapText) ? juce::String (gapText) : text;
        for (const auto t : times)
            result.lines.push_back ({ static_cast<float> (t), lineText, lineIndex + 1 });
    }

    if (hasOffset)
    {
        // Positive offsets make lyrics appear sooner.
        const double shiftSeconds = readSignedInt (offsetText) / 1000.0;
        for (auto& line : result.lines)
            line.startTime = static_cast<float> (std::max (0.0, line.startTime - shiftSeconds));
    }

    // Repeated tags give lines out of order; the line ranges need them in time order.
    std::stable_sort (result.lines.begin(), result.lines.end(),
                      [] (const LyricLine& a, const LyricLine& b) { return a.startTime < b.startTime; });

    if (! result.lines.empty() && result.lines.front().startTime > 0.0f)
        result.lines.insert (result.lines.begin(), LyricLine { 0.0f, gapText });

    return result;
}

juce::String LrcFormat::formatTimeTag (float seconds)
{
    // Round once to whole hundredths, then split, so that 59.999 s carries into "01:00.00".
    const double clamped = std::max (0.0, static_cast<double> (seconds));
    const auto hundredthsTotal = static_cast<long long> (clamped * 100.0 + 0.5);

    const auto minutes = static_cast<int> (hundredthsTotal / 6000);
    const auto secs = static_cast<int> ((hundredthsTotal / 100) % 60);
    const auto hundredths = static_cast<int> (hundredthsTotal % 100);

    return "[" + twoDigits (minutes) + ":" + twoDigits (secs) + "." + twoDigits (hundredths) + "]";
}

juce::String LrcFormat::write (const Headers& headers, const std::vector<LyricLine>& lines)
{
    juce::String out;
    const auto header = [&out] (const char* key, const juce::String& value)
    {
        if (value.isNotEmpty())
            out << "[" << key << ":" << asHeaderValue (value) << "]\n";
    };

    header ("ti", headers.title);
    header ("ar", headers.artist);
    header ("al", headers.album);
    header ("au", headers.lyricAuthor);
    out << "[re:Lyrovant]\n";

    for (const auto& line : lines)
        out << formatTimeTag (line.startTime) << " " << asOneLine (line.text) << "\n";

    return out;
}
