/*
 * Turns a parsed colour theme into the live theme tree and reads the text forms of its colours and
 * font. copyInto does both refusal checks before its first write, so a failure leaves the tree as
 * it was. It then overwrites the root's properties and those of the children matched by name,
 * passing each colour through parseColour and colourText.
 */
#include "app/ThemeFile.h"

#include "app/Identifiers.h"

#include <cmath>

namespace ThemeFile
{
namespace
{
    const juce::Identifier kColorThemeType { "ColorTheme" };
    const juce::Identifier kColorType { "COLOR" };
    constexpr float kDefaultFontHeight = 13.0f;

    /** Replaces dst's properties by src's: missing ones are removed, the others set. */
    void replaceProperties (juce::ValueTree dst, const juce::ValueTree& src)
    {
        // Counts down because a removal shifts the later indices.
        for (int i = dst.getNumProperties(); --i >= 0;)
        {
            const auto key = dst.getPropertyName (i);
            if (! src.hasProperty (key))
                dst.removeProperty (key, nullptr);
        }
        for (int i = 0; i < src.getNumProperties(); ++i)
        {
            const auto key = src.getPropertyName (i);
            dst.setProperty (key, src.getProperty (key), nullptr);
        }
    }
}

juce::Colour parseColour (const juce::String& text)
{
    juce::uint32 argb = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto digit = juce::CharacterFunctions::getHexDigitValue (*p);
        // Non-digits give a negative value and are skipped, so "#FF121212" reads as ff121212. A
        // ninth digit shifts the first one out of the 32 bits.
        if (digit >= 0)
            argb = (argb << 4) | (juce::uint32) digit;
    }
    return juce::Colour (argb);
}

juce::String colourText (juce::Colour colour)
{
    // The padding restores leading zeros that the hex conversion drops: "fff" becomes "00000fff".
    return juce::String::toHexString ((int) colour.getARGB()).paddedLeft ('0', 8).toLowerCase();
}

bool copyInto (juce::ValueTree& tree, const juce::XmlElement& xml, juce::String& error)
{
    if (! xml.hasTagName (kColorThemeType.toString()))
    {
        error = "The file is not a colour theme (its root element is \"" + xml.getTagName() + "\", not \"ColorTheme\").";
        return false;
    }

    const auto source = juce::ValueTree::fromXml (xml);
    if (! source.isValid())
    {
        error = "The colour theme could not be read.";
        return false;
    }

    replaceProperties (tree, source);
    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        auto child = tree.getChild (i);
        // The tree decides which colours exist: its children without a match keep their values,
        // and extra ones in the theme are ignored.
        const auto match = source.getChildWithProperty (IDs::name, child[IDs::name]);
        if (match.isValid() && match.hasType (kColorType))
        {
            replaceProperties (child, match);
            // Stored in the canonical form, so a saved theme always has 8 lower-case digits.
            if (child.hasProperty (IDs::color))
                child.setProperty (IDs::color, colourText (parseColour (child[IDs::color].toString())), nullptr);
        }
    }
    return true;
}

juce::Font uiFont (const juce::String& description)
{
    if (description.isEmpty())
        return juce::Font ("Roboto", kDefaultFontHeight, juce::Font::plain);

    // The framework's reading of the description, with the height made one a view can draw.
    auto font = juce::Font::fromString (description);
    const float height = font.getHeight();
    // Finiteness is tested first because NaN fails both comparisons in jlimit and would pass
    // through; a height of 200 becomes 72.
    font.setHeight (std::isfinite (height) ? juce::jlimit (kMinFontHeight, kMaxFontHeight, height) : kDefaultFontHeight);
    return font;
}
}
