#pragma once

#include <juce_core/juce_core.h>

#include <string>

/** Text every XML file the program writes can hold: XML 1.0 allows tab, line feed, carriage
    return and the code points from U+0020 on except the surrogates, U+FFFE and U+FFFF, raw or
    as a character reference. A song or lyric title may hold any of the others (a tag, a pasted
    text); an XML reader refuses the whole file over one. Any thread. */
namespace XmlText
{
    /** True when XML 1.0 allows the code point in a document. */
    bool isAllowedCharacter (juce::juce_wchar codePoint) noexcept;

    /** The text without the characters XML 1.0 forbids. */
    juce::String withoutForbiddenCharacters (const juce::String& text);

    /** The UTF-8 of an XML document without the characters XML 1.0 forbids, raw or as character
        references ("&#1;"), and without bytes that are not UTF-8. Linear in the size. */
    std::string wellFormed (const char* utf8, size_t size);

    /** Writes the element as the framework writes it, then leaves out what wellFormed leaves out. */
    void writeWellFormed (const juce::XmlElement& xml, juce::OutputStream& out,
                          const juce::XmlElement::TextFormat& format);
}
