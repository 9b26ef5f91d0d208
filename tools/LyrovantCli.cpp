// Command-line access to the program's beat analysis, for training and evaluating the beat
// network outside the GUI.
//
//   lyrovant-cli features IN.wav OUT.npy
//       Writes the network input the program computes for the song: the log-frequency
//       spectrogram of the song's analysis signal, float32 [frames, 81], as a NumPy .npy file.
//   lyrovant-cli beats IN.wav [--model M.onnx] [--older]
//       Prints the song's beat times in seconds, one per line: the network and its decoder
//       (the installed model unless --model is given), or the older estimator with --older.
//
// The audio goes through the same path as a song opened in the program: the song loader
// (44.1 kHz working rate), then the audio model's mono 11025 Hz analysis copy. Errors are one
// line on stderr and exit status 1 (2 for a usage error).

#include "analysis/beats/BeatEstimator.h"
#include "analysis/beats/LogFrequencySpectrogram.h"
#include "analysis/beats/RnnBeatTracker.h"
#include "app/AppPaths.h"
#include "app/Identifiers.h"
#include "model/AudioDataModel.h"
#include "separation/OrtApiLoader.h"
#include "separation/SharedOrtEnvironment.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
constexpr int kAnalysisRate = 11025;
constexpr int kNumBands = 81;

// The bar detection job delivers every network beat one frame of the 44.1 kHz grid later
// than the decoder's frame time; the tool prints what the program would store.
constexpr double kNetworkBeatOffsetSeconds = 512.0 / 44100.0;

const char* const kUsage = "usage: lyrovant-cli features IN.wav OUT.npy | lyrovant-cli beats IN.wav [--model M.onnx] [--older]";

/** A failure to report: one line on stderr, then exit status 1. */
struct CliError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

/** A malformed command line: one line with the usage, then exit status 2. */
struct UsageError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

/** Keeps the song loader's log lines off stderr, which carries only our own error line. */
class SilentLogger : public juce::Logger
{
    void logMessage (const juce::String&) override {}
};

/** Notes how the audio model's load ended. */
class LoadWatcher : public AudioDataModel::Listener
{
public:
    void audioLoadFinished (int status, std::shared_ptr<juce::PositionableAudioSource>, double) override
    {
        finalStatus = status;
    }
    std::optional<int> finalStatus;
};

juce::File fileFromArgument (const std::string& argument)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (argument));
}

/** The song's analysis signal exactly as the analyses get it: loaded by the audio model, mixed
    to mono at 11025 Hz and peak-normalised. */
std::vector<float> loadAnalysisSignal (const juce::File& file)
{
    if (! file.existsAsFile())
        throw CliError ("no such audio file: " + file.getFullPathName().toStdString());

    AudioDataModel model { juce::ValueTree (IDs::AudioData) };
    LoadWatcher watcher;
    model.addListener (&watcher);
    model.LoadPrimaryAudio (file.getFullPathName(), false);
    // The foreground load reads the file now; its reports arrive through the message loop.
    while (! watcher.finalStatus.has_value())
        if (! juce::MessageManager::getInstance()->runDispatchLoopUntil (20))
            break;
    model.removeListener (&watcher);

    if (watcher.finalStatus != AudioFileLoader::Finished)
        throw CliError ("cannot read audio file: " + file.getFullPathName().toStdString());

    const auto mono = model.getAudioBufferMono11k (true);
    if (mono == nullptr || mono->empty())
        throw CliError ("the audio file holds no samples: " + file.getFullPathName().toStdString());
    return std::vector<float> (mono->begin(), mono->end());
}

/** The tracker's network input for the analysis signal: one row per frame, 81 bands. */
std::shared_ptr<Block2d<float>> computeNetworkInput (const std::vector<float>& signal)
{
    // The same call, with the same settings, as RnnBeatTracker::ComputeActivations makes.
    return computeLogFrequencySpectrogram (signal.data(), (int) signal.size(), kAnalysisRate,
                                           RnnBeatTracker::hopSizeForSampleRate (kAnalysisRate), 12, 440.0, 30.0,
                                           kNumBands, true);
}

/** A little-endian float32 C-order .npy file (format 1.0) of rows x cols values. */
juce::MemoryBlock makeNpy (const float* values, int rows, int cols)
{
    juce::String header = "{'descr': '<f4', 'fortran_order': False, 'shape': (" + juce::String (rows) + ", "
                        + juce::String (cols) + "), }";
    // Magic (6) + version (2) + length (2) + header, padded with spaces and ended by a newline
    // to a multiple of 64 bytes, as the format asks.
    const int unpadded = 10 + header.length() + 1;
    header += juce::String::repeatedString (" ", (64 - unpadded % 64) % 64) + "\n";

    juce::MemoryOutputStream out;
    out.write ("\x93NUMPY\x01\x00", 8);
    out.writeShort ((short) header.length()); // JUCE writes little-endian
    out.write (header.toRawUTF8(), (size_t) header.length());
    for (size_t i = 0, n = (size_t) rows * (size_t) cols; i < n; ++i)
        out.writeFloat (values[i]); // little-endian IEEE 754
    return out.getMemoryBlock();
}

