/*
 * Carries short MIDI messages from the message thread and the MIDI input thread to the audio
 * thread and turns their time stamps into sample positions. A message is packed into a fixed-size
 * entry and pushed to its producer's audio queue, and notes from outside the keyboard state also
 * to a display queue. collectBlock empties the audio queues, while an asynchronous update replays
 * the display queues on the keyboard state. Positions are measured from the previous collectBlock,
 * so reset must set the rate and the starting time before the first one.
 */
#include "audio/synth/RealtimeMidiMessageCollector.h"

bool RealtimeMidiMessageCollector::Queue::push (const Entry& e) noexcept
{
    const int t = tail.load (std::memory_order_relaxed);
    const int next = (t + 1) % (kQueueCapacity + 1);
    // The acquire pairs with pop's release, so a slot is overwritten only after the consumer has
    // copied it. With 257 slots, tail 256 wraps to 0, and the push is refused if head is 0.
    if (next == head.load (std::memory_order_acquire))
        return false;
    slots[(size_t) t] = e;
    tail.store (next, std::memory_order_release);
    return true;
}

bool RealtimeMidiMessageCollector::Queue::pop (Entry& e) noexcept
{
    const int h = head.load (std::memory_order_relaxed);
    if (h == tail.load (std::memory_order_acquire))
        return false;
    e = slots[(size_t) h];
    head.store ((h + 1) % (kQueueCapacity + 1), std::memory_order_release);
    return true;
}

void RealtimeMidiMessageCollector::Queue::drain() noexcept
{
    Entry e;
    while (pop (e)) {}
}

//==============================================================================
RealtimeMidiMessageCollector::RealtimeMidiMessageCollector (juce::MidiKeyboardState* keyboardState)
    : keyboard (keyboardState)
{
    if (keyboard != nullptr)
        keyboard->addListener (this);
}

RealtimeMidiMessageCollector::~RealtimeMidiMessageCollector()
{
    cancelPendingUpdate();
    if (keyboard != nullptr)
        keyboard->removeListener (this);
}

void RealtimeMidiMessageCollector::emptyAll() noexcept
{
    localQueue.drain();
    inputQueue.drain();
    localDisplayQueue.drain();
    inputDisplayQueue.drain();
    audioOverflow = false;
    displayOverflow = false;
}

void RealtimeMidiMessageCollector::reset (double newSampleRate)
{
    sampleRate = newSampleRate;
    lastBlockMillis = juce::Time::getMillisecondCounterHiRes();
    emptyAll();
}

void RealtimeMidiMessageCollector::clear()
{
    cancelPendingUpdate();
    emptyAll();
    lastBlockMillis = juce::Time::getMillisecondCounterHiRes();
}

bool RealtimeMidiMessageCollector::isNoteMessage (const juce::MidiMessage& m) noexcept
{
    return m.isNoteOnOrOff() || m.isAllNotesOff();
}

bool RealtimeMidiMessageCollector::pack (const juce::MidiMessage& m, Entry& e) noexcept
{
    const int size = m.getRawDataSize();
    // An entry holds three bytes, so longer messages such as SysEx are dropped, without setting an
    // overflow flag.
    if (size < 1 || size > 3)
        return false;
    e.timeStamp = m.getTimeStamp() > 0.0 ? m.getTimeStamp() : juce::Time::getMillisecondCounterHiRes() * 0.001;
    e.data = {};
    std::copy (m.getRawData(), m.getRawData() + size, e.data.begin());
    e.length = (std::uint8_t) size;
    return true;
}

void RealtimeMidiMessageCollector::enqueue (const juce::MidiMessage& message, Queue& audio, Queue* display)
{
    Entry e;
    if (! pack (message, e))
        return;
    if (! audio.push (e))
        audioOverflow = true;
    if (display != nullptr && isNoteMessage (message))
    {
        if (! display->push (e))
            displayOverflow = true;
        // Also after a refused push, since mirrorToKeyboard is what acts on the overflow flag.
        triggerAsyncUpdate();
    }
}

void RealtimeMidiMessageCollector::addMessage (const juce::MidiMessage& message)
{
    enqueue (message, localQueue, &localDisplayQueue);
}

void RealtimeMidiMessageCollector::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    enqueue (message, inputQueue, &inputDisplayQueue);
}

