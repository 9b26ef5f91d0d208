// Peak memory of a long song, loaded and analysed, against its stereo float buffer at 44.1 kHz
// (frames x 2 x 4 bytes). Each case runs in a child process of its own and is measured there
// (getrusage: the child's peak resident size):
//   - program: the song opened as the program opens it (a song document over the program's data
//     models, its audio loaded on a job pool of the program's three workers, with its waveform
//     displays) and the document's whole analysis run (tuning, beats, chords, key, sections, bar
//     grid) to its end;
//   - analyze: lyrovant-analyze on the file.
// Target: at most 2 x the stereo float buffer in both.
//
// Usage: lyrovant-bench-memory [FILE...]   (default: generated audio, a 1-hour MP3 and a 3-hour
// 16-bit WAV, in a temporary folder)

#include "SongAnalysisSession.h"

#include "analysis/beats/RnnBeatTracker.h"
#include "app/HeapPolicy.h"
#include "audio/AudioFileLoader.h"
#include "separation/SharedOrtEnvironment.h"

#include <juce_events/juce_events.h>

#include <cstdio>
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

// The child's side of the "program" case. Exit status 0 when the song loaded and every step of its
// analysis completed.
int runProgramCase (const juce::String& path)
{
    HeapPolicy::serveLargeBlocksFromTheSystem();
    juce::ScopedJuceInitialiser_GUI juce;
    SilentLogger silent;
    juce::Logger::setCurrentLogger (&silent);
    int status = 1;
    try
    {
        SongAnalysisSession session ({});
        const auto outcome = session.analyse (juce::File (path), 2 * 3600 * 1000);
        status = outcome.audioLoaded && outcome.failedSteps == 0 ? 0 : 1;
    }
    catch (const std::exception&)
    {
        status = 1;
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

    juce::Array<juce::File> files;
    for (int i = 1; i < argc; ++i)
        files.add (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (juce::CharPointer_UTF8 (argv[i]))));

    juce::TemporaryFile folderHolder;
    const auto folder = folderHolder.getFile();
    if (files.isEmpty())
    {
        folder.createDirectory();
        // Tones, a pulse and pink noise: the analyses find something to work on.
        const auto generate = [&folder] (const juce::String& name, double seconds)
        {
            const auto wav = folder.getChildFile (name);
            return runTool ({ "sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav.getFullPathName(), "synth",
                              juce::String (seconds), "sine", "220", "square", "2", "pinknoise", "remix", "1,2,3", "1,2,3",
                              "gain", "-9" })
                       ? wav
                       : juce::File();
        };
        const auto hour = generate ("hour.wav", 3600.0);
        const auto mp3 = folder.getChildFile ("1-hour.mp3");
        if (hour == juce::File() || ! runTool ({ "lame", "--quiet", "-b", "128", hour.getFullPathName(), mp3.getFullPathName() }))
        {
            std::printf ("sox or lame failed\n");
            folder.deleteRecursively();
            return 1;
        }
        hour.deleteFile();
        files.add (mp3);
        const auto threeHours = generate ("3-hours.wav", 3.0 * 3600.0);
        if (threeHours == juce::File())
        {
            std::printf ("sox failed\n");
            folder.deleteRecursively();
            return 1;
        }
        files.add (threeHours);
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
