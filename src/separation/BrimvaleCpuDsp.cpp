/*
 * Wraps a mask-predicting network in short-time Fourier transforms: audio goes in, stem audio
 * comes out. create checks the model's metadata and tensor shapes and prepares tables and worker
 * scratch, so the later loops can index by constants. For a chunk, Analyze fills features for the
 * network and maskSpectrum for later; Synthesize then multiplies maskSpectrum by the network's
 * masks and writes stemAudio. Workers share these three buffers without locks, because they are
 * sized before the workers start and each worker writes its own frames or rows.
 */
#include "separation/BrimvaleCpuDsp.h"

#include "app/JsonReader.h"
#include "separation/PerformanceCores.h"
#include "signal/RealFft.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

// Each worker owns its transforms: RealFft objects are used by one thread at a time. The double
// transforms are packed as the network expects (bins 0 and N/2 real only).
struct BrimvaleCpuDsp::DspWorkerScratch
{
    DspWorkerScratch() : analysisFft (kAnalysisFftSize), maskFft (kMaskFftSize) {}

    RealFft analysisFft;
    RealFft maskFft;
    // Sized for the larger transform and shared by both: a 2048-point pass uses the first 2048
    // samples here and the first 1025 bins of real and imag.
    std::vector<double> frame = std::vector<double> (kAnalysisFftSize);
    std::vector<double> real = std::vector<double> (kAnalysisFftSize / 2 + 1);
    std::vector<double> imag = std::vector<double> (kAnalysisFftSize / 2 + 1);
    // Stays empty until Synthesize sizes it, since Analyze has no use for it.
    std::vector<float> overlapAdd;
};

namespace
{
[[noreturn]] void fail (const std::string& reason)
{
    throw std::runtime_error ("Brimvale DSP: " + reason);
}

bool cancelled (const std::function<bool()>& isCancelled)
{
    // An empty function means the work cannot be cancelled; calling it unchecked would throw
    // std::bad_function_call.
    return isCancelled != nullptr && isCancelled();
}
} // namespace

// create compares the generated table with these digests, so a change to generateCoefficientTable
// that alters even one bit needs new values here, or every create for that profile throws.
const char* BrimvaleCpuDsp::expectedDigest (bool profileP2)
{
    // Computed from the tables generateCoefficientTable builds (and checked against an independent
    // single-precision implementation of the same steps).
    return profileP2 ? "a8cfbee046328fa4f95da14fbed4c4c6e43b935ffc25d8ff11f737a17e09d772"
                     : "fd4cf7f88db0b535440a8410accfaff9564e373e169f5049a21558c6db036eec";
}

BrimvaleCpuDsp::BrimvaleCpuDsp() = default;
BrimvaleCpuDsp::~BrimvaleCpuDsp() = default;

std::unique_ptr<BrimvaleCpuDsp> BrimvaleCpuDsp::create (const std::string& metadataJson, const std::string& inputName,
                                                        const std::vector<int64_t>& inputShape,
                                                        const std::string& outputName,
                                                        const std::vector<int64_t>& networkOutputShape,
                                                        int workerCountOverride)
{
    // The model file's own text: read without recursion, and refused when it nests too deep.
    const auto parsed = JsonReader::parse (juce::String::fromUTF8 (metadataJson.data(), (int) metadataJson.size()));
    if (! parsed.wasOk())
        fail ("its metadata cannot be read: " + parsed.error.toStdString());
    const auto& meta = parsed.value;
    if (! meta.isObject())
        fail ("unsupported metadata version");
    const auto version = meta.getProperty ("version", {});
    // The type is tested before the value because a JSON string "2" would also convert to 2.0.
    if (! (version.isInt() || version.isInt64() || version.isDouble()) || static_cast<double> (version) != 2.0)
        fail ("unsupported metadata version");
    const auto profile = meta.getProperty ("profile", {}).toString();
    if (! meta.getProperty ("profile", {}).isString() || (profile != "p1" && profile != "p2"))
        fail ("unsupported DSP profile");
    if (meta.getProperty ("input_name", {}).toString().toStdString() != inputName
        || meta.getProperty ("output_name", {}).toString().toStdString() != outputName)
        fail ("model node names do not match metadata");
    const auto stemsValue = meta.getProperty ("stems", {});
    // A missing or non-numeric count becomes 0 and fails the next test. Only exactly 3 or 6
    // passes, so the later cast to int loses nothing.
    const double stems = (stemsValue.isInt() || stemsValue.isInt64() || stemsValue.isDouble()) ? (double) stemsValue : 0.0;
    if (stems != 3.0 && stems != 6.0)
        fail ("invalid stem count");

    // The constructor is private, which rules out std::make_unique here.
    std::unique_ptr<BrimvaleCpuDsp> dsp (new BrimvaleCpuDsp());
    dsp->stemCount = static_cast<int> (stems);
    if (inputShape != std::vector<int64_t> { 1, kFrames, kFeatureValuesPerFrame }
        || networkOutputShape != std::vector<int64_t> { 1, dsp->stemCount, kFrames, kMaskValuesPerFrame })
        fail ("model tensor dimensions do not match metadata");

    const bool p2 = profile == "p2";
    dsp->coefficients = generateCoefficientTable (p2);
    if (digestOf (dsp->coefficients) != expectedDigest (p2))
        fail ("generated coefficient checksum mismatch");

    int count = workerCountOverride;
    if (count <= 0)
    {
        const auto cores = findPerformanceCores();
        count = cores.count > 0 ? cores.count : static_cast<int> (std::thread::hardware_concurrency());
    }
    // The limit holds for the override too: 8 becomes 4. hardware_concurrency may return 0, which
    // becomes 1.
    dsp->workerCount = std::clamp (count, 1, 4);
    try
    {
        for (int i = 0; i < dsp->workerCount; ++i)
            dsp->workers.push_back (std::make_unique<DspWorkerScratch>());
    }
    catch (const std::bad_alloc&)
    {
        fail ("FFT scratch allocation failed");
    }

    dsp->audioShape = { 1, 2, kChunkSamples };
    dsp->outputShape = { 1, dsp->stemCount, 2, kChunkSamples };
    dsp->modelOutputShape = networkOutputShape;
    return dsp;
}

