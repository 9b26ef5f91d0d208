/*
 * Looks each address up anew on every call, so a changed setting counts from the next call on.
 */
#include "services/ServiceAddresses.h"

#include "app/AppSettings.h"
#include "services/WebAddresses.h"

namespace ServiceAddresses
{
namespace
{
juce::String fromSettings (const char* key, const char* builtIn)
{
    auto* settings = AppSettings::getInstance();
    // Settings may not exist yet, hence the null check; trimming makes a value of only blanks
    // count as unset.
    const auto stored = settings != nullptr ? settings->getAppSettingsTree().getProperty (key).toString().trim() : juce::String();
    return stored.isNotEmpty() ? stored : juce::String (builtIn);
}
} // namespace

juce::String lyricsService() { return fromSettings ("LyricsServiceAddress", LYROVANT_LYRICS_SERVICE_URL); }
juce::String webSearch()     { return fromSettings ("WebSearchAddress", LYROVANT_WEB_SEARCH_URL); }
}
