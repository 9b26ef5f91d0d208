/*
 * Holds the table of colour rows and answers lookups on it by id or by name. The lookups walk the
 * table from the top and give a fallback when no row matches: an empty string, -1 or transparent
 * black. The two text conversions are handed to ThemeFile, so there is one reader and one writer
 * of colour text to maintain.
 */
#include "ui/settings/ThemeColours.h"

#include "app/ThemeFile.h"

namespace ThemeColours
{
const std::array<Entry, kNumColours>& getEntries()
{
    // Built on the first call and shared afterwards. Row order is not id order: the fifth row is
    // controlBarSurface, whose slotOf is 10, so this array must not be indexed with slotOf. A
    // dropped row would still compile and leave a zeroed last entry with a null name.
    static const std::array<Entry, kNumColours> entries { {
        { "Surface 0", surface0, 0xff121212 },
        { "Surface 1", surface1, 0xff1b1b1b },
        { "Surface 2", surface2, 0xff252525 },
        { "On Surface", onSurface, 0xdeffffff },
        { "ControlBar Surface", controlBarSurface, 0xff1b1b1b },
        { "On ControlBar", onControlBar, 0xffceaf5a },
        { "ControlBar Text", controlBarText, 0xdeffffff },
        { "Control Primary", controlPrimary, 0xffceaf5a },
        { "On Primary", onPrimary, 0xff000000 },
        { "Control Surface", controlSurface, 0xff363640 },
        { "On Control", onControl, 0x99ffffff },
        { "Group Title", groupTitle, 0x80ceaf5a },
        { "Outline", outline, 0x80ceaf5a },
        { "Audio Waveform BG", audioWaveformBg, 0xff000000 },
        { "Audio Waveform", audioWaveform, 0xff018786 },
        { "Bar Line Color", barLineColor, 0xccb0e0e6 },
        { "Playhead", playhead, 0xd9ff0000 },
        { "Drag Reference Line", dragReferenceLine, 0xff5c9df4 },
        { "Menu Surface", menuSurface, 0xff1b1b1b },
        { "On Menu", onMenu, 0xdeffffff },
        { "Display Screen", displayScreen, 0xff000000 },
        { "On Display Screen", onDisplayScreen, 0xffa0bbff },
        { "Tooltip Surface", tooltipSurface, 0xff1b1b1b },
        { "On Tooltip", onTooltip, 0xdeffffff },
        { "Time Bar BG", timeBarBg, 0xff263238 },
        { "On Time Bar", onTimeBar, 0xffd3d3d3 },
    } };
    return entries;
}

juce::String getNameForId (int id)
{
    for (const auto& e : getEntries())
        if (e.id == id)
            return e.name;
    return {};
}

int getIdForName (const juce::String& name)
{
    for (const auto& e : getEntries())
        if (name == e.name)
            return e.id;
    // -1 lies below kFirstId, so isThemeColourId rejects it.
    return -1;
}

juce::Colour getDefaultColour (int id)
{
    // The number is alpha first: "On Surface", 0xdeffffff, becomes white at 222/255 opacity.
    for (const auto& e : getEntries())
        if (e.id == id)
            return juce::Colour (e.defaultArgb);
    return juce::Colours::transparentBlack;
}

juce::Colour parseColour (const juce::String& text)
{
    return ThemeFile::parseColour (text);
}

juce::String toText (juce::Colour colour)
{
    return ThemeFile::colourText (colour);
}
}
