#pragma once

#include "support/PumpUntil.h"
#include "support/TestSignals.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

/** Helpers that make test audio at run time: signals, WAV files written by the framework, and
    other formats converted with Debian's sox, ffmpeg and lame (run with argument lists). */
namespace audio_test_files
{
/** A sine of the given frequency and amplitude on every channel (channel c has phase c * 0.5). */
inline juce::AudioBuffer<float> makeSine (int numChannels, int numSamples, double sampleRate, double frequency,
                                          float amplitude = 0.5f)
{
    return testing_support::makeSine (numChannels, numSamples, sampleRate, frequency, amplitude, 0.5);
}

/** Writes a buffer as 16-bit (or 24/32-bit) WAV. */
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, int bits = 16);

/** Runs a program with an argument list, waits up to timeoutMs; true on exit code 0. */
bool run (const juce::StringArray& args, int timeoutMs = 60000);

/** Makes `target` (its extension picks the format) from a WAV source with ffmpeg, sox or lame:
    ".mp3" through lame, ".m4a"/".aac" through ffmpeg, others through sox. */
bool convert (const juce::File& wav, const juce::File& target);

using testing_support::pumpUntil;

/** Root mean square of a channel span. */
float rms (const float* data, int n);

/** Frequency (Hz) of the largest peak of a channel, by counting zero crossings. */
double estimateFrequency (const float* data, int n, double sampleRate);
}
