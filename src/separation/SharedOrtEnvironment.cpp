/*
 * Keeps one ONNX Runtime environment for the process and offers helpers for setting up and
 * inspecting sessions. The environment sits behind a heap-allocated holder guarded by a mutex; it
 * is built on demand and can be built again after a release. The helpers keep no state: each
 * fetches the function table from OrtApiLoader and passes statuses through throwOnError, which
 * frees a failing status and throws. Session options have to be filled in before the session is
 * created from them, while the name and print functions need a finished session.
 */
#include "separation/SharedOrtEnvironment.h"

#include <iostream>
#include <memory>
#include <mutex>
#include <vector>

namespace
{
// Null until first use and again after releaseSharedOrtEnv. The beat tracker and the stem
// separation may ask for it from different worker threads, so creation is locked.
OrtEnv** sharedEnvHolder = nullptr;
std::mutex sharedEnvMutex;
}

OrtEnv** getSharedOrtEnv()
{
    const std::lock_guard<std::mutex> lock (sharedEnvMutex);
    if (sharedEnvHolder != nullptr)
        return sharedEnvHolder;

    const auto& api = OrtApiLoader::getApi();
    // Owned locally until everything has worked, so a throw below frees the holder and leaves
    // sharedEnvHolder null for the next attempt.
    auto holder = std::make_unique<OrtEnv*> (nullptr);
    OrtApiLoader::throwOnError (api.CreateEnv (ORT_LOGGING_LEVEL_WARNING, "Lyrovant", holder.get()));
    if (OrtStatus* status = api.SetLanguageProjection (*holder, ORT_PROJECTION_CPLUSPLUS))
    {
        // The environment goes first because throwOnError does not return for a failing status,
        // and the holder's unique_ptr frees only the pointer's storage, not the environment.
        api.ReleaseEnv (*holder);
        OrtApiLoader::throwOnError (status);
    }
    sharedEnvHolder = holder.release();
    return sharedEnvHolder;
}

// Also deletes the holder, so a pointer obtained earlier from getSharedOrtEnv dangles afterwards
// and must be fetched again.
void releaseSharedOrtEnv()
{
    const std::lock_guard<std::mutex> lock (sharedEnvMutex);
    if (sharedEnvHolder == nullptr)
        return;
    if (*sharedEnvHolder != nullptr)
        OrtApiLoader::getApi().ReleaseEnv (*sharedEnvHolder);
    delete sharedEnvHolder;
    sharedEnvHolder = nullptr;
}

void configureOrtSessionOptions (OrtSessionOptions* sessionOptions, OrtRunOptions* runOptions)
{
    const auto& api = OrtApiLoader::getApi();
    // A terminate request stays set in the run options, so one left by a cancelled run would also
    // stop the next run that uses them.
    OrtApiLoader::throwOnError (api.RunOptionsUnsetTerminate (runOptions));
    OrtApiLoader::throwOnError (api.AddSessionConfigEntry (sessionOptions, "session.use_device_allocator_for_initializers", "1"));
    OrtApiLoader::throwOnError (api.AddRunConfigEntry (runOptions, "memory.enable_memory_arena_shrinkage", "cpu:0"));
    OrtApiLoader::throwOnError (api.SetSessionGraphOptimizationLevel (sessionOptions, ORT_ENABLE_ALL));
}

// Three outcomes are possible: not listed (cudaListed false, stillOnCpu true), listed but not
// usable (true, true), and added (true, false). Only a failing append is absorbed; errors while
// fetching the provider list still throw.
CudaProviderResult appendCudaProviderIfAvailable (OrtSessionOptions* sessionOptions)
{
    CudaProviderResult result;
    const auto& api = OrtApiLoader::getApi();

    char** providers = nullptr;
    int count = 0;
    OrtApiLoader::throwOnError (api.GetAvailableProviders (&providers, &count));
    for (int i = 0; i < count; ++i)
        if (std::string (providers[i]) == "CUDAExecutionProvider")
            result.cudaListed = true;
    // The names belong to the runtime and are gone after this call, so the comparison has to be
    // finished by now.
    OrtApiLoader::throwOnError (api.ReleaseAvailableProviders (providers, count));

    if (result.cudaListed)
    {
        try
        {
            const OrtCUDAProviderOptions options; // device 0, exhaustive search, no memory limit
            OrtApiLoader::throwOnError (api.SessionOptionsAppendExecutionProvider_CUDA (sessionOptions, &options));
            result.stillOnCpu = false;
        }
        catch (const std::exception& e)
        {
            std::cout << "Error appending CUDA provider: " << e.what() << std::endl;
        }
    }
    return result;
}

