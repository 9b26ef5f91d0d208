/*
 * Opens the ONNX Runtime shared library on first use and hands out its function table. getApi and
 * getApiBase take the lock, load if nothing is loaded yet and return references into one
 * process-wide state. isAvailable makes the same attempt and reports an OrtException as false,
 * while throwOnError converts a runtime status into that exception.
 */
#include "separation/OrtApiLoader.h"
#include "BuildPaths.h"

#include <dlfcn.h>

#include <mutex>

#ifndef LYROVANT_ORT_INSTALL_LIBRARY
 // Used only when the build does not define its own path.
 #define LYROVANT_ORT_INSTALL_LIBRARY "/usr/local/lib/lyrovant/libonnxruntime.so.1"
#endif

namespace OrtApiLoader
{
namespace
{
struct Loaded
{
    const OrtApiBase* base = nullptr;
    const OrtApi* api = nullptr;
};

// A function-local static is built on first use, so callers in other static initialisers find it
// ready.
std::mutex& loadMutex()
{
    static std::mutex mutex;
    return mutex;
}

Loaded& loaded()
{
    static Loaded state;
    return state;
}

// Called with loadMutex held. A failed attempt leaves nothing behind, so a later call
// (for example after the library was installed) tries again.
void loadLocked()
{
    auto& state = loaded();
    // api doubles as the loaded marker, which is why it is assigned last.
    if (state.api != nullptr)
        return;

    std::string tried;
    for (const auto& path : getCandidatePaths())
    {
        void* handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
        {
            tried += "\n  " + path;
            if (const char* error = dlerror())
                tried += std::string (" (") + error + ")";
            continue;
        }

        using GetApiBaseFunction = const OrtApiBase* (*)();
        auto getBase = reinterpret_cast<GetApiBaseFunction> (dlsym (handle, "OrtGetApiBase"));
        const OrtApiBase* base = getBase != nullptr ? getBase() : nullptr;
        // A library that opens but is unusable ends the search with an exception; only a failed
        // dlopen moves on to the next path.
        if (base == nullptr || base->GetApi == nullptr)
        {
            dlclose (handle);
            throw OrtException ("ONNX Runtime library has no usable OrtGetApiBase: " + path, ORT_FAIL);
        }

        const OrtApi* api = base->GetApi (ORT_API_VERSION);
        if (api == nullptr)
        {
            const std::string version = base->GetVersionString != nullptr ? base->GetVersionString() : "unknown";
            dlclose (handle);
            throw OrtException ("ONNX Runtime " + version + " at " + path + " does not offer API version "
                                    + std::to_string (ORT_API_VERSION),
                                ORT_FAIL);
        }

        // The handle is kept open for the life of the process: sessions and the
        // environment may still be released during static destruction.
        state.base = base;
        state.api = api;
        return;
    }

    throw OrtException ("ONNX Runtime library not found; tried:" + tried, ORT_NO_SUCHFILE);
}
}

std::vector<std::string> getCandidatePaths()
{
    // The order matters: the installed library wins over the one in the source tree.
    return { LYROVANT_ORT_INSTALL_LIBRARY,
             std::string (LYROVANT_SOURCE_DIR) + "/third_party/onnxruntime/lib/libonnxruntime.so.1" };
}

const OrtApi& getApi()
{
    const std::lock_guard<std::mutex> lock (loadMutex());
    loadLocked();
    return *loaded().api;
}

const OrtApiBase& getApiBase()
{
    const std::lock_guard<std::mutex> lock (loadMutex());
    loadLocked();
    return *loaded().base;
}

bool isAvailable()
{
    try
    {
        getApi();
        return true;
    }
    catch (const OrtException&)
    {
        return false;
    }
}

void throwOnError (OrtStatus* status)
{
    if (status == nullptr)
        return;
    // getApi takes loadMutex, which is not recursive, so a failed status must not be passed in
    // while that lock is held.
    const auto& api = getApi();
    // The text belongs to the status, so it is copied before ReleaseStatus.
    const std::string message = api.GetErrorMessage (status);
    const OrtErrorCode code = api.GetErrorCode (status);
    api.ReleaseStatus (status);
    throw OrtException (message, code);
}
}
