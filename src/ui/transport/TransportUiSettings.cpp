/*
 * Forwards reads and writes to the AppSettings instance, which is looked up anew on each call so
 * that no pointer to it is kept here.
 */
#include "ui/transport/TransportUiSettings.h"

#include "app/AppSettings.h"

namespace TransportUiSettings
{
bool getBool (const juce::Identifier& tree, const juce::Identifier& key, bool defaultValue)
{
    if (auto* settings = AppSettings::getInstance())
    {
        const auto value = settings->getSetting (tree, key);
        // Void marks a missing key, so a stored false still wins over a default of true.
        if (! value.isVoid())
            return (bool) value;
    }
    return defaultValue;
}

juce::var get (const juce::Identifier& tree, const juce::Identifier& key)
{
    if (auto* settings = AppSettings::getInstance())
        return settings->getSetting (tree, key);
    return {};
}

void set (const juce::Identifier& tree, const juce::Identifier& key, const juce::var& value)
{
    if (auto* settings = AppSettings::getInstance())
        settings->setSetting (tree, key, value);
}
} // namespace TransportUiSettings
