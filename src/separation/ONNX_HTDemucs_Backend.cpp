/*
 * Separates a stereo song into stems with an HTDemucs network run through ONNX Runtime. Process
 * normalises the whole song, cuts it into overlapping segments, feeds each one to the network as
 * waveform and spectrum, adds the two output branches and cross-fades the result into full-length
 * stems, which are scaled back at the end. processMutex guards the model fields and the session
 * for a whole separation, while cancel uses only an atomic flag and the run options under
 * runOptionsMutex, so it can reach a run in progress. The session is created on the first Process
 * that needs it and dropped whenever the model or the processor choice changes.
 */
#include "separation/ONNX_HTDemucs_Backend.h"

#include "app/AppSettings.h"
#include "app/CoreServices.h"
#include "app/ProgressMonitorTask.h"
#include "app/SongDocumentDialogs.h"
#include "app/UserFiles.h"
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
    // The answer is the index of the chosen button, so only 0, "Disable 'use GPU'", changes the
    // setting; any other value leaves it on.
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
    // Asks a running Process to stop before waiting for its mutex; otherwise destruction could
    // last as long as the rest of the song. Session and run options are released only once that
    // mutex is held, when no run can still use them.
    cancel();
    const std::lock_guard<std::mutex> lock (processMutex);
    dropSession();
    if (runOptions != nullptr)
        api().ReleaseRunOptions (runOptions);
}

// Callers hold processMutex, since a run may be using the session. The pointer is cleared, so a
// second call does nothing and ensureSession sees that a new session is needed.
void ONNX_HTDemucs_Backend::dropSession()
{
    if (session != nullptr)
        api().ReleaseSession (session);
    session = nullptr;
}

// Must follow each change of stemCount, because the segment length depends on it. At 44100 Hz the
// overlap is 4410 samples; a model without 4 stems then gets 4410 + 176400 = 180810 samples per
// segment on a machine with less than 7000 MB of memory and 357210 otherwise. The frame count is
// rounded up: with a hop of 1024, 343980 samples need 336 frames.
void ONNX_HTDemucs_Backend::updateSegmentGeometry()
{
    overlapSamples = static_cast<int32_t> (sampleRate * 0.1f);
    if (stemCount == 4)
        segmentSamples = 343980;
    else
        segmentSamples = overlapSamples + (juce::SystemStats::getMemorySizeInMegabytes() < 7000 ? 176400 : 352800);
    segmentFrames = (segmentSamples + hopSize - 1) / hopSize;
}

