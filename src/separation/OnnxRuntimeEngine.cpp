/*
 * Turns an ONNX model file into a ready ONNX Runtime session on the CPU or CUDA, and holds the
 * cancel switch for runs. loadModel makes the runtime environment on first use, builds a session
 * from the load options, reads the tensors' names and shapes from it and, when the model carries
 * DSP metadata, builds the DSP object from that. The new session replaces the old one last; a
 * failure on the way ends with no model loaded. The environment outlives the sessions made from
 * it, and buffers kept for runs are dropped whenever the session changes.
 */
#include "separation/OnnxRuntimeEngine.h"

#include "app/UserFiles.h"
#include "separation/GpuSupport.h"
#include "separation/HelperThreadPriority.h"
#include "separation/OrtApiLoader.h"
#include "separation/PerformanceCores.h"

#include <algorithm>
#include <array>
#include <future>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace
{
// Throws when the runtime library could not be loaded, so destructors and cancel paths reach it
// only behind a null check on something the runtime made earlier.
const OrtApi& api()
{
    return OrtApiLoader::getApi();
}

// A null status means success; otherwise this throws. Each call is therefore a possible exit, and
// whatever the caller owns at that point needs a guard or must be released first.
void check (OrtStatus* status)
{
    OrtApiLoader::throwOnError (status);
}

// The presence of this key in a model's custom metadata decides in loadModel whether a DSP object
// is built; its value goes to BrimvaleCpuDsp::create as it stands.
const char* const kMetadataKey = "orvanix.cpu_dsp.config";

juce::String elementTypeText (ONNXTensorElementDataType type)
{
    // Indexed by the runtime's enum value, so the order must follow ONNXTensorElementDataType: 1
    // gives "float32", 10 gives "float16". Slot 0, the undefined type, is null and kept out by the
    // range test below; 0 or 17 gives "unknown(0)" or "unknown(17)".
    static const char* const names[] = { nullptr, "float32", "uint8", "int8", "uint16", "int16", "int32", "int64",
                                         "string", "bool", "float16", "float64", "uint32", "uint64", "complex64",
                                         "complex128", "bfloat16" };
    const int code = static_cast<int> (type);
    if (code >= 1 && code <= 16)
        return names[code];
    return "unknown(" + juce::String (code) + ")";
}

juce::String valueKindText (ONNXType type)
{
    // Also in enum order, but here 0 is a real entry, so the range starts at 0.
    static const char* const names[] = { "unknown", "tensor", "sequence", "map", "opaque", "sparse tensor", "optional" };
    const int code = static_cast<int> (type);
    if (code >= 0 && code <= 6)
        return names[code];
    return "value type " + juce::String (code);
}

// Releases what the runtime allocated through its default allocator.
struct AllocatedText
{
    // Filled by the runtime through its address. The struct owns the text, so it must not be
    // copied: two copies would free the same block.
    char* text = nullptr;
    ~AllocatedText()
    {
        if (text != nullptr)
        {
            // Has to be the same default allocator that describeTensors and loadModel hand to the
            // runtime for the text. It belongs to the runtime and is not released here.
            OrtAllocator* allocator = nullptr;
            if (api().GetAllocatorWithDefaultOptions (&allocator) == nullptr && allocator != nullptr)
                allocator->Free (allocator, text);
        }
    }
};

std::once_flag& gpuPreparedFlag();
} // namespace

//==================================================================================================
TensorShapeCheck validateTensorShape (const std::vector<int64_t>& shape, const juce::String& label)
{
    // A scalar has an empty shape too, so it is refused here.
    if (shape.empty())
        return { false, "ONNX " + label + " tensor shape is empty", 0 };
    uint64_t product = 1;
    for (const auto d : shape)
    {
        // Dynamic dimensions, which describeTensors reports as -1, fail here as well as zero: the
        // shape must be fully known.
        if (d <= 0)
            return { false, "ONNX " + label + " tensor shape contains an invalid dimension", 0 };
        // Tests by division before multiplying, since the product itself would wrap unnoticed.
        // With product 2^62 and d = 4, max / 4 is 2^62 - 1, less than product, so the shape is
        // refused.
        if (std::numeric_limits<uint64_t>::max() / static_cast<uint64_t> (d) < product)
            return { false, "ONNX " + label + " tensor shape is too large", 0 };
        product *= static_cast<uint64_t> (d);
    }
    // The product is the element count, not bytes: {1, 2, 343980} gives 687960.
    return { true, "ONNX tensor shape is valid", product };
}

