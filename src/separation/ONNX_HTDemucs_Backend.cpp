#include "separation/ONNX_HTDemucs_Backend.h"

#include "app/AppSettings.h"
#include "app/CoreServices.h"
#include "app/ProgressMonitorTask.h"
#include "model/SongDocumentDialogs.h"
#include "separation/OrtApiLoader.h"
#include "separation/SharedOrtEnvironment.h"
#include "signal/PaddedSignal.h"
#include "signal/RealFft.h"
#include "signal/WindowFunctions.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <stdexcept>

namespace
{
const OrtApi& api()
{
    return OrtApiLoader::getApi();
}

void check (OrtStatus* status)
{
    OrtApiLoader::throwOnError (status);
}

bool aborting (const std::shared_ptr<ProgressMonitorTask>& task)
{
    return task != nullptr && task->shouldAbort();
}

const char* const kGpuNotice =
    "We do not officially support running on NVidia GPUs, however,\nif you want to install the necessary 3rd party "
    "software and \ngive it a try, you are welcome--just know we can't help you \nget everything set up correctly.\n\n"
    "To run on an NVidia GPU, Lyrovant requires\n  + NVidia graphics card that supports CUDA\n  + CUDA version "
    "11.6-11.8\n  + cuDNN version 8.9 for CUDA 11.x\n  + ONNX Runtime GPU dlls copied to Lyrovant directory:\n"
    "        onnxruntime_providers_cuda.dll\n        onnxruntime_providers_shared.dll";

// Message thread: offers to turn "UseGpu" off.
void showGpuFailureDialog (const juce::String& text)
{
    const int choice = coreServices().getDialogs().askChoice ("Unable to use GPU", text,
                                                              { "Disable 'use GPU'", "Keep 'use GPU'" });
    if (choice == 0)
        if (auto* settings = AppSettings::getInstance())
            settings->setUseGpu (false);
}
} // namespace

ONNX_HTDemucs_Backend::ONNX_HTDemucs_Backend()
{
    try
    {
        check (api().CreateRunOptions (&runOptions));
    }
    catch (const std::exception&)
    {
        runOptions = nullptr; // no runtime library: Process fails when it loads the session
    }
    updateSegmentGeometry();
}

ONNX_HTDemucs_Backend::~ONNX_HTDemucs_Backend()
{
    cancel();
    const std::lock_guard<std::mutex> lock (processMutex);
    dropSession();
    if (runOptions != nullptr)
        api().ReleaseRunOptions (runOptions);
}

void ONNX_HTDemucs_Backend::dropSession()
{
    if (session != nullptr)
        api().ReleaseSession (session);
    session = nullptr;
}

void ONNX_HTDemucs_Backend::updateSegmentGeometry()
{
    overlapSamples = static_cast<int32_t> (sampleRate * 0.1f);
    if (stemCount == 4)
        segmentSamples = 343980;
    else
        segmentSamples = overlapSamples + (juce::SystemStats::getMemorySizeInMegabytes() < 7000 ? 176400 : 352800);
    segmentFrames = (segmentSamples + hopSize - 1) / hopSize;
}

void ONNX_HTDemucs_Backend::setModelFile (const std::wstring& path)
{
    const std::lock_guard<std::mutex> lock (processMutex);
    const int count = (path.size() > 10 && path.find (L"assets1.dat") != std::wstring::npos) ? 4 : 6;
    if (count != stemCount || path != modelPath)
    {
        stemCount = count;
        modelPath = path;
        modelData = nullptr;
        modelSize = 0;
        dropSession();
    }
    updateSegmentGeometry();
}

void ONNX_HTDemucs_Backend::setModelData (const void* data, int sizeInBytes)
{
    const std::lock_guard<std::mutex> lock (processMutex);
    if (data != modelData)
    {
        modelData = data;
        modelSize = sizeInBytes;
        modelPath.clear();
        dropSession();
    }
    updateSegmentGeometry();
}

