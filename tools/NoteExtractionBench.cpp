/*
 * Times note extraction on a synthetic melody and, where aubionotes is installed, that program on
 * the same audio. The melody is generated first and stays outside the timing. Signal preparation
 * takes its rate, lead-in and gate size from the analyser, and its output goes to that same
 * analyser; the printed total covers both. A missed time target changes the printed word, not the
 * return value.
 */
#include "NoteExtractionBench.h"

#include "BenchSupport.h"
#include "analysis/jobs/OVF_Job.h"
#include "analysis/pitch/YinMelodyAnalyser.h"
#include "audio/AudioFileIO.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>

namespace
{
constexpr double kRate = 44100.0;
constexpr double kSeconds = 240.0;
constexpr double kTargetSeconds = 2.0;
constexpr double kPi = 3.14159265358979323846;

/** Four minutes of one line of band-limited sawtooth notes (120-600 ms, steps and leaps, some
    rests), stereo at 44.1 kHz, fixed seed. */
ReferenceCountedBuffer::Ptr melody()
{
    const int length = (int) (kSeconds * kRate);
    ReferenceCountedBuffer::Ptr buffer (new ReferenceCountedBuffer ("allAudio", kRate, 2, length, length));
    std::mt19937 random (11);
    std::uniform_int_distribution<int> step (-3, 3), lengthMs (120, 600);
    int pitch = 67;
    // The draws from random follow a fixed order of length, rest, step; changing it gives another
    // melody and makes the figures incomparable with earlier runs.
    for (int start = (int) (0.3 * kRate); start < length;)
    {
        const int n = std::min (length - start, (int) (lengthMs (random) * kRate / 1000.0));
        const double f0 = 440.0 * std::pow (2.0, (pitch - 69) / 12.0);
        // Partials stop at 8 kHz, well under the 22.05 kHz limit, so the sawtooth doesn't alias.
        // Pitch 67 is 392 Hz and gets 20 of them; the highest pitch, 84, gets 7.
        const int harmonics = std::max (1, (int) (8000.0 / f0));
        for (int i = 0; i < n; ++i)
        {
            const double t = i / kRate;
            double v = 0.0;
            for (int k = 1; k <= harmonics; k += 1)
                v += std::sin (2.0 * kPi * k * f0 * t) / k;
            // Linear fade over 5 ms, 220.5 samples, at both ends of the note, which keeps the
            // borders between notes from adding clicks.
            const double ramp = std::min ({ 1.0, i / (0.005 * kRate), (n - i) / (0.005 * kRate) });
            const auto s = (float) (0.2 * v * ramp);
            buffer->audio.setSample (0, start + i, s);
            buffer->audio.setSample (1, start + i, s);
        }
        start += n + (random() % 8 == 0 ? (int) (0.2 * kRate) : 0);
        pitch = std::clamp (pitch + step (random), 55, 84);
    }
    return buffer;
}
} // namespace

int benchNoteExtraction()
{
    const auto buffer = melody();
    auto analyser = std::make_shared<YinMelodyAnalyser>();
    AAudioToPitch::OutputResults results;
    const AAudioToPitch::Settings settings;

    // What the note-extraction job runs on its worker thread: preparation, then the analyser.
    const auto start = std::chrono::steady_clock::now();
    const auto prepared = OVF_Job::prepareSignal (*buffer, analyser->getAnalysisRate(), analyser->getLeadInCount(),
                                                  analyser->getGateBlockSize(), 0);
    const double prepareSeconds = bench::secondsSince (start);
    if (! analyser->analyse (prepared.data(), (int) prepared.size(), analyser->getAnalysisRate(), 0.0f, &settings, nullptr, results))
    {
        std::printf ("note extraction: the analyser failed\n");
        return 1;
    }
    const double total = bench::secondsSince (start);
    const size_t notes = results.notes != nullptr ? results.notes->events.size() : 0;
    std::printf ("note extraction, %.0f-minute melody (%zu notes found): %.3f s (signal preparation %.3f s)  target <= %.1f s  %s\n",
                 kSeconds / 60.0, notes, total, prepareSeconds, kTargetSeconds, total <= kTargetSeconds ? "ok" : "MISSED");

    const auto aubio = juce::File ("/usr/bin/aubionotes");
    // Without aubionotes the benchmark still succeeds; once it is there, failing to write the file
    // or to start the program returns 1.
    if (! aubio.existsAsFile())
    {
        std::printf ("aubionotes on the same melody: not installed (aubio-tools)\n");
        return 0;
    }
    juce::TemporaryFile temp (".wav");
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    if (! writeAudioBufferToFile (temp.getFile(), buffer->audio, (int) kRate, (int) kRate, formats, 0, {}))
    {
        std::printf ("aubionotes on the same melody: could not write the audio\n");
        return 1;
    }
    juce::ChildProcess child;
    // Taken after the file is written, so the writing isn't counted. readAllProcessOutput returns
    // when the program has closed its output, so the figure covers its whole run.
    const auto aubioStart = std::chrono::steady_clock::now();
    if (! child.start (juce::StringArray { aubio.getFullPathName(), "-i", temp.getFile().getFullPathName() }))
    {
        std::printf ("aubionotes on the same melody: could not start it\n");
        return 1;
    }
    const auto output = child.readAllProcessOutput();
    const double aubioSeconds = bench::secondsSince (aubioStart);
    std::printf ("aubionotes on the same melody (reading the file included): %.3f s, %d lines\n", aubioSeconds,
                 juce::StringArray::fromLines (output.trim()).size());
    return 0;
}
