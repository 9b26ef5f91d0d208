/*
 * Picks a service's address: the trimmed text stored under its key, or the built-in one when
 * nothing is left, so absent and blank settings both fall back.
 */
#include "app/ServiceAddresses.h"

#include "app/WebAddresses.h"

namespace ServiceAddresses
{
namespace
{
juce::String fromSettings (const juce::ValueTree& tree, const char* key, const char* builtIn)
{
    const auto stored = tree.getProperty (key).toString().trim();
    return stored.isNotEmpty() ? stored : juce::String (builtIn);
}
} // namespace

juce::String lyricsService (const juce::ValueTree& tree) { return fromSettings (tree, "LyricsServiceAddress", LYROVANT_LYRICS_SERVICE_URL); }
juce::String webSearch (const juce::ValueTree& tree)     { return fromSettings (tree, "WebSearchAddress", LYROVANT_WEB_SEARCH_URL); }
}
