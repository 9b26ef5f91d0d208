#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

class BeatTimings;
class BeatSamplePositions;
struct TimeSignatureInfo;

/** What the playback processor needs of the metronome click source: the click source implements
    it, and the processor mixes its clicks into the song. Every call but prepareToPlay() and
    releaseResources() comes from the audio thread and must not allocate, lock or free. */
class PlaybackMetronome
{
public:
    virtual ~PlaybackMetronome() = default;

    virtual void prepareToPlay (int blockSize, double sampleRate) = 0;
    virtual void releaseResources() = 0;

    /** Whether clicks sound now. */
    virtual bool isRunning() const = 0;

    /** Adds the clicks that fall into the span; position is the song position (samples at the
        song rate) of the span's first sample, step the song samples per output sample. */
    virtual void renderBlock (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                              double position, double step) = 0;

    /** The song position jumped: find the next click again before the next render. */
    virtual void raiseNeedsResync() = 0;

    /** Swaps the beat data with the metronome's (the previous data go back to the caller). */
    virtual void setBeats (std::shared_ptr<const BeatTimings>& timings,
                           std::shared_ptr<const BeatSamplePositions>& samplePositions) = 0;

    /** Swaps the time-signature list with the metronome's. */
    virtual void setTimeSignatures (std::shared_ptr<std::vector<TimeSignatureInfo>>& signatures) = 0;
};