// Transforms frames firstFrame up to but not including lastFrame, for both channels, at one of the
// two sizes. A false return leaves the range partly written.
bool BrimvaleCpuDsp::analyzeFrameRange (DspWorkerScratch& s, bool large, const std::vector<float>& audio,
                                        int firstFrame, int lastFrame, const std::function<bool()>& isCancelled)
{
    const int n = large ? kAnalysisFftSize : kMaskFftSize;
    const int bins = n / 2 + 1;
    // The table holds the 4096-point window first, then the 2048-point window at 4096, the
    // synthesis window at 6144 and the normalisation at 8192.
    const float* window = coefficients.data() + (large ? 0 : 4096);
    RealFft& fft = large ? s.analysisFft : s.maskFft;
    auto& out = large ? features : maskSpectrum;

    for (int channel = 0; channel < 2; ++channel)
    {
        const float* x = audio.data() + (size_t) channel * kChunkSamples;
        for (int f = firstFrame; f < lastFrame; ++f)
        {
            if (cancelled (isCancelled))
                return false;
            // Centres frame f on sample f * 512, so both sizes describe the same moment. Frame 0
            // of the large transform starts at -2048.
            const long start = (long) f * kHop - n / 2;
            for (int k = 0; k < n; ++k)
            {
                // Positions outside the chunk are mirrored without repeating the edge sample: -1
                // reads 1, and 352800 reads 352798.
                long i = start + k;
                if (i < 0)
                    i = -i;
                else if (i >= kChunkSamples)
                    i = 2L * kChunkSamples - i - 2;
                s.frame[(size_t) k] = (double) (x[i] * window[k]);
            }
            fft.forward (s.frame.data(), s.real.data(), s.imag.data());
            // Values are ordered by frame, bin, channel, then real and imaginary part. Channel 1
            // therefore starts 2 floats in, and successive bins are 4 apart.
            float* dst = out.data() + ((size_t) f * (size_t) bins) * 4 + 2 * (size_t) channel;
            for (int b = 0; b < bins; ++b)
            {
                dst[(size_t) b * 4] = (float) s.real[(size_t) b];
                dst[(size_t) b * 4 + 1] = (b == 0 || b == bins - 1) ? 0.0f : (float) s.imag[(size_t) b];
            }
        }
    }
    return true;
}

bool BrimvaleCpuDsp::Analyze (const std::vector<float>& audio, const std::function<bool()>& isCancelled)
{
    if (audio.size() != (size_t) 2 * kChunkSamples)
        fail ("unexpected audio buffer size");
    features.resize ((size_t) kFrames * kFeatureValuesPerFrame);
    maskSpectrum.resize ((size_t) kFrames * kMaskValuesPerFrame);

    const int w = workerCount;
    return runDspWorkers (w, [&] (int index)
    {
        auto& scratch = *workers[(size_t) index];
        // Each range ends where the next begins, so no frame is skipped or done twice: four
        // workers get 0-172, 172-345, 345-517 and 517-690, ends excluded.
        const int first = index * kFrames / w, last = (index + 1) * kFrames / w;
        return analyzeFrameRange (scratch, true, audio, first, last, isCancelled)
            && analyzeFrameRange (scratch, false, audio, first, last, isCancelled);
    });
}

