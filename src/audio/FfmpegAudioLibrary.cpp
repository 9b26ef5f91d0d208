/*
 * Opens four FFmpeg libraries with dlopen and fills a table of function pointers from them. The
 * first get() runs load(), and every caller shares the one result. The table is all or nothing: if
 * a library or a function cannot be found, get() returns nullptr and offers the reason.
 */
#include "audio/FfmpegAudioLibrary.h"

#include <dlfcn.h>

#include <mutex>

namespace
{
// The version macro is expanded before it becomes text, so a major of 60 gives "libavutil.so.60".
#define LYROVANT_SONAME(library, MAJOR) "lib" #library ".so." JUCE_STRINGIFY (MAJOR)
const char* const kAvutil = LYROVANT_SONAME (avutil, LIBAVUTIL_VERSION_MAJOR);
const char* const kAvcodec = LYROVANT_SONAME (avcodec, LIBAVCODEC_VERSION_MAJOR);
const char* const kAvformat = LYROVANT_SONAME (avformat, LIBAVFORMAT_VERSION_MAJOR);
const char* const kSwresample = LYROVANT_SONAME (swresample, LIBSWRESAMPLE_VERSION_MAJOR);
#undef LYROVANT_SONAME

struct Loaded
{
    FfmpegAudioLibrary functions;
    juce::String error;
    bool ok = false;
};

Loaded load()
{
    Loaded result;
    auto openLibrary = [&result] (const char* soname) -> void*
    {
        // Kept open for the life of the program: decoders may run until it ends.
        void* handle = dlopen (soname, RTLD_NOW | RTLD_LOCAL);
        // Only the first failure is kept as the reason, though the remaining libraries are still
        // tried.
        if (handle == nullptr && result.error.isEmpty())
            result.error = juce::String ("cannot load ") + soname + ": " + juce::String (dlerror());
        return handle;
    };
    // Named as the libraries in the function list, which picks the handle by that name.
    void* const avutil = openLibrary (kAvutil);
    void* const avcodec = openLibrary (kAvcodec);
    void* const avformat = openLibrary (kAvformat);
    void* const swresample = openLibrary (kSwresample);
    if (result.error.isNotEmpty())
        return result;

#define LYROVANT_RESOLVE_FFMPEG_FUNCTION(library, name)                                              \
    result.functions.name = reinterpret_cast<decltype (&::name)> (dlsym (library, #name)); \
    if (result.functions.name == nullptr)                                                            \
    {                                                                                                \
        result.error = "FFmpeg lacks " #name;                                                        \
        return result;                                                                               \
    }
    // Expands to one lookup per listed function; the first one missing returns from load() with ok
    // still false.
    LYROVANT_FFMPEG_AUDIO_FUNCTIONS (LYROVANT_RESOLVE_FFMPEG_FUNCTION)
#undef LYROVANT_RESOLVE_FFMPEG_FUNCTION

    result.ok = true;
    return result;
}
}

const FfmpegAudioLibrary* FfmpegAudioLibrary::get (juce::String* error)
{
    // A failed load is stored just like a good one, so later calls report the same error without
    // trying again.
    static const Loaded loaded = load();
    if (! loaded.ok && error != nullptr)
        *error = loaded.error;
    return loaded.ok ? &loaded.functions : nullptr;
}
