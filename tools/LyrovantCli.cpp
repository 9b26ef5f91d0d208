// Command-line access to the program's beat analysis, for training and evaluating the beat
// network outside the GUI.
//
//   lyrovant-cli features IN.wav OUT.npy
//       Writes the network input the program computes for the song: the log-frequency
//       spectrogram of the song's analysis signal, float32 [frames, 81], as a NumPy .npy file.
//   lyrovant-cli beats IN.wav [--model M.onnx] [--older] [--activations]
//       Prints the song's beat times in seconds, one per line: the network and its decoder
//       (the installed model unless --model is given), or the older estimator with --older.
//       --activations prints the network's output instead, "seconds activation" per frame
//       (frame k at k / frame rate) and, when the network has a tempo output, that frame's
//       tempo-class probabilities after them, to see what the decoder was given. --decoder
//       MIN,MAX,LAMBDA[,TEMPO] decodes with another tempo range (BPM), transition lambda and
//       weight of the network's tempo output, to compare settings.
//   lyrovant-cli separate IN OUTDIR [--model FILE] [--quality 0|1]
//       Separates the song into one WAV file per stem in OUTDIR through the program's own stem
//       separation (the installed model unless --model is given) and prints the files written.
//   lyrovant-cli export-midi SONG OUT.mid [--start S] [--end S] [--at S] [--transpose N] [--name TEXT]
//       Writes a saved song's tempo map, time signatures, key, chords, sections, lyric lines and
//       note markers as a MIDI file of markers, as the program exports it.
//   lyrovant-cli export-musicxml SONG OUT.musicxml [--notes FILE.mid] [--snap 0..4] [--no-chords]
//                [--start S] [--end S] [--title TEXT]
//       Writes a saved song as a MusicXML score: bars, time signatures, key, tempo, chords and
//       sections, with the song's extracted notes and each note track of the MIDI file as a part,
//       or a chord sheet without any.
//
// The audio goes through the same path as a song opened in the program: the song loader
// (44.1 kHz working rate), then the audio model's mono 11025 Hz analysis copy. Errors are one
// line on stderr and exit status 1 (2 for a usage error).

#include "AnalysisRunner.h"
#include "ExportCommands.h"
#include "SeparateCommand.h"

#include "analysis/beats/BeatEstimator.h"
#include "analysis/beats/RnnBeatTracker.h"
#include "app/HeapPolicy.h"
#include "app/AppPaths.h"
#include "separation/OrtApiLoader.h"
#include "separation/SharedOrtEnvironment.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdio>
#include <cstring>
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

const char* const kUsage = "usage: lyrovant-cli features IN.wav OUT.npy | lyrovant-cli beats IN.wav [--model M.onnx] [--older] [--activations] [--decoder MIN,MAX,LAMBDA[,TEMPO]] | lyrovant-cli separate IN OUTDIR [--model FILE] [--quality 0|1] | lyrovant-cli export-midi SONG OUT.mid [--start S] [--end S] [--at S] [--transpose N] [--name TEXT] | lyrovant-cli export-musicxml SONG OUT.musicxml [--notes FILE.mid] [--snap 0..4] [--no-chords] [--start S] [--end S] [--title TEXT]";

/** A malformed command line: one line with the usage, then exit status 2. */
using UsageError = CliUsageError;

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

/** What the network gave the decoder: one activation per frame and, when the network has a
    tempo output, tempoClasses probabilities per frame. */
struct NetworkOutputs
{
    std::vector<float> activations, tempo;
    size_t tempoClasses = 0;
    double frameRate = 0.0;
};

/** Beat times of the network and its decoder, as the bar detection job delivers them; the
    network's outputs go to `outputs` when given. */