// Waits for a running Process. Only a changed path or stem count drops the session, so setting the
// same file again costs no reload. A path and a memory block exclude each other: taking a new one
// here clears the other, as setModelData does in turn.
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
    // Taken instead of processMutex, which a running Process holds to its end: waiting for that
    // one would make cancelling pointless. The lock keeps the run options from being created or
    // reconfigured during the call.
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
    // The runtime opens the model with a blocking open: what is not a regular file (a FIFO
    // in its place) is refused here, without waiting, as a missing file is.
    UserFiles::OpenedFile checked;
    if (checked.open (file).failed())
    {
        const juce::String rule = juce::String::repeatedString ("=", 77);
        const juce::String text = "Your installation of Lyrovant appears to be corrupt or has missing files.";
        for (const auto& line : { juce::String(), rule, text, juce::String ("Please re-install Lyrovant"), rule, juce::String() })
            juce::Logger::writeToLog (line);
        // Process may run on any thread, so the dialog is posted to the message thread. The text
        // is captured by value because this function has returned by the time the dialog is shown.
        juce::MessageManager::callAsync ([text]
        {
            coreServices().getDialogs().showWarning ("Error Missing files", text + "\n\nPlease re-install Lyrovant");
        });
        return false;
    }

    OrtSessionOptions* options = nullptr;
    check (api().CreateSessionOptions (&options));
    // Takes over the options at once, so that they are released on a normal return and also when
    // one of the checks below throws.
    std::unique_ptr<OrtSessionOptions, void (*) (OrtSessionOptions*)> guard (
        options, [] (OrtSessionOptions* o) { api().ReleaseSessionOptions (o); });
    {
        // The lock ends with this block, before the cancel below: cancel takes the same
        // non-recursive mutex and would deadlock inside it.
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
            // Records that the session made below runs on the CPU although the GPU was asked for.
            // The separation goes on, and a later Process that asks for the GPU finds a difference
            // in ensureSession and loads anew.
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

// Pads the signal, then transforms one windowed frame per hop, without any scaling. The frame
// count is (padded length - fft) / hop + 1, so 7168 padded samples with a transform of 4096 and a
// hop of 1024 give 4 frames; a signal shorter than one transform gives none. With centre set, half
// a transform is added to the padding at both ends.
std::unique_ptr<ComplexSpectrogram> ONNX_HTDemucs_Backend::computeStft (const float* samples, int count,
                                                                        const StftFraming& framing)
{
    const int fft = framing.fftSize, hop = framing.hop;
    const auto window = makeWindow ("hann", fft);
    const int h = framing.centre ? fft / 2 : 0;
    const auto padded = makePaddedSignal (samples, count, framing.padBefore + h, framing.padAfter + h,
                                          framing.reflect ? 1 : 0);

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

// Inverts computeStft by overlap-add: each frame is windowed a second time and summed, and the sum
// is divided by the summed squared windows. The scale 1/fft is applied here only. A negative
// length asks for the natural one, hop * (frames - 1), so 5 frames at a hop of 1024 give 4096
// samples.
std::vector<float> ONNX_HTDemucs_Backend::computeIstft (const ComplexSpectrogram& spec, const StftFraming& framing,
                                                        int64_t length)
{
    const int fft = framing.fftSize, hop = framing.hop;
    const auto window = makeWindow ("hann", fft);
    const int h = framing.centre ? fft / 2 : 0;
    // The position of the first wanted sample in the overlap-add buffer. padBefore may be
    // negative, as addSegmentStems passes it, hence the clamp at zero.
    const int64_t o = std::max<int64_t> (0, framing.padBefore + h), f = framing.padAfter + h;
    const int64_t total = o + f + (int64_t) hop * std::max (0, spec.frames - 1);
    const int64_t keep = length >= 0 ? length : std::max<int64_t> (0, total - (o + f));
    // Long enough for the padded length, for the requested samples and for the end of the last
    // frame, whichever reaches furthest, so a length beyond the frames gives zeros and no read
    // past the end.
    const auto bufferLength = (size_t) std::max ({ total, o + keep, (int64_t) hop * std::max (0, spec.frames - 1) + fft });
    std::vector<double> out (bufferLength, 0.0), envelope (bufferLength, 0.0);

    RealFft transform (fft);
    std::vector<double> frame ((size_t) fft), re ((size_t) fft / 2 + 1, 0.0), im ((size_t) fft / 2 + 1, 0.0);
    for (int i = 0; i < spec.frames; ++i)
    {
        // With bins equal to fft / 2 this loop leaves the Nyquist entry at its initial zero, which
        // matches what computeStft left out.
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

// Returns false for unusable input, a model that cannot be loaded or a cancel, and lets other
// runtime errors through as exceptions. A terminated run also surfaces as an exception from the
// runtime, so the catch looks at the cancel state to tell the two apart.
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

namespace
{
/** The four tensors of one segment's run, released on every way out. */
struct SegmentTensors
{
    OrtValue* inputs[2] = { nullptr, nullptr };
    OrtValue* outputs[2] = { nullptr, nullptr };

    SegmentTensors() = default;
    SegmentTensors (const SegmentTensors&) = delete;
    SegmentTensors& operator= (const SegmentTensors&) = delete;
    ~SegmentTensors()
    {
        for (auto* v : { inputs[0], inputs[1], outputs[0], outputs[1] })
            if (v != nullptr)
                api().ReleaseValue (v);
    }
};

/** The segment's stem into out: cross-faded over fadeLength samples with what the previous
    segment left there, written over the rest. */
void crossFadeInto (float* out, const std::vector<float>& audio, const float* wave, size_t valid, size_t fadeLength,
                    int overlapSamples)
{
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
} // namespace

/** What the steps of one separation share: the song at the network's level, the segment's
    input buffers and tensor shapes, and the stems being assembled. */
struct ONNX_HTDemucs_Backend::SegmentRun
{
    explicit SegmentRun (const std::shared_ptr<ProgressMonitorTask>& taskToReport) : task (taskToReport) {}

    // Only a reference: the caller's pointer has to outlive the run, which it does as a parameter
    // of Process.
    const std::shared_ptr<ProgressMonitorTask>& task;
    size_t n = 0;
    // In the order of the network's outputs: addSegmentStems uses the stem index to look up the
    // name.
    std::vector<std::string> names;
    StemMap result;

    double mean = 0.0, deviation = 1.0;
    std::vector<float> work[2];

    size_t seg = 0, frames = 0, bins = 0, stemsCount = 0;
    int padBefore = 0, padAfter = 0;
    std::vector<float> mix, spectro;
    int64_t mixShape[3] = {};
    int64_t specShape[4] = {};
    std::unique_ptr<OrtMemoryInfo, void (*) (OrtMemoryInfo*)> memory { nullptr, [] (OrtMemoryInfo* m) { api().ReleaseMemoryInfo (m); } };
};

// Called with processMutex held. The caller's map is written only after the last segment and a
// final look at the cancel state, so a cancelled or failed separation leaves stems untouched.
bool ONNX_HTDemucs_Backend::processLocked (const float** channels, int numSamples, StemMap& stems,
                                           const std::shared_ptr<ProgressMonitorTask>& task, bool gpu)
{
    resetRunOptions();
    if (! ensureSession (gpu) || stopRequested (task))
        return false;

    SegmentRun run (task);
    run.n = static_cast<size_t> (numSamples);
    run.names = standardStemNames (stemCount);
    for (const auto& name : run.names)
        run.result[name] = std::make_shared<std::vector<float>> (2 * run.n, 0.0f);
    normaliseSong (run, channels);
    prepareSegmentBuffers (run);

    if (! separateSegments (run) || stopRequested (task))
        return false;

    for (auto& [name, samples] : run.result)
    {
        for (auto& v : *samples)
            v = (float) (run.deviation * v + run.mean);
        stems[name] = samples;
    }
    return true;
}

bool ONNX_HTDemucs_Backend::stopRequested (const std::shared_ptr<ProgressMonitorTask>& task) const
{
    return cancelRequested.load() || aborting (task);
}

void ONNX_HTDemucs_Backend::resetRunOptions()
{
    // A new separation forgets a cancel of an earlier one.
    cancelRequested.store (false);
    const std::lock_guard<std::mutex> lock (runOptionsMutex);
    if (runOptions == nullptr)
        check (api().CreateRunOptions (&runOptions)); // throws the runtime's reason
    check (api().RunOptionsUnsetTerminate (runOptions));
}

// The processor is fixed when a session is created, so a changed choice drops the session and the
// model is loaded again. Otherwise the session of the previous Process is reused.
bool ONNX_HTDemucs_Backend::ensureSession (bool gpu)
{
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
    return true;
}

// Both channels share one mean and one deviation, which keeps their balance. The deviation is the
// average of the two channels' spreads around the common mean: channel means of 0.02 and 0.04 give
// 0.03, spreads of 0.1 and 0.3 give 0.2, and a sample of 0.43 becomes 2.0. The floor of 1.0e-5
// avoids a division by zero for a silent or constant song.
void ONNX_HTDemucs_Backend::normaliseSong (SegmentRun& run, const float** channels)
{
    // Normalise to the song's common mean and average deviation.
    const size_t n = run.n;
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
    for (int c = 0; c < 2; ++c)
    {
        run.work[c].resize (n);
        for (size_t i = 0; i < n; ++i)
            run.work[c][i] = (float) ((channels[c][i] - mean) / deviation);
    }
    run.mean = mean;
    run.deviation = deviation;
}

void ONNX_HTDemucs_Backend::prepareSegmentBuffers (SegmentRun& run) const
{
    run.seg = (size_t) segmentSamples;
    run.frames = (size_t) segmentFrames;
    run.bins = (size_t) fftSize / 2;
    run.stemsCount = (size_t) stemCount;
    run.padBefore = hopSize / 2 * 3;
    // Chosen so that the transform yields exactly four frames more than the network takes, two to
    // drop at each end. With a hop of 1024, a transform of 4096 and 343980 samples in 336 frames,
    // padBefore is 1536 and padAfter 1620; the padded length of 351232 gives 340 frames.
    run.padAfter = hopSize * segmentFrames + run.padBefore - segmentSamples;
    run.mix.resize (2 * run.seg);
    run.spectro.resize (4 * run.bins * run.frames);
    run.mixShape[0] = 1;
    run.mixShape[1] = 2;
    run.mixShape[2] = (int64_t) run.seg;
    run.specShape[0] = 1;
    run.specShape[1] = 4;
    run.specShape[2] = (int64_t) run.bins;
    run.specShape[3] = (int64_t) run.frames;

    OrtMemoryInfo* memory = nullptr;
    check (api().CreateCpuMemoryInfo (OrtArenaAllocator, OrtMemTypeDefault, &memory));
    run.memory.reset (memory);
}

// Segments start seg - overlapSamples apart, so neighbours share overlapSamples. With 343980 and
// 4410 the step is 339570, and a song of 1000000 samples takes 3 segments, at 0, 339570 and
// 679140, the last with 320860 valid samples. The loop may stop at n - overlapSamples because the
// segment before has already covered what is left.
bool ONNX_HTDemucs_Backend::separateSegments (SegmentRun& run)
{
    const size_t n = run.n;
    const int64_t hop = (int64_t) run.seg - overlapSamples;
    const int64_t segments = (int64_t) n > overlapSamples ? ((int64_t) n - overlapSamples + hop - 1) / hop : 0;
    int64_t done = 0;
    for (int64_t start = 0; start < (int64_t) n - overlapSamples; start += hop)
    {
        if (stopRequested (run.task))
            return false;
        const size_t begin = (size_t) start;
        const size_t valid = std::min (run.seg, n - begin);
        fillSegmentInput (run, begin, valid);
        runSegment (run, start, begin, valid);

        ++done;
        if (run.task != nullptr && segments > 0)
            run.task->setProgress ((double) done / (double) segments);
    }
    return true;
}

void ONNX_HTDemucs_Backend::fillSegmentInput (SegmentRun& run, size_t begin, size_t valid) const
{
    const size_t seg = run.seg, frames = run.frames, bins = run.bins;
    for (size_t c = 0; c < 2; ++c)
    {
        std::copy (run.work[c].begin() + (std::ptrdiff_t) begin, run.work[c].begin() + (std::ptrdiff_t) (begin + valid),
                   run.mix.begin() + (std::ptrdiff_t) (c * seg));
        // The buffer still holds the previous segment, so the part after the song's end has to be
        // cleared; otherwise old audio would enter the last segment.
        std::fill (run.mix.begin() + (std::ptrdiff_t) (c * seg + valid), run.mix.begin() + (std::ptrdiff_t) ((c + 1) * seg), 0.0f);
    }
    for (size_t c = 0; c < 2; ++c)
    {
        const auto s = computeStft (run.mix.data() + c * seg, (int) seg,
                                    { .fftSize = fftSize,
                                      .hop = hopSize,
                                      .centre = true,
                                      .reflect = true,
                                      .padBefore = run.padBefore,
                                      .padAfter = run.padAfter });
        // The network wants real and imaginary parts as separate planes, in the order left real,
        // left imaginary, right real, right imaginary, each with bins as rows and frames as
        // columns.
        float* re = run.spectro.data() + 2 * c * bins * frames;
        float* im = re + bins * frames;
        for (size_t b = 0; b < bins; ++b)
            for (size_t t = 0; t < frames; ++t)
            {
                // Skips the two extra leading frames that the padding produced; the two at the end
                // are never read.
                const auto v = s->at ((int) (t + 2), (int) b);
                re[b * frames + t] = v.real();
                im[b * frames + t] = v.imag();
            }
    }
}

void ONNX_HTDemucs_Backend::runSegment (SegmentRun& run, int64_t start, size_t begin, size_t valid)
{
    // The input tensors only wrap run.mix and run.spectro without a copy, so those buffers must
    // not be resized while the tensors live. The outputs start as null, which makes the runtime
    // allocate them, and x and xt below point into that memory: they are valid only until this
    // function returns.
    SegmentTensors tensors;
    check (api().CreateTensorWithDataAsOrtValue (run.memory.get(), run.mix.data(), run.mix.size() * sizeof (float),
                                                 run.mixShape, 3, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &tensors.inputs[0]));
    check (api().CreateTensorWithDataAsOrtValue (run.memory.get(), run.spectro.data(), run.spectro.size() * sizeof (float),
                                                 run.specShape, 4, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &tensors.inputs[1]));
    const char* inNames[] = { "mix", "cmplx_spectro" };
    const char* outNames[] = { "x", "xt" };
    try
    {
        check (api().Run (session, runOptions, inNames, tensors.inputs, 2, outNames, 2, tensors.outputs));
    }
    catch (const std::exception& e)
    {
        std::cout << "session::Run caught exception: " << e.what() << std::endl;
        throw;
    }
    float* x = nullptr;
    float* xt = nullptr;
    check (api().GetTensorMutableData (tensors.outputs[0], reinterpret_cast<void**> (&x)));
    check (api().GetTensorMutableData (tensors.outputs[1], reinterpret_cast<void**> (&xt)));
    // Comes before addSegmentStems, which indexes the outputs by the computed geometry and would
    // read past their end if a model had other dimensions.
    checkOutputSizes (run, tensors.outputs);
    addSegmentStems (run, x, xt, start, begin, valid);
}

void ONNX_HTDemucs_Backend::checkOutputSizes (const SegmentRun& run, OrtValue* const* outputs) const
{
    for (int i = 0; i < 2; ++i)
    {
        OrtTensorTypeAndShapeInfo* info = nullptr;
        check (api().GetTensorTypeAndShape (outputs[i], &info));
        size_t count = 0;
        const auto status = api().GetTensorShapeElementCount (info, &count);
        // Released before the status is checked, since the check may throw and the info would then
        // leak.
        api().ReleaseTensorTypeAndShapeInfo (info);
        check (status);
        // Compares total element counts only. For 4 stems, 2048 bins, 336 frames and 343980
        // samples, "x" must hold 4 * 4 * 2048 * 336 = 11010048 values and "xt" 4 * 2 * 343980 =
        // 2751840.
        const size_t expected = i == 0 ? run.stemsCount * 4 * run.bins * run.frames : run.stemsCount * 2 * run.seg;
        if (count != expected)
            throw std::runtime_error ("HTDemucs model output \"" + std::string (i == 0 ? "x" : "xt")
                                      + "\" does not have the expected size");
    }
}

void ONNX_HTDemucs_Backend::addSegmentStems (SegmentRun& run, const float* x, const float* xt, int64_t start,
                                             size_t begin, size_t valid) const
{
    // combineOutputs: each stem's spectrum back to audio, plus its waveform branch.
    // The network's frames are the 2nd to the (frames + 2)th of the segment's transform: the
    // inverse runs over exactly those (padding shortened by the two dropped frames), so
    // that the window sum at the segment's edges counts only frames that carry data.
    const size_t frames = run.frames, bins = run.bins;
    // With a hop of 1024, padBefore falls from 1536 to -512. Adding the half transform of 2048,
    // computeIstft starts reading at sample 1536, which is the segment's first sample once two
    // frames are gone.
    const StftFraming networkFrames { .fftSize = fftSize,
                                      .hop = hopSize,
                                      .centre = true,
                                      .reflect = true,
                                      .padBefore = run.padBefore - 2 * hopSize,
                                      .padAfter = run.padAfter - 2 * hopSize };
    ComplexSpectrogram spec;
    spec.frames = (int32_t) frames;
    spec.bins = (int32_t) bins;
    for (size_t s = 0; s < run.stemsCount; ++s)
        for (size_t c = 0; c < 2; ++c)
        {
            spec.values.assign ((size_t) spec.frames * bins, {});
            // Each stem has four planes, a real and an imaginary one per channel: the right
            // channel of stem 1 is at planes 6 and 7 here and is waveform 3 in xt.
            const float* re = x + ((s * 4 + 2 * c) * bins) * frames;
            const float* im = re + bins * frames;
            for (size_t b = 0; b < bins; ++b)
                for (size_t t = 0; t < frames; ++t)
                    spec.at ((int) t, (int) b) = { re[b * frames + t], im[b * frames + t] };
            const auto audio = computeIstft (spec, networkFrames, (int64_t) run.seg);
            const float* wave = xt + (s * 2 + c) * run.seg;
            float* out = run.result[run.names[s]]->data() + c * run.n + begin;
            // The first segment has nothing before it and is written without a fade; fading it
            // would mix in the zeros the stem was filled with. In later ones the new segment's
            // weight rises from 0, so with an overlap of 4410 sample 2205 takes half from each
            // side, and the two weights sum to 1.
            const size_t fadeLength = start > 0 ? std::min ((size_t) overlapSamples, valid) : 0;
            crossFadeInto (out, audio, wave, valid, fadeLength, overlapSamples);
        }
}
