/*
 * Produces audio files for tests and measures decoded sound. writeWav makes the WAV source, and
 * convert passes it to an external encoder through run; all three report failure by returning
 * false. rms and estimateFrequency work on plain sample spans and keep no state.
 */
#include "AudioTestFiles.h"

#include <juce_events/juce_events.h>

#include <cmath>

namespace audio_test_files
{
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, int bits)
{
    // An output stream opened on an existing file appends, so the old file has to go first.
    file.deleteFile();
    juce::WavAudioFormat wav;
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, (unsigned) buffer.getNumChannels(),
                                                                          bits, {}, 0));
    if (writer == nullptr)
        return false;
    // The writer owns the stream from here; leaving it in the unique_ptr too would delete it
    // twice.
    stream.release();
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

bool run (const juce::StringArray& args, int timeoutMs)
{
    juce::ChildProcess p;
    if (! p.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return false;
    // Draining the pipe first keeps a child with much output from blocking on a full one.
    p.readAllProcessOutput();
    if (! p.waitForProcessToFinish (timeoutMs))
    {
        p.kill();
        return false;
    }
    return p.getExitCode() == 0;
}

bool convert (const juce::File& wav, const juce::File& target)
{
    target.deleteFile();
    const auto ext = target.getFileExtension().toLowerCase();
    if (ext == ".mp3")
        return run ({ "lame", "--quiet", "-b", "192", wav.getFullPathName(), target.getFullPathName() });
    if (ext == ".m4a" || ext == ".aac")
        return run ({ "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", wav.getFullPathName(), "-c:a", "aac", "-b:a", "160k",
                      target.getFullPathName() });
    if (ext == ".mogg")
    {
        // sox picks the format from the extension, so song.mogg is first written as song.tmp.ogg.
        auto ogg = target.withFileExtension (".tmp.ogg");
        const bool ok = run ({ "sox", wav.getFullPathName(), ogg.getFullPathName() }) && ogg.moveFileTo (target);
        return ok;
    }
    return run ({ "sox", wav.getFullPathName(), target.getFullPathName() });
}

float rms (const float* data, int n)
{
    double s = 0;
    for (int i = 0; i < n; ++i)
        s += (double) data[i] * data[i];
    return n > 0 ? (float) std::sqrt (s / n) : 0.0f;
}

double estimateFrequency (const float* data, int n, double sampleRate)
{
    int crossings = 0;
    for (int i = 1; i < n; ++i)
        if ((data[i - 1] < 0.0f) != (data[i] < 0.0f))
            ++crossings;
    // Two crossings make one cycle, and n samples span n - 1 intervals: 800 crossings in 40001
    // samples at 44100 Hz give 441 Hz.
    return n > 1 ? crossings / 2.0 * sampleRate / (n - 1) : 0.0;
}
}
