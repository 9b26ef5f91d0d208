#pragma once

#include "audio/ClickEventQueue.h"
#include "audio/PlaybackMetronome.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

/** One of the fourteen click sounds: its name (also its data-folder file "metro_audio/NAME.wav"),
    its note (the sound number the settings store, 1..14) and the WAV data built into the program. */
struct ClickSoundDef
{
    juce::String name;
    int note = 0;
    const void* data = nullptr;
    int dataSize = 0;
};

/** Renders the metronome's clicks and mixes them into the playback output.

    Clicks fall on the song's bar lines (a plain bar list, each bar divided evenly), on the beats
    of its exact grid, or run free at a tempo and meter of their own (switched on while stopped,
    and the count-in). A one-voice sampler plays the click sounds: a new click cuts the sounding
    one. The first beat of a bar, the other beats and the subdivisions each have a sound.
    Free-running clicks are also reported to a message-thread callback (the count-in counts them).

    Threads: setters and the callback functions on the message thread (each setter is one atomic
    store); renderBlock(), setBeats(), setTimeSignatures(), raiseNeedsResync() and isRunning() on
    the audio thread, which never allocates, locks or frees here. Click events travel to the
    message thread through a lock-free single-producer single-consumer queue.
*/
class MetronomeAudioSource : public juce::AudioSource,
                             public PlaybackMetronome,
                             private juce::Timer
{
public:
    /** Sound levels of a click: which slot's sound it plays. */
    enum Level : int { subdivisionLevel = 0, beatLevel = 1, barLevel = 2 };

    /** Receives every note-on the schedules make (offline renders and tests): the output sample
        index of the span's first sample is set by the driver before each render. Audio thread;
        the list is reserved up front and stops growing when full. */
    struct ClickRecorder
    {
        struct Click
        {
            juce::int64 outputSample;
            int level;
        };
        explicit ClickRecorder (size_t capacity) { clicks.reserve (capacity); }
        std::vector<Click> clicks;
        juce::int64 spanBase = 0;
    };

    /** Builds the sounds from the built-in data (or the data folder) on the message thread. */
    MetronomeAudioSource();
    /** Uses the given definitions (tests); definitions without data are looked up in dataFolder. */
    MetronomeAudioSource (std::vector<ClickSoundDef> definitions, const juce::File& dataFolder);
    ~MetronomeAudioSource() override;

    /** The fourteen built-in definitions, in note order. */
    static std::vector<ClickSoundDef> getBuiltInSounds();

    // ---- message thread (MetronomeController)
    void setRunning (bool shouldRun) noexcept { running.store (shouldRun); }
    bool isRunning() const override { return running.load (std::memory_order_relaxed); }
    /** false: the clicks run free at the set tempo, and the next span starts with a click. */
    void setFollowTransport (bool follow) noexcept;
    bool isFreeRunning() const noexcept { return freeRunning.load (std::memory_order_relaxed); }
    /** Beats per minute of the free-running clicks (a tempo below 1 BPM gives no clicks). */
    void setTempo (float bpm) noexcept { tempo.store (bpm); }
    float getTempo() const noexcept { return tempo.load(); }
    void setTimeSignature (int beatsPerBar, int beatUnit) noexcept;
    /** Clicks per beat; the schedules use it limited to 1..8. */
    void setSubdivisions (int n) noexcept { subdivisions.store (n); }
    int getSubdivisions() const noexcept { return subdivisions.load(); }
    /** Stores 0..2 (the mix doubles it). */
    void setVolume (float v) noexcept;
    float getVolume() const noexcept { return volume.load(); }
    /** -1 left .. +1 right, constant-power. */
    void setPan (float p) noexcept;
    float getLeftGain() const noexcept { return leftGain.load(); }
    float getRightGain() const noexcept { return rightGain.load(); }
    /** Slot 0 first beat, 1 other beats, 2 subdivisions; other slots are ignored. */
    void setSound (int slot, int sound) noexcept;
    int getSound (int slot) const noexcept;
    /** Installs the message-thread click callback (the click index; consecutive from the last
        restart of the free run). Events queued before are discarded. */
    void setBeatCallback (std::function<void (int)> callback);
    void clearBeatCallback();
    /** Stores beats per bar and restarts the free run with a click. */
    void restartFreeRun (int unused, int beatsPerBar) noexcept;
    /** Index of the time signature in force at the time; 4 (writing nothing) without a list.
        Audio thread (reads the list it owns). */
    int findTimeSignatureAt (double seconds, int& numerator, int& beatUnit) const noexcept;
    /** The sound of a note was loaded (1..14). */
    bool hasSound (int note) const noexcept;

    /** Offline renders and tests only: records the schedules' note-ons (null stops). Set before
        rendering starts; the recorder must outlive the renders. */
    void setClickRecorder (ClickRecorder* recorder) noexcept { clickRecorder = recorder; }

    // ---- PlaybackMetronome / juce::AudioSource
    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override {}
    void getNextAudioBlock (const juce::AudioSourceChannelInfo&) override {}
    void renderBlock (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                      double position, double step) override;
    void raiseNeedsResync() override { needsResync = true; }
    void setBeats (std::shared_ptr<const BeatTimings>& timings,
                   std::shared_ptr<const BeatSamplePositions>& samplePositions) override;
    void setTimeSignatures (std::shared_ptr<std::vector<TimeSignatureInfo>>& signatures) override;
    /** The continuity check: a span that does not start where the last one ended re-finds its place. */
    void resyncAt (double position) noexcept;

    /** Capacity of the click-event queue. */
    static constexpr int kEventQueueSize = 128;
    /** Most note-ons one span can hold; further ones in the same span are dropped. */
    static constexpr int kMaxNotesPerSpan = 512;

private:
    struct Sample
    {
        std::vector<float> data;
        double rate = 44100.0;
    };
    struct Note
    {
        int offset;
        int level;
    };

    void loadSounds (const juce::File& dataFolder);
    void timerCallback() override;
    void discardQueuedEvents() noexcept;

    // ---- audio thread
    void addNote (int offset, int level) noexcept;
    void scheduleFreeRunning (int n) noexcept;
    void scheduleBars (int n, double step, double blockEnd) noexcept;
    void scheduleExactGrid (int n, double step, double blockEnd) noexcept;
    void placeBarClick (double songPosition, int level, int n, double step) noexcept;
    void resyncExactGrid (int s) noexcept;
    void advanceExactGrid (int s) noexcept;
    int soundForLevel (int level) const noexcept;
    void startVoice (int note) noexcept;
    void renderVoice (float* out, int from, int to) noexcept;
    int clampedSubdivisions() const noexcept;
    void pushEvent (uint32_t index) noexcept;

    std::vector<ClickSoundDef> definitions;
    std::array<Sample, 21> samples; // by note number; empty when not loaded

    // ---- shared (atomic)
    std::atomic<bool> running { false }, freeRunning { false };
    std::atomic<bool> freeRunRestart { true };
    std::atomic<float> volume { 1.0f }, leftGain { 1.0f }, rightGain { 1.0f };
    std::atomic<int> beatsPerBar { 4 }, beatUnit { 4 };
    std::atomic<float> tempo { 110.0f };
    std::atomic<int> subdivisions { 2 };
    std::atomic<int> firstBeatSound { 1 }, otherBeatSound { 2 }, subdivisionSound { 0 };
    std::atomic<uint32_t> callbackGeneration { 0 };
    std::atomic<bool> callbackActive { false };

    // ---- click-event queue (producer: audio thread; consumer: message thread)
    ClickEventQueue<(size_t) kEventQueueSize> events;

    // ---- message thread
    std::function<void (int)> beatCallback;
    uint32_t installedGeneration = 0;

    // ---- audio thread
    std::array<Note, (size_t) kMaxNotesPerSpan> notes {};
    int numNotes = 0;
    juce::AudioBuffer<float> renderBuffer;
    std::shared_ptr<std::vector<TimeSignatureInfo>> timeSignatures;
    std::shared_ptr<const BeatTimings> beatTimings;
    std::shared_ptr<const BeatSamplePositions> beatPositions;
    size_t barCursor = 0;
    uint64_t gridBeat = 0;
    int64_t gridBar = 0;
    int gridSubdivision = 0, gridSubdivisionsAtResync = 0;
    bool gridDone = false;
    double gridNextClick = 0.0;
    bool needsResync = true;
    double blockStart = -1.0, expectedNextBlockStart = -1.0;
    double sampleRate = 44100.0;
    double freeRunCounter = 0.0; // samples since the current free-running bar began (fractional)
    uint32_t freeRunClickNumber = 0;
    int voiceNote = 0;           // sounding note, 0 none
    double voicePosition = 0.0, voiceStep = 1.0;
    ClickRecorder* clickRecorder = nullptr;
    int spanStart = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetronomeAudioSource)
};