void ONNX_HTDemucs_Backend::cancel()
{
    // Works before a session exists: the flag is checked once the session is made and between
    // segments; the terminate request stops a run in progress.
    cancelRequested.store (true);
    const std::lock_guard<std::mutex> lock (runOptionsMutex);
    if (runOptions != nullptr)
        if (auto* status = api().RunOptionsSetTerminate (runOptions))
            api().ReleaseStatus (status);
}

bool ONNX_HTDemucs_Backend::loadSession (const std::wstring& path, bool gpu)
{
    // Called with processMutex held (from Process), so the model fields are set directly.
    const int count = (path.size() > 10 && path.find (L"assets1.dat") != std::wstring::npos) ? 4 : 6;
    if (count != stemCount || path != modelPath)
    {
        stemCount = count;
        modelPath = path;
        modelData = nullptr;
        modelSize = 0;
        dropSession();
    }
    updateSegmentGeometry();

    const juce::File file (juce::String (path.c_str()));
    if (! file.existsAsFile())
    {
        const juce::String rule = juce::String::repeatedString ("=", 77);
        const juce::String text = "Your installation of Lyrovant appears to be corrupt or has missing files.";
        for (const auto& line : { juce::String(), rule, text, juce::String ("Please re-install Lyrovant"), rule, juce::String() })
            juce::Logger::writeToLog (line);
        juce::MessageManager::callAsync ([text]
        {
            coreServices().getDialogs().showWarning ("Error Missing files", text + "\n\nPlease re-install Lyrovant");
        });
        return false;
    }

    OrtSessionOptions* options = nullptr;
    check (api().CreateSessionOptions (&options));
    std::unique_ptr<OrtSessionOptions, void (*) (OrtSessionOptions*)> guard (
        options, [] (OrtSessionOptions* o) { api().ReleaseSessionOptions (o); });
    {
        const std::lock_guard<std::mutex> lock (runOptionsMutex);
        configureOrtSessionOptions (options, runOptions);
    }
    if (cancelRequested.load())
        cancel(); // configureOrtSessionOptions withdrew the terminate request of an early cancel
    if (gpu)
    {
        const auto cuda = appendCudaProviderIfAvailable (options);
        if (cuda.cudaListed && cuda.stillOnCpu)
        {
            useGpu = false;
            const juce::String text = juce::String ("Error attempting to use NVidia GPU.\n\n") + kGpuNotice;
            juce::Logger::writeToLog (text);
            juce::MessageManager::callAsync ([text] { showGpuFailureDialog (text); });
        }
    }
    OrtSession* created = nullptr;
    check (api().CreateSession (*getSharedOrtEnv(), file.getFullPathName().toRawUTF8(), options, &created));
    dropSession();
    session = created;
    return session != nullptr;
}

std::unique_ptr<ComplexSpectrogram> ONNX_HTDemucs_Backend::computeStft (const float* samples, int count, int fft,
                                                                        int hop, bool centre, const std::string&,
                                                                        const std::string& padMode, int padBefore,
                                                                        int padAfter)
{
    const auto window = makeWindow ("hann", fft);
    const int h = centre ? fft / 2 : 0;
    const auto padded = makePaddedSignal (samples, count, padBefore + h, padAfter + h, padMode == "reflect" ? 1 : 0);

    auto spec = std::make_unique<ComplexSpectrogram>();
    const auto paddedLength = static_cast<int64_t> (padded.samples.size());
    spec->frames = paddedLength >= fft ? static_cast<int32_t> ((paddedLength - fft) / hop + 1) : 0;
    spec->bins = fft / 2;
    spec->values.assign ((size_t) spec->frames * (size_t) spec->bins, {});

    RealFft transform (fft);
    std::vector<double> frame ((size_t) fft), re ((size_t) fft / 2 + 1), im ((size_t) fft / 2 + 1);
    for (int i = 0; i < spec->frames; ++i)
    {
        const float* x = padded.samples.data() + (size_t) i * (size_t) hop;
        for (int k = 0; k < fft; ++k)
            frame[(size_t) k] = (double) (x[k] * window[(size_t) k]);
        transform.forward (frame.data(), re.data(), im.data());
        // Bin 0 is real for a real signal; the Nyquist bin is left out (the network has 2048
        // bins), not folded into bin 0's imaginary part.
        spec->at (i, 0) = { (float) re[0], 0.0f };
        for (int b = 1; b < spec->bins; ++b)
            spec->at (i, b) = { (float) re[(size_t) b], (float) im[(size_t) b] };
    }
    return spec;
}

