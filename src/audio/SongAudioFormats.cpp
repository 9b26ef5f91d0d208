#include "audio/SongAudioFormats.h"
#include "audio/MP4AudioFormat.h"

#include <atomic>

namespace SongAudioFormats
{
namespace
{
std::atomic<juce::AudioFormatManager*> engineManager { nullptr };
}

void registerSongAudioFormats (juce::AudioFormatManager& manager)
{
    manager.registerBasicFormats();
    manager.registerFormat (new MP4AudioFormat(), false);
}

juce::AudioFormatManager& getFormatManager()
{
    if (auto* m = engineManager.load())
        return *m;

    struct DefaultManager
    {
        DefaultManager() { registerSongAudioFormats (manager); }
        juce::AudioFormatManager manager;
    };
    static DefaultManager fallback; // thread-safe first use
    return fallback.manager;
}

void setFormatManager (juce::AudioFormatManager* manager)
{
    engineManager.store (manager);
}

juce::AudioFormat* findFormatForExtension (const juce::String& extension)
{
    auto ext = extension.startsWithChar ('.') ? extension : "." + extension;
    if (ext.equalsIgnoreCase (".mogg"))
        ext = ".ogg";
    return getFormatManager().findFormatForFileExtension (ext);
}
}
