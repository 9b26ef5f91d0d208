#include "separation/Brimvale_Backend.h"

#include "app/AppSettings.h"
#include "app/CoreServices.h"
#include "app/ProgressMonitorTask.h"
#include "app/SongDocumentDialogs.h"
#include "separation/GpuSupport.h"
#include "separation/StemSplitter.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kChunk = 352800;
constexpr int kRate = 44100;

void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

juce::File fileOf (const std::wstring& path)
{
    return juce::File (juce::String (path.c_str()));
}

int chunkOf (const StemInference& inference)
{
    const auto& s = inference.inputShape;
    return (s.size() >= 3 && s[2] >= 1 && s[2] <= 2147483647) ? static_cast<int> (s[2]) : kChunk;
}
} // namespace

Brimvale_Backend::Brimvale_Backend() = default;

Brimvale_Backend::~Brimvale_Backend()
{
    runContext.requestCancel();
    const std::lock_guard<std::mutex> lock (processMutex);
    modelPath.clear();
}

juce::String Brimvale_Backend::missingModelMessage (const juce::File& modelFile)
{
    return "No stem separation model is installed: put the model file \"" + modelFile.getFileName() + "\" into "
           + modelFile.getParentDirectory().getFullPathName();
}

int Brimvale_Backend::stemCountForModelFile (const juce::File& file)
{
    const auto stem = file.getFileNameWithoutExtension();
    return (stem == "assets4" || stem == "assets3fmx" || stem == "assets3f32") ? 4 : 6;
}

void Brimvale_Backend::setModelFile (const std::wstring& path)
{
    const std::lock_guard<std::mutex> lock (processMutex);
    const int count = stemCountForModelFile (fileOf (path));
    if (path == modelPath && count == stemCount)
        return;
    engine.unloadModel();
    stemCount = count;
    modelPath = path;
}

void Brimvale_Backend::setModelData (const void*, int)
{
    const std::lock_guard<std::mutex> lock (processMutex);
    modelPath.clear();
    engine.unloadModel();
}

void Brimvale_Backend::unloadModel()
{
    const std::lock_guard<std::mutex> lock (processMutex);
    engine.unloadModel();
}

void Brimvale_Backend::setQuality (int q)
{
    const std::lock_guard<std::mutex> lock (processMutex);
    quality = std::clamp (q, 0, 1);
}

void Brimvale_Backend::setWorkerCount (int count)
{
    const std::lock_guard<std::mutex> lock (processMutex);
    count = std::max (0, count);
    if (count == workerCount)
        return;
    workerCount = count;
    engine.setDspWorkerCount (count);
    engine.unloadModel(); // its session's intra-op threads were chosen for the old count
}

namespace
{
int separationCores()
{
    const auto performance = findPerformanceCores();
    return performance.isEmpty() ? usableCoreCount() : performance.count;
}

// Each run's share of the cores, rounded up: five runs on eight cores take two threads each, since
// a core left idle costs more than two threads taking turns on one.
int intraOpThreadsPerRun (int runsAtOnce)
{
    const int runs = std::max (1, runsAtOnce);
    return std::max (1, (separationCores() + runs - 1) / runs);
}
} // namespace

int Brimvale_Backend::resolvedWorkerCount() const
{
    return workerCount > 0 ? workerCount : separationCores();
}

int Brimvale_Backend::workersWithinMemory (int workers, int64_t chunkSamples, int64_t numSamples, int modelStems)
{
    // What the song itself holds during the runs (floats): the song, the stems' padded sums and
    // their weights; then the runtime, the model and the program.
    const double songBytes = 4.0 * (2.0 * numSamples + modelStems * 2.0 * (numSamples + chunkSamples) + numSamples);
    const double perRun = kRunBytesPerChunkSample * static_cast<double> (chunkSamples);
    const double left = kMemoryBudgetBytes - kFixedBytes - songBytes;
    const int allowed = left < perRun ? 1 : static_cast<int> (std::min (1024.0, std::floor (left / perRun)));
    return std::clamp (allowed, 1, std::max (1, workers));
}

void Brimvale_Backend::cancel()
{
    runContext.requestCancel();
}

std::vector<std::string> Brimvale_Backend::getModelStemNames() const
{
    if (stemCount == 4)
        return { "Bass", "Drums", "Vocals" };
    if (stemCount == 6)
        return { "Bass", "Drums", "the rest", "Vocals", "Guitar", "Piano" };
    return {};
}

