#pragma once

#include <juce_core/juce_core.h>

/** The web services' addresses: the settings "LyricsServiceAddress" and "WebSearchAddress" of
    the program's settings when they hold text, else (also without settings) the addresses the
    program was configured with. */
namespace ServiceAddresses
{
juce::String lyricsService();
juce::String webSearch();
}