// Returns 0 for "no choice made", which createSession leaves to the runtime's default. Above 8
// hardware threads it takes half, held to 4..16 and then to maxIntraOpThreads: 12 gives 6, 9 gives
// 4, 64 gives 16.
int chooseIntraOpThreads (int hardwareThreads, int maxIntraOpThreads, int performanceCoreCount,
                          int maxPerformanceCoreWorkers)
{
    const int hw = std::max (1, hardwareThreads);
    int threads = 0;
    if (hw > 8)
    {
        threads = std::clamp (hw / 2, 4, 16);
        if (maxIntraOpThreads > 0 && maxIntraOpThreads < threads)
            threads = maxIntraOpThreads;
    }
    // Replaces the count from above altogether, including the maxIntraOpThreads cap: 8 performance
    // cores with at most 6 workers give 6 threads, whatever the hardware count.
    if (maxPerformanceCoreWorkers > 0 && performanceCoreCount > 0)
        threads = std::min (performanceCoreCount, maxPerformanceCoreWorkers);
    return threads;
}

//==================================================================================================
OnnxRuntimeRunContext::OnnxRuntimeRunContext()
{
    // Without the runtime library there is nothing to run, but the owner (made at start-up)
    // must still come into being: the flag alone then carries a cancel.
    try
    {
        check (api().CreateRunOptions (&runOptions));
    }
    catch (const std::exception& e)
    {
        runOptions = nullptr;
        juce::Logger::writeToLog ("ONNX run options unavailable: " + juce::String (e.what()));
    }
}

// Takes no lock, so no other thread may still be inside requestCancel or resetCancel.
OnnxRuntimeRunContext::~OnnxRuntimeRunContext()
{
    if (runOptions != nullptr)
        api().ReleaseRunOptions (runOptions);
}

// May be called while a run is going on in another thread: the terminate mark makes a run using
// these options stop with an error. The flag is set before the lock is taken, so it shows at once
// and works even without run options.
void OnnxRuntimeRunContext::requestCancel()
{
    cancelRequested.store (true);
    const std::lock_guard<std::mutex> lock (mutex);
    // The status is released rather than checked: a cancel must not throw, and the flag already
    // carries the request.
    if (runOptions != nullptr)
        if (auto* status = api().RunOptionsSetTerminate (runOptions))
            api().ReleaseStatus (status);
}

// Must come before the next run, since the terminate mark stays on the run options and would end
// that run too. A cancel that arrives before this call is forgotten.
void OnnxRuntimeRunContext::resetCancel()
{
    cancelRequested.store (false);
    const std::lock_guard<std::mutex> lock (mutex);
    if (runOptions != nullptr)
        if (auto* status = api().RunOptionsUnsetTerminate (runOptions))
            api().ReleaseStatus (status);
}

//==================================================================================================
OnnxRuntimeEngine::OnnxRuntimeEngine() = default;

// Goes from dependents to their base: run buffers, DSP, session, then the environment the session
// was made from. With nothing loaded, the null checks keep api() from being called, which could
// throw out of a destructor when the library is absent.
OnnxRuntimeEngine::~OnnxRuntimeEngine()
{
    releaseRunBuffers();
    dsp.reset();
    if (session != nullptr)
        api().ReleaseSession (session);
    session = nullptr;
    if (env != nullptr)
        api().ReleaseEnv (env);
    env = nullptr;
}

