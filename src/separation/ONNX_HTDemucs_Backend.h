#pragma once

#include "separation/SourceSeparation_Backend.h"

#include <onnxruntime_c_api.h>

#include <atomic>
#include <complex>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

/** A short-time spectrum: frames x bins complex values, frame by frame. */
struct ComplexSpectrogram
{
    int32_t frames = 0;
    int32_t bins = 0;
    std::vector<std::complex<float>> values;

    std::complex<float>& at (int frame, int bin) { return values[(size_t) frame * (size_t) bins + (size_t) bin]; }
    const std::complex<float>& at (int frame, int bin) const { return values[(size_t) frame * (size_t) bins + (size_t) bin]; }
};

/** How computeStft cuts a signal into frames and computeIstft joins them again: a periodic
    Hann window of fftSize samples every hop samples, over the signal padded by padBefore and
    padAfter samples, plus fftSize / 2 each side when centred. The padding is the signal mirrored
    when reflect is set, else zeros (the inverse drops it either way). */
struct StftFraming
{
    int fftSize = 4096;
    int hop = 1024;
    bool centre = true;
    bool reflect = true;
    int padBefore = 0;
    int padAfter = 0;
};

/** A second separation backend over an exported Hybrid Transformer Demucs network ("assets1.dat"
    4 stems, else 6): inputs "mix" {1, 2, segment} and "cmplx_spectro" {1, 4, 2048, frames},
    outputs "x" {1, stems, 4, 2048, frames} (spectra) and "xt" {1, stems, 2, segment} (waveforms).
    The song is normalised, cut into 7.8 s segments that cross-fade over 0.1 s, and each stem is
    the inverse transform of "x" plus "xt". The program does not construct it.

    Threads: Process calls are serialised and model changes wait for a running Process; cancel
    may come from any thread at any time, also while the session is still being made.
*/
class ONNX_HTDemucs_Backend : public SourceSeparation_Backend
{
public:
    /** Never throws; without the runtime library Process throws the loader's reason. */
    ONNX_HTDemucs_Backend();
    ~ONNX_HTDemucs_Backend() override;

    std::vector<int> getSupportedStemCounts() override { return { stemCount }; }
    int getStemCountForStems (const std::vector<std::string>& names) override { return standardStemCountForStems (names); }
    std::vector<std::string> getStemNames (int count) override { return standardStemNames (count); }
    std::vector<std::string> getStemNames() override { return standardStemNames (stemCount); }
    void setModelFile (const std::wstring& path) override;
    void setModelData (const void* data, int sizeInBytes) override;
    bool reservedQuery() override { return false; }
    bool Process (const float** channels, int numSamples, StemMap& stems, std::shared_ptr<ProgressMonitorTask> task,
                  bool useGpu) override;
    void cancel() override;
    bool wasLastRunCancelled() const override { return lastRunCancelled; }

    /** Loads the model file into a session; false (with the user told) when it is missing. */
    bool loadSession (const std::wstring& path, bool useGpu);

    int getStemCount() const noexcept { return stemCount; }
    int getSegmentSamples() const noexcept { return segmentSamples; }
    int getSegmentFrames() const noexcept { return segmentFrames; }
    int getOverlapSamples() const noexcept { return overlapSamples; }

    /** Short-time spectrum of count samples framed as framing says. bins = fftSize / 2: bin 0
        holds the zero-frequency value (imaginary 0); the Nyquist value is not kept. */
    static std::unique_ptr<ComplexSpectrogram> computeStft (const float* samples, int count, const StftFraming& framing);

    /** Inverse of computeStft by weighted overlap-add, divided by the summed squared windows of the
        frames given (1.5 inside the signal, less at its ends, where fewer frames reach); drops
        padBefore + fftSize / 2 samples (centred) and keeps length samples (-1: all but the
        padding). A negative padding names frames that were cut off the front. */
    static std::vector<float> computeIstft (const ComplexSpectrogram& spectrogram, const StftFraming& framing,
                                            int64_t length);

private:
    void updateSegmentGeometry();
    void dropSession();
    bool processLocked (const float** channels, int numSamples, StemMap& stems,
                        const std::shared_ptr<ProgressMonitorTask>& task, bool useGpu);

    // The steps of processLocked, in order; they share one SegmentRun.
    struct SegmentRun;
    bool stopRequested (const std::shared_ptr<ProgressMonitorTask>& task) const;
    void resetRunOptions();
    bool ensureSession (bool useGpu);
    static void normaliseSong (SegmentRun& run, const float** channels);
    void prepareSegmentBuffers (SegmentRun& run) const;
    bool separateSegments (SegmentRun& run);
    void fillSegmentInput (SegmentRun& run, size_t begin, size_t valid) const;
    void runSegment (SegmentRun& run, int64_t start, size_t begin, size_t valid);
    void checkOutputSizes (const SegmentRun& run, OrtValue* const* outputs) const;
    void addSegmentStems (SegmentRun& run, const float* x, const float* xt, int64_t start, size_t begin,
                          size_t valid) const;

    OrtRunOptions* runOptions = nullptr;
    OrtSession* session = nullptr;
    std::wstring modelPath;
    const void* modelData = nullptr;
    int32_t modelSize = 0;
    bool useGpu = false;
    int32_t stemCount = 4;
    float sampleRate = 44100.0f;
    int32_t fftSize = 4096;
    int32_t hopSize = 1024;
    int32_t segmentSamples = 343980;
    int32_t segmentFrames = 336;
    int32_t overlapSamples = 4410;

    std::atomic<bool> cancelRequested { false };
    bool lastRunCancelled = false; // of the last Process; its thread only
    std::mutex runOptionsMutex;
    std::mutex processMutex;
};
