/*
 * Builds the report as one string: processor and language facts first, then file system roots,
 * free space, displays and screen orientation. Small lambdas format the values and append the
 * lines, so the order of the calls is the order of the report. It only gathers and returns the
 * text.
 */
#include "program/TheApp.h"

// The system report of the start-up log: one text, each line ending in "\r\n".
juce::String TheApp::getSystemInfoText()
{
    auto yesNo = [] (bool b) { return juce::String (b ? "yes" : "no"); };
    juce::String text;
    // Holds text by reference, so each call adds to the string that is returned at the end.
    auto line = [&text] (const juce::String& s) { text << s << "\r\n"; };

    line ("Device type:      " + juce::SystemStats::getDeviceDescription());
    line ("CPU vendor:       " + juce::SystemStats::getCpuVendor());
    line ("CPU model:        " + juce::SystemStats::getCpuModel());
    // These flags tell what the processor offers at run time, not what the program was built to
    // use.
    line ("CPU has SSE:      " + yesNo (juce::SystemStats::hasSSE()));
    line ("CPU has SSE2:     " + yesNo (juce::SystemStats::hasSSE2()));
    line ("CPU has SSE3:     " + yesNo (juce::SystemStats::hasSSE3()));
    line ("CPU has SSSE3:    " + yesNo (juce::SystemStats::hasSSSE3()));
    line ("CPU has SSE4.1:   " + yesNo (juce::SystemStats::hasSSE41()));
    line ("CPU has SSE4.2:   " + yesNo (juce::SystemStats::hasSSE42()));
    line ("CPU has AVX2:     " + yesNo (juce::SystemStats::hasAVX2()));
    line ("CPU has Neon:     " + yesNo (juce::SystemStats::hasNeon()));
    line ("User region:      " + juce::SystemStats::getUserRegion());
    line ("User language:    " + juce::SystemStats::getUserLanguage());
    line ("Display language: " + juce::SystemStats::getDisplayLanguage());

    juce::Array<juce::File> roots;
    juce::File::findFileSystemRoots (roots);
    juce::StringArray rootNames;
    for (const auto& r : roots)
        rootNames.add (r.getFullPathName());
    // Without any roots the label stands alone, as joining an empty list gives an empty string.
    line ("File System roots: " + rootNames.joinIntoString (", "));

    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // A size of zero can also mean that the volume could not be read.
    line ("Free space in home folder: " + juce::File::descriptionOfSizeInBytes (home.getBytesFreeOnVolume()));

    // Position, then size, not the opposite corner: a 1920 by 1053 area at (0, 27) gives "0 27
    // 1920 1053".
    auto area = [] (juce::Rectangle<int> r)
    { return juce::String (r.getX()) + " " + juce::String (r.getY()) + " " + juce::String (r.getWidth()) + " " + juce::String (r.getHeight()); };

    int n = 1;
    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
    {
        // Numbers start at 1 and follow the list's order; the tag follows the display's own flag,
        // so a second, main display reads "Display 2 (main):".
        line ("Display " + juce::String (n++) + (display.isMain ? " (main)" : "") + ":");
        line ("  Total area: " + area (display.totalArea));
        line ("  User area:  " + area (display.userArea));
        line ("  DPI: " + juce::String (display.dpi));
        line ("  Scale: " + juce::String (display.scale));
    }

    // Stays "All" for allOrientations and for any value without a case of its own.
    juce::String orientation = "All";
    switch (juce::Desktop::getInstance().getCurrentOrientation())
    {
        case juce::Desktop::upright:              orientation = "Upright"; break;
        case juce::Desktop::upsideDown:           orientation = "Upside-down"; break;
        case juce::Desktop::rotatedClockwise:     orientation = "Rotated Clockwise"; break;
        case juce::Desktop::rotatedAntiClockwise: orientation = "Rotated Anti-clockwise"; break;
        case juce::Desktop::allOrientations:
        default: break;
    }
    text << "Orientation: " << orientation << "\r\n";
    return text;
}
