#pragma once

#include "app/AppSettings.h"
#include "app/DataModelStore.h"
#include "app/Identifiers.h"

/** Helpers shared by the song document's source files. */
namespace songdoc
{
/** The model registered for T in the current store, or null when it is not registered. */
template <typename T>
T* findModel()
{
    return DataModelStore::TryGet<T>();
}

/** A setting of the "AppSettings" tree; the default when no settings are loaded. */
inline juce::var appSetting (const juce::Identifier& key, const juce::var& fallback)
{
    if (auto* settings = AppSettings::getInstance())
    {
        const auto value = settings->getSetting (IDs::AppSettings, key);
        return value.isVoid() ? fallback : value;
    }
    return fallback;
}

inline bool appSettingBool (const char* key, bool fallback) { return (bool) appSetting (juce::Identifier (key), fallback); }
inline int appSettingInt (const char* key, int fallback) { return (int) appSetting (juce::Identifier (key), fallback); }
}
