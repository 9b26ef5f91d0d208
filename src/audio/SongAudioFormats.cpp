/*
 * Chooses the format manager for loading and looks up formats in it by extension, so lookups
 * follow the installed engine.
 */
#include "audio/SongAudioFormats.h"

#include "app/CoreServices.h"
#include "audio/AudioEngine.h"

namespace SongAudioFormats
{

juce::AudioFormatManager& getFormatManager()
{
    if (auto* engine = coreServices().audioEngine.load())
        return engine->getFormatManager();

    struct DefaultManager
    {
        DefaultManager() { registerSongAudioFormats (manager); }
        juce::AudioFormatManager manager;
    };
    static DefaultManager fallback; // thread-safe first use
    return fallback.manager;
}

juce::AudioFormat* findFormatForExtension (const juce::String& extension)
{
    // The dot is added first so that both "mogg" and ".MOGG" match the test below and become
    // ".ogg".
    auto ext = extension.startsWithChar ('.') ? extension : "." + extension;
    if (ext.equalsIgnoreCase (".mogg"))
        ext = ".ogg";
    return getFormatManager().findFormatForFileExtension (ext);
}
}
