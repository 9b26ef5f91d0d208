#pragma once

#include "audio/MetronomeAudioSource.h"
#include "music/BeatSamplePositions.h"
#include "music/BeatTimings.h"
#include "music/TimeSignatureInfo.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <memory>
#include <vector>

/** Plays a song's beat data through the real playback processor and click source without a
    device, recording every click the schedules place and every span the processor hands the
    click source (its output sample, song position and step). The render tool, the metronome
    benchmark and the click-placement tests use it. Not for the audio thread.
*/
namespace MetronomeOfflineRender
{
struct Seek
{
    juce::int64 atOutputSample = 0; ///< applied at the first block that starts at or after it
    double toSeconds = 0.0;
};

struct Span
{
    juce::int64 outputSample = 0;
    int numSamples = 0;
    double position = 0.0; ///< song samples at the span's first output sample
    double step = 1.0;     ///< song samples per output sample
};

struct Settings
{
    double sampleRate = 44100.0;
    int blockSize = 512;
    double speed = 1.0;
    double startSeconds = 0.0;
    bool loop = false;
    double loopStart = 0.0, loopEnd = 0.0;
    std::vector<Seek> seeks;
    juce::int64 outputSamples = 0;
    int subdivisions = 1;
    /** Sounds of the first beat, the other beats and the subdivisions (notes 1..14, 0 none). */
    std::array<int, 3> sounds { 10, 3, 4 };
    /** Free running at bpm with beatsPerBar, transport stopped (the beat data are ignored). */
    bool freeRunning = false;
    float bpm = 120.0f;
    int beatsPerBar = 4;
    /** Keep the rendered audio (2 channels); off saves memory for long renders. */
    bool keepAudio = true;
};

struct Result
{
    juce::AudioBuffer<float> audio;
    std::vector<MetronomeAudioSource::ClickRecorder::Click> clicks;
    std::vector<Span> spans;
    juce::String error;
};

/** Renders settings.outputSamples output samples. song: the song's audio at settings.sampleRate
    (null: silence as long as the last beat plus ten seconds). */
Result render (std::shared_ptr<const BeatTimings> timings,
               std::shared_ptr<const BeatSamplePositions> positions,
               const std::vector<TimeSignatureInfo>& signatures,
               std::shared_ptr<juce::PositionableAudioSource> song,
               const Settings& settings);
}