bool Brimvale_Backend::checkModelStemCount (const StemInference& inference) const
{
    if (inference.run == nullptr)
        return false;
    const auto& shape = inference.outputShape;
    if (shape.size() < 2 || shape[1] < 1)
        return true;
    const auto names = getModelStemNames();
    if (static_cast<int64_t> (names.size()) == shape[1])
        return true;
    log ("Brimvale model stem count mismatch: selected " + juce::String (stemCount) + "-stem model expects "
         + juce::String ((int) names.size()) + " model output stems, but the model has " + juce::String (shape[1]));
    return false;
}

bool Brimvale_Backend::synthesizeResidualStem (const std::vector<float>& mix, int numSamples, StemMap& stems) const
{
    if (stemCount != 4)
        return true;
    if (mix.size() < 2 * static_cast<size_t> (std::max (0, numSamples)))
    {
        log ("Brimvale 4-stem residual synthesis failed: source audio has an unexpected size");
        return false;
    }
    const float* channels[2] = { mix.data(), mix.data() + std::max (0, numSamples) };
    return synthesizeResidualStem (channels, numSamples, stems);
}

bool Brimvale_Backend::synthesizeResidualStem (const float* const* channels, int numSamples, StemMap& stems) const
{
    if (stemCount != 4)
        return true;
    const size_t perChannel = static_cast<size_t> (std::max (0, numSamples));
    const size_t n = 2 * perChannel;
    auto find = [&stems] (const char* name) -> std::shared_ptr<std::vector<float>>
    {
        const auto it = stems.find (name);
        return it != stems.end() ? it->second : nullptr;
    };
    const auto bass = find ("Bass"), drums = find ("Drums"), vocals = find ("Vocals");
    if (bass == nullptr || drums == nullptr || vocals == nullptr)
    {
        log ("Brimvale 4-stem residual synthesis failed: missing Bass, Drums, or Vocals output");
        return false;
    }
    if (bass->size() != n || drums->size() != n || vocals->size() != n)
    {
        log ("Brimvale 4-stem residual synthesis failed: stem output sizes do not match source audio");
        return false;
    }
    auto rest = std::make_shared<std::vector<float>> (n);
    for (size_t c = 0; c < 2; ++c)
        for (size_t k = 0; k < perChannel; ++k)
        {
            const size_t i = c * perChannel + k;
            const float r = channels[c][k] - (*bass)[i] - (*drums)[i] - (*vocals)[i];
            (*rest)[i] = std::isfinite (r) ? r : 0.0f;
        }
    stems["the rest"] = std::move (rest);
    return true;
}

double Brimvale_Backend::chunkOverlapSeconds (int chunkSamples, int sampleRate) const
{
    if (quality == 1 && chunkSamples > 0 && sampleRate > 0)
        return chunkSamples * 0.5 / sampleRate;
    return 0.1;
}

void Brimvale_Backend::fail (const juce::String& logLine, const juce::String& forUser)
{
    if (logLine.isNotEmpty())
        log (logLine);
    lastError = forUser;
}

bool Brimvale_Backend::stopRequested (const std::shared_ptr<ProgressMonitorTask>& task) const
{
    return runContext.isCancelRequested() || (task != nullptr && task->shouldAbort());
}

void Brimvale_Backend::disableGpuIfSupportMissing (const juce::File& gpuModelFile)
{
    const auto reason = checkGpuSupportFiles (gpuModelFile);
    if (reason.isEmpty())
        return;
    log ("Disabling use GPU. " + reason);
    juce::MessageManager::callAsync ([]
    {
        if (auto* settings = AppSettings::getInstance())
            settings->setUseGpu (false);
        coreServices().getDialogs().showMessage (
            "GPU support is not installed",
            "Required GPU support files are missing. Run the Lyrovant installer again and select GPU support to install "
            "them.\n\nStem separation will continue on CPU. The 'use GPU' setting has been turned off. After installing "
            "GPU support, you can enable it again in Settings.",
            "OK");
    });
}

/** What the steps of one Process call share: the model file and how to run it, the thread's
    pin, the inference, the song and the separation's result. */
struct Brimvale_Backend::RunState
{
    RunState (const std::shared_ptr<ProgressMonitorTask>& taskToReport, juce::File file)
        : task (taskToReport), modelFile (std::move (file))
    {
    }

