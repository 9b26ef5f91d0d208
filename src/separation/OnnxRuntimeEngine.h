#pragma once

#include "separation/BrimvaleCpuDsp.h"

#include <juce_core/juce_core.h>

#include <onnxruntime_c_api.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

/** The cancellation handle of the stem runs: an atomic flag plus the ONNX Runtime run options
    every run of its owner uses, so that requestCancel also stops a network run in progress.
    requestCancel and resetCancel may be called from any thread. */
class OnnxRuntimeRunContext
{
public:
    /** Creates the run options. Never throws: without the runtime library (or when the call
        fails) the context has no run options, and only the flag carries a cancel. */
    OnnxRuntimeRunContext();
    ~OnnxRuntimeRunContext();

    OnnxRuntimeRunContext (const OnnxRuntimeRunContext&) = delete;
    OnnxRuntimeRunContext& operator= (const OnnxRuntimeRunContext&) = delete;

    /** Sets the flag, then asks the runtime to terminate runs that use the options. */
    void requestCancel();
    bool isCancelRequested() const noexcept { return cancelRequested.load(); }
    /** Clears the flag and withdraws the terminate request. */
    void resetCancel();

    /** The run options (owned here). */
    OrtRunOptions* getRunOptions() const noexcept { return runOptions; }

private:
    std::atomic<bool> cancelRequested { false };
    std::mutex mutex;
    OrtRunOptions* runOptions = nullptr;
};

/** One internal result of a run. */
struct OnnxRuntimeResult
{
    bool ok = false;
    juce::String message;
};

/** One model call as the stem splitter sees it. An empty record (empty shapes and functions)
    means no model is loaded. */
struct StemInference
{
    using OutputCallback = std::function<juce::Result (const float* data, size_t count, const int64_t* shape, size_t rank)>;
    /** Runs one chunk synchronously; calls the output callback at most once, before it returns. */
    using RunFunction = std::function<juce::Result (const std::vector<float>& input, const std::vector<int64_t>& inputShape,
                                                    const std::vector<int64_t>& outputShape, const OutputCallback& onOutput)>;

    std::vector<int64_t> inputShape;
    std::vector<int64_t> outputShape;
    RunFunction run;
    std::function<bool()> isCancelled;
    /** For separations that run several chunks at once: the run function of worker w (0, 1, ...),
        with buffers of its own, so that it may run beside the other workers' functions. Call it
        for every worker on one thread before any of them runs. Empty when the model can run only
        one chunk at a time (then only run is used). */
    std::function<RunFunction (int worker)> makeWorkerRun;
};

/** Description of one model input or output. */
struct OnnxTensorInfo
{
    juce::String name;
    juce::String elementType;
    juce::String shapeText;
    std::vector<int64_t> shape; // -1 for a dimension without a fixed size
};

/** What a loaded model offers. */
struct OnnxModelInfo
{
    juce::File modelFile;
    size_t inputCount = 0;
    size_t outputCount = 0;
    juce::String provider;
    std::vector<OnnxTensorInfo> inputs;
    std::vector<OnnxTensorInfo> outputs;
};

/** How to load a model. The default is the CPU with its arena, no caps and no extra entries. */
struct OnnxRuntimeLoadOptions
{
    int provider = 0; // 0 CPU, 1 CUDA
    bool useCpuArena = true;
    /** The runtime plans one block for a run's tensors; off, each tensor lives only while it
        is used, which lowers the memory of runs held at once. */
    bool useMemoryPattern = true;
    int maxIntraOpThreads = 0;
    int maxPerformanceCoreWorkers = 0;
    /** > 0: the CPU session's intra-op threads, exactly (the caller spreads chunks over the cores
        itself and gives each run its share); 0: chosen from the machine and the caps above. */
    int intraOpThreads = 0;
    std::vector<std::pair<std::string, std::string>> sessionConfigEntries;
};

/** {ok, message} of initialize and loadModel. */
struct OnnxLoadResult
{
    bool ok = false;
    juce::String message;
};

/** Result of validateTensorShape. */
struct TensorShapeCheck
{
    bool ok = false;
    juce::String message;
    uint64_t elementCount = 0;
};

/** {ok, message, element count} of a tensor shape: every dimension positive, the product fits. */
TensorShapeCheck validateTensorShape (const std::vector<int64_t>& shape, const juce::String& label);

/** The intra-op thread count of a CPU session: half the hardware threads (4..16, capped by
    maxIntraOpThreads) on machines with more than 8, else 0 (the runtime decides); with a
    non-empty performance-core set and a worker cap, min (set count, cap). */
int chooseIntraOpThreads (int hardwareThreads, int maxIntraOpThreads, int performanceCoreCount,
                          int maxPerformanceCoreWorkers);

