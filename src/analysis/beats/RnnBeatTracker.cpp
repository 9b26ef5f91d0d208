/*
 * Finds the beat times of a recording. A log-frequency spectrogram is run through a neural network
 * in stretches, the per-frame activations are joined over the whole song, and a decoder turns them
 * into beat times, which two later steps may replace with those of another metrical level.
 * Tracking needs a loaded model, because createSession makes the session, the decoder and the
 * frame rate together. Loading, unloading and changes of the decoder settings take turns under
 * loadMutex.
 */
#include "analysis/beats/RnnBeatTracker.h"

#include "analysis/beats/LogFrequencySpectrogram.h"
#include "analysis/beats/MetricalLevelChoice.h"
#include "analysis/beats/TappedTempoLevel.h"
#include "separation/SharedOrtEnvironment.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>

namespace
{
constexpr int kNumBands = 81;

/** The network's input: 12 bands per octave from 30 Hz, the lowest 81, log-compressed. */
LogFrequencyLayout networkInputLayout (double rate, int hop)
{
    return { .sampleRate = rate,
             .hop = hop,
             .bandsPerOctave = 12,
             .referenceHz = 440.0,
             .minimumHz = 30.0,
             .maxBands = kNumBands,
             .logCompression = true };
}

/** Releases one runtime object when leaving scope, also on an exception. */
template <typename T>
struct OrtOwner
{
    using Release = void (*) (T*);
    // Takes over p, which may be null; r has to be the runtime's release function for this type of
    // object.
    OrtOwner (T* p, Release r) : object (p), release (r) {}
    ~OrtOwner()
    {
        if (object != nullptr)
            release (object);
    }
    // A copy would release the same object a second time.
    OrtOwner (const OrtOwner&) = delete;
    OrtOwner& operator= (const OrtOwner&) = delete;

    T* object;
    Release release;
};
}