    const std::shared_ptr<ProgressMonitorTask>& task;
    juce::File modelFile;
    bool standardBundle = false;
    // The calling thread's affinity, changed only for this call and restored on every return
    // (also when something throws) by the guard's destructor.
    std::optional<ScopedThreadAffinity> pin;
    bool cudaWanted = false;
    int chunksAtOnce = 0; // the song's, once known; 0: as many as there are workers
    StemInference inference;
    const float* channels[2] = { nullptr, nullptr }; // the song's, not copied
    int numSamples = 0;
    StemSplitter::SeparationResult result;
};

OnnxLoadResult Brimvale_Backend::loadCpuModel (RunState& run)
{
    cudaMode = false;
    OnnxRuntimeLoadOptions options;
    // Chunks run in parallel on the workers, each network run on its worker's thread plus its
    // share of the remaining cores: more runtime threads would only take turns on the same cores.
    // A song that leaves memory for fewer chunks at once gives each of them more of the cores.
    const int workers = resolvedWorkerCount();
    const int runsAtOnce = run.chunksAtOnce > 0 ? std::min (run.chunksAtOnce, workers) : workers;
    options.intraOpThreads = intraOpThreadsPerRun (runsAtOnce);
    // Runs in flight together take their tensors from the session's arena, which keeps the
    // pages of one chunk's tensors for the next: allocated afresh, half of a chunk's time went
    // to faulting their pages in. No planned block per run: runs in flight need no more than
    // their live tensors.
    options.useCpuArena = true;
    options.useMemoryPattern = false;
    log ("Brimvale separation workers: " + juce::String (workers) + ", intra-op threads per run: "
         + juce::String (options.intraOpThreads));
    if (run.standardBundle)
    {
        options.maxIntraOpThreads = stemCount == 6 ? 8 : 16;
        options.maxPerformanceCoreWorkers = stemCount == 6 ? 12 : 16;
        options.sessionConfigEntries.emplace_back ("session.intra_op.allow_spinning", "0");
        if (! run.pin.has_value() && ! juce::MessageManager::existsAndIsCurrentThread())
            run.pin.emplace (findPerformanceCores().mask);
    }
    auto loaded = engine.loadModel (fileOf (modelPath), options);
    if (loaded.ok && engine.getDsp() != nullptr && options.intraOpThreads > 0)
    {
        // A neural-only bundle runs its chunks one at a time around its signal processing (which
        // has workers of its own): its network takes the runtime's usual share of the cores.
        options.intraOpThreads = 0;
        loaded = engine.loadModel (fileOf (modelPath), options);
    }
    sessionIntraOpThreads = loaded.ok ? options.intraOpThreads : 0;
    return loaded;
}

bool Brimvale_Backend::Process (const float** channels, int numSamples, StemMap& stems,
                                std::shared_ptr<ProgressMonitorTask> task, bool useGpu)
{
    if (channels == nullptr || channels[0] == nullptr || channels[1] == nullptr || numSamples <= 0)
        return false;

    // One separation at a time: the engine and its cached buffers belong to one run.
    const std::lock_guard<std::mutex> lock (processMutex);
    lastRunCancelled = false;
    const bool ok = processLocked (channels, numSamples, stems, task, useGpu);
    // A run that stopped on a cancel is no failure, whoever asked for the cancel.
    lastRunCancelled = ! ok && stopRequested (task);
    return ok;
}

namespace
{
void restartProgress (const std::shared_ptr<ProgressMonitorTask>& task)
{
    if (task == nullptr)
        return;
    task->estimateMode.store (ProgressMonitorTask::kLinearEstimate);
    task->setProgress (0.0);
    task->restartEstimate();
}

} // namespace

