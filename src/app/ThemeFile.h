#pragma once

#include "app/XmlReader.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

/** What a colour-theme file (".theme") holds once it is read, and how the program takes it: the
    part of the themes that needs no window, so it can be tested and fuzzed beside the readers.

    A theme is a "ColorTheme" element with the font description "UiFontName", the label-colour
    scheme number "MarkerColorSchemeName" and one "COLOR" child per colour (its "name" and its
    "color" as hexadecimal A R G B). Any thread (the functions touch only what they are given).
*/
namespace ThemeFile
{
    /** Theme files are small; anything larger is not a theme and is not read into memory. */
    inline constexpr juce::int64 kMaxBytes = 1024 * 1024;

    /** The limits of the XML reader for a theme. */
    inline constexpr XmlReader::Limits kXmlLimits { kMaxBytes, 64 * 1024 };

    /** The text height of the interface font a theme may ask for, in points. */
    inline constexpr float kMinFontHeight = 6.0f, kMaxFontHeight = 72.0f;

    /** Reads a "color" value: hexadecimal digits A R G B, case-insensitive; other characters are
        skipped; empty or no digits gives transparent black. Digits beyond eight keep the last eight. */
    juce::Colour parseColour (const juce::String& text);

    /** A colour as 8 lower-case hexadecimal digits, alpha first ("ff121212"). */
    juce::String colourText (juce::Colour colour);

    /** Takes a parsed theme into tree (the theme in use): the root's properties replace tree's,
        and each "COLOR" child of tree takes the values of the theme's child of the same name,
        its colour stored in the canonical form. False (tree untouched, error set) when the root
        is not a "ColorTheme". */
    bool copyInto (juce::ValueTree& tree, const juce::XmlElement& xml, juce::String& error);

    /** The interface font a "UiFontName" description names ("Roboto; 13.0", with a style after
        the height when it is not the plain one): "Roboto" 13 when empty; a height that is no
        finite number gives 13, others are held within kMinFontHeight and kMaxFontHeight. */
    juce::Font uiFont (const juce::String& description);
}