namespace
{
// Prints the element type as its enum number. An input that is not a tensor shows type 0 and an
// empty shape, and a dimension of variable size usually shows as -1.
void printNode (const OrtApi& api, const char* label, size_t index, const char* name, OrtTypeInfo* typeInfo)
{
    const OrtTensorTypeAndShapeInfo* tensorInfo = nullptr;
    ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
    std::vector<int64_t> dims;
    // tensorInfo is a view into typeInfo: it is not released here and is valid only while the
    // caller keeps typeInfo alive.
    OrtApiLoader::throwOnError (api.CastTypeInfoToTensorInfo (typeInfo, &tensorInfo));
    if (tensorInfo != nullptr) // null for inputs that are not tensors
    {
        OrtApiLoader::throwOnError (api.GetTensorElementType (tensorInfo, &type));
        size_t numDims = 0;
        OrtApiLoader::throwOnError (api.GetDimensionsCount (tensorInfo, &numDims));
        dims.resize (numDims);
        OrtApiLoader::throwOnError (api.GetDimensions (tensorInfo, dims.data(), numDims));
    }

    std::cout << label << " [" << index << "] = " << name << "  type=" << (int) type << "  shape=[";
    for (size_t d = 0; d < dims.size(); ++d)
        std::cout << (d > 0 ? ", " : "") << dims[d];
    std::cout << "]" << std::endl;
}
}

std::vector<std::string> sessionNodeNames (const OrtSession* session, bool inputs)
{
    const auto& api = OrtApiLoader::getApi();
    OrtAllocator* allocator = nullptr;
    OrtApiLoader::throwOnError (api.GetAllocatorWithDefaultOptions (&allocator));
    size_t count = 0;
    OrtApiLoader::throwOnError (inputs ? api.SessionGetInputCount (session, &count)
                                       : api.SessionGetOutputCount (session, &count));
    std::vector<std::string> names;
    for (size_t i = 0; i < count; ++i)
    {
        char* name = nullptr;
        OrtApiLoader::throwOnError (inputs ? api.SessionGetInputName (session, i, allocator, &name)
                                           : api.SessionGetOutputName (session, i, allocator, &name));
        // Copied into a std::string first, because the runtime's text is handed back to the same
        // allocator right after.
        names.emplace_back (name != nullptr ? name : "");
        OrtApiLoader::throwOnError (api.AllocatorFree (allocator, name));
    }
    return names;
}

void printModelInputsOutputs (const OrtSession* session)
{
    const auto& api = OrtApiLoader::getApi();
    for (const bool inputs : { true, false })
    {
        const auto names = sessionNodeNames (session, inputs);
        std::cout << (inputs ? "Number of Input Nodes: " : "Number of Output Nodes: ") << names.size() << std::endl;
        for (size_t i = 0; i < names.size(); ++i)
        {
            const std::string& nodeName = names[i];

            OrtTypeInfo* typeInfo = nullptr;
            OrtApiLoader::throwOnError (inputs ? api.SessionGetInputTypeInfo (session, i, &typeInfo)
                                               : api.SessionGetOutputTypeInfo (session, i, &typeInfo));
            // Releases the type info on every way out of the iteration, including a throw from
            // printNode.
            std::unique_ptr<OrtTypeInfo, void (*) (OrtTypeInfo*)> typeInfoOwner (typeInfo, OrtApiLoader::getApi().ReleaseTypeInfo);
            printNode (api, inputs ? "Input" : "Output", i, nodeName.c_str(), typeInfo);
        }
        if (inputs)
            std::cout << std::endl;
    }
}

std::string getOrtVersionString()
{
    const auto& base = OrtApiLoader::getApiBase();
    // Works on the API base alone and turns a missing function or a null text into an empty
    // string.
    const char* version = base.GetVersionString != nullptr ? base.GetVersionString() : nullptr;
    return version != nullptr ? version : "";
}
