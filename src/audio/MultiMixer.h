#pragma once

#include "audio/AudioMinMaxSupplier.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

/** Sums one audio source per stem track into a single playable source, with a linear gain, a
    pan and a mute flag per track. It is what plays when the song's stems play; as a min/max
    supplier it shows every channel of every track as one channel of the stem waveform.

    Threads: the track list is changed on the message thread under the mixer's lock; the audio
    thread only ever tries that lock, and a block that meets it held plays silence but still
    advances the position (the sources are re-positioned at the next block), so nothing on the
    audio thread waits, allocates or frees. The last reference to a replaced source is always
    dropped on the message thread. Gains, pans and mute flags live in fixed atomic slots that the
    message thread writes without the lock and the audio thread reads at its next block. Seeks
    from any thread only store a pending position that the next block applies.
*/
class MultiMixer : public juce::PositionableAudioSource,
                   public AudioMinMaxSupplier<float>
{
public:
    /** Tracks whose gain, pan and mute can be set; tracks beyond it play at unity, centred. */
    static constexpr int kMaxMixTracks = 64;

    /** No tracks, the given rate (0 or less becomes 44100). */
    explicit MultiMixer (double sampleRate);
    ~MultiMixer() override;

    // ---- message thread: filling and track operations

    /** Replaces all tracks: one per source (null sources are silent tracks), with the channel
        count given for each (channelCounts holds at least one per source). Tracks are named "Trk_1",
        "Trk_2", ... and get gain 1, pan 0, unmuted. */
    bool setSources (const std::vector<std::shared_ptr<juce::PositionableAudioSource>>& sources,
                     std::vector<int> channelCounts);

    /** Replaces all tracks by in-memory stereo stems, each a vector holding the left channel's
        samples followed by the right channel's. The vectors are shared, not copied. */
    bool setStemBuffers (const std::vector<std::shared_ptr<std::vector<float>>>& stems);

    /** Releases and drops every track; rate 0 until filled again. */
    void clear();

    /** Swaps one track's audio while the mixer may play: the new source is prepared and positioned
        outside the lock, only the pointer swap happens under it, and the old source is released
        here afterwards. Gain, pan, mute and name stay. False for a null source, a channel count of
        0 or less, or an index outside the track list (the offered source is then left untouched). */
    bool replaceSource (int track, std::shared_ptr<juce::PositionableAudioSource> source, int numChannels);

    /** Takes a track's source out (the slot stays, empty) and releases it; false for an index
        outside the list, true also when the slot was empty. */
    bool removeSource (int track);

    /** Recomputes the channel map and channel total from the sources and channel counts. */
    void rebuildChannelMap();

    void setTrackName (int track, const juce::String& name);
    juce::String getTrackName (int track) const;

    /** Tracks in the list (empty slots included). */
    int getNumSources() const;
    std::shared_ptr<juce::PositionableAudioSource> getSource (int track) const;
    bool hasSource (int track) const;
    /** The channel count recorded for a track (0 outside the list). */
    int getTrackChannelCount (int track) const;
    /** Sum of the channel counts (negative counts taken as 0). */
    int getNumChannels() const;
    /** Sum of the channel counts of the tracks that have a source. */
    int getChannelTotal() const;
    double getSampleRate() const noexcept { return sampleRate; }

    // ---- message thread writes, audio thread reads (lock-free)

    /** Entries in the gain, pan and mute lists: the track count after the last refill. */
    int getNumGains() const noexcept { return numMixEntries.load (std::memory_order_acquire); }
    void setGain (int track, float gain) noexcept;
    float getGain (int track) const noexcept;
    void setPan (int track, float pan) noexcept;
    float getPan (int track) const noexcept;
    /** Only for a track below getNumGains(). */
    void setMuted (int track, bool muted) noexcept;
    bool isMuted (int track) const noexcept;

    // ---- audio thread (also used for offline rendering)

    /** Sums the tracks into the info's region (see the class comment for the lock). */
    void mixNextBlock (const juce::AudioSourceChannelInfo& info);

    // ---- juce::PositionableAudioSource
    void prepareToPlay (int blockSize, double sampleRate) override;
    /** Releases every source and drops the track list: a released mixer is silent until refilled. */
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override { mixNextBlock (info); }
    /** Any thread: stored and applied to every source at the start of the next block. */
    void setNextReadPosition (juce::int64 newPosition) override;
    /** Any thread: the pending seek, else the position after the last block. */
    juce::int64 getNextReadPosition() const override;
    /** Any thread: the first source's length, 0 without one. */
    juce::int64 getTotalLength() const override;
    bool isLooping() const override { return false; }
    void setLooping (bool) override {}

    // ---- AudioMinMaxSupplier<float>
    juce::int64 getLengthInSamples() const override { return getTotalLength(); }
    juce::Range<float> getMinMax (int channel, int startSample, int numSamples) const override;

private:
    struct ChannelMapEntry
    {
        AudioMinMaxSupplier<float>* supplier = nullptr;
        int firstChannel = 0;
    };

    void resetMixSlots (int count);
    void updateCachedLength();
    void applyPendingSeek();
    void mixChunk (juce::AudioBuffer<float>& dest, int start, int n, int channels);

    juce::CriticalSection lock;
    juce::AudioBuffer<float> scratch;
    std::vector<std::shared_ptr<juce::PositionableAudioSource>> sources;
    std::vector<juce::String> names;
    std::vector<int> channelCounts;
    std::vector<ChannelMapEntry> channelMap;
    bool prepared = false;
    int blockSize = 0;
    double sampleRate = 44100.0;
    int channelTotal = 2;

    std::array<std::atomic<float>, kMaxMixTracks> gains {};
    std::array<std::atomic<float>, kMaxMixTracks> pans {};
    std::array<std::atomic<bool>, kMaxMixTracks> mutes {};
    std::atomic<int> numMixEntries { 0 };

    std::atomic<juce::int64> pendingSeek { -1 };
    std::atomic<juce::int64> publishedPosition { 0 };
    std::atomic<juce::int64> cachedLength { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultiMixer)
};