/** One ONNX Runtime session of the stem models, reached through the runtime's function table.

    Used by one thread at a time (its owner, the Brimvale backend, serialises its calls); only the
    run context may be touched from other threads. A bundle whose metadata describes CPU signal
    processing gets a BrimvaleCpuDsp, which runs around every network call.
*/
class OnnxRuntimeEngine
{
public:
    OnnxRuntimeEngine();
    ~OnnxRuntimeEngine();

    OnnxRuntimeEngine (const OnnxRuntimeEngine&) = delete;
    OnnxRuntimeEngine& operator= (const OnnxRuntimeEngine&) = delete;

    /** Creates the engine's own environment once. Never throws. */
    OnnxLoadResult initialize();

    /** Loads a model file; a failure unloads any model loaded before. Never throws. */
    OnnxLoadResult loadModel (const juce::File& modelFile, OnnxRuntimeLoadOptions options);

    bool isModelLoaded() const noexcept { return session != nullptr; }
    void unloadModel();
    /** Frees the cached run tensors and the signal-processing buffers; the model stays. */
    void releaseRunBuffers();

    const OnnxModelInfo& getModelInfo() const noexcept { return modelInfo; }
    const juce::String& getStatusText() const noexcept { return statusText; }
    const juce::String& getVersionText() const noexcept { return versionText; }
    uint64_t getGeneration() const noexcept { return generation; }
    /** The signal processing of the loaded bundle, or null. */
    BrimvaleCpuDsp* getDsp() const noexcept { return dsp.get(); }
    /** How many times run tensors were created (tests check that chunks reuse them). */
    int getTensorCreations() const noexcept { return tensorCreations.load(); }

    /** The model call of the loaded model, cancelled through context (may be null). */
    StemInference CreateInference (OnnxRuntimeRunContext* context);

    using OutputFunction = std::function<OnnxRuntimeResult (const float*, size_t, const int64_t*, size_t)>;

    /** One run over the cached input and output tensors of worker 0. */
    OnnxRuntimeResult run (const std::vector<float>& input, const std::vector<int64_t>& inputShape,
                           const std::vector<int64_t>& outputShape, const OutputFunction& onOutput,
                           OnnxRuntimeRunContext* context);

    /** One run by names over the caller's buffer; the runtime allocates the output. */
    OnnxRuntimeResult runNamed (const char* const* inputNameToUse, const char* const* outputNameToUse,
                                const std::vector<float>& input, const std::vector<int64_t>& inputShape,
                                const OutputFunction& onOutput, OnnxRuntimeRunContext* context);

    /** False only when a CUDA binding made by another thread exists (never here: CUDA runs use
        no binding of their own). */
    bool isBoundToCurrentThread() const noexcept { return true; }

    /** Worker count of the signal processing; 0 derives it from the machine (tests fix it). */
    void setDspWorkerCount (int count) noexcept { dspWorkerCount = count; }

private:
    /** The cached tensors of one worker's runs. */
    struct RunSlot
    {
        std::vector<int64_t> inputShape;
        std::vector<float> inputBuffer;
        OrtValue* inputValue = nullptr;
        std::vector<int64_t> outputShape;
        std::vector<float> outputBuffer;
        OrtValue* outputValue = nullptr;
    };

    RunSlot& slotFor (int worker);
    OnnxRuntimeResult runOn (RunSlot& slot, const std::vector<float>& input, const std::vector<int64_t>& inputShape,
                             const std::vector<int64_t>& outputShape, const OutputFunction& onOutput,
                             OnnxRuntimeRunContext* context);
    OrtSession* createSession (const OnnxRuntimeLoadOptions& options, const juce::File& file, juce::String& provider);
    std::vector<OnnxTensorInfo> describeTensors (OrtSession* s, bool inputs);
    OnnxLoadResult prepareInputTensor (RunSlot& slot, const std::vector<int64_t>& shape, size_t count);
    OnnxLoadResult prepareOutputTensor (RunSlot& slot, const std::vector<int64_t>& shape);
    void ensureMemoryInfo();
    juce::Result runDspInference (OnnxRuntimeRunContext* context, const std::function<bool()>& isCancelled,
                                  uint64_t capturedGeneration, uint64_t coreMask, const std::vector<float>& input,
                                  const std::vector<int64_t>& inShape, const std::vector<int64_t>& outShape,
                                  const StemInference::OutputCallback& onOutput);

    OrtEnv* env = nullptr;
    OrtSession* session = nullptr;
    uint64_t generation = 0;
    std::unique_ptr<BrimvaleCpuDsp> dsp;
    OrtMemoryInfo* memoryInfo = nullptr;
    OnnxModelInfo modelInfo;
    std::mutex memoryInfoMutex; // workers' first runs may ask for it together
    std::string inputName, outputName;
    // Slot 0 serves run(); slots for more workers are added by makeWorkerRun. Each slot is used
    // by one thread at a time; the list changes only between separations.
    std::vector<std::unique_ptr<RunSlot>> slots;
    juce::String versionText;
    juce::String statusText { "ONNX Runtime not initialized" };
    std::atomic<int> tensorCreations { 0 };
    int dspWorkerCount = 0;
};
