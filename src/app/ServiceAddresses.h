#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** The web services' addresses: the settings "LyricsServiceAddress" and "WebSearchAddress" of
    the "AppSettings" tree when they hold text, else the addresses the program was configured
    with. */
namespace ServiceAddresses
{
juce::String lyricsService (const juce::ValueTree& appSettingsTree);
juce::String webSearch (const juce::ValueTree& appSettingsTree);
}
