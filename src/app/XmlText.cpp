/*
 * Filters XML text by leaving pieces out, never by replacing them. wellFormed makes the one pass
 * over the bytes: at each position it tries a numeric character reference, then a UTF-8 sequence,
 * and copies the piece as written if isAllowedCharacter accepts its code point.
 * withoutForbiddenCharacters and writeWellFormed turn a string or an element into bytes for that
 * pass.
 */
#include "app/XmlText.h"

namespace XmlText
{
bool isAllowedCharacter (juce::juce_wchar c) noexcept
{
    // Where juce_wchar is signed, the cast turns a negative value into a huge one that fails every
    // range.
    const auto code = (juce::uint32) c;
    return code == 0x9 || code == 0xa || code == 0xd || (code >= 0x20 && code <= 0xd7ff)
           || (code >= 0xe000 && code <= 0xfffd) || (code >= 0x10000 && code <= 0x10ffff);
}

juce::String withoutForbiddenCharacters (const juce::String& text)
{
    const auto utf8 = text.toStdString();
    // wellFormed can only shorten, so an equal size means nothing was dropped and the original
    // string can be returned.
    const auto kept = wellFormed (utf8.data(), utf8.size());
    return kept.size() == utf8.size() ? text : juce::String::fromUTF8 (kept.data(), (int) kept.size());
}

namespace
{
/** Length of the UTF-8 sequence at data (up to end) and its code point; 0 when it is not one. */
size_t decodeUtf8 (const unsigned char* data, const unsigned char* end, juce::uint32& code)
{
    // The first byte is read unchecked: the caller must pass data < end.
    const auto lead = data[0];
    size_t length = 0;
    juce::uint32 minimum = 0;
    if (lead < 0x80)
    {
        code = lead;
        return 1;
    }
    if ((lead & 0xe0) == 0xc0)
        length = 2, code = lead & 0x1fu, minimum = 0x80;
    else if ((lead & 0xf0) == 0xe0)
        length = 3, code = lead & 0x0fu, minimum = 0x800;
    else if ((lead & 0xf8) == 0xf0)
        length = 4, code = lead & 0x07u, minimum = 0x10000;
    else
        return 0;
    if ((size_t) (end - data) < length)
        return 0;
    for (size_t i = 1; i < length; ++i)
    {
        if ((data[i] & 0xc0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: C3 A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
        code = (code << 6) | (data[i] & 0x3fu);
    }
    return code >= minimum ? length : 0; // an overlong form is not UTF-8
}

/** Length of a numeric character reference at data ("&#65;", "&#x41;") and its code point; 0
    when there is none. */
size_t parseReference (const char* data, const char* end, juce::uint32& code)
{
    if (end - data < 4 || data[0] != '&' || data[1] != '#')
        return 0;
    const bool hex = data[2] == 'x';
    const char* p = data + (hex ? 3 : 2);
    juce::uint64 value = 0;
    const char* digits = p;
    // Ten digits at most keep the value below 2^40, so it cannot overflow.
    for (; p < end && p - digits < 10; ++p)
    {
        const int digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) *p);
        if (digit < 0 || (! hex && digit > 9))
            break;
        value = value * (hex ? 16u : 10u) + (juce::uint64) digit;
    }
    if (p == digits || p >= end || *p != ';')
        return 0;
    // An out-of-range number becomes a code isAllowedCharacter refuses, yet the length is still
    // returned so the caller can skip the whole reference.
    code = value > 0x10ffff ? 0xffffffffu : (juce::uint32) value;
    return (size_t) (p + 1 - data);
}
} // namespace

std::string wellFormed (const char* utf8, size_t size)
{
    std::string out;
    out.reserve (size);
    const char* p = utf8;
    const char* const end = utf8 + size;
    while (p < end)
    {
        juce::uint32 code = 0;
        if (*p == '&')
        {
            if (const auto length = parseReference (p, end, code); length > 0)
            {
                // "&#1;" is dropped whole and "&#65;" is copied undecoded. "&amp;" is no numeric
                // reference, so its '&' goes on to decodeUtf8 as a plain character.
                if (isAllowedCharacter ((juce::juce_wchar) code))
                    out.append (p, length);
                p += length;
                continue;
            }
        }
        const auto length = decodeUtf8 (reinterpret_cast<const unsigned char*> (p),
                                        reinterpret_cast<const unsigned char*> (end), code);
        if (length == 0)
        {
            // Skipping a single byte keeps a good character behind a broken sequence: C3 41 loses
            // C3 and keeps "A".
            ++p; // a byte that is not UTF-8
            continue;
        }
        if (isAllowedCharacter ((juce::juce_wchar) code))
            out.append (p, length);
        p += length;
    }
    return out;
}

void writeWellFormed (const juce::XmlElement& xml, juce::OutputStream& out, const juce::XmlElement::TextFormat& format)
{
    // The whole document is buffered first, so no character or reference is split between two
    // filter passes.
    juce::MemoryOutputStream text;
    xml.writeTo (text, format);
    const auto kept = wellFormed (static_cast<const char*> (text.getData()), text.getDataSize());
    out.write (kept.data(), kept.size());
}
} // namespace XmlText