OnnxLoadResult OnnxRuntimeEngine::initialize()
{
    // One environment serves all later loads, so repeated calls do nothing but return the current
    // status text.
    if (env != nullptr)
        return { true, statusText };
    try
    {
        OrtEnv* created = nullptr;
        check (api().CreateEnv (ORT_LOGGING_LEVEL_WARNING, "Brimvale", &created));
        if (auto* status = api().SetLanguageProjection (created, ORT_PROJECTION_CPLUSPLUS))
        {
            // The environment is still held only by the local pointer, and check throws on the
            // next line, so it is released first. env stays null and a later call can try again.
            api().ReleaseEnv (created);
            check (status);
        }
        env = created;
        versionText = OrtApiLoader::getApiBase().GetVersionString();
    }
    catch (const std::exception& e)
    {
        statusText = "ONNX Runtime failed: " + juce::String (e.what());
        return { false, statusText };
    }
    statusText = "ONNX Runtime initialized, version " + versionText;
    return { true, statusText };
}

namespace
{
std::once_flag& gpuPreparedFlag()
{
    static std::once_flag flag;
    return flag;
}

// Static, so the handles last until the program ends and are not tied to one engine;
// prepareGpuRuntime receives them under the shared once-flag.
std::array<void*, GpuSupport::kNumRuntimeLibraries>& gpuHandles()
{
    static std::array<void*, GpuSupport::kNumRuntimeLibraries> handles {};
    return handles;
}

// The runtime's own worker threads, made by us so that they run at a separation helper's
// priority: made by the runtime, they would inherit the loading thread's (the job thread's, at
// the audio callback's priority) and, spinning between runs, take its core as often as it does.
// Returns once the thread is lowered, so that no runtime thread ever works above it.
OrtCustomThreadHandle startHelperThread (void*, OrtThreadWorkerFn work, void* param)
{
    try
    {
        std::promise<void> lowered;
        auto isLowered = lowered.get_future();
        // The promise moves into the thread's own state because this function may return before
        // the thread has finished with it; mutable lets set_value change it there. The std::thread
        // lives on the heap since its address becomes the runtime's handle, freed in
        // joinHelperThread.
        auto* thread = new std::thread ([work, param, lowered = std::move (lowered)]() mutable
        {
            lowerHelperThreadPriority();
            lowered.set_value();
            work (param);
        });
        isLowered.wait();
        return reinterpret_cast<OrtCustomThreadHandle> (thread);
    }
    catch (const std::exception&) // no more threads: the runtime reports the load as failed
    {
        // An exception must not travel through the runtime's C interface, so failure is told by a
        // null handle.
        return nullptr;
    }
}

// Takes back ownership of the std::thread made by startHelperThread, so a handle can be joined
// only once. The join must come before the delete, because destroying a joinable std::thread ends
// the program.
void joinHelperThread (OrtCustomThreadHandle handle)
{
    std::unique_ptr<std::thread> thread (reinterpret_cast<std::thread*> (const_cast<OrtCustomHandleType*> (handle)));
    if (thread != nullptr && thread->joinable())
        thread->join();
}

// Returns the provider name; throws on failure.
juce::String configureExecutionProvider (OrtSessionOptions* options, const OnnxRuntimeLoadOptions& load)
{
    // Only 1 selects CUDA; other values fall to the CPU.
    if (load.provider != 1)
    {
        check (load.useCpuArena ? api().EnableCpuMemArena (options) : api().DisableCpuMemArena (options));
        return "CPUExecutionProvider";
    }

    // A throwing preparation leaves the flag unset, so the next CUDA load tries again.
    std::call_once (gpuPreparedFlag(), [] { prepareGpuRuntime (gpuHandles()); });

    OrtCUDAProviderOptionsV2* cuda = nullptr;
    check (api().CreateCUDAProviderOptions (&cuda));
    const char* keys[] = { "device_id", "enable_cuda_graph", "use_tf32" };
    const char* values[] = { "0", "1", "0" };
    OrtStatus* status = api().UpdateCUDAProviderOptions (cuda, keys, values, 3);
    // The provider is appended only if the options were accepted, and the one status carries
    // either error. It is checked after the CUDA options are released, so a throw does not leak
    // them.
    if (status == nullptr)
        status = api().SessionOptionsAppendExecutionProvider_CUDA_V2 (options, cuda);
    api().ReleaseCUDAProviderOptions (cuda);
    check (status);
    // Makes session creation fail when part of the model cannot run on CUDA, instead of quietly
    // running that part on the CPU.
    check (api().AddSessionConfigEntry (options, "session.disable_cpu_ep_fallback", "1"));
    // With a count of one the work stays on the calling thread and no pool is made. That matters
    // because the custom thread functions are set for the CPU provider only.
    check (api().SetIntraOpNumThreads (options, 1));
    check (api().SetInterOpNumThreads (options, 1));
    return "CUDAExecutionProvider";
}
} // namespace

