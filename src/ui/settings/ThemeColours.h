#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

/** The 26 colours of a colour theme: their names (as theme files store them), the colour ids under
    which the look-and-feel keeps them, and their built-in defaults.

    Ids run from 0x2340000 to 0x2340019 without gaps; a colour's slot in a 26-entry array is its id
    minus kFirstId. Pure data: any thread.
*/
namespace ThemeColours
{
    enum Id : int
    {
        surface0 = 0x2340000,
        surface1 = 0x2340001,
        surface2 = 0x2340002,
        onSurface = 0x2340003,
        controlPrimary = 0x2340004,
        onPrimary = 0x2340005,
        controlSurface = 0x2340006,
        onControl = 0x2340007,
        controlBarText = 0x2340008,
        groupTitle = 0x2340009,
        controlBarSurface = 0x234000a,
        onControlBar = 0x234000b,
        menuSurface = 0x234000c,
        onMenu = 0x234000d,
        tooltipSurface = 0x234000e,
        onTooltip = 0x234000f,
        audioWaveformBg = 0x2340010,
        audioWaveform = 0x2340011,
        playhead = 0x2340012,
        displayScreen = 0x2340013,
        onDisplayScreen = 0x2340014,
        timeBarBg = 0x2340015,
        onTimeBar = 0x2340016,
        outline = 0x2340017,
        dragReferenceLine = 0x2340018,
        barLineColor = 0x2340019
    };

    inline constexpr int kFirstId = 0x2340000;
    inline constexpr int kNumColours = 26;

    /** One row of the set. */
    struct Entry
    {
        const char* name;        ///< the text theme files use, e.g. "Surface 0"
        int id;                  ///< the look-and-feel colour id
        juce::uint32 defaultArgb; ///< the built-in default
    };

    /** The rows in the order a theme's "COLOR" entries are created and saved. */
    const std::array<Entry, kNumColours>& getEntries();

    /** True for ids 0x2340000 to 0x2340019. */
    constexpr bool isThemeColourId (int id) { return id >= kFirstId && id < kFirstId + kNumColours; }

    /** The array slot of an id (id - kFirstId); only for theme colour ids. */
    constexpr int slotOf (int id) { return id - kFirstId; }

    /** The name of the row with that id; empty for any other id. */
    juce::String getNameForId (int id);

    /** The id of the row whose name equals text exactly (case and blanks count); -1 when none does. */
    int getIdForName (const juce::String& name);

    /** The built-in default of a theme colour id; transparent black for any other id. */
    juce::Colour getDefaultColour (int id);

    /** Reads a "color" value: hexadecimal digits A R G B, case-insensitive; other characters are
        skipped; empty or no digits gives transparent black. Digits beyond eight keep the last eight. */
    juce::Colour parseColour (const juce::String& text);

    /** A colour as 8 lower-case hexadecimal digits, alpha first ("ff121212"). */
    juce::String toText (juce::Colour colour);
}