namespace
{
/** The dimensions of a tensor output. */
std::vector<int64_t> tensorShape (const OrtApi& ort, const OrtValue* value)
{
    OrtTensorTypeAndShapeInfo* rawInfo = nullptr;
    OrtApiLoader::throwOnError (ort.GetTensorTypeAndShape (value, &rawInfo));
    // Owned before the next call is checked, so the throws below do not leak it.
    OrtOwner<OrtTensorTypeAndShapeInfo> info (rawInfo, ort.ReleaseTensorTypeAndShapeInfo);
    ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
    OrtApiLoader::throwOnError (ort.GetTensorElementType (info.object, &type));
    // Callers read the tensor's data through a float pointer, so any other element type has to
    // stop here.
    if (type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
        throw OrtException ("RnnBeatTracker: the network's output is not float", ORT_INVALID_GRAPH);
    size_t count = 0;
    OrtApiLoader::throwOnError (ort.GetDimensionsCount (info.object, &count));
    std::vector<int64_t> dims (count);
    OrtApiLoader::throwOnError (ort.GetDimensions (info.object, dims.data(), count));
    return dims;
}
}

RnnBeatTracker::RnnBeatTracker() = default;

RnnBeatTracker::~RnnBeatTracker()
{
    unload();
    // Run options are made only after createSession has set api, so a non-null pointer here means
    // api can be used. unload() keeps them, which lets a reload use them again.
    if (runOptions != nullptr)
        api->ReleaseRunOptions (runOptions);
}

RnnBeatTracker& RnnBeatTracker::getInstance()
{
    // Never destroyed: at process exit the runtime library may already have torn itself
    // down, so the program-wide tracker is released by unload() during shutdown instead.
    static auto* tracker = new RnnBeatTracker();
    return *tracker;
}

int RnnBeatTracker::hopSizeForSampleRate (double rate)
{
    if (rate == 44100.0)
        return prevPowerOfTwo (512);
    if (rate == 22050.0)
        return prevPowerOfTwo (256);
    if (rate == 11025.0)
        return prevPowerOfTwo (128);
    return 0;
}

// Builds the new session and decoder completely before swapping them in, so a model that fails to
// load leaves the previous session, decoder and frame rate in use. Callers hold loadMutex. A
// non-null modelFile is loaded in preference to the memory block.
void RnnBeatTracker::createSession (const void* modelData, int numBytes, const std::filesystem::path* modelFile)
{
    api = &OrtApiLoader::getApi();

    // Made here rather than during static initialisation, so that a missing runtime
    // library is an error the caller can report instead of a crash at start-up.
    if (runOptions == nullptr)
        OrtApiLoader::throwOnError (api->CreateRunOptions (&runOptions));

    OrtSessionOptions* rawOptions = nullptr;
    OrtApiLoader::throwOnError (api->CreateSessionOptions (&rawOptions));
    OrtOwner<OrtSessionOptions> options (rawOptions, api->ReleaseSessionOptions);
    configureOrtSessionOptions (options.object, runOptions);

    OrtEnv* env = *getSharedOrtEnv();
    OrtSession* newSession = nullptr;
    if (modelFile != nullptr)
        OrtApiLoader::throwOnError (api->CreateSession (env, modelFile->c_str(), options.object, &newSession));
    else
        OrtApiLoader::throwOnError (api->CreateSessionFromArray (env, modelData, (size_t) std::max (0, numBytes),
                                                                options.object, &newSession));

    // Every supported rate has the same frame rate (44100 / 512); deriving it from the
    // rate of the last song would give a wrong decoder after reloading at 11025 Hz.
    const double rate = 44100.0 / prevPowerOfTwo (512);
    auto newDecoder = std::make_unique<DbnBeatDecoder> (decoderSettings, rate);
    bool newTempoOutput = false, newDownbeatOutput = false;
    // The new session is still a bare pointer without an owner, so a failure while its output
    // names are read has to release it by hand.
    try
    {
        const auto outputs = sessionNodeNames (newSession, false);
        // The two optional outputs are looked up by name once per model. activationsOf then asks
        // the network only for outputs it has, since a run that requests an unknown name fails.
        newTempoOutput = std::find (outputs.begin(), outputs.end(), "tempo") != outputs.end();
        newDownbeatOutput = std::find (outputs.begin(), outputs.end(), "downbeats") != outputs.end();
    }
    catch (...)
    {
        api->ReleaseSession (newSession);
        throw;
    }

    // The old session goes only once the new one exists.
    if (session != nullptr)
        api->ReleaseSession (session);
    session = newSession;
    tempoOutput = newTempoOutput;
    downbeatOutput = newDownbeatOutput;
    hopSize = prevPowerOfTwo (512);
    frameRate = rate;
    decoder = std::move (newDecoder);
}

// Loads on every call and replaces the current model. Failure is reported by an exception, not by
// returning false.
bool RnnBeatTracker::LoadModel (const void* modelData, int numBytes)
{
    const std::lock_guard<std::mutex> lock (loadMutex);
    if (modelData == nullptr || numBytes <= 0)
        throw OrtException ("RnnBeatTracker: no model data", ORT_INVALID_ARGUMENT);
    createSession (modelData, numBytes, nullptr);
    return true;
}

bool RnnBeatTracker::LoadModelFromFile (const std::filesystem::path& modelFile)
{
    const std::lock_guard<std::mutex> lock (loadMutex);
    if (! std::filesystem::is_regular_file (modelFile))
        throw OrtException ("RnnBeatTracker: model file not found: " + modelFile.string(), ORT_NO_SUCHFILE);
    createSession (nullptr, 0, &modelFile);
    return true;
}

// After a successful call, further calls return without looking at their arguments until unload()
// clears the flag.
void RnnBeatTracker::loadModelOnce (const void* modelData, int numBytes)
{
    // Checked under the lock: two jobs starting together must not both load.
    const std::lock_guard<std::mutex> lock (loadMutex);
    if (modelLoaded)
        return;
    if (modelData == nullptr || numBytes <= 0)
        throw OrtException ("RnnBeatTracker: no model data", ORT_INVALID_ARGUMENT);
    createSession (modelData, numBytes, nullptr);
    // Set only once createSession has returned, so a load that threw can be tried again.
    modelLoaded = true;
}

void RnnBeatTracker::setDecoderSettings (const BeatDecoderSettings& settings)
{
    const std::lock_guard<std::mutex> lock (loadMutex);
    decoderSettings = settings;
    // The decoder is built from the settings, so an existing one has to be rebuilt for them to
    // take effect. Without a decoder the settings wait for the next createSession.
    if (decoder != nullptr)
        decoder = std::make_unique<DbnBeatDecoder> (decoderSettings, frameRate);
}

// Can be called repeatedly or before any load, since a null session is skipped. The decoder
// settings and run options survive for a later load.
void RnnBeatTracker::unload()
{
    const std::lock_guard<std::mutex> lock (loadMutex);
    if (session != nullptr)
        api->ReleaseSession (session);
    session = nullptr;
    decoder.reset();
    modelLoaded = false;
}

// A null result means the beats could not be computed, for example at an unsupported sample rate.
// A signal too short for one frame gives an empty vector instead.
template <typename Sample>
std::shared_ptr<std::vector<double>> RnnBeatTracker::trackBeatsOf (const std::vector<Sample>& samples, int rate)
{
    if (! modelLoaded)
    {
        std::cout << "ERROR: Must call LoadModel() first!" << std::endl;
        return {};
    }

    BeatTrackingResult result;
    if (! ComputeActivations (samples.data(), (unsigned) samples.size(), (double) rate, result))
        return {};
    return result.beatTimes;
}

std::shared_ptr<std::vector<double>> RnnBeatTracker::TrackBeats (const std::vector<float>& samples, int rate)
{
    return trackBeatsOf (samples, rate);
}

std::shared_ptr<std::vector<double>> RnnBeatTracker::TrackBeats (const std::vector<double>& samples, int rate)
{
    return trackBeatsOf (samples, rate);
}

bool RnnBeatTracker::ComputeActivations (const float* samples, unsigned count, double rate, BeatTrackingResult& result)
{
    // The spectrogram is passed as a function because its hop is known only after activationsOf
    // has checked the rate. This also lets the float and double overloads share everything that
    // follows.
    return activationsOf ([&] (int hop)
                          { return computeLogFrequencySpectrogram (samples, (int) count, networkInputLayout (rate, hop)); },
                          rate, result);
}

bool RnnBeatTracker::ComputeActivations (const double* samples, unsigned count, double rate, BeatTrackingResult& result)
{
    return activationsOf ([&] (int hop)
                          { return computeLogFrequencySpectrogram (samples, (int) count, networkInputLayout (rate, hop)); },
                          rate, result);
}

// Returns false, with result untouched, when there is no session or decoder or the rate is
// unsupported. Runtime errors and unexpected tensor shapes are thrown, and by then result has
// already been reset.
bool RnnBeatTracker::activationsOf (const std::function<std::shared_ptr<Block2d<float>> (int)>& spectrogramOf,
                                    double rate, BeatTrackingResult& result)
{
    if (session == nullptr || decoder == nullptr)
        return false;

    const int hop = hopSizeForSampleRate (rate);
    if (hop == 0)
    {
        std::cout << "ERROR: RnnBeatTracker does not support the sample rate " << rate << std::endl;
        return false;
    }
    sampleRate = rate;

    const auto spectrogram = spectrogramOf (hop);
    result.outputs.clear();
    // A new vector rather than a cleared one, so beat times that a caller still shares from an
    // earlier result do not change.
    result.beatTimes = std::make_shared<std::vector<double>>();

    // A signal shorter than one frame has nothing to run the network on.
    if (spectrogram->rows == 0)
        return true;
    // The tensor sizes below are computed from kNumBands, so a different column count would make
    // the network read misaligned rows.
    if (spectrogram->cols != kNumBands)
        throw OrtException ("RnnBeatTracker: spectrogram has " + std::to_string (spectrogram->cols) + " bands, the network needs 81",
                            ORT_INVALID_ARGUMENT);

    const OrtApi& ort = *api;
    OrtMemoryInfo* rawMemoryInfo = nullptr;
    OrtApiLoader::throwOnError (ort.CreateCpuMemoryInfo (OrtDeviceAllocator, OrtMemTypeCPU, &rawMemoryInfo));
    OrtOwner<OrtMemoryInfo> memoryInfo (rawMemoryInfo, ort.ReleaseMemoryInfo);

    // The network is run on stretches of the song: on a whole song its activations would take
    // gigabytes. Each stretch carries kContextFrames of the song on either side, more than the
    // shipped network sees, so the frames kept are those of a single run.
    const int frames = spectrogram->rows;
    auto activations = std::make_shared<std::vector<float>> ((size_t) frames, 0.0f);
    // The limit equals the longest stretch with context on both sides, so a single run is no
    // longer than that. If a stretch were 1000 frames and the context 100, a song of 1200 frames
    // would go in one run, while 1201 frames would be cut into 0 to 1000 and 1000 to 1201.
    const int stretch = frames <= kStretchFrames + 2 * kContextFrames ? frames : kStretchFrames;

    const char* inputNames[] = { "input" };
    std::vector<const char*> outputNames { "beats" };
    if (tempoOutput)
        outputNames.push_back ("tempo");
    if (downbeatOutput)
        outputNames.push_back ("downbeats");
    // Downbeats are requested last, so their index is 1 without a tempo output and 2 with one. The
    // value is used only when downbeatOutput is set.
    const auto downbeatIndex = outputNames.size() - 1;
    std::shared_ptr<std::vector<float>> tempo;
    std::shared_ptr<std::vector<float>> downbeats;
    if (downbeatOutput)
        downbeats = std::make_shared<std::vector<float>> ((size_t) frames, 0.0f);
    // Stays 0 until the first stretch shows how many tempo classes the network has.
    size_t classes = 0;
    for (int first = 0; first < frames; first += stretch)
    {
        const int last = std::min (frames, first + stretch);
        // With the same assumed sizes and a song of 2500 frames, the stretch 1000 to 2000 is run
        // on frames 900 to 2100.
        const int from = stretch == frames ? 0 : std::max (0, first - kContextFrames);
        const int to = stretch == frames ? frames : std::min (frames, last + kContextFrames);

        // Inside the song the tensor is a view of the spectrogram's own buffer; a run at the
        // song's start or end is copied with silence before or after it.
        const int runFrames = to - from;
        const int padBefore = from == 0 ? kEdgeSilenceFrames : 0;
        // What counts is where the run ends, not the stretch: in a song of 2050 frames the stretch
        // 1000 to 2000 reaches the end through its context and is padded as well.
        const int padAfter = to == frames ? kEdgeSilenceFrames : 0;
        const int inputFrames = padBefore + runFrames + padAfter;
        float* inputData = spectrogram->rowPointer (from);
        // Declared outside the branch because the input tensor only refers to this memory, which
        // has to live until the run is over.
        std::vector<float> padded;
        if (padBefore + padAfter > 0)
        {
            // Filling everything with zeros first provides the silent rows; the copy then
            // overwrites only the song's part after padBefore rows.
            padded.assign ((size_t) inputFrames * kNumBands, 0.0f);
            std::copy (inputData, inputData + (size_t) runFrames * kNumBands, padded.begin() + (std::ptrdiff_t) padBefore * kNumBands);
            inputData = padded.data();
        }
        const std::array<int64_t, 4> shape { 1, inputFrames, kNumBands, 1 };
        OrtValue* rawInput = nullptr;
        OrtApiLoader::throwOnError (ort.CreateTensorWithDataAsOrtValue (memoryInfo.object, inputData,
                                                                        (size_t) inputFrames * kNumBands * sizeof (float),
                                                                        shape.data(), shape.size(),
                                                                        ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &rawInput));
        OrtOwner<OrtValue> input (rawInput, ort.ReleaseValue);

        // Null entries make the runtime allocate the outputs itself, so each one has to be
        // released here after the run.
        std::array<OrtValue*, 3> rawOutputs { nullptr, nullptr, nullptr };
        OrtApiLoader::throwOnError (ort.Run (session, runOptions, inputNames, &input.object, 1, outputNames.data(),
                                             outputNames.size(), rawOutputs.data()));
        OrtOwner<OrtValue> output (rawOutputs[0], ort.ReleaseValue);
        OrtOwner<OrtValue> tempoValue (tempoOutput ? rawOutputs[1] : nullptr, ort.ReleaseValue);
        OrtOwner<OrtValue> downbeatValue (downbeatOutput ? rawOutputs[downbeatIndex] : nullptr, ort.ReleaseValue);

        // Frame `first` of the song is the run's frame `offset`; the silence is left out.
        const int offset = padBefore + (first - from);
        // Keeps only the stretch's own frames: for the stretch 1000 to 2000 run from frame 900,
        // offset is 100 and values 100 to 1099 land at 1000 to 1999. The shape check is what keeps
        // this copy in bounds, because offset + last - first cannot exceed inputFrames.
        const auto copyPerFrame = [&] (OrtValue* value, const char* name, std::vector<float>& into)
        {
            const auto dims = tensorShape (ort, value);
            if (dims.size() != 2 || dims[0] != 1 || dims[1] != inputFrames)
                throw OrtException (std::string ("RnnBeatTracker: the network's \"") + name
                                        + "\" output does not have one value per frame of " + std::to_string (inputFrames),
                                    ORT_INVALID_GRAPH);
            float* values = nullptr;
            OrtApiLoader::throwOnError (ort.GetTensorMutableData (value, reinterpret_cast<void**> (&values)));
            std::copy (values + offset, values + offset + (last - first), into.begin() + first);
        };
        copyPerFrame (output.object, "beats", *activations);
        if (downbeatValue.object != nullptr)
            copyPerFrame (downbeatValue.object, "downbeats", *downbeats);

        if (tempoValue.object == nullptr)
            continue;
        const auto tempoShape = tensorShape (ort, tempoValue.object);
        // Later stretches must have the class count of the first, because the joined tempo array
        // is laid out with that many values per frame.
        if (tempoShape.size() != 3 || tempoShape[0] != 1 || tempoShape[1] != inputFrames || tempoShape[2] < 2
            || (classes != 0 && tempoShape[2] != (int64_t) classes))
            throw OrtException ("RnnBeatTracker: the network's \"tempo\" output does not have one row of tempo classes per frame",
                                ORT_INVALID_GRAPH);
        // Allocated on the first stretch, as the class count is known only from the network's
        // output.
        if (tempo == nullptr)
        {
            classes = (size_t) tempoShape[2];
            tempo = std::make_shared<std::vector<float>> ((size_t) frames * classes, 0.0f);
        }
        float* rows = nullptr;
        OrtApiLoader::throwOnError (ort.GetTensorMutableData (tempoValue.object, reinterpret_cast<void**> (&rows)));
        // Rows are stored one after another, so frame f starts at element f * classes; with 300
        // classes, frame 1000 starts at 300000.
        std::copy (rows + (size_t) offset * classes, rows + (size_t) (offset + last - first) * classes,
                   tempo->begin() + (std::ptrdiff_t) ((size_t) first * classes));
    }
    // The map shares these vectors rather than copying them. The tempo and downbeat entries exist
    // only if the model has those outputs, so readers such as downbeatsAtBeats have to look before
    // using them.
    result.outputs["beats_act"] = activations;
    if (tempo != nullptr)
    {
        result.outputs["tempo_act"] = tempo;
        result.tempoClasses = classes;
    }
    if (downbeats != nullptr)
        result.outputs["downbeats_act"] = downbeats;

    // Without a tempo output the decoder gets a null pointer and a class count of 0.
    DecodeBeats (*activations, *result.beatTimes, tempo.get(), classes);

    // The decoder follows the fastest level the network marks; the bass tells a doubled beat.
    std::vector<size_t> beatFrames;
    // The level steps work on frame indices. Rounding to the nearest frame keeps a product such as
    // 171.9999 from ending up one frame early; 2.0 s at 86.13 frames per second is 172.27 and so
    // frame 172.
    for (double t : *result.beatTimes)
        beatFrames.push_back ((size_t) std::lround (t * frameRate));
    const auto setBeats = [&result, rate = frameRate] (const std::vector<size_t>& beatFramesChosen)
    {
        // Replaces the times in place. Frame 172 becomes 172 / 86.13 = 1.997 s, so replaced beats
        // lie exactly on frames.
        result.beatTimes->clear();
        for (size_t frame : beatFramesChosen)
            result.beatTimes->push_back ((double) frame / rate);
    };
    const auto chosen = metrical_level::chooseLevel (*activations, *spectrogram, beatFrames, frameRate,
                                                     decoderSettings.minBpm);
    // A different number of beats is the sign that another level was chosen. The function then
    // returns before the tapped-tempo step, so the beats are replaced at most once.
    if (chosen.size() != beatFrames.size())
    {
        setBeats (chosen);
        return true;
    }

    // Then the level people tap: few songs are felt as fast as a slow song's eighths.
    const std::vector<float> noDownbeats;
    // The named empty vector lets this expression yield a reference; with a temporary in its place
    // the downbeats would be copied.
    const auto& downbeatValues = downbeats != nullptr ? *downbeats : noDownbeats;
    const double half = tapped_level::tappedHalfTempo (beatFrames, frameRate, *spectrogram,
                                                       tempo != nullptr ? tempo->data() : nullptr, classes,
                                                       downbeatValues, (size_t) frames, decoderSettings.minBpm);
    // Only the sign of half matters here: above 0 the beats are replaced by those onBeatHalf picks
    // with the help of the downbeat values, otherwise they stay as decoded.
    if (half > 0.0)
        setBeats (tapped_level::onBeatHalf (beatFrames, downbeatValues));
    return true;
}

// Gives one downbeat value per beat, in the order of beatTimes, or an empty vector when the result
// has no downbeat activations or no beat times. rate is in activation frames per second, not audio
// samples per second.
std::vector<float> RnnBeatTracker::downbeatsAtBeats (const BeatTrackingResult& result, double rate)
{
    std::vector<float> values;
    const auto found = result.outputs.find ("downbeats_act");
    if (found == result.outputs.end() || found->second == nullptr || found->second->empty() || result.beatTimes == nullptr)
        return values;
    const auto& perFrame = *found->second;
    // The empty case has already returned, so this is at least 0 and the clamp below has a valid
    // range.
    const auto lastFrame = (long long) perFrame.size() - 1;
    values.reserve (result.beatTimes->size());
    for (double t : *result.beatTimes)
    {
        // A beat timed past the last activation frame uses that last frame instead of reading
        // outside the vector.
        const auto frame = std::clamp ((long long) std::llround (t * rate), 0LL, lastFrame);
        float best = perFrame[(size_t) frame];
        // Takes the largest value within one frame of the beat, as the downbeat peak may lie
        // beside it: 0.1, 0.3 and 0.8 around frame 172 give 0.8. At either end of the song the
        // missing neighbour is left out.
        for (long long k = std::max (0LL, frame - 1); k <= std::min (lastFrame, frame + 1); ++k)
            best = std::max (best, perFrame[(size_t) k]);
        values.push_back (best);
    }
    return values;
}

void RnnBeatTracker::DecodeBeats (const std::vector<float>& activations, std::vector<double>& beatTimes,
                                  const std::vector<float>* tempoProbabilities, size_t tempoClasses) const
{
    // Cleared first, so without a decoder the caller gets no beats rather than those of an earlier
    // call.
    beatTimes.clear();
    if (decoder != nullptr)
        decoder->decode (activations, beatTimes, tempoProbabilities, tempoClasses);
}