OrtSession* OnnxRuntimeEngine::createSession (const OnnxRuntimeLoadOptions& options, const juce::File& file,
                                              juce::String& provider)
{
    OrtSessionOptions* sessionOptions = nullptr;
    check (api().CreateSessionOptions (&sessionOptions));
    // Releases the options on both the normal and the throwing way out; the runtime keeps its own
    // copy in the session.
    std::unique_ptr<OrtSessionOptions, void (*) (OrtSessionOptions*)> guard (
        sessionOptions, [] (OrtSessionOptions* o) { api().ReleaseSessionOptions (o); });

    provider = configureExecutionProvider (sessionOptions, options);
    if (provider == "CPUExecutionProvider")
    {
        // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
        const int hw = std::max (1, static_cast<int> (std::thread::hardware_concurrency()));
        PerformanceCoreSet cores;
        if (options.maxPerformanceCoreWorkers > 0)
            cores = findPerformanceCores();
        // An explicit intraOpThreads wins over the caps and the performance-core count alike.
        const int threads = options.intraOpThreads > 0
                              ? options.intraOpThreads
                              : chooseIntraOpThreads (hw, options.maxIntraOpThreads, cores.count,
                                                      options.maxPerformanceCoreWorkers);
        const bool usedCores = options.maxPerformanceCoreWorkers > 0 && ! cores.isEmpty();
        if (usedCores)
        {
            // The list is built for the same thread count that is set below: the runtime accepts
            // affinities only with a matching, explicitly set count, which is why usedCores also
            // forces SetIntraOpNumThreads.
            const auto affinities = buildIntraOpAffinities (cores.mask, threads);
            if (! affinities.empty())
                check (api().AddSessionConfigEntry (sessionOptions, "session.intra_op_thread_affinities",
                                                    affinities.c_str()));
        }
        juce::Logger::writeToLog ("Brimvale CPU intra-op threads: " + juce::String (threads)
                                  + ", performance-core workers: " + juce::String (usedCores ? cores.count : 0));
        // Must be set before CreateSession, which starts the pool's threads; the two functions
        // belong together, as the join function deletes what the create function allocated.
        check (api().SessionOptionsSetCustomCreateThreadFn (sessionOptions, startHelperThread));
        check (api().SessionOptionsSetCustomJoinThreadFn (sessionOptions, joinHelperThread));
        // Nodes run one after another, so the parallel work is all inside a node, on the intra-op
        // threads.
        check (api().SetSessionExecutionMode (sessionOptions, ORT_SEQUENTIAL));
        check (api().SetInterOpNumThreads (sessionOptions, 1));
        // Skipped when threads would be the 0 of a small machine with no explicit count and no
        // performance cores in use; the runtime then picks its default.
        if (hw > 8 || usedCores || options.intraOpThreads > 0)
            check (api().SetIntraOpNumThreads (sessionOptions, threads));
    }
    // Comes after the engine's own entries, so a caller's value for the same key takes their
    // place.
    for (const auto& [key, value] : options.sessionConfigEntries)
        check (api().AddSessionConfigEntry (sessionOptions, key.c_str(), value.c_str()));
    check (api().SetSessionGraphOptimizationLevel (sessionOptions, ORT_ENABLE_ALL));
    if (! options.useMemoryPattern)
        check (api().DisableMemPattern (sessionOptions));

    OrtSession* created = nullptr;
    check (api().CreateSession (env, file.getFullPathName().toRawUTF8(), sessionOptions, &created));
    return created;
}

