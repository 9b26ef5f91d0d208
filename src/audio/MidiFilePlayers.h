#pragma once

#include "music/NoteEventList.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <memory>

/** Reads a MIDI file into one time-ordered sequence of every track's events, time stamps in
    seconds (note-offs matched to their note-ons). Null when the file cannot be opened or read as
    a MIDI file. */
std::shared_ptr<juce::MidiMessageSequence> loadMidiFileSequence (const juce::File& file);

/** Clears sequence and adds every track of midi to it. */
void copyMidiFileTracks (const juce::MidiFile& midi, juce::MidiMessageSequence& sequence);

/** A MIDI file's notes as a sorted note-event list (velocity = MIDI velocity / 127, times in
    seconds). With drumTiming, when every sounding note-on is on channel 10, each hit lasts at
    least a sixteenth at the file's tempo there. Null only when the file cannot be opened; a file
    that does not parse gives an empty list. */
std::shared_ptr<NoteEventList> loadMidiFileNotes (const juce::File& file, bool drumTiming);

/** The next note-on index (first event starting at or after x) and the next note-off index
    (first end-index entry ending at or after x) of a sorted list, by bisection. The caller holds
    the list's lock. */
void findNoteIndexes (const NoteEventList& list, double x, int32_t& nextOn, int32_t& nextOff);

/** Plays every event of a merged MIDI sequence (seconds) into the MIDI buffers of successive
    audio blocks, at a speed factor.

    Threads: renderNextBlock runs on the audio thread and only tries the spin lock once (a busy
    lock leaves the block empty and the position where it was); the setters and seek run on one
    other thread and wait for the lock. The audio thread only reads the sequence under the lock
    and never owns it: a replaced sequence is released by the thread that replaced it, never on
    the audio thread. */
class MidiFilePlayer
{
public:
    MidiFilePlayer() = default;
    ~MidiFilePlayer();

    /** loadMidiFileSequence and setSequence; false (logged, previous data kept) when the file
        cannot be read. */
    bool loadFile (const juce::File& file);
    void setSequence (std::shared_ptr<juce::MidiMessageSequence> newSequence);
    void prepareToPlay (int blockSize, double sampleRate);
    void releaseResources() {}
    void setPlayState (int32_t state) { playState.store (state); }
    /** Moves to t seconds: scans on from the next event when t is at or after the position,
        else from the first. */
    void seek (double seconds);
    /** Audio thread: the events due in the next numSamples samples at speed into buffer. */
    void renderNextBlock (juce::MidiBuffer& buffer, int numSamples, float speed) noexcept;

    int32_t getPosition() const noexcept { return position.load(); }

    static void scaleSequenceTime (juce::MidiMessageSequence& sequence, double factor);
    static void divideSequenceTime (juce::MidiMessageSequence& sequence, double factor);
    /** "All Notes Off", "All Sound Off" and "All Controllers Off" on channels 1 to 16 at sample 0. */
    static void addMidiResetMessages (juce::MidiBuffer& buffer);

private:
    bool tryLock() noexcept { return lock.exchange (1, std::memory_order_acquire) == 0; }
    void spinLock() noexcept;
    void unlock() noexcept { lock.store (0, std::memory_order_release); }

    std::shared_ptr<juce::MidiMessageSequence> sequence;
    double sampleRate = 44100.0;
    std::atomic<int32_t> lock { 0 };
    std::atomic<int32_t> playState { 0 };
    std::atomic<int32_t> nextEvent { 0 };
    std::atomic<int32_t> position { 0 };

    JUCE_DECLARE_NON_COPYABLE (MidiFilePlayer)
};

/** Plays a note-event list as note-ons and note-offs on MIDI channel 1, with a time offset and a
    transposition, block by block at a speed factor.

    Threads as MidiFilePlayer: the audio thread tries the player's lock and the list's lock once
    each (a busy list counts a contention and skips the block, moving the position on), never
    owns the list (a replaced list is released by the thread that replaced it), and checks every
    index against the list instead of catching exceptions (an index outside the list counts an
    error and ends the block's events). */
class NoteEventPlayer
{
public:
    NoteEventPlayer() = default;
    ~NoteEventPlayer();

    /** loadMidiFileNotes (no drum timing) and setNoteList with offset 0; false (logged "Failed
        to load MIDI file: " and the path, previous data kept) when the file cannot be opened. */
    bool loadFile (const juce::File& file);
    void setNoteList (std::shared_ptr<NoteEventList> list, double offsetSeconds);
    void setOffset (double offsetSeconds);
    void prepareToPlay (int blockSize, double sampleRate);
    void releaseResources() {}
    void setPlayState (int32_t state) { playState.store (state); }
    void seek (double seconds);
    void renderNextBlock (juce::MidiBuffer& buffer, int numSamples, float speed) noexcept;

    /** Semitones added to every note number; written by the owner. */
    std::atomic<int32_t> transpose { 0 };

    int32_t getPosition() const noexcept { return position.load(); }
    /** Blocks skipped because a list was busy, and blocks whose events stopped at an index
        outside the list, over all players. */
    static int32_t getContentionCount() noexcept;
    static int32_t getErrorCount() noexcept;

private:
    bool tryLock() noexcept { return lock.exchange (1, std::memory_order_acquire) == 0; }
    void spinLock() noexcept;
    void unlock() noexcept { lock.store (0, std::memory_order_release); }

    std::atomic<int32_t> lock { 0 };
    std::shared_ptr<NoteEventList> noteList;
    std::atomic<int32_t> playState { 0 };
    double sampleRate = 44100.0;
    std::atomic<double> offset { 0.0 };
    std::atomic<bool> reseekRequested { false };
    std::atomic<int32_t> nextNoteOn { 0 };
    std::atomic<int32_t> nextNoteOff { 0 };
    std::atomic<int32_t> position { 0 };
    int32_t lastTranspose = 0;
    uint32_t listStamp = 0;

    JUCE_DECLARE_NON_COPYABLE (NoteEventPlayer)
};