std::vector<double> networkBeats (const std::vector<float>& signal, const juce::File& modelFile,
                                  NetworkOutputs* outputs = nullptr,
                                  const std::optional<BeatDecoderSettings>& decoderSettings = std::nullopt)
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
        if (decoderSettings.has_value())
            session.tracker.setDecoderSettings (*decoderSettings);
        session.tracker.loadModelOnce (modelBytes.getData(), (int) modelBytes.getSize());
        BeatTrackingResult result;
        if (session.tracker.ComputeActivations (signal.data(), (unsigned) signal.size(), kAnalysisRate, result))
        {
            beats = result.beatTimes;
            if (outputs != nullptr)
            {
                if (result.outputs.count ("beats_act") != 0)
                    outputs->activations = *result.outputs["beats_act"];
                if (result.outputs.count ("tempo_act") != 0 && result.tempoClasses > 0)
                {
                    outputs->tempo = *result.outputs["tempo_act"];
                    outputs->tempoClasses = result.tempoClasses;
                }
                outputs->frameRate = session.tracker.getFrameRate();
            }
        }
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
    bool printActivations = false;
    std::optional<BeatDecoderSettings> decoderSettings;
    for (size_t i = 1; i < args.size(); ++i)
    {
        if (args[i] == "--decoder" && i + 1 < args.size())
        {
            BeatDecoderSettings settings;
            // Three or four numbers and nothing after them.
            const char* text = args[++i].c_str();
            int used = -1, usedWithTempo = -1;
            std::sscanf (text, "%lf,%lf,%lf%n,%lf%n", &settings.minBpm, &settings.maxBpm, &settings.transitionLambda,
                         &used, &settings.tempoWeight, &usedWithTempo);
            const int length = (int) std::strlen (text);
            if ((used != length && usedWithTempo != length)
                || ! (settings.minBpm >= 10.0 && settings.minBpm < settings.maxBpm && settings.maxBpm <= 600.0
                      && settings.transitionLambda > 0.0 && settings.tempoWeight >= 0.0 && settings.tempoWeight <= 100.0))
                throw UsageError ("--decoder takes MIN,MAX,LAMBDA[,TEMPO] (10 <= MIN < MAX <= 600 BPM, LAMBDA > 0, "
                                  "0 <= TEMPO <= 100)");
            decoderSettings = settings;
            continue;
        }
        if (args[i] == "--older")
            older = true;
        else if (args[i] == "--activations")
            printActivations = true;
        else if (args[i] == "--model" && i + 1 < args.size())
            modelFile = fileFromArgument (args[++i]);
        else
            throw UsageError ("unknown option for beats: " + args[i]);
    }

    if (older && printActivations)
        throw UsageError ("--activations is the network's; the older estimator has none");
    const auto signal = loadAnalysisSignal (fileFromArgument (args[0]));
    std::vector<double> beats;
    if (printActivations)
    {
        NetworkOutputs outputs;
        networkBeats (signal, modelFile.value_or (AppPaths::getInstalledDataFolder().getChildFile ("models/beats.onnx")),
                      &outputs, decoderSettings);
        const size_t classes = outputs.tempo.size() == outputs.activations.size() * outputs.tempoClasses
                                   ? outputs.tempoClasses
                                   : 0;
        for (size_t k = 0; k < outputs.activations.size(); ++k)
        {
            std::printf ("%.6f %.6f", (double) k / outputs.frameRate, (double) outputs.activations[k]);
            for (size_t c = 0; c < classes; ++c)
                std::printf (" %.6f", (double) outputs.tempo[k * classes + c]);
            std::printf ("\n");
        }
        std::fflush (stdout);
        return 0;
    }
    if (older)
    {
        const std::vector<double> samples (signal.begin(), signal.end());
        const BeatEstimateParams params (kAnalysisRate, (int) std::ceil (kAnalysisRate * 1024.0 / 44100.0));
        if (! estimateBeatTimes (params, samples, beats, {}))
            throw CliError ("the older beat estimator found no beats in " + args[0]);
    }
    else
    {
        beats = networkBeats (signal, modelFile.value_or (AppPaths::getInstalledDataFolder().getChildFile ("models/beats.onnx")),
                              nullptr, decoderSettings);
    }

    for (double t : beats)
        std::printf ("%.6f\n", t);
    std::fflush (stdout);
    return 0;
}
}

int main (int argc, char** argv)
{
    HeapPolicy::serveLargeBlocksFromTheSystem();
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
        else if (command == "separate")
            status = runSeparate (args);
        else if (command == "export-midi")
            status = runExportMidi (args);
        else if (command == "export-musicxml")
            status = runExportMusicXml (args);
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