std::vector<float> ONNX_HTDemucs_Backend::computeIstft (const ComplexSpectrogram& spec, int fft, int hop, bool centre,
                                                        const std::string&, int64_t length, int padBefore, int padAfter)
{
    const auto window = makeWindow ("hann", fft);
    const int h = centre ? fft / 2 : 0;
    const int64_t o = std::max<int64_t> (0, padBefore + h), f = padAfter + h;
    const int64_t total = o + f + (int64_t) hop * std::max (0, spec.frames - 1);
    const int64_t keep = length >= 0 ? length : std::max<int64_t> (0, total - (o + f));
    const auto bufferLength = (size_t) std::max ({ total, o + keep, (int64_t) hop * std::max (0, spec.frames - 1) + fft });
    std::vector<double> out (bufferLength, 0.0), envelope (bufferLength, 0.0);

    RealFft transform (fft);
    std::vector<double> frame ((size_t) fft), re ((size_t) fft / 2 + 1, 0.0), im ((size_t) fft / 2 + 1, 0.0);
    for (int i = 0; i < spec.frames; ++i)
    {
        for (int b = 0; b < spec.bins && b <= fft / 2; ++b)
        {
            re[(size_t) b] = spec.at (i, b).real();
            im[(size_t) b] = b == 0 ? 0.0 : spec.at (i, b).imag();
        }
        transform.inverse (re.data(), im.data(), frame.data());
        const size_t at = (size_t) i * (size_t) hop;
        for (int k = 0; k < fft && at + (size_t) k < out.size(); ++k)
        {
            const double w = window[(size_t) k];
            out[at + (size_t) k] += frame[(size_t) k] * w / fft;
            envelope[at + (size_t) k] += w * w;
        }
    }

    std::vector<float> result ((size_t) keep, 0.0f);
    for (int64_t k = 0; k < keep && o + k < (int64_t) out.size(); ++k)
    {
        // The summed squared window is 1.5 wherever four frames overlap; near the ends fewer
        // frames cover a sample, and dividing by what is there keeps the edges exact.
        const double e = envelope[(size_t) (o + k)];
        result[(size_t) k] = e > 1.0e-8 ? (float) (out[(size_t) (o + k)] / e) : 0.0f;
    }
    return result;
}

bool ONNX_HTDemucs_Backend::Process (const float** channels, int numSamples, StemMap& stems,
                                     std::shared_ptr<ProgressMonitorTask> task, bool gpu)
{
    if (channels == nullptr || channels[0] == nullptr || channels[1] == nullptr || numSamples <= 0)
        return false;
    const std::lock_guard<std::mutex> lock (processMutex);
    lastRunCancelled = false;
    try
    {
        const bool ok = processLocked (channels, numSamples, stems, task, gpu);
        lastRunCancelled = ! ok && (cancelRequested.load() || aborting (task));
        return ok;
    }
    catch (const std::exception& e)
    {
        if (cancelRequested.load() || aborting (task))
        {
            lastRunCancelled = true;
            return false; // the terminated run's error is the cancel, not a failure
        }
        throw;
    }
}

