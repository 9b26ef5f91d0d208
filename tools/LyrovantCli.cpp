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

#include "AnalysisRunner.h"

#include "analysis/beats/BeatEstimator.h"
#include "analysis/beats/RnnBeatTracker.h"
#include "app/AppPaths.h"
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
using namespace AnalysisRunner;

// The bar detection job delivers every network beat one frame of the 44.1 kHz grid later
// than the decoder's frame time; the tool prints what the program would store.
constexpr double kNetworkBeatOffsetSeconds = 512.0 / 44100.0;

const char* const kUsage = "usage: lyrovant-cli features IN.wav OUT.npy | lyrovant-cli beats IN.wav [--model M.onnx] [--older]";

/** A malformed command line: one line with the usage, then exit status 2. */
struct UsageError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

int runFeatures (const std::vector<std::string>& args)
{
    if (args.size() != 2)
        throw UsageError ("features takes IN.wav OUT.npy");
    const auto output = fileFromArgument (args[1]);
    writeNetworkInput (loadAnalysisSignal (fileFromArgument (args[0])), output);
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