bool BrimvaleCpuDsp::synthesizeRow (DspWorkerScratch& s, int row, const float* mask,
                                    const std::function<bool()>& isCancelled)
{
    // Rows count channels within stems: row 5 is stem 2, channel 1.
    const int stem = row / 2, channel = row % 2;
    const int bins = kMaskFftSize / 2 + 1;
    const float* synthesisWindow = coefficients.data() + 6144;
    const float* norm = coefficients.data() + 8192;
    // A worker handles several rows with the same buffer, so the previous row's sum must be
    // cleared.
    std::fill (s.overlapAdd.begin(), s.overlapAdd.end(), 0.0f);

    for (int f = 0; f < kFrames; ++f)
    {
        if (cancelled (isCancelled))
            return false;
        const float* x = maskSpectrum.data() + (size_t) f * kMaskValuesPerFrame + 2 * (size_t) channel;
        const float* m = mask + ((size_t) stem * kFrames + (size_t) f) * kMaskValuesPerFrame + 2 * (size_t) channel;
        for (int b = 0; b < bins; ++b)
        {
            const float xr = x[(size_t) b * 4], xi = x[(size_t) b * 4 + 1];
            const float mr = m[(size_t) b * 4], mi = m[(size_t) b * 4 + 1];
            // Complex product of spectrum and mask, (xr + i xi)(mr + i mi).
            s.real[(size_t) b] = (double) (xr * mr - xi * mi);
            // The ordered real layout has no room for the imaginary parts of bins 0 and N/2.
            s.imag[(size_t) b] = (b == 0 || b == bins - 1) ? 0.0 : (double) (xr * mi + xi * mr);
        }
        s.maskFft.inverse (s.real.data(), s.imag.data(), s.frame.data());
        // The last frame starts at 689 * 512 = 352768 and ends at 354816, exactly the buffer's
        // length.
        float* dst = s.overlapAdd.data() + (size_t) f * kHop;
        for (int k = 0; k < kMaskFftSize; ++k)
            dst[k] += synthesisWindow[k] * (float) s.frame[(size_t) k];
    }

    float* out = stemAudio.data() + (size_t) row * kChunkSamples;
    // Frames were centred in analysis, so sample j lies 1024 places into the sum; the same offset
    // picks its normalisation value.
    for (int j = 0; j < kChunkSamples; ++j)
        out[j] = s.overlapAdd[(size_t) (j + kCentreOffset)] / norm[j + kCentreOffset] * kOutputGain;
    return true;
}

bool BrimvaleCpuDsp::Synthesize (const float* data, size_t count, const int64_t* shape, size_t rank,
                                 const std::function<bool()>& isCancelled)
{
    // The rank is compared before std::equal, which reads as many entries from shape as
    // modelOutputShape has.
    if (data == nullptr || shape == nullptr || rank != modelOutputShape.size()
        || ! std::equal (modelOutputShape.begin(), modelOutputShape.end(), shape)
        || count != (size_t) kFrames * kMaskValuesPerFrame * (size_t) stemCount)
        fail ("unexpected neural mask tensor");
    // maskSpectrum has this size once Analyze has sized it, until releaseWorkBuffers empties it.
    if (maskSpectrum.size() != (size_t) kFrames * kMaskValuesPerFrame)
        fail ("unexpected neural mask tensor"); // Analyze did not run for this chunk

    stemAudio.resize ((size_t) stemCount * 2 * kChunkSamples);
    for (auto& w : workers)
        w->overlapAdd.resize ((size_t) kOverlapAddLength);

    const int w = workerCount;
    const int rows = 2 * stemCount;
    return runDspWorkers (w, [&] (int index)
    {
        // Rows are dealt out in turn: with 3 stems and 4 workers, worker 0 takes rows 0 and 4,
        // worker 2 only row 2.
        for (int row = index; row < rows; row += w)
            if (! synthesizeRow (*workers[(size_t) index], row, data, isCancelled))
                return false;
        return true;
    });
}

void BrimvaleCpuDsp::releaseWorkBuffers()
{
    // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
    // Read getStemAudio before this call; the next Analyze and Synthesize size the buffers again.
    std::vector<float>().swap (features);
    std::vector<float>().swap (maskSpectrum);
    std::vector<float>().swap (stemAudio);
    for (auto& w : workers)
        std::vector<float>().swap (w->overlapAdd);
}