bool ONNX_HTDemucs_Backend::processLocked (const float** channels, int numSamples, StemMap& stems,
                                           const std::shared_ptr<ProgressMonitorTask>& task, bool gpu)
{
    // A new separation forgets a cancel of an earlier one.
    cancelRequested.store (false);
    {
        const std::lock_guard<std::mutex> lock (runOptionsMutex);
        if (runOptions == nullptr)
            check (api().CreateRunOptions (&runOptions)); // throws the runtime's reason
        check (api().RunOptionsUnsetTerminate (runOptions));
    }
    auto stop = [&] { return cancelRequested.load() || aborting (task); };

    if (gpu != useGpu)
    {
        useGpu = gpu;
        dropSession();
    }
    if (session == nullptr)
    {
        if (modelPath.empty() || ! loadSession (modelPath, useGpu))
            return false;
    }
    if (stop())
        return false;

    const size_t n = static_cast<size_t> (numSamples);
    const auto names = standardStemNames (stemCount);
    StemMap result;
    for (const auto& name : names)
        result[name] = std::make_shared<std::vector<float>> (2 * n, 0.0f);

    // Normalise to the song's common mean and average deviation.
    double means[2] = { 0.0, 0.0 };
    for (int c = 0; c < 2; ++c)
    {
        double sum = 0.0;
        for (size_t i = 0; i < n; ++i)
            sum += channels[c][i];
        means[c] = sum / (double) n;
    }
    const double mean = (means[0] + means[1]) / 2.0;
    double sd[2] = { 0.0, 0.0 };
    for (int c = 0; c < 2; ++c)
    {
        double sum = 0.0;
        for (size_t i = 0; i < n; ++i)
            sum += (channels[c][i] - mean) * (channels[c][i] - mean);
        sd[c] = std::sqrt (sum / (double) n);
    }
    const double deviation = std::max ((sd[0] + sd[1]) / 2.0, 1.0e-5);
    std::vector<float> work[2];
    for (int c = 0; c < 2; ++c)
    {
        work[c].resize (n);
        for (size_t i = 0; i < n; ++i)
            work[c][i] = (float) ((channels[c][i] - mean) / deviation);
    }

    const size_t seg = (size_t) segmentSamples, frames = (size_t) segmentFrames, bins = (size_t) fftSize / 2;
    const size_t stemsCount = (size_t) stemCount;
    const int padBefore = hopSize / 2 * 3;
    const int padAfter = hopSize * segmentFrames + padBefore - segmentSamples;
    std::vector<float> mix (2 * seg), spectro (4 * bins * frames);
    const int64_t mixShape[] = { 1, 2, (int64_t) seg };
    const int64_t specShape[] = { 1, 4, (int64_t) bins, (int64_t) frames };

    OrtMemoryInfo* memory = nullptr;
    check (api().CreateCpuMemoryInfo (OrtArenaAllocator, OrtMemTypeDefault, &memory));
    std::unique_ptr<OrtMemoryInfo, void (*) (OrtMemoryInfo*)> memoryGuard (memory, [] (OrtMemoryInfo* m) { api().ReleaseMemoryInfo (m); });

    const int64_t hop = (int64_t) seg - overlapSamples;
    const int64_t segments = (int64_t) n > overlapSamples ? ((int64_t) n - overlapSamples + hop - 1) / hop : 0;
    int64_t done = 0;
    for (int64_t start = 0; start < (int64_t) n - overlapSamples; start += hop)
    {
        if (stop())
            return false;
        const size_t begin = (size_t) start;
        const size_t valid = std::min (seg, n - begin);
        for (size_t c = 0; c < 2; ++c)
        {
            std::copy (work[c].begin() + (std::ptrdiff_t) begin, work[c].begin() + (std::ptrdiff_t) (begin + valid),
                       mix.begin() + (std::ptrdiff_t) (c * seg));
            std::fill (mix.begin() + (std::ptrdiff_t) (c * seg + valid), mix.begin() + (std::ptrdiff_t) ((c + 1) * seg), 0.0f);
        }
        for (size_t c = 0; c < 2; ++c)
        {
            const auto s = computeStft (mix.data() + c * seg, (int) seg, fftSize, hopSize, true, "hann", "reflect", padBefore, padAfter);
            float* re = spectro.data() + 2 * c * bins * frames;
            float* im = re + bins * frames;
            for (size_t b = 0; b < bins; ++b)
                for (size_t t = 0; t < frames; ++t)
                {
                    const auto v = s->at ((int) (t + 2), (int) b);
                    re[b * frames + t] = v.real();
                    im[b * frames + t] = v.imag();
                }
        }

        OrtValue* inputs[2] = { nullptr, nullptr };
        OrtValue* outputs[2] = { nullptr, nullptr };
        auto release = [&]
        {
            for (auto* v : { inputs[0], inputs[1], outputs[0], outputs[1] })
                if (v != nullptr)
                    api().ReleaseValue (v);
        };
        std::vector<float> combined;
        try
        {
            check (api().CreateTensorWithDataAsOrtValue (memory, mix.data(), mix.size() * sizeof (float), mixShape, 3,
                                                         ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &inputs[0]));
            check (api().CreateTensorWithDataAsOrtValue (memory, spectro.data(), spectro.size() * sizeof (float), specShape,
                                                         4, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &inputs[1]));
            const char* inNames[] = { "mix", "cmplx_spectro" };
            const char* outNames[] = { "x", "xt" };
            try
            {
                check (api().Run (session, runOptions, inNames, inputs, 2, outNames, 2, outputs));
            }
            catch (const std::exception& e)
            {
                std::cout << "session::Run caught exception: " << e.what() << std::endl;
                throw;
            }
            float* x = nullptr;
            float* xt = nullptr;
            check (api().GetTensorMutableData (outputs[0], reinterpret_cast<void**> (&x)));
            check (api().GetTensorMutableData (outputs[1], reinterpret_cast<void**> (&xt)));
            for (int i = 0; i < 2; ++i)
            {
                OrtTensorTypeAndShapeInfo* info = nullptr;
                check (api().GetTensorTypeAndShape (outputs[i], &info));
                size_t count = 0;
                const auto status = api().GetTensorShapeElementCount (info, &count);
                api().ReleaseTensorTypeAndShapeInfo (info);
                check (status);
                const size_t expected = i == 0 ? stemsCount * 4 * bins * frames : stemsCount * 2 * seg;
                if (count != expected)
                    throw std::runtime_error ("HTDemucs model output \"" + std::string (i == 0 ? "x" : "xt")
                                              + "\" does not have the expected size");
            }

            // combineOutputs: each stem's spectrum back to audio, plus its waveform branch.
            // The network's frames are the 2nd to the (frames + 2)th of the segment's transform: the
            // inverse runs over exactly those (padding shortened by the two dropped frames), so
            // that the window sum at the segment's edges counts only frames that carry data.
            ComplexSpectrogram spec;
            spec.frames = (int32_t) frames;
            spec.bins = (int32_t) bins;
            for (size_t s = 0; s < stemsCount; ++s)
                for (size_t c = 0; c < 2; ++c)
                {
                    spec.values.assign ((size_t) spec.frames * bins, {});
                    const float* re = x + ((s * 4 + 2 * c) * bins) * frames;
                    const float* im = re + bins * frames;
                    for (size_t b = 0; b < bins; ++b)
                        for (size_t t = 0; t < frames; ++t)
                            spec.at ((int) t, (int) b) = { re[b * frames + t], im[b * frames + t] };
                    const auto audio = computeIstft (spec, fftSize, hopSize, true, "hann", (int64_t) seg,
                                                     padBefore - 2 * hopSize, padAfter - 2 * hopSize);
                    const float* wave = xt + (s * 2 + c) * seg;
                    auto& target = *result[names[s]];
                    float* out = target.data() + c * n + begin;
                    const size_t fadeLength = start > 0 ? std::min ((size_t) overlapSamples, valid) : 0;
                    for (size_t k = 0; k < valid; ++k)
                    {
                        const float v = (k < audio.size() ? audio[k] : 0.0f) + wave[k];
                        if (k < fadeLength)
                        {
                            const float a = (float) k / (float) overlapSamples;
                            out[k] = a * v + (1.0f - a) * out[k];
                        }
                        else
                            out[k] = v;
                    }
                }
        }
        catch (...)
        {
            release();
            throw;
        }
        release();

        ++done;
        if (task != nullptr && segments > 0)
            task->setProgress ((double) done / (double) segments);
    }
    if (stop())
        return false;

    for (auto& [name, samples] : result)
    {
        for (auto& v : *samples)
            v = (float) (deviation * v + mean);
        stems[name] = samples;
    }
    return true;
}
