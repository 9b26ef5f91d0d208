#pragma once

#include "audio/DspProcessor.h"

#include <functional>
#include <memory>

/** Renders a song through the real playback chain without a device: the export's straight render
    and, for loops, the live block renderer with its loop passes, gaps and fades.

    Both are driven exactly as in the application: settings travel as DspCommands through the
    processor's queue and are applied by its command drain. Not for the audio thread.
*/
class OfflinePlaybackRenderer
{
public:
    struct Settings
    {
        double speed = 1.0;
        double semitones = 0.0;
        /** Loop playback: the outer region [loopStart, loopEnd) seconds, played `repeats` times. */
        bool loop = false;
        double loopStart = 0.0, loopEnd = 0.0;
        /** The audible (inner) region; negative values take the outer region's ends. */
        double innerStart = -1.0, innerEnd = -1.0;
        int repeats = 1;
        float masterGain = 1.0f;
        int blockSize = 512;
        /** A straight render (no loop) through one stretcher in Rubber Band's offline mode instead
            of the playback chain: the same engine and options and the same length, 15-25 % less
            work (the real-time mode's resampler works out its filters sample by sample), but its
            own hop plan puts onsets up to about 5 ms from where the chain plays them. Loops always
            take the chain. */
        bool offlineStretcher = false;
    };

    /** Adds more sound into a rendered block: the source position where the block starts (source
        samples, fractional), its output sample count, the speed, and the block. */
    using BlockMixer = std::function<void (double sourcePosition, int numSamples, double speed, juce::AudioBuffer<float>&)>;

    /** The source samples [startSample, endSample) in blocks of at most blockSize output samples. */
    struct BlockRange
    {
        juce::int64 startSample = 0;
        juce::int64 endSample = 0;
        int blockSize = 512;
    };

    /** Block loop of the export: each block of the range (song, metronome, then what mixExtra
        adds) goes to write (false stops with an error); progress hears the share of the range
        read. Returns the output samples written. Stops early when the source runs out. */
    static juce::int64 renderRange (DspProcessor& processor, juce::PositionableAudioSource& source,
                                    const BlockRange& range,
                                    const std::function<bool (const juce::AudioBuffer<float>&, int)>& write,
                                    const std::function<void (double)>& progress = {},
                                    const std::function<bool()>& shouldStop = {},
                                    const BlockMixer& mixExtra = {});

    /** Renders the whole source (or the loop passes) at the source's rate into a 2-channel buffer.
        error gets a message and the result is empty when the settings cannot be rendered. */
    static juce::AudioBuffer<float> render (std::shared_ptr<juce::PositionableAudioSource> source,
                                            double sampleRate, const Settings& settings,
                                            juce::String* error = nullptr);

    /** The straight render of Settings::offlineStretcher: the whole source, stretched and
        pitch-shifted at the settings' speed and pitch, times the master gain. */
    static juce::AudioBuffer<float> renderWithOfflineStretcher (juce::PositionableAudioSource& source,
                                                                double sampleRate, const Settings& settings);

    /** Takes each block of a streamed render as it comes: two channels of numSamples samples.
        False stops the render (the block could not be kept). */
    using BlockWriter = std::function<bool (const float* const* channels, int numSamples)>;

    /** renderWithOfflineStretcher block by block: reads totalLength samples of the source from
        where it stands and hands the output to write as the stretcher gives it, so neither the
        song nor the render has to be held in memory. False when write refused a block.
        monoSource says both channels hold the same samples (a mono file): the stretcher then
        works on one channel and its output goes to both, the same samples to within float
        rounding (1e-6) for little more than half the work. */
    static bool streamWithOfflineStretcher (juce::AudioSource& source, juce::int64 totalLength, double sampleRate,
                                            const Settings& settings, const BlockWriter& write, bool monoSource = false);

    /** Why the settings cannot render a source of totalLength samples (empty when they can). */
    static juce::String checkSettings (const Settings& settings, double sampleRate, juce::int64 totalLength);

    /** The Rubber Band options of the offline stretcher at a pitch scale: the playback chain's,
        without formant keeping at scale 1, where it changes no sample but costs a tenth or more
        of the time. */
    static int offlineStretcherOptions (double pitchScale);

    /** Sends a parameter command through the processor's queue. */
    static void post (DspProcessor& processor, DspParameterType type, float value, float value2 = 0.0f);
};
