#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class RealFft;

/** The signal processing around a "neural-only" Brimvale network, on the CPU.

    Such a network works on spectra: Analyze turns one stereo chunk of 352800 samples into the
    network's input (690 frames of the 4096-point spectrum, hop 512) and keeps the 2048-point
    spectrum of the same frames; the network answers one complex mask per stem, frame, bin and
    channel; Synthesize applies the masks to the 2048-point spectrum and overlap-adds the stems
    back to audio. To the stem splitter the bundle so looks like a raw-audio model with input
    {1, 2, 352800} and output {1, stems, 2, 352800}.

    Up to four workers share the work (frames in Analyze, stem/channel rows in Synthesize), each
    with its own FFTs and scratch, pinned to the performance cores. Analyze and Synthesize are
    called by one thread at a time, Analyze first for each chunk.
*/
class BrimvaleCpuDsp
{
public:
    static constexpr int kChunkSamples = 352800;
    static constexpr int kFrames = 690;
    static constexpr int kHop = 512;
    static constexpr int kAnalysisFftSize = 4096;
    static constexpr int kMaskFftSize = 2048;
    static constexpr int kOverlapAddLength = (kFrames - 1) * kHop + kMaskFftSize; // 354816
    static constexpr int kCentreOffset = kMaskFftSize / 2;
    static constexpr float kOutputGain = 4.0f;
    static constexpr int kCoefficientCount = 8192 + kOverlapAddLength; // 363008
    static constexpr int kFeatureValuesPerFrame = (kAnalysisFftSize / 2 + 1) * 4; // 8196
    static constexpr int kMaskValuesPerFrame = (kMaskFftSize / 2 + 1) * 4;       // 4100

    /** Builds a processor for a loaded network from its metadata JSON (version 2, profile "p1"
        or "p2", input_name, output_name, stems 3 or 6) and the network's declared input and
        output. Throws std::runtime_error "Brimvale DSP: <reason>" when they do not fit.
        workerCountOverride > 0 fixes the number of workers (tests); 0 derives it from the
        performance cores or the hardware. */
    static std::unique_ptr<BrimvaleCpuDsp> create (const std::string& metadataJson, const std::string& inputName,
                                                   const std::vector<int64_t>& inputShape, const std::string& outputName,
                                                   const std::vector<int64_t>& outputShape, int workerCountOverride = 0);

    ~BrimvaleCpuDsp();

    /** Fills features and the mask spectrum from one planar stereo chunk (2 x 352800 values).
        False when cancelled; throws on a wrong buffer size. */
    bool Analyze (const std::vector<float>& audio, const std::function<bool()>& isCancelled);

    /** Applies the network's masks ({1, stems, 690, 4100}) and fills stemAudio. False when
        cancelled; throws on a wrong tensor. */
    bool Synthesize (const float* data, size_t count, const int64_t* shape, size_t rank,
                     const std::function<bool()>& isCancelled);

    /** Frees the per-separation buffers; FFTs, scratch and coefficients stay. */
    void releaseWorkBuffers();

    const std::vector<float>& getFeatures() const noexcept { return features; }
    std::vector<float>& getFeatures() noexcept { return features; }
    const std::vector<float>& getStemAudio() const noexcept { return stemAudio; }
    const std::vector<int64_t>& getAudioShape() const noexcept { return audioShape; }
    const std::vector<int64_t>& getOutputShape() const noexcept { return outputShape; }
    int getStemCount() const noexcept { return stemCount; }
    int getWorkerCount() const noexcept { return workerCount; }

    /** The window, synthesis window and normalisation table of a profile (p2: true), bit-exact:
        its digest is checked at every create. Compiled without floating-point contraction. */
    static std::vector<float> generateCoefficientTable (bool profileP2);

    /** The SHA-256 digest (lower-case hex) of a table's little-endian bytes. */
    static std::string digestOf (const std::vector<float>& table);

    /** The digest built in for a profile. */
    static const char* expectedDigest (bool profileP2);

private:
    BrimvaleCpuDsp();

    struct DspWorkerScratch;

    bool analyzeFrameRange (DspWorkerScratch& scratch, bool large, const std::vector<float>& audio, int firstFrame,
                            int lastFrame, const std::function<bool()>& isCancelled);
    bool synthesizeRow (DspWorkerScratch& scratch, int row, const float* mask, const std::function<bool()>& isCancelled);

    std::vector<std::unique_ptr<DspWorkerScratch>> workers;
    int workerCount = 1;
    int stemCount = 0;
    std::vector<int64_t> audioShape, outputShape, modelOutputShape;
    std::vector<float> coefficients;
    std::vector<float> features;
    std::vector<float> maskSpectrum;
    std::vector<float> stemAudio;
};
