// Peak memory of a long song, loaded and analysed, against its stereo float buffer at 44.1 kHz
// (frames x 2 x 4 bytes). Each case runs in a child process of its own and is measured there
// (getrusage: the child's peak resident size):
//   - program: the song loader fills the working buffer, the analysis copy is made from it, then
//     the tuning and beat jobs run on the copy, as the program does when it opens a song;
//   - analyze: lyrovant-analyze on the file.
// Target: at most 2 x the stereo float buffer in both.
//
// Usage: lyrovant-bench-memory [seconds] [FILE...]   (default: 3600 s of generated audio, as a
// 16-bit WAV and an MP3; with files, those instead)

#include "analysis/beats/RnnBeatTracker.h"
#include "analysis/jobs/BarDetectorJob.h"
#include "analysis/jobs/TuningEstimatorJob.h"
#include "app/Identifiers.h"
#include "audio/AudioFileLoader.h"
#include "model/AudioDataModel.h"
#include "separation/SharedOrtEnvironment.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
class SilentLogger : public juce::Logger
{
    void logMessage (const juce::String&) override {}
};

struct LoadWatcher : AudioDataModel::Listener
{
    void audioLoadFinished (int status, std::shared_ptr<juce::PositionableAudioSource>, double) override { finalStatus = status; }
    std::optional<int> finalStatus;
};

void pumpUntil (const std::function<bool()>& done)
{
    while (! done())
        if (! juce::MessageManager::getInstance()->runDispatchLoopUntil (20))
            break;
}

// The child's side of the "program" case. Exit status 0 when the song loaded and both jobs ended.
int runProgramCase (const juce::String& path)
{
    juce::ScopedJuceInitialiser_GUI juce;
    SilentLogger silent;
    juce::Logger::setCurrentLogger (&silent);
    int status = 1;
    {
        AudioDataModel model { juce::ValueTree (IDs::AudioData) };
        LoadWatcher watcher;
        model.addListener (&watcher);
        model.LoadPrimaryAudio (path, false);
        pumpUntil ([&] { return watcher.finalStatus.has_value(); });
        model.removeListener (&watcher);

        if (watcher.finalStatus == AudioFileLoader::Finished)
        {
            bool tuned = false, tracked = false;
            // No job pool is registered, so each job runs now, as one after the other in the program.
            TuningEstimatorJob::launch (model.getAudioBufferMono11k (true), BarDetectorJob::kAnalysisRate, { 0.0, model.getAudioLength() },
                                        false, true, [&] (double, double, TuningEstimator::CallbackStatus) { tuned = true; });
            BarDetectorJob::launch (model.getAudioBufferMono11k (true), model.getPrimarySource(), { 0.0, 0.0 }, 0, true, {},
                                    [&] (juce::ValueTree, std::shared_ptr<std::vector<double>>, float, BarDetectorTask::CallbackStatus)
                                    { tracked = true; });
            pumpUntil ([&] { return tuned && tracked; });
            status = tuned && tracked ? 0 : 1;
        }
    }
    RnnBeatTracker::getInstance().unload();
    releaseSharedOrtEnv();
    juce::Logger::setCurrentLogger (nullptr);
    return status;
}

struct Peak
{
    bool ok = false;
    double gigabytes = 0.0;
};

// Runs the program at `exe` with `args` in a child process; its peak resident size.
Peak measureChild (const std::string& exe, std::vector<std::string> args)
{
    args.insert (args.begin(), exe);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    std::fflush (stdout);
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        // The child's output would only mix with the table.
        if (auto* null = std::freopen ("/dev/null", "w", stdout))
            juce::ignoreUnused (null);
        ::execv (exe.c_str(), argv.data());
        ::_exit (127);
    }
    Peak peak;
    if (pid < 0)
        return peak;
    int status = 0;
    struct rusage usage {};
    if (::wait4 (pid, &status, 0, &usage) != pid)
        return peak;
    peak.ok = WIFEXITED (status) && WEXITSTATUS (status) == 0;
    peak.gigabytes = (double) usage.ru_maxrss * 1024.0 / 1.0e9; // ru_maxrss is in KiB
    return peak;
}

bool runTool (const juce::StringArray& args)
{
    juce::ChildProcess p;
    if (! p.start (args, juce::ChildProcess::wantStdErr | juce::ChildProcess::wantStdOut))
        return false;
    p.readAllProcessOutput();
    return p.waitForProcessToFinish (1800000) && p.getExitCode() == 0;
}

// Frames at 44.1 kHz the loader makes of the file; 0 when it cannot be read.
juce::int64 workingFrames (const juce::File& file)
{
    auto reader = AudioFileLoader::createReaderFor (file, 44100.0);
    if (reader == nullptr || reader->sampleRate <= 0.0)
        return 0;
    return (juce::int64) ((double) reader->lengthInSamples * 44100.0 / reader->sampleRate);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc == 4 && std::string (argv[1]) == "--child-program")
        return runProgramCase (juce::CharPointer_UTF8 (argv[3]));

    juce::ScopedJuceInitialiser_GUI juce;
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    const auto analyze = self.getSiblingFile ("lyrovant-analyze");

    double seconds = 3600.0;
    juce::Array<juce::File> files;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String a (juce::CharPointer_UTF8 (argv[i]));
        if (i == 1 && a.containsOnly ("0123456789."))
            seconds = juce::jmax (1.0, a.getDoubleValue());
        else
            files.add (juce::File::getCurrentWorkingDirectory().getChildFile (a));
    }

    juce::TemporaryFile folderHolder;
    const auto folder = folderHolder.getFile();
    if (files.isEmpty())
    {
        folder.createDirectory();
        const auto wav = folder.getChildFile ("song.wav");
        // Tones, a pulse and pink noise: the analyses find something to work on.
        if (! runTool ({ "sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav.getFullPathName(), "synth",
                         juce::String (seconds), "sine", "220", "square", "2", "pinknoise", "remix", "1,2,3", "1,2,3", "gain", "-9" }))
        {
            std::printf ("sox failed\n");
            return 1;
        }
        files.add (wav);
        const auto mp3 = folder.getChildFile ("song.mp3");
        if (runTool ({ "lame", "--quiet", "-b", "128", wav.getFullPathName(), mp3.getFullPathName() }))
            files.add (mp3);
    }

    std::printf ("Peak memory of a loaded and analysed song, each case in a child process\n\n");
    std::printf ("%-24s %-9s %12s %14s %16s\n", "file", "case", "length (s)", "peak (GB)", "peak / buffer");
    for (const auto& file : files)
    {
        const auto frames = workingFrames (file);
        const double bufferGb = (double) frames * 2.0 * sizeof (float) / 1.0e9;
        const struct { const char* name; std::string exe; std::vector<std::string> args; } cases[] = {
            { "program", self.getFullPathName().toStdString(), { "--child-program", "-", file.getFullPathName().toStdString() } },
            { "analyze", analyze.getFullPathName().toStdString(), { file.getFullPathName().toStdString() } },
        };
        for (const auto& c : cases)
        {
            const auto peak = measureChild (c.exe, c.args);
            std::printf ("%-24s %-9s %12.0f %14.2f %16.2f%s\n", file.getFileName().toRawUTF8(), c.name, (double) frames / 44100.0,
                         peak.gigabytes, bufferGb > 0.0 ? peak.gigabytes / bufferGb : 0.0, peak.ok ? "" : "  FAILED");
            std::fflush (stdout);
        }
    }
    folder.deleteRecursively();
    std::printf ("\ntarget: peak <= 2 x the stereo float buffer (frames x 2 x 4 bytes at 44.1 kHz)\n");
    return 0;
}
