// Times the beat-analysis stages on a four-minute song (or a given audio file) at the
// analysis rate of 11025 Hz and prints each as seconds and as a fraction of the song.
//
//   lyrovant-bench-beats [AUDIO_FILE]
//
// Stages: constant-Q front end, Viterbi decoding (with its back-pointer memory, and with a
// network's tempo output beside the activations), tuning, the whole neural beat analysis with
// a network of the shipped size and with the shipped network, the older estimator, and
// Debian's aubio beat tracker on the same audio when it is installed.

#include "BuildPaths.h"
#include "analysis/beats/BeatEstimator.h"
#include "analysis/beats/LogFrequencySpectrogram.h"
#include "analysis/beats/RnnBeatTracker.h"
#include "analysis/beats/TuningEstimation.h"
#include "audio/AudioFileLoader.h"
#include "separation/OrtApiLoader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>

namespace
{
// loadFile resamples to this rate and syntheticSong generates at it, so a sample count divided by
// kRate gives seconds throughout. The hops passed in timeConstantQ are counted in samples at this
// rate too.
constexpr int kRate = 11025;
constexpr double kPi = 3.14159265358979323846;

/** Four minutes of drums and detuned chords (fixed seed) at 124 BPM. */
std::vector<float> syntheticSong()
{
    // 240 s at 11025 Hz gives 2,646,000 samples.
    const int length = 240 * kRate;
    std::vector<float> s ((size_t) length, 0.0f);
    std::mt19937 random (3);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::uniform_int_distribution<int> note (48, 76);

    // One beat lasts 0.4839 s, or about 5334.7 samples. The loop below places 495 hits, which is
    // the number to hold the printed beat counts against.
    const double beat = 60.0 / 124.0;
    for (double t = 0.25; t < 239.5; t += beat)
    {
        // The position is kept in seconds and truncated only here, so the fraction of a sample
        // lost at one hit does not add up over the song.
        const auto start = (size_t) (t * kRate);
        // Each hit is a noise burst over a 55 Hz tone, cut after 900 samples (82 ms). The noise
        // falls to 1/e in 150 samples and the tone in 400, so the attack is broadband and the tail
        // low.
        for (size_t i = 0; i < 900 && start + i < s.size(); ++i)
            s[start + i] += 0.5f * noise (random) * std::exp (-(float) i / 150.0f)
                          + 0.6f * (float) std::sin (2.0 * kPi * 55.0 * i / kRate) * std::exp (-(float) i / 400.0f);
    }
    // Four beats truncate to 21338 samples, so 124 chords fit and the last 88 samples hold none.
    // Chords start at sample 0 and drums at 0.25 s, so chord changes do not coincide with the
    // hits.
    const int chord = (int) (4 * beat * kRate);
    for (int start = 0; start + chord < length; start += chord)
        for (int v = 0; v < 3; ++v)
        {
            // Note 69 is 440 Hz, and the added 0.17 semitone raises each chord tone by 17 cents:
            // note 69 becomes about 444.3 Hz. The estimate printed by timeTuning can be compared
            // with +17 cents.
            const double f = 440.0 * std::pow (2.0, (note (random) - 69 + 0.17) / 12.0);
            for (int i = 0; i < chord; ++i)
                s[(size_t) (start + i)] += 0.08f * (float) std::sin (2.0 * kPi * f * i / kRate);
        }
    return s;
}

// Decodes the file, averages its channels to mono and resamples to kRate. An unreadable or empty
// file returns false before out is touched.
bool loadFile (const juce::File& file, std::vector<float>& out)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto reader = AudioFileLoader::createReaderFor (formats, file);
    if (reader == nullptr || reader->lengthInSamples <= 0)
        return false;

    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    std::vector<float> mono ((size_t) buffer.getNumSamples(), 0.0f);
    // Each channel is divided by the channel count before adding, so the mix stays within the
    // input's range: 0.8 and 0.4 give 0.6.
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            mono[(size_t) i] += buffer.getSample (c, i) / (float) buffer.getNumChannels();

    // The ratio is input samples per output sample, 4.0 for a 44100 Hz file. Dividing the length
    // by it and truncating sizes the output to the input that is available.
    const double ratio = reader->sampleRate / kRate;
    out.assign ((size_t) ((double) mono.size() / ratio), 0.0f);
    juce::LagrangeInterpolator resampler;
    resampler.process (ratio, mono.data(), out.data(), (int) out.size());
    return true;
}

