// Decode + resample speed and peak memory of song loading.
//
// Makes a 5-minute test song (tones and noise from sox) at 48 kHz and at 44.1 kHz, encodes it as
// MP3 (lame) and FLAC (sox), then loads each into the 44.1 kHz working buffer the way the song
// loader does, on this thread, and prints: speed as a multiple of real time (target >= 50x on one
// core) and the peak memory the load added as a multiple of the float buffer (target <= 1.2x).
//
// Usage: lyrovant-bench-decode [seconds]   (default 300)

#include "audio/AudioFileLoader.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace
{
bool run (const juce::StringArray& args)
{
    juce::ChildProcess p;
    if (! p.start (args, juce::ChildProcess::wantStdErr | juce::ChildProcess::wantStdOut))
        return false;
    p.readAllProcessOutput();
    return p.waitForProcessToFinish (600000) && p.getExitCode() == 0;
}

long readStatusKb (const char* key)
{
    std::ifstream in ("/proc/self/status");
    std::string line;
    while (std::getline (in, line))
        if (line.rfind (key, 0) == 0)
            return std::stol (line.substr (std::string (key).size()));
    return -1;
}

void resetPeakRss()
{
    std::ofstream ("/proc/self/clear_refs") << "5";
}

struct Result
{
    double seconds = 0;
    int samples = 0;
    int channels = 0;
    long peakAddedKb = 0;
    bool ok = false;
};

Result load (const juce::File& file)
{
    Result r;
    ReferenceCountedBuffer::Ptr kept;
    resetPeakRss();
    const long baseKb = readStatusKb ("VmRSS:");
    const auto start = juce::Time::getMillisecondCounterHiRes();

    auto reader = AudioFileLoader::createReaderFor (file, 44100.0);
    // The reports are posted to the message queue; the last one holds the finished buffer.
    AudioFileLoader::startLoadAudioJob (std::move (reader), 44100.0,
                                        [&kept, &r] (ReferenceCountedBuffer::Ptr b, AudioFileLoader::CallbackStatus s, int n, int)
                                        {
                                            if (s == AudioFileLoader::Finished)
                                            {
                                                kept = b;
                                                r.samples = n;
                                                r.ok = true;
                                            }
                                        },
                                        0, false, "Load Audio");
    r.seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    r.peakAddedKb = readStatusKb ("VmHWM:") - baseKb;

    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    if (kept != nullptr)
        r.channels = kept->getNumChannels();
    return r;
}
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const double songSeconds = argc > 1 ? juce::jmax (1.0, juce::String (argv[1]).getDoubleValue()) : 300.0;

    juce::TemporaryFile folderHolder;
    const auto folder = folderHolder.getFile();
    folder.createDirectory();

    std::printf ("Song loading benchmark: %.0f s of stereo audio, one thread\n\n", songSeconds);
    std::printf ("%-28s %10s %12s %14s %12s\n", "file", "load (s)", "x real time", "peak / buffer", "samples");

    for (int rate : { 48000, 44100 })
    {
        auto wav = folder.getChildFile ("song" + juce::String (rate) + ".wav");
        // A few tones plus pink noise: enough structure that the codecs do real work.
        if (! run ({ "sox", "-n", "-r", juce::String (rate), "-c", "2", "-b", "16", wav.getFullPathName(), "synth",
                     juce::String (songSeconds), "sine", "220", "sine", "330", "pinknoise", "remix", "1,2,3", "1,2,3",
                     "gain", "-6" }))
        {
            std::printf ("sox failed\n");
            return 1;
        }

        const juce::File files[] = { wav.withFileExtension (".mp3"), wav.withFileExtension (".flac") };
        run ({ "lame", "--quiet", "-b", "192", wav.getFullPathName(), files[0].getFullPathName() });
        run ({ "sox", wav.getFullPathName(), files[1].getFullPathName() });

        for (const auto& f : files)
        {
            const auto r = load (f);
            const double bufferKb = (double) r.samples * r.channels * sizeof (float) / 1024.0;
            std::printf ("%-28s %10.3f %12.1f %14.2f %12d%s\n", (f.getFileName() + (rate != 44100 ? " (resampled)" : "")).toRawUTF8(),
                         r.seconds, songSeconds / r.seconds, bufferKb > 0 ? r.peakAddedKb / bufferKb : 0.0, r.samples,
                         r.ok ? "" : "  LOAD FAILED");
        }
        wav.deleteFile();
    }
    folder.deleteRecursively();
    std::printf ("\ntargets: >= 50x real time, peak <= 1.2 x the float buffer\n");
    return 0;
}
