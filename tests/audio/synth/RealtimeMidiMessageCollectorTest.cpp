#include "audio/synth/RealtimeMidiMessageCollector.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
std::vector<std::pair<int, juce::MidiMessage>> events (const juce::MidiBuffer& buffer)
{
    std::vector<std::pair<int, juce::MidiMessage>> out;
    for (const auto meta : buffer)
        out.emplace_back (meta.samplePosition, meta.getMessage());
    return out;
}

juce::MidiMessage stamped (juce::MidiMessage m, double seconds)
{
    m.setTimeStamp (seconds);
    return m;
}
} // namespace

// A note from the external device reaches the synth once and lights its key; a click on the
// on-screen keyboard sounds once; an inactive collector queues no clicks and lights nothing.
TEST (RealtimeMidiMessageCollector, NotesReachTheSynthOnceAndLightTheirKeys)
{
    juce::MidiKeyboardState keyboard;
    RealtimeMidiMessageCollector collector (&keyboard);
    collector.reset (44100.0);
    collector.setActive (true);

    std::thread input ([&] { collector.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (1, 60, 0.8f)); });
    input.join();
    collector.mirrorToKeyboard();
    EXPECT_TRUE (keyboard.isNoteOn (1, 60));
    juce::MidiBuffer block;
    collector.collectBlock (block, 512);
    ASSERT_EQ (events (block).size(), 1u) << "the lit key is not queued a second time";
    EXPECT_TRUE (events (block)[0].second.isNoteOn());

    keyboard.noteOn (1, 64, 1.0f); // a click on the on-screen keyboard
    block.clear();
    collector.collectBlock (block, 512);
    ASSERT_EQ (events (block).size(), 1u);
    EXPECT_EQ (events (block)[0].second.getNoteNumber(), 64);

    collector.setActive (false);
    keyboard.noteOn (1, 65, 1.0f);
    collector.addMessage (juce::MidiMessage::noteOn (1, 67, 1.0f));
    collector.mirrorToKeyboard();
    EXPECT_FALSE (keyboard.isNoteOn (1, 67)) << "an inactive collector lights nothing";
    block.clear();
    collector.collectBlock (block, 512);
    ASSERT_EQ (events (block).size(), 1u) << "only the program's own note, not the click";
    EXPECT_EQ (events (block)[0].second.getNoteNumber(), 67);
}

// A full audio queue turns the next block into "All Notes Off" on the sixteen channels at sample 0;
// the queued notes are gone. A full display queue turns the next mirroring into allNotesOff.
TEST (RealtimeMidiMessageCollector, OverflowResetsEveryChannel)
{
    juce::MidiKeyboardState keyboard;
    RealtimeMidiMessageCollector collector (&keyboard);
    collector.reset (44100.0);
    collector.setActive (true);
    keyboard.noteOn (2, 40, 1.0f);
    for (int i = 0; i < RealtimeMidiMessageCollector::kQueueCapacity + 5; ++i)
        collector.addMessage (juce::MidiMessage::noteOn (1, 30 + i % 60, 1.0f));
    juce::MidiBuffer block;
    collector.collectBlock (block, 512);
    const auto got = events (block);
    ASSERT_EQ (got.size(), 16u);
    for (int c = 0; c < 16; ++c)
    {
        EXPECT_EQ (got[(size_t) c].first, 0);
        EXPECT_TRUE (got[(size_t) c].second.isAllNotesOff());
        EXPECT_EQ (got[(size_t) c].second.getChannel(), c + 1);
    }
    block.clear();
    collector.collectBlock (block, 512);
    EXPECT_TRUE (block.isEmpty());

    collector.mirrorToKeyboard();
    EXPECT_FALSE (keyboard.isNoteOn (2, 40)) << "the overflowing display queue cleared every key";
    EXPECT_FALSE (keyboard.isNoteOn (1, 30));
}

// Events are laid out by their time stamps; after a gap of more than 32 block lengths only the
// last 32 are squeezed into the block; a message without a time stamp is stamped when queued.
TEST (RealtimeMidiMessageCollector, TimeStampsPlaceEventsInTheBlock)
{
    RealtimeMidiMessageCollector collector (nullptr);
    collector.reset (1000.0); // one sample a millisecond keeps the arithmetic readable
    const double start = juce::Time::getMillisecondCounterHiRes();
    juce::MidiBuffer block;
    collector.collectBlock (block, 100, start);

    struct Case
    {
        const char* name;
        double stampMillisAfterStart; // of the event
        double blockEndMillisAfterStart;
        int blockSize;
        int expected; // sample position, -1: dropped
    };
    const Case cases[] = {
        // elapsed 100 = block length: position = p + n - elapsed = p
        { "in step", 30.0, 100.0, 100, 30 },
        { "late event clamps to the last sample", 250.0, 100.0, 100, 99 },
        // elapsed 5000 > 32 x 100: start = 5000 - 3200 = 1800; (100 x 1024 / 3200 x (p - 1800)) >> 10
        { "squeezed from the last 32 blocks", 3400.0, 5000.0, 100, 50 },
        { "older than 32 blocks is dropped", 1000.0, 5000.0, 100, -1 },
    };
    double last = start;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        collector.addMessage (stamped (juce::MidiMessage::noteOn (1, 60, 1.0f), (last + c.stampMillisAfterStart) * 0.001));
        block.clear();
        const double blockTime = last + c.blockEndMillisAfterStart;
        collector.collectBlock (block, c.blockSize, blockTime);
        last = blockTime;
        const auto got = events (block);
        if (c.expected < 0)
        {
            EXPECT_TRUE (got.empty());
        }
        else
        {
            ASSERT_EQ (got.size(), 1u);
            EXPECT_EQ (got[0].first, c.expected);
        }
    }

    // A message without a time stamp is stamped when it is queued: 20 ms after the block began,
    // it lands about 20 samples in (at time 0 it would fall before the block).
    const double resetAt = juce::Time::getMillisecondCounterHiRes();
    collector.reset (1000.0);
    juce::Thread::sleep (20);
    collector.addMessage (juce::MidiMessage::noteOn (1, 61, 1.0f));
    block.clear();
    collector.collectBlock (block, 100, resetAt + 100.0);
    ASSERT_EQ (events (block).size(), 1u);
    EXPECT_GE (events (block)[0].first, 15);

    // Messages longer than three bytes are dropped.
    const juce::uint8 sysex[] = { 0xf0, 0x7e, 0x7f, 0x09, 0x01, 0xf7 };
    collector.addMessage (juce::MidiMessage (sysex, 6));
    block.clear();
    collector.collectBlock (block, 100, juce::Time::getMillisecondCounterHiRes() + 200.0);
    EXPECT_TRUE (block.isEmpty());
}
