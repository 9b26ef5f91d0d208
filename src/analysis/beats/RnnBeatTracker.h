#pragma once

#include "analysis/beats/Block2d.h"
#include "analysis/beats/DbnBeatDecoder.h"

#include <onnxruntime_c_api.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

/** The working record of one tracking call: the beat times and the network's outputs
    ("beats_act", one value per frame; "tempo_act", tempoClasses values per frame, and
    "downbeats_act", one value per frame, when the network gives them). */
struct BeatTrackingResult
{
    std::shared_ptr<std::vector<double>> beatTimes;
    std::map<std::string, std::shared_ptr<std::vector<float>>> outputs;
    size_t tempoClasses = 0;
};

/** Finds the beat times of a song's mono audio: log-frequency spectrogram, the beat
    network through ONNX Runtime (input "input" [1, frames, 81, 1] -> output "beats", one
    activation per frame, and when the network has it "tempo" [1, frames, classes], each
    frame's tempo-class probabilities, and "downbeats" [1, frames], how likely each frame starts
    a bar), then the dynamic-Bayesian-network decoder and a second look at the metrical level it
    followed (see MetricalLevelChoice, TappedTempoLevel). The downbeat output is read, not
    decoded: the bar tracker weighs it beside its other cues.

    The program holds one tracker (getInstance()); the bar detection job loads the network
    once and then tracks each song on its worker thread. Loading and tracking raise
    OrtException for runtime failures (missing library, bad model, failed run); callers
    catch them. Only 44100, 22050 and 11025 Hz are supported.
*/
class RnnBeatTracker
{
public:
    RnnBeatTracker();
    ~RnnBeatTracker();

    RnnBeatTracker (const RnnBeatTracker&) = delete;
    RnnBeatTracker& operator= (const RnnBeatTracker&) = delete;

    /** The program-wide tracker; it is never destroyed, so call unload() at shutdown. */
    static RnnBeatTracker& getInstance();

    /** Creates the session from model bytes held in memory (they must stay valid for the
        call only) and rebuilds the decoder. Returns true; throws OrtException on failure,
        leaving any previous session in place. */
    bool LoadModel (const void* modelData, int numBytes);

    /** The same from a model file. */
    bool LoadModelFromFile (const std::filesystem::path& modelFile);

    /** Loads the model unless one is loaded already (even other bytes are then ignored). */
    void loadModelOnce (const void* modelData, int numBytes);

    bool isModelLoaded() const noexcept { return modelLoaded; }

    /** Replaces the decoder's settings (the built-in ones by default) and rebuilds the decoder
        if a network is loaded. Not while tracking; for tools that compare settings. */
    void setDecoderSettings (const BeatDecoderSettings& settings);

    const BeatDecoderSettings& getDecoderSettings() const noexcept { return decoderSettings; }

    /** Releases the session and decoder. The application calls it at shutdown before
        releaseSharedOrtEnv(); a later loadModelOnce() loads again. */
    void unload();

    /** Beat times in seconds (frame k at k / frame rate), an empty vector when no frame's
        activation reaches the decoder's threshold, or an empty pointer when the tracker
        cannot run (no model: "ERROR: Must call LoadModel() first!" on std::cout; an
        unsupported sample rate). Throws OrtException when the network run fails. */
    std::shared_ptr<std::vector<double>> TrackBeats (const std::vector<float>& samples, int sampleRate);

    /** The same from double samples (the song's analysis copy), each read as the float it
        rounds to: the beats of a float copy, without the copy. */
    std::shared_ptr<std::vector<double>> TrackBeats (const std::vector<double>& samples, int sampleRate);

    /** Runs the network and the decoder into result; false without a session or decoder,
        or for an unsupported sample rate. */
    bool ComputeActivations (const float* samples, unsigned count, double sampleRate, BeatTrackingResult& result);
    bool ComputeActivations (const double* samples, unsigned count, double sampleRate, BeatTrackingResult& result);

    /** Decodes one activation per frame into beat times (seconds), weighing the tempi by the
        network's tempo output when given (tempoClasses values per frame). */
    void DecodeBeats (const std::vector<float>& activations, std::vector<double>& beatTimes,
                      const std::vector<float>* tempoProbabilities = nullptr, size_t tempoClasses = 0) const;

    /** True when the loaded network also gives the "tempo" output. */
    bool hasTempoOutput() const noexcept { return tempoOutput; }

    /** True when the loaded network also gives the "downbeats" output. */
    bool hasDownbeatOutput() const noexcept { return downbeatOutput; }

    /** Per beat of result (seconds, frame k at k / frameRate), the "downbeats" output at its
        frame: the largest value of that frame and its two neighbours (a decoded beat may sit a
        frame off the network's peak). Empty when the result has no downbeat output. */
    static std::vector<float> downbeatsAtBeats (const BeatTrackingResult& result, double frameRate);

    /** Frames per second of the activations (86.1328125 for every supported rate). */
    double getFrameRate() const noexcept { return frameRate; }

    /** The hop for a supported sample rate, 0 for any other. */
    static int hopSizeForSampleRate (double sampleRate);

private:
    template <typename Sample>
    std::shared_ptr<std::vector<double>> trackBeatsOf (const std::vector<Sample>& samples, int sampleRate);

    /** Frames per network run on a long song, and the frames of song either side of it: more
        than the network sees either way (513 frames for the beats, 768 for the downbeats). */
    static constexpr int kStretchFrames = 16384;
    static constexpr int kContextFrames = 1024;

    /** Silent frames the network is given before and after the song. Its convolutions pad
        with zeros, which after its band standardisation is a mid-level sound, not silence:
        at a song's first and last frame it heard a sudden change and marked a beat there
        (and the decoder then kept the unheard beats up to it, over a ringing final chord). */
    static constexpr int kEdgeSilenceFrames = 86;

    void createSession (const void* modelData, int numBytes, const std::filesystem::path* modelFile);
    /** Runs the network and the decoder on the spectrogram that spectrogramOf (hop) makes. */
    bool activationsOf (const std::function<std::shared_ptr<Block2d<float>> (int)>& spectrogramOf, double rate,
                        BeatTrackingResult& result);

    const OrtApi* api = nullptr; // set by the first load; releases need no library lookup
    OrtRunOptions* runOptions = nullptr;
    OrtSession* session = nullptr;
    std::unique_ptr<DbnBeatDecoder> decoder;
    BeatDecoderSettings decoderSettings;
    double sampleRate = 44100.0;
    int hopSize = 512;
    double frameRate = 86.1328125;
    bool tempoOutput = false;
    bool downbeatOutput = false;
    std::atomic<bool> modelLoaded { false };
    std::mutex loadMutex; // guards loading and unloading only; tracking takes no lock
};