// Works on the session passed in, not the member, so loadModel can inspect a new session before it
// takes the old one's place.
std::vector<OnnxTensorInfo> OnnxRuntimeEngine::describeTensors (OrtSession* s, bool inputs)
{
    std::vector<OnnxTensorInfo> list;
    size_t count = 0;
    check (inputs ? api().SessionGetInputCount (s, &count) : api().SessionGetOutputCount (s, &count));
    OrtAllocator* allocator = nullptr;
    check (api().GetAllocatorWithDefaultOptions (&allocator));

    for (size_t i = 0; i < count; ++i)
    {
        OnnxTensorInfo info;
        AllocatedText name;
        check (inputs ? api().SessionGetInputName (s, i, allocator, &name.text)
                      : api().SessionGetOutputName (s, i, allocator, &name.text));
        info.name = name.text != nullptr ? juce::String::fromUTF8 (name.text) : juce::String ("<unnamed>");

        OrtTypeInfo* typeInfo = nullptr;
        check (inputs ? api().SessionGetInputTypeInfo (s, i, &typeInfo) : api().SessionGetOutputTypeInfo (s, i, &typeInfo));
        // tensor below is only a view into typeInfo: it is not released itself and is valid just
        // as long as this guard lives.
        std::unique_ptr<OrtTypeInfo, void (*) (OrtTypeInfo*)> typeGuard (typeInfo,
                                                                          [] (OrtTypeInfo* t) { api().ReleaseTypeInfo (t); });
        ONNXType kind = ONNX_TYPE_UNKNOWN;
        check (api().GetOnnxTypeFromTypeInfo (typeInfo, &kind));
        const OrtTensorTypeAndShapeInfo* tensor = nullptr;
        if (kind == ONNX_TYPE_TENSOR)
            check (api().CastTypeInfoToTensorInfo (typeInfo, &tensor));
        if (tensor != nullptr)
        {
            ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
            check (api().GetTensorElementType (tensor, &type));
            info.elementType = elementTypeText (type);
            size_t rank = 0;
            check (api().GetDimensionsCount (tensor, &rank));
            info.shape.assign (rank, -1);
            if (rank > 0)
                check (api().GetDimensions (tensor, info.shape.data(), rank));
            if (rank == 0)
                info.shapeText = "scalar";
            else
            {
                juce::StringArray dims;
                // Negative means a dimension left open by the model: {1, -1, 4} is shown as "[1,
                // ?, 4]", while info.shape keeps the -1.
                for (auto d : info.shape)
                    dims.add (d < 0 ? juce::String ("?") : juce::String (d));
                info.shapeText = "[" + dims.joinIntoString (", ") + "]";
            }
        }
        else
        {
            info.elementType = valueKindText (kind);
            info.shapeText = "<not a tensor>";
        }
        list.push_back (std::move (info));
    }
    return list;
}