/** Writes through a temporary file, so a failed write never leaves half a file behind. */
void writeFileAtomically (const juce::File& target, const juce::MemoryBlock& bytes)
{
    if (! target.getParentDirectory().isDirectory())
        throw CliError ("no such folder for the output file: " + target.getParentDirectory().getFullPathName().toStdString());
    juce::TemporaryFile temporary (target);
    if (! temporary.getFile().replaceWithData (bytes.getData(), bytes.getSize())
        || ! temporary.overwriteTargetFileWithTemporary())
        throw CliError ("cannot write " + target.getFullPathName().toStdString());
}

int runFeatures (const std::vector<std::string>& args)
{
    if (args.size() != 2)
        throw UsageError ("features takes IN.wav OUT.npy");
    const auto output = fileFromArgument (args[1]);
    const auto spectrogram = computeNetworkInput (loadAnalysisSignal (fileFromArgument (args[0])));
    if (spectrogram->rows > 0 && spectrogram->cols != kNumBands)
        throw CliError ("the front end gave " + std::to_string (spectrogram->cols) + " bands instead of 81");
    writeFileAtomically (output, makeNpy (spectrogram->data.data(), spectrogram->rows, kNumBands));
    return 0;
}

/** The missing runtime's message names the places searched. */
std::string runtimeSearchPaths()
{
    std::string joined;
    for (const auto& p : OrtApiLoader::getCandidatePaths())
        joined += (joined.empty() ? "" : ", ") + p;
    return joined;
}

/** Beat times of the network and its decoder, as the bar detection job delivers them. */
std::vector<double> networkBeats (const std::vector<float>& signal, const juce::File& modelFile)
{
    juce::MemoryBlock modelBytes;
    if (! modelFile.existsAsFile() || ! modelFile.loadFileAsData (modelBytes) || modelBytes.getSize() == 0)
        throw CliError ("beat model not found or empty: " + modelFile.getFullPathName().toStdString());
    if (modelBytes.getSize() > (size_t) std::numeric_limits<int>::max())
        throw CliError ("beat model too large: " + modelFile.getFullPathName().toStdString());
    if (! OrtApiLoader::isAvailable())
        throw CliError ("the ONNX Runtime library was not found (looked in " + runtimeSearchPaths() + ")");

    // The session must go before the runtime's shared environment, whatever happens.
    struct Session
    {
        RnnBeatTracker tracker;
        ~Session()
        {
            tracker.unload();
            releaseSharedOrtEnv();
        }
    } session;

    std::shared_ptr<std::vector<double>> beats;
    try
    {
        // The program loads its network from bytes in memory; so does the tool.
        session.tracker.loadModelOnce (modelBytes.getData(), (int) modelBytes.getSize());
        beats = session.tracker.TrackBeats (signal, kAnalysisRate);
    }
    catch (const std::exception& e)
    {
        throw CliError ("the beat network failed (" + modelFile.getFileName().toStdString() + "): " + e.what());
    }
    if (beats == nullptr)
        throw CliError ("the beat network could not run on " + modelFile.getFullPathName().toStdString());

    std::vector<double> times (*beats);
    for (auto& t : times)
        t += kNetworkBeatOffsetSeconds;
    return times;
}

int runBeats (const std::vector<std::string>& args)
{
    if (args.empty())
        throw UsageError ("beats takes IN.wav");
    std::optional<juce::File> modelFile;
    bool older = false;
    for (size_t i = 1; i < args.size(); ++i)
    {
        if (args[i] == "--older")
            older = true;
        else if (args[i] == "--model" && i + 1 < args.size())
            modelFile = fileFromArgument (args[++i]);
        else
            throw UsageError ("unknown option for beats: " + args[i]);
    }

    const auto signal = loadAnalysisSignal (fileFromArgument (args[0]));
    std::vector<double> beats;
    if (older)
    {
        const std::vector<double> samples (signal.begin(), signal.end());
        const BeatEstimateParams params (kAnalysisRate, (int) std::ceil (kAnalysisRate * 1024.0 / 44100.0));
        if (! estimateBeatTimes (params, samples, beats, {}))
            throw CliError ("the older beat estimator found no beats in " + args[0]);
    }
    else
    {
        beats = networkBeats (signal, modelFile.value_or (AppPaths::getInstalledDataFolder().getChildFile ("models/beats.onnx")));
    }

    for (double t : beats)
        std::printf ("%.6f\n", t);
    std::fflush (stdout);
    return 0;
}
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    SilentLogger silentLogger;
    juce::Logger::setCurrentLogger (&silentLogger);

    int status = 0;
    std::vector<std::string> args (argv + std::min (argc, 2), argv + argc);
    const std::string command = argc > 1 ? argv[1] : "";
    try
    {
        if (command == "features")
            status = runFeatures (args);
        else if (command == "beats")
            status = runBeats (args);
        else
            throw UsageError (command.empty() ? "no command given" : "unknown command: " + command);
    }
    catch (const UsageError& e)
    {
        std::cerr << "lyrovant-cli: " << e.what() << " (" << kUsage << ")" << std::endl;
        status = 2;
    }
    catch (const std::exception& e)
    {
        std::cerr << "lyrovant-cli: " << e.what() << std::endl;
        status = 1;
    }

    juce::Logger::setCurrentLogger (nullptr);
    return status;
}