// While mirrorToKeyboard runs, its noteOn calls come back here through the listener; without the
// mirroring check each mirrored note would reach the synth twice.
void RealtimeMidiMessageCollector::handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float velocity)
{
    // The keyboard's own notes light themselves: they go to the synth only.
    if (active && ! mirroring)
        enqueue (juce::MidiMessage::noteOn (channel, note, velocity), localQueue, nullptr);
}

void RealtimeMidiMessageCollector::handleNoteOff (juce::MidiKeyboardState*, int channel, int note, float velocity)
{
    if (active && ! mirroring)
        enqueue (juce::MidiMessage::noteOff (channel, note, velocity), localQueue, nullptr);
}

void RealtimeMidiMessageCollector::collectBlock (juce::MidiBuffer& destination, int numSamples)
{
    collectBlock (destination, numSamples, juce::Time::getMillisecondCounterHiRes());
}

void RealtimeMidiMessageCollector::collectBlock (juce::MidiBuffer& destination, int numSamples, double nowMillis)
{
    if (numSamples <= 0)
        return;
    // Samples since the previous block: 10 ms at 48000 Hz gives 480. The minimum of 1 keeps the
    // scaling below from dividing by zero.
    int elapsed = juce::roundToInt ((nowMillis - lastBlockMillis) * 0.001 * sampleRate);
    if (elapsed < 2)
        elapsed = 1;
    const double previous = lastBlockMillis * 0.001;
    lastBlockMillis = nowMillis;

    // A refused message may have been a note-off, so what is queued is discarded and every channel
    // is silenced rather than leaving a note hanging.
    if (audioOverflow.exchange (false))
    {
        localQueue.drain();
        inputQueue.drain();
        for (int channel = 1; channel <= 16; ++channel)
            destination.addEvent (juce::MidiMessage::allNotesOff (channel), 0);
        return;
    }

    const auto place = [&] (const Entry& e)
    {
        const int p = juce::roundToInt ((e.timeStamp - previous) * sampleRate);
        int position;
        if (numSamples < elapsed)
        {
            // More time passed than this block lasts: the last 32 block lengths are squeezed in.
            const int span = numSamples * 32;
            const int start = std::max (0, elapsed - span);
            if (p < start)
                return;
            // Fixed-point scaling with 10 fractional bits: for 512 samples, 1024 elapsed and p
            // 600, the factor is 512 and the position 300. The 64-bit type keeps the products from
            // overflowing.
            position = (int) (((std::int64_t) numSamples * 1024 / std::min (span, elapsed) * (std::int64_t) (p - start)) >> 10);
        }
        else
        {
            // Aligned to the block's end: p 100 of 480 elapsed lands at 132 in 512 samples.
            position = p + numSamples - elapsed;
        }
        // A message stamped after nowMillis can fall past the end: with the same block, p 485
        // gives 517, which becomes 511.
        position = juce::jlimit (0, numSamples - 1, position);
        destination.addEvent (e.data.data(), e.length, position);
    };
    Entry e;
    while (localQueue.pop (e))
        place (e);
    while (inputQueue.pop (e))
        place (e);
}

void RealtimeMidiMessageCollector::mirrorToKeyboard()
{
    // Discarded, so that old notes don't light keys once the collector is active again.
    if (keyboard == nullptr || ! active)
    {
        localDisplayQueue.drain();
        inputDisplayQueue.drain();
        displayOverflow = false;
        return;
    }
    mirroring = true;
    if (displayOverflow.exchange (false))
    {
        localDisplayQueue.drain();
        inputDisplayQueue.drain();
        // Channel 0 means all channels; a lost note-off would otherwise leave a key lit.
        keyboard->allNotesOff (0);
    }
    else
    {
        const auto apply = [this] (const Entry& e)
        {
            const juce::MidiMessage m (e.data.data(), e.length);
            if (m.isNoteOn())
                keyboard->noteOn (m.getChannel(), m.getNoteNumber(), m.getFloatVelocity());
            else if (m.isNoteOff())
                keyboard->noteOff (m.getChannel(), m.getNoteNumber(), m.getFloatVelocity());
            else if (m.isAllNotesOff())
                keyboard->allNotesOff (m.getChannel());
        };
        Entry e;
        while (localDisplayQueue.pop (e))
            apply (e);
        while (inputDisplayQueue.pop (e))
            apply (e);
    }
    mirroring = false;
}