// The early returns leave a model loaded before in place; once session creation has begun, any
// failure unloads it as well. Nothing here waits for a run, so the caller must see that none is
// using the session.
OnnxLoadResult OnnxRuntimeEngine::loadModel (const juce::File& modelFile, OnnxRuntimeLoadOptions options)
{
    if (env == nullptr)
        if (auto init = initialize(); ! init.ok)
            return init;
    if (! modelFile.existsAsFile())
        return { false, "ONNX model file does not exist: " + modelFile.getFullPathName() };
    // The runtime opens the model with a blocking open: a FIFO or a device is refused first.
    if (UserFiles::OpenedFile checked; checked.open (modelFile).failed())
        return { false, "ONNX model file is not a regular file: " + modelFile.getFullPathName() };

    OrtSession* created = nullptr;
    try
    {
        juce::String provider;
        created = createSession (options, modelFile, provider);

        OnnxModelInfo info;
        info.modelFile = modelFile;
        check (api().SessionGetInputCount (created, &info.inputCount));
        check (api().SessionGetOutputCount (created, &info.outputCount));
        info.provider = provider;
        info.inputs = describeTensors (created, true);
        info.outputs = describeTensors (created, false);

        // A load that fails after this raises it again in unloadModel, so a single attempt can
        // move it by two.
        ++generation;
        dsp.reset();

        std::string metadata;
        bool hasMetadata = false;
        {
            OrtModelMetadata* meta = nullptr;
            check (api().SessionGetModelMetadata (created, &meta));
            std::unique_ptr<OrtModelMetadata, void (*) (OrtModelMetadata*)> metaGuard (
                meta, [] (OrtModelMetadata* m) { api().ReleaseModelMetadata (m); });
            OrtAllocator* allocator = nullptr;
            check (api().GetAllocatorWithDefaultOptions (&allocator));
            AllocatedText value;
            check (api().ModelMetadataLookupCustomMetadataMap (meta, allocator, kMetadataKey, &value.text));
            // Null means the model lacks the key. An empty value still counts as present and goes
            // on to BrimvaleCpuDsp::create.
            if (value.text != nullptr)
            {
                hasMetadata = true;
                metadata = value.text;
            }
        }

        const bool knownProvider = provider == "CPUExecutionProvider" || provider == "CUDAExecutionProvider";
        if (hasMetadata)
        {
            // Exactly one input and one output are required, which also makes the [0] accesses
            // below valid.
            if (! knownProvider || info.inputCount != 1 || info.outputCount != 1)
                throw std::runtime_error ("Brimvale external DSP requires a complete CPU or CUDA model bundle");
            dsp = BrimvaleCpuDsp::create (metadata, info.inputs[0].name.toStdString(), info.inputs[0].shape,
                                          info.outputs[0].name.toStdString(), info.outputs[0].shape, dspWorkerCount);
        }
        else if (knownProvider && info.inputCount == 1 && info.inputs[0].shape.size() == 3 && info.inputs[0].shape[1] != 2)
        {
            // Reached without metadata by a single three-dimensional input whose second dimension
            // is not 2: {1, 2, 343980} passes, {1, 4, 1000} is refused, and so is an open (-1)
            // second dimension.
            throw std::runtime_error ("Brimvale neural-only model is missing its embedded DSP metadata");
        }

        // From here the old session gives way. The buffers made for it go first; dsp already
        // belongs to the new model.
        releaseRunBuffers();
        if (session != nullptr)
            api().ReleaseSession (session);
        session = created;
        // Ownership has passed to the member; were created still set, an exception below would
        // release the session twice, here and in unloadModel.
        created = nullptr;
        modelInfo = std::move (info);
        inputName = modelInfo.inputs.empty() ? std::string() : modelInfo.inputs[0].name.toStdString();
        outputName = modelInfo.outputs.empty() ? std::string() : modelInfo.outputs[0].name.toStdString();
    }
    catch (const std::exception& e)
    {
        // Non-null only while the new session has not yet become the member.
        if (created != nullptr)
            api().ReleaseSession (created);
        unloadModel();
        statusText = "ONNX model load failed: " + juce::String (e.what());
        return { false, statusText };
    }

    statusText = "Loaded ONNX model: " + modelFile.getFileName() + "\n" + "Execution provider: " + modelInfo.provider;
    return { true, statusText };
}

// Keeps the environment, so the next load need not make it again. Also the cleanup for a failed
// load, and harmless to repeat, since what it releases is set to null or emptied.
void OnnxRuntimeEngine::unloadModel()
{
    ++generation;
    dsp.reset();
    if (session != nullptr)
        api().ReleaseSession (session);
    session = nullptr;
    modelInfo = {};
    inputName.clear();
    outputName.clear();
    releaseRunBuffers();
}

// Leaves slots empty and memoryInfo null, so it can be called again, as when unloadModel is
// followed by the destructor. The DSP object itself stays and gives up only its work buffers.
void OnnxRuntimeEngine::releaseRunBuffers()
{
    if (dsp != nullptr)
        dsp->releaseWorkBuffers();
    for (auto& slot : slots)
    {
        if (slot->inputValue != nullptr)
            api().ReleaseValue (slot->inputValue);
        if (slot->outputValue != nullptr)
            api().ReleaseValue (slot->outputValue);
    }
    slots.clear();
    if (memoryInfo != nullptr)
        api().ReleaseMemoryInfo (memoryInfo);
    memoryInfo = nullptr;
}