// Runs the callable once and returns wall-clock seconds. Results leave through variables captured
// by reference, and whatever a caller sets up outside the lambda is not counted. The steady clock
// keeps system time changes out of the figure.
template <typename Function>
double secondsOf (Function&& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

// The target is only printed, never compared with the time, so a slow stage does not change the
// exit status. For a 240 s song, 1.2 s prints as 0.0050.
void report (const char* stage, double seconds, double songSeconds, const char* target)
{
    std::printf ("%-34s %8.3f s   %6.4f of the song   (target %s)\n", stage, seconds, seconds / songSeconds, target);
}

/** The front end at the beat analysis's settings and at the sections' finer ones. */
std::shared_ptr<Block2d<float>> timeConstantQ (const std::vector<float>& song, double songSeconds)
{
    std::shared_ptr<Block2d<float>> spectrogram;
    const double cq = secondsOf ([&] {
        // A hop of 128 at 11025 Hz gives 86.13 frames per second, the same as the 44100/512 handed
        // to the decoders in timeDecoding. Changing one requires changing the other.
        spectrogram = computeLogFrequencySpectrogram (song.data(), (int) song.size(),
                                                      { .sampleRate = kRate,
                                                        .hop = 128,
                                                        .bandsPerOctave = 12,
                                                        .referenceHz = 440.0,
                                                        .minimumHz = 30.0,
                                                        .maxBands = 81,
                                                        .logCompression = true });
    });
    report ("constant-Q front end (81 bands)", cq, songSeconds, "<= 1 s");
    const double cqSections = secondsOf ([&] {
        // The result is dropped because only the time matters here; the decoder input comes from
        // the first spectrogram. 252 bands at 36 per octave cover seven octaves.
        computeLogFrequencySpectrogram (song.data(), (int) song.size(),
                                        { .sampleRate = kRate,
                                          .hop = 256,
                                          .bandsPerOctave = 36,
                                          .referenceHz = 440.0,
                                          .minimumHz = 32.703194,
                                          .maxBands = 252,
                                          .logCompression = false });
    });
    report ("constant-Q, 36 per octave (252)", cqSections, songSeconds, "none");
    return spectrogram;
}

/** Activations for the decoder: the spectrogram's positive rise, squashed to 0...1, so the
    decoder sees a realistic onset-like sequence without the network. */
std::vector<float> onsetActivations (const Block2d<float>& spectrogram)
{
    std::vector<float> activations ((size_t) spectrogram.rows, 0.0f);
    // Frame 0 has no predecessor to rise from, so it keeps its 0.
    for (int t = 1; t < spectrogram.rows; ++t)
    {
        float rise = 0.0f;
        for (int k = 0; k < spectrogram.cols; ++k)
            rise += std::max (0.0f, spectrogram.at (t, k) - spectrogram.at (t - 1, k));
        // Logistic curve centred on a summed rise of 8, which gives 0.5. No rise gives about 0.018
        // and a rise of 12 about 0.88.
        activations[(size_t) t] = 1.0f / (1.0f + std::exp (-(rise * 0.5f - 4.0f)));
    }
    return activations;
}

/** Viterbi decoding and its working memory, then the same with a network's tempo output beside
    the activations: 36 classes per frame, a bump at the song's tempo, as the shipped network
    gives them. */
void timeDecoding (const std::vector<float>& activations, double songSeconds)
{
    const BeatDecoderSettings settings;
    auto withoutTempo = settings;
    // A weight of zero makes the first run decode from the activations alone. The untouched
    // settings are used for the second run.
    withoutTempo.tempoWeight = 0.0;
    // The decoder is built outside the timed lambda, so the cost of setting up its state space is
    // not part of the figure.
    const DbnBeatDecoder decoder (withoutTempo, 44100.0 / 512.0);
    std::vector<double> decoded;
    const double viterbi = secondsOf ([&] { decoder.decode (activations, decoded); });
    report ("Viterbi decoding", viterbi, songSeconds, "<= 0.5 s");
    // This model is never decoded. It is rebuilt over the decoder's own state space only so that
    // viterbiBackPointerBytes can size the back pointers for the same states.
    const HiddenMarkovModel hmm (std::make_shared<const BeatTransitionModel> (decoder.getStateSpace(), 100.0),
                                 std::make_shared<const RNNBeatTrackingObservationModel> (decoder.getStateSpace(), 16.0));
    // The figure is calculated, not measured: back pointers, two doubles per frame and two per
    // state. At four minutes, roughly 20,700 frames, the per-frame part is about 0.3 MB.
    const double memoryMb = (double) (viterbiBackPointerBytes (hmm, activations.size())
                                      + activations.size() * 2 * sizeof (double)
                                      + 2 * decoder.getStateSpace().stateCount * sizeof (double))
                          / (1024.0 * 1024.0);
    std::printf ("%-34s %8.1f MB  (target <= 20 MB), %zu beats\n", "Viterbi working memory", memoryMb, decoded.size());

    const size_t classes = 36;
    std::vector<float> tempoRows (activations.size() * classes);
    // Places 124 BPM on a logarithmic scale from the first class (0) to the last (35). The factor
    // must stay one less than classes.
    const double position = std::log (124.0 / BeatTempoPrior::kFirstClassBpm)
                            / std::log (BeatTempoPrior::kLastClassBpm / BeatTempoPrior::kFirstClassBpm) * 35.0;
    // Rows are stored frame by frame, class c of frame t at t * classes + c. A Gaussian one class
    // wide sums to about 2.5, so the division makes each row add up to roughly 1. The bump stays
    // at 124 BPM for a given audio file too.
    for (size_t t = 0; t < activations.size(); ++t)
        for (size_t c = 0; c < classes; ++c)
            tempoRows[t * classes + c] = (float) std::exp (-0.5 * std::pow ((double) c - position, 2.0)) / 2.5f;
    const DbnBeatDecoder withTempo (settings, 44100.0 / 512.0);
    const double seconds = secondsOf ([&] { withTempo.decode (activations, decoded, &tempoRows, classes); });
    report ("Viterbi decoding with tempo prior", seconds, songSeconds, "<= 0.5 s");
}

void timeTuning (const std::vector<double>& songDouble, double songSeconds)
{
    std::optional<double> tuning;
    const double tuningSeconds = secondsOf ([&] {
        tuning = estimateTuningDeviation (songDouble.data(), (int) songDouble.size(), kRate);
    });
    report ("tuning", tuningSeconds, songSeconds, "<= 1 s");
    // The estimate may be absent, in which case only the time is printed. Multiplying by 100 turns
    // a fraction of a semitone into cents, so 0.17 shows as +17.00.
    if (tuning)
        std::printf ("%-34s %+8.2f cents\n", "  estimate", *tuning * 100.0);
}

/** The whole neural beat analysis of the song with one network file. */
void timeNetwork (const std::vector<float>& song, double songSeconds, const juce::File& network, const char* label)
{
    // An exception from loading or tracking is printed under this label and goes no further, so
    // the remaining stages still run.
    try
    {
        RnnBeatTracker tracker;
        juce::MemoryBlock bytes;
        network.loadFileAsData (bytes);
        tracker.loadModelOnce (bytes.getData(), (int) bytes.getSize());
        std::shared_ptr<std::vector<double>> beats;
        // The model is loaded before the clock starts, so this covers TrackBeats alone.
        const double whole = secondsOf ([&] { beats = tracker.TrackBeats (song, kRate); });
        report (label, whole, songSeconds, "<= 3 s");
        std::printf ("%-34s %8.1f KB network, tempo output %s, downbeat output %s, %zu beats\n", "",
                     (double) bytes.getSize() / 1024.0, tracker.hasTempoOutput() ? "read" : "none",
                     tracker.hasDownbeatOutput() ? "read" : "none", beats != nullptr ? beats->size() : 0);
    }
    catch (const std::exception& e)
    {
        std::printf ("%s failed: %s\n", label, e.what());
    }
}

/** A network of the shipped size (about 700 KB), then the shipped network itself. */
void timeNetworks (const std::vector<float>& song, double songSeconds)
{
    // createTempFile only picks an unused name, so the folder has to be created before the script
    // can write into it. It is deleted with its contents at the end.
    const auto modelFolder = juce::File::createTempFile ("beat-bench");
    modelFolder.createDirectory();
    const auto model = modelFolder.getChildFile ("bench.onnx");
    juce::ChildProcess generator;
    const auto script = juce::File (LYROVANT_SOURCE_DIR).getChildFile ("tests/analysis/beats/make_test_beat_model.py");
    const auto shipped = juce::File (LYROVANT_SOURCE_DIR).getChildFile ("src/resources/models/beats.onnx");
    if (! OrtApiLoader::isAvailable())
        std::printf ("whole beat analysis: ONNX Runtime library not available\n");
    else
    {
        // The comma operator waits up to 60 seconds and discards that result; whether the model
        // file exists decides if the network is timed.
        if (generator.start (juce::StringArray { "/usr/bin/python3", script.getFullPathName(), "bench", model.getFullPathName() })
            && (generator.waitForProcessToFinish (60000), model.existsAsFile()))
            timeNetwork (song, songSeconds, model, "whole beat analysis (network)");
        else
            std::printf ("whole beat analysis: could not build the benchmark network\n");
        if (shipped.existsAsFile())
            timeNetwork (song, songSeconds, shipped, "whole beat analysis (shipped)");
    }
    modelFolder.deleteRecursively();
}

void timeOlderEstimator (const std::vector<double>& songDouble, double songSeconds)
{
    std::vector<double> olderBeats;
    const double older = secondsOf ([&] {
        // Scales 1024 samples at 44100 Hz to the analysis rate, which is exactly 256 samples or
        // about 23.2 ms. The ceiling matters only for rates that do not divide evenly.
        estimateBeatTimes (BeatEstimateParams (kRate, (int) std::ceil (kRate * 1024.0 / 44100.0)), songDouble, olderBeats, {});
    });
    report ("older beat estimator", older, songSeconds, "none");
    std::printf ("%-34s %8.1f BPM, %zu beats\n", "", tempo_from_beats (olderBeats), olderBeats.size());
}

/** Debian's aubio on the same audio: the given file itself, or the synthetic song as a 44100 Hz
    WAV file (aubio's defaults are made for that rate). False when the WAV cannot be written. */
bool timeAubio (const std::vector<float>& song, double songSeconds, const juce::File& source)
{
    const juce::File aubio ("/usr/bin/aubio");
    if (! aubio.existsAsFile())
    {
        std::printf ("aubio beat tracker: not installed (apt-get install aubio-tools)\n");
        return true;
    }
    // The temporary file is deleted when this object goes out of scope, so it must live until
    // aubio has finished reading.
    juce::TemporaryFile temporaryWav (".wav");
    auto wav = source;
    // main leaves source empty for the synthetic song, and that is what selects writing a WAV
    // here.
    if (wav == juce::File())
    {
        wav = temporaryWav.getFile();
        // Four output samples per input sample, with the matching step of 0.25, turn 11025 Hz into
        // 44100 Hz.
        std::vector<float> upsampled (song.size() * 4);
        juce::LagrangeInterpolator resampler;
        resampler.process (0.25, song.data(), upsampled.data(), (int) upsampled.size());
        juce::WavAudioFormat format;
        // The writer lives only inside this block. Its destruction completes the WAV file on disk
        // before aubio opens it.
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::FileOutputStream (wav), 44100.0, 1, 16, {}, 0));
        if (writer == nullptr)
            return false;
        const float* channels[] = { upsampled.data() };
        writer->writeFromFloatArrays (channels, 1, (int) upsampled.size());
    }
    juce::ChildProcess process;
    juce::String output;
    const double aubioSeconds = secondsOf ([&] {
        // Reading all output waits for the process to end, so the time includes program start and
        // reading the audio file, unlike the stages above. If the start fails, output stays empty.
        if (process.start (juce::StringArray { aubio.getFullPathName(), "beat", wav.getFullPathName() }))
            output = process.readAllProcessOutput();
    });
    report ("aubio beat (same audio)", aubioSeconds, songSeconds, "reference");
    // Counts one beat per output line. Trimming first keeps the final newline from adding an empty
    // line to the count.
    std::printf ("%-34s %8d beats\n", "", juce::StringArray::fromLines (output.trim()).size());
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    std::vector<float> song;
    juce::File source;
    if (argc > 1)
    {
        // A relative path is resolved against the working directory, while an absolute one is used
        // as it stands.
        source = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
        if (! loadFile (source, song))
        {
            std::fprintf (stderr, "Cannot read audio file: %s\n", argv[1]);
            return 1;
        }
    }
    else
    {
        song = syntheticSong();
    }
    const double songSeconds = (double) song.size() / kRate;
    std::printf ("Song: %s, %.1f s at %d Hz\n\n", argc > 1 ? argv[1] : "synthetic", songSeconds, kRate);

    const auto spectrogram = timeConstantQ (song, songSeconds);
    timeDecoding (onsetActivations (*spectrogram), songSeconds);
    // Tuning and the older estimator take doubles, so the song is converted once here, outside
    // their timings.
    const std::vector<double> songDouble (song.begin(), song.end());
    timeTuning (songDouble, songSeconds);
    timeNetworks (song, songSeconds);
    timeOlderEstimator (songDouble, songSeconds);
    // A missing aubio still counts as success; failure to write its WAV makes the exit status 1.
    return timeAubio (song, songSeconds, source) ? 0 : 1;
}
