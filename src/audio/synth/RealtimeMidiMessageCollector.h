#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>

/** Feeds one built-in synth with MIDI from three producers and hands it to the audio thread block
    by block without a lock: the on-screen keyboard (a MidiKeyboardState it listens to, message
    thread), the program's own code (addMessage, message thread) and an external MIDI input (the
    framework's MIDI input thread). Notes from the input and from addMessage are mirrored back into
    the keyboard state on the message thread, so the on-screen keys light while they sound.

    Each of the four queues has one producer thread and one consumer thread; a full queue refuses
    the push and sets an overflow flag instead of allocating. An audio overflow turns the next block
    into "All Notes Off" on all sixteen channels; a display overflow into allNotesOff on the
    keyboard state.
*/
class alignas (64) RealtimeMidiMessageCollector : public juce::MidiInputCallback,
                                                  public juce::MidiKeyboardState::Listener,
                                                  private juce::AsyncUpdater
{
public:
    /** The keyboard state may be null (the piano bar's chord synth has none). */
    explicit RealtimeMidiMessageCollector (juce::MidiKeyboardState* keyboardState);
    ~RealtimeMidiMessageCollector() override;

    /** Before rendering at a new device rate: stores the rate, empties every queue and clears the
        overflow flags. */
    void reset (double sampleRate);
    /** Message thread, on a collector that is not being rendered: empties every queue. */
    void clear();
    /** Message thread: only an active collector forwards keyboard clicks and mirrors notes. */
    void setActive (bool shouldBeActive) noexcept { active = shouldBeActive; }
    bool isActive() const noexcept { return active; }

    /** Message thread: queues a message for the synth; notes also light their keys. */
    void addMessage (const juce::MidiMessage& message);

    /** MIDI input thread. */
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message) override;
    void handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float velocity) override;
    void handleNoteOff (juce::MidiKeyboardState*, int channel, int note, float velocity) override;

    /** Audio thread, once per block of numSamples: the queued messages placed in the block. */
    void collectBlock (juce::MidiBuffer& destination, int numSamples);
    /** collectBlock at an explicit time (milliseconds of the high-resolution counter), for tests. */
    void collectBlock (juce::MidiBuffer& destination, int numSamples, double nowMillis);

    /** Message thread: applies the queued note messages to the keyboard state (the asynchronous
        update's work; tests call it directly). */
    void mirrorToKeyboard();

    static constexpr int kQueueCapacity = 256;

private:
    struct Entry
    {
        double timeStamp = 0.0; // seconds of the high-resolution millisecond counter
        std::array<std::uint8_t, 3> data {};
        std::uint8_t length = 0;
    };

    /** A bounded single-producer single-consumer ring; one slot stays empty to tell full from empty. */
    class Queue
    {
    public:
        bool push (const Entry& e) noexcept;
        bool pop (Entry& e) noexcept;
        void drain() noexcept;

    private:
        std::array<Entry, kQueueCapacity + 1> slots {};
        alignas (64) std::atomic<int> head { 0 }; // consumer
        alignas (64) std::atomic<int> tail { 0 }; // producer
    };

    static bool isNoteMessage (const juce::MidiMessage& m) noexcept;
    static bool pack (const juce::MidiMessage& m, Entry& e) noexcept;
    /** Queues the message for the audio thread and, when display is given and it is a note, for
        the keyboard mirror; a full queue sets its overflow flag. */
    void enqueue (const juce::MidiMessage& message, Queue& audio, Queue* display);
    void handleAsyncUpdate() override { mirrorToKeyboard(); }
    void emptyAll() noexcept;

    juce::MidiKeyboardState* keyboard;
    Queue localQueue, inputQueue, localDisplayQueue, inputDisplayQueue;
    std::atomic<bool> audioOverflow { false }, displayOverflow { false };
    bool active = false;
    double sampleRate = 0.0;
    double lastBlockMillis = 0.0;
    bool mirroring = false;

    JUCE_DECLARE_NON_COPYABLE (RealtimeMidiMessageCollector)
};