bool Brimvale_Backend::processLocked (const float** channels, int numSamples, StemMap& stems,
                                      const std::shared_ptr<ProgressMonitorTask>& task, bool useGpu)
{
    lastError.clear();
    if (modelPath.empty())
    {
        lastError = "No stem separation model is selected.";
        return false;
    }

    runContext.resetCancel();
    if (stopRequested (task))
        return false;

    RunState run (task, fileOf (modelPath));
    const auto fileName = run.modelFile.getFileName();
    run.standardBundle = (stemCount == 6 && fileName == "assets3.dat") || (stemCount == 4 && fileName == "assets4.dat");
    run.cudaWanted = useGpu && stemCount == 4 && fileName == "assets4.dat";
    if (run.cudaWanted != cudaMode || ! engine.isBoundToCurrentThread())
    {
        cudaMode = run.cudaWanted;
        engine.unloadModel();
    }

    // The usual chunk's figure, so that a standard model is loaded once with the threads this song wants.
    run.chunksAtOnce = workersWithinMemory (resolvedWorkerCount(), kChunk, numSamples,
                                            static_cast<int> (getModelStemNames().size()));
    if (! engine.isModelLoaded() && ! loadModel (run))
        return false;
    if (! prepareInference (run) || ! fitSessionToSong (run, numSamples))
        return false;
    if (task != nullptr && task->shouldAbort())
        return false;
    restartProgress (task);

    // Read in place: a copy of the song would take memory from the chunks that run at once.
    run.channels[0] = channels[0];
    run.channels[1] = channels[1];
    run.numSamples = numSamples;
    separateSong (run);
    // A run the CUDA model could not finish is tried once more on the CPU.
    if (! run.result.ok && ! run.result.cancelled && ! stopRequested (task)
        && engine.getModelInfo().provider == "CUDAExecutionProvider" && ! retryOnCpu (run))
        return false;

    engine.releaseRunBuffers();
    return deliverStems (run, stems);
}

bool Brimvale_Backend::loadModel (RunState& run)
{
    const auto& modelFile = run.modelFile;
    if (! modelFile.existsAsFile() && ! run.cudaWanted)
    {
        fail ("Brimvale model load failed: " + missingModelMessage (modelFile), missingModelMessage (modelFile));
        return false;
    }
    if (run.cudaWanted && ! tryCudaModel (run))
        return false;
    if (! engine.isModelLoaded())
    {
        if (! modelFile.existsAsFile())
        {
            fail ("Brimvale model load failed: " + missingModelMessage (modelFile), missingModelMessage (modelFile));
            return false;
        }
        const auto loaded = loadCpuModel (run);
        if (! loaded.ok)
        {
            fail ("Brimvale model load failed: " + loaded.message, "The stem separation model could not be loaded: " + loaded.message);
            return false;
        }
    }
    log ("Brimvale inference provider: " + engine.getModelInfo().provider);
    return true;
}

bool Brimvale_Backend::tryCudaModel (RunState& run)
{
    const auto gpuModel = run.modelFile.getSiblingFile ("assets3f16.dat");
    OnnxRuntimeLoadOptions cudaOptions;
    cudaOptions.provider = 1;
    auto attempt = engine.loadModel (gpuModel, cudaOptions);
    if (attempt.ok)
        attempt = warmUpCudaModel (run.task);
    if (stopRequested (run.task))
    {
        engine.unloadModel();
        return false;
    }
    if (! attempt.ok)
    {
        log ("Brimvale CUDA unavailable; using the CPU model. " + attempt.message);
        disableGpuIfSupportMissing (gpuModel);
        engine.unloadModel();
    }
    return true;
}

OnnxLoadResult Brimvale_Backend::warmUpCudaModel (const std::shared_ptr<ProgressMonitorTask>& task)
{
    OnnxLoadResult attempt { true, {} };
    const auto inference = engine.CreateInference (&runContext);
    const auto n = static_cast<int64_t> (getModelStemNames().size());
    if (inference.inputShape != std::vector<int64_t> { 1, 2, kChunk }
        || inference.outputShape != std::vector<int64_t> { 1, n, 2, kChunk } || ! checkModelStemCount (inference))
        return { false, "Unexpected CUDA model interface" };

    const std::vector<float> silence (2 * static_cast<size_t> (kChunk), 0.0f);
    for (int i = 0; i < 2 && ! stopRequested (task); ++i)
    {
        const auto r = inference.run (silence, inference.inputShape, inference.outputShape,
                                      [] (const float*, size_t, const int64_t*, size_t) { return juce::Result::ok(); });
        attempt = { r.wasOk(), r.getErrorMessage() };
        if (! attempt.ok)
            break;
    }
    return attempt;
}

