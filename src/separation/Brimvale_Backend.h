#pragma once

#include "separation/OnnxRuntimeEngine.h"
#include "separation/PerformanceCores.h"
#include "separation/SourceSeparation_Backend.h"

#include <juce_core/juce_core.h>

#include <mutex>
#include <optional>

class StemSplitter;

/** The separation backend the program uses: the in-house "Brimvale" model bundle, run through
    the ONNX Runtime engine and the stem splitter. "assets4.dat" gives 4 stems (the network makes
    "Bass", "Drums" and "Vocals"; "the rest" is the residual), "assets3.dat" 6. With "UseGpu" and
    the 4-stem bundle it tries the CUDA model "assets3f16.dat" first and falls back to the CPU.

    Threads: Process runs on a job-pool thread; calls of Process are serialised, and the model
    setters (setModelFile, setModelData, unloadModel, setQuality) wait until a running Process
    returns. cancel may be called from any thread at any time (also before a model is loaded):
    it never waits.
*/
class Brimvale_Backend : public SourceSeparation_Backend
{
public:
    /** Never throws; without the runtime library every Process fails with the load error. */
    Brimvale_Backend();
    ~Brimvale_Backend() override;

    std::vector<int> getSupportedStemCounts() override { return { 4, 6 }; }
    int getStemCountForStems (const std::vector<std::string>& names) override { return standardStemCountForStems (names); }
    std::vector<std::string> getStemNames (int count) override { return standardStemNames (count); }
    std::vector<std::string> getStemNames() override { return standardStemNames (6); }
    void setModelFile (const std::wstring& path) override;
    void setModelData (const void* data, int sizeInBytes) override;
    void unloadModel() override;
    void setQuality (int quality) override;
    bool reservedQuery() override { return false; }
    bool Process (const float** channels, int numSamples, StemMap& stems, std::shared_ptr<ProgressMonitorTask> task,
                  bool useGpu) override;
    void cancel() override;
    std::string getLastError() const override { return lastError.toStdString(); }
    bool wasLastRunCancelled() const override { return lastRunCancelled; }

    /** The names under which the network's outputs are stored, in output order. */
    std::vector<std::string> getModelStemNames() const;

    /** False without a model; logs and answers false when the model's stem count (output
        dimension 1) differs from getModelStemNames. */
    bool checkModelStemCount (const StemInference& inference) const;

    /** For 4 stems: "the rest" = mix - bass - drums - vocals (non-finite values become 0). */
    bool synthesizeResidualStem (const std::vector<float>& mix, int numSamples, StemMap& stems) const;
    /** The same from the song's two channel pointers, numSamples each. */
    bool synthesizeResidualStem (const float* const* channels, int numSamples, StemMap& stems) const;

    /** The splitter overlap: half a chunk at quality 1, else 0.1 s. */
    double chunkOverlapSeconds (int chunkSamples, int sampleRate) const;

    /** The stem count a model file name selects: 4 for "assets4", "assets3fmx", "assets3f32". */
    static int stemCountForModelFile (const juce::File& file);

    int getStemCount() const noexcept { return stemCount; }
    int getQuality() const noexcept { return quality; }
    /** The engine (tests and the benchmark read its model info). */
    OnnxRuntimeEngine& getEngine() noexcept { return engine; }
    /** The separation's workers: chunks separated at once on the CPU (and the signal
        processing's workers of a neural-only bundle); 0, the default, gives one per core this
        process may run on (its performance cores on a hybrid processor). The network's intra-op
        threads get the cores' share per chunk run at once (rounded up; fewer chunks fit at once
        in memory for a long song). Waits for a running Process; a new count reloads the model at
        the next Process. */
    void setWorkerCount (int count);
    /** The worker count a separation uses now (the setting resolved against the machine). */
    int resolvedWorkerCount() const;

    /** How many of workers may run chunks at once within the separation's memory budget
        (kMemoryBudgetBytes): each run in flight holds the network's working memory, about
        kRunBytesPerChunkSample per sample of its chunk, beside what the song itself needs. At
        least 1. */
    static int workersWithinMemory (int workers, int64_t chunkSamples, int64_t numSamples, int modelStems);

    // Measured on the shipped network (8 s chunks, three stems, the runtime's arena): 84-234 MB
    // for each further run in flight (the arena grows in steps), 142 MB on average over five, and
    // 85 MB for the runtime, the model and the program. The budget keeps the peak under 1.5 GB
    // with room for the heap's leftovers of an earlier separation.
    static constexpr double kRunBytesPerChunkSample = 480.0;
    static constexpr double kFixedBytes = 100.0 * 1024 * 1024;
    static constexpr double kMemoryBudgetBytes = 1.3 * 1024 * 1024 * 1024;

    /** What the log and the job's result say when no model file is installed. */
    static juce::String missingModelMessage (const juce::File& modelFile);

private:
    bool processLocked (const float** channels, int numSamples, StemMap& stems,
                        const std::shared_ptr<ProgressMonitorTask>& task, bool useGpu);

    // The steps of processLocked, in order; they share one RunState.
    struct RunState;
    bool loadModel (RunState& run);
    bool tryCudaModel (RunState& run);
    OnnxLoadResult warmUpCudaModel (const std::shared_ptr<ProgressMonitorTask>& task);
    bool prepareInference (RunState& run);
    bool fitSessionToSong (RunState& run, int numSamples);
    StemSplitter makeSplitter (const StemInference& inference, int numSamples) const;
    void separateSong (RunState& run);
    bool retryOnCpu (RunState& run);
    bool deliverStems (RunState& run, StemMap& stems);

    OnnxLoadResult loadCpuModel (RunState& run);
    bool stopRequested (const std::shared_ptr<ProgressMonitorTask>& task) const;
    void fail (const juce::String& logLine, const juce::String& forUser);
    void disableGpuIfSupportMissing (const juce::File& gpuModelFile);

    OnnxRuntimeEngine engine;
    OnnxRuntimeRunContext runContext;
    std::wstring modelPath;
    bool cudaMode = false;
    int quality = 1;
    int stemCount = 6;
    int workerCount = 0; // 0: one per usable core
    int sessionIntraOpThreads = 0; // what the loaded CPU session was given; 0: the runtime's choice
    juce::String lastError; // of the last Process; written and read on the separating thread
    bool lastRunCancelled = false; // likewise

    // Serialises Process and the model setters; cancel never takes it.
    std::mutex processMutex;

    JUCE_DECLARE_NON_COPYABLE (Brimvale_Backend)
};