bool Brimvale_Backend::prepareInference (RunState& run)
{
    run.inference = engine.CreateInference (&runContext);
    if (engine.getModelInfo().provider == "CPUExecutionProvider" && run.standardBundle && ! run.pin.has_value()
        && ! juce::MessageManager::existsAndIsCurrentThread())
        run.pin.emplace (findPerformanceCores().mask);

    if (! checkModelStemCount (run.inference))
    {
        engine.unloadModel();
        lastError = "The stem separation model does not produce the stems of the selected split.";
        return false;
    }
    return ! stopRequested (run.task);
}

bool Brimvale_Backend::fitSessionToSong (RunState& run, int numSamples)
{
    // The session's threads were shared out for every worker running a chunk; a long song that
    // fits fewer chunks at once in memory would leave the other workers' cores idle, so the
    // session is made again with their share (and again when a shorter song fits more).
    if (sessionIntraOpThreads <= 0 || run.inference.makeWorkerRun == nullptr)
        return true;
    const int workers = resolvedWorkerCount();
    const int chunksAtOnce = workersWithinMemory (workers, chunkOf (run.inference), numSamples,
                                                  static_cast<int> (getModelStemNames().size()));
    if (intraOpThreadsPerRun (chunksAtOnce) == sessionIntraOpThreads)
        return true;
    run.chunksAtOnce = chunksAtOnce;
    engine.unloadModel();
    return loadModel (run) && prepareInference (run);
}

StemSplitter Brimvale_Backend::makeSplitter (const StemInference& inference, int numSamples) const
{
    StemSplitter::Config config;
    config.sampleRate = kRate;
    config.channels = 2;
    config.chunkSamples = kChunk;
    config.normalize = false;
    const int workers = inference.makeWorkerRun != nullptr ? resolvedWorkerCount() : 1;
    config.workers = workersWithinMemory (workers, chunkOf (inference), numSamples,
                                          static_cast<int> (getModelStemNames().size()));
    if (config.workers < workers)
        log ("Brimvale chunks at once: " + juce::String (config.workers) + " of " + juce::String (workers)
             + " workers, within the separation's memory budget");
    config.setOverlapSeconds (chunkOverlapSeconds (chunkOf (inference), kRate));
    config.stemNames.clear();
    for (const auto& n : getModelStemNames())
        config.stemNames.add (juce::String (n));
    return StemSplitter (std::move (config));
}

void Brimvale_Backend::separateSong (RunState& run)
{
    const auto& task = run.task;
    const auto progress = [&task] (const juce::String&, int percent)
    {
        if (task != nullptr)
            task->setProgress (std::clamp (percent * 0.01, 0.0, 1.0));
    };
    const auto cancelled = [this, &task] { return stopRequested (task); };
    run.result = makeSplitter (run.inference, run.numSamples).separate (run.inference, run.channels, 2, run.numSamples, kRate, progress, cancelled);
}

bool Brimvale_Backend::retryOnCpu (RunState& run)
{
    log ("Brimvale CUDA processing failed; retrying with the CPU model. " + juce::String (run.result.message));
    disableGpuIfSupportMissing (engine.getModelInfo().modelFile);
    run.result = {};
    engine.unloadModel();
    const auto loaded = loadCpuModel (run);
    if (! loaded.ok)
    {
        fail ("Brimvale CPU fallback model load failed: " + loaded.message,
              "The stem separation model could not be loaded: " + loaded.message);
        return false;
    }
    if (stopRequested (run.task))
    {
        run.result.cancelled = true;
        return true;
    }
    run.inference = engine.CreateInference (&runContext);
    if (! checkModelStemCount (run.inference))
    {
        engine.unloadModel();
        return false;
    }
    log ("Brimvale inference provider: " + engine.getModelInfo().provider);
    restartProgress (run.task);
    separateSong (run);
    return true;
}

bool Brimvale_Backend::deliverStems (RunState& run, StemMap& stems)
{
    auto& result = run.result;
    if (result.ok)
    {
        if (! synthesizeResidualStem (run.channels, run.numSamples, result.stems))
        {
            lastError = "Stem separation failed: the model's stems do not fit the song.";
            return false;
        }
        for (auto& [name, samples] : result.stems)
            stems[name] = std::move (samples);
        return ! result.stems.empty();
    }
    if (! result.cancelled && ! result.message.empty())
        fail ("Brimvale stem separation failed: " + juce::String (result.message),
              "Stem separation failed: " + juce::String (result.message));
    return false;
}
