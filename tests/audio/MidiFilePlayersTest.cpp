/*
 * Drives the MIDI players block by block on the test's own thread and checks which events land on
 * which sample. Small builders turn lists of times into the sequence or note list a player holds,
 * and eventsOf flattens the filled buffer into plain structs to compare. The playing tests keep
 * one order: prepareToPlay, hand over the content, setPlayState (1), then renderNextBlock, whose
 * position carries over into the next call. Others pin down who frees replaced content, what a
 * locked or stale note list does to a block, and how a MIDI file becomes notes.
 */
#include "audio/MidiFilePlayers.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
constexpr double kRate = 1000.0; // one sample a millisecond keeps the positions readable

// One event flattened for comparison. A note leaves controller at -1 and a controller leaves note
// at -1, so one look tells the two apart.
struct Placed
{
    int sample;
    int note;     // -1 for a controller
    // False for a note-off and also for a controller, so it means "off" just where note is not -1.
    bool on;
    int controller;
};

// Keeps the buffer's order, which is by sample position with ties in the order they were added.
// The tests rely on that when they index the result.
std::vector<Placed> eventsOf (const juce::MidiBuffer& buffer)
{
    std::vector<Placed> out;
    for (const auto meta : buffer)
    {
        const auto m = meta.getMessage();
        out.push_back ({ meta.samplePosition, m.isNoteOnOrOff() ? m.getNoteNumber() : -1, m.isNoteOn(),
                         m.isController() ? m.getControllerNumber() : -1 });
    }
    return out;
}

// Numbers the notes 60, 61, 62 and so on in the order of the times, so a note number tells which
// time it came from. It adds note-ons without note-offs, so a count of events is a count of times
// reached.
std::shared_ptr<juce::MidiMessageSequence> notesAt (std::initializer_list<double> seconds)
{
    auto sequence = std::make_shared<juce::MidiMessageSequence>();
    int note = 60;
    for (double t : seconds)
        sequence->addEvent (juce::MidiMessage::noteOn (1, note++, (juce::uint8) 100), t);
    return sequence;
}

TEST (MidiFilePlayer, PlacesEventsByTheSpeedAndKeepsItsPlaceAcrossSeeks)
{
    // An event at t seconds falls on sample t * 1000 / speed of the first block. At speed 2 the
    // note at 0.7 s lands on 350; at 0.5 the block ends at 0.256 s, so just the one at 0.1 s is
    // reached, on sample 200.
    const struct
    {
        const char* name;
        float speed;
        int blockSize;
        std::vector<int> samples; // of the events in the first block
        int position;             // after it
    } cases[] = {
        { "speed 1: events at their distance", 1.0f, 512, { 100, 400 }, 512 },
        { "speed 2: a block of 512 consumes 1024 samples, events at half their distance", 2.0f, 512, { 50, 200, 350 }, 1024 },
        { "speed 0.5: 512 samples consume 256", 0.5f, 512, { 200 }, 256 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MidiFilePlayer player;
        player.prepareToPlay (c.blockSize, kRate);
        // The note at 2.0 s lies past the longest span tested, 1024 samples, so it must stay out
        // of each case.
        player.setSequence (notesAt ({ 0.1, 0.4, 0.7, 2.0 }));
        player.setPlayState (1);
        juce::MidiBuffer buffer;
        player.renderNextBlock (buffer, c.blockSize, c.speed);
        std::vector<int> samples;
        for (const auto& e : eventsOf (buffer))
            samples.push_back (e.sample);
        EXPECT_EQ (samples, c.samples);
        EXPECT_EQ (player.getPosition(), c.position);
    }

    // Backwards: the scan starts again from the first event; forwards it goes on.
    MidiFilePlayer player;
    player.prepareToPlay (512, kRate);
    player.setSequence (notesAt ({ 0.1, 0.4, 0.7, 2.0 }));
    player.setPlayState (1);
    juce::MidiBuffer buffer;
    // The block covers 0.5 to 1.012 s, which holds just the third note, 62, at 0.7 s.
    player.seek (0.5);
    player.renderNextBlock (buffer, 512, 1.0f);
    ASSERT_EQ (eventsOf (buffer).size(), 1u);
    EXPECT_EQ (eventsOf (buffer)[0].note, 62);
    buffer.clear();
    // From 0.05 s the block ends at 0.562 s and so takes in the notes at 0.1 and 0.4 s, both
    // behind the earlier seek.
    player.seek (0.05);
    player.renderNextBlock (buffer, 512, 1.0f);
    EXPECT_EQ (eventsOf (buffer).size(), 2u) << "after seeking back the first two notes play again";

    // Stopped: nothing plays and the position stays.
    buffer.clear();
    player.setPlayState (2);
    const auto before = player.getPosition();
    player.renderNextBlock (buffer, 512, 1.0f);
    EXPECT_TRUE (buffer.isEmpty());
    EXPECT_EQ (player.getPosition(), before);
}

TEST (MidiFilePlayer, AReplacedSequenceIsReleasedByTheThreadThatReplacedIt)
{
    MidiFilePlayer player;
    player.prepareToPlay (512, kRate);
    auto first = notesAt ({ 0.1 });
    std::weak_ptr<juce::MidiMessageSequence> watch = first;
    // Moved, not copied: a reference left in the test would keep the sequence alive and the last
    // check could not pass.
    player.setSequence (std::move (first));
    player.setPlayState (1);
    juce::MidiBuffer buffer;
    // A rendered block gives the playing side its chance to take a reference, which is what the
    // last check is about.
    player.renderNextBlock (buffer, 512, 1.0f);
    EXPECT_FALSE (watch.expired()) << "the player holds it";
    player.setSequence (notesAt ({ 0.2 }));
    EXPECT_TRUE (watch.expired()) << "gone when setSequence returned: the audio thread held no copy to free later";
}

TEST (MidiFilePlayer, ResetsEveryChannel)
{
    juce::MidiBuffer buffer;
    MidiFilePlayer::addMidiResetMessages (buffer);
    const auto events = eventsOf (buffer);
    // Three controllers on each of the 16 MIDI channels make 48 events.
    ASSERT_EQ (events.size(), 48u);
    // In the MIDI standard 123 is all notes off, 120 all sound off and 121 reset all controllers;
    // the test fixes this order as well as the set.
    EXPECT_EQ (events[0].controller, 123);
    EXPECT_EQ (events[1].controller, 120);
    EXPECT_EQ (events[2].controller, 121);
    for (const auto& e : events)
        EXPECT_EQ (e.sample, 0);
}

std::shared_ptr<NoteEventList> listOf (std::initializer_list<std::tuple<int, float, float>> notes)
{
    auto list = makeNoteEventList();
    for (const auto& [pitch, start, end] : notes)
    {
        auto e = std::make_unique<NoteEvent>();
        e->pitch = pitch;
        e->startTime = start;
        e->endTime = end;
        e->velocity = 0.8f;
        list->events.push_back (std::move (e));
    }
    // Has to follow the last push_back, because playback goes by the indexes built here.
    list->sortAndIndex();
    return list;
}

TEST (NoteEventPlayer, PlaysNoteOnsAndOffsWithOffsetAndTransposition)
{
    NoteEventPlayer player;
    player.prepareToPlay (512, kRate);
    // With the offset, note 60 runs from 0.1 + 0.05 = 0.15 s to 0.35 s, samples 150 and 350. Note
    // 127 would add two more events at 250 and 300 if it were not dropped.
    player.setNoteList (listOf ({ { 60, 0.1f, 0.3f }, { 127, 0.2f, 0.25f } }), 0.05);
    player.setPlayState (1);
    player.transpose = 1;
    juce::MidiBuffer buffer;
    player.renderNextBlock (buffer, 512, 1.0f);
    const auto events = eventsOf (buffer);
    // The transposition changed: three resets on channel 1 at the block's start, then the notes
    // 0.05 s later than listed; 127 + 1 is no note and is left out.
    ASSERT_EQ (events.size(), 5u);
    EXPECT_EQ (events[0].controller, 123);
    EXPECT_EQ (events[1].controller, 120);
    EXPECT_EQ (events[2].controller, 121);
    EXPECT_EQ (events[3].sample, 150);
    EXPECT_EQ (events[3].note, 61);
    EXPECT_TRUE (events[3].on);
    EXPECT_EQ (events[4].sample, 350);
    EXPECT_FALSE (events[4].on);

    buffer.clear();
    // This block starts at sample 512, past the last note-off at 350, so anything in it could only
    // be a repeated reset.
    player.renderNextBlock (buffer, 512, 1.0f);
    EXPECT_TRUE (buffer.isEmpty()) << "no second reset while the transposition stays";
}

TEST (NoteEventPlayer, LooksItsPlaceUpAgainAfterTheListIsResorted)
{
    NoteEventPlayer player;
    player.prepareToPlay (100, kRate);
    auto list = listOf ({ { 60, 0.05f, 0.06f }, { 62, 0.5f, 0.6f } });
    player.setNoteList (list, 0.0);
    player.setPlayState (1);
    juce::MidiBuffer buffer;
    player.renderNextBlock (buffer, 100, 1.0f); // 0 .. 0.1 s: note 60 on and off
    EXPECT_EQ (eventsOf (buffer).size(), 2u);

    // A note added before the position and the list re-sorted: the next block looks up its
    // indexes at the position again and does not replay what lies behind it.
    {
        auto e = std::make_unique<NoteEvent>();
        e->pitch = 64;
        e->startTime = 0.02f;
        // The start at 0.02 s is behind the position of 0.1 s and the end is ahead of it. The next
        // block must therefore hold the note-off alone; a note-on would mean that the past was
        // replayed.
        e->endTime = 0.15f;
        list->events.push_back (std::move (e));
    }
    juce::Thread::sleep (2); // a later stamp
    list->sortAndIndex();
    buffer.clear();
    player.renderNextBlock (buffer, 100, 1.0f); // 0.1 .. 0.2 s
    const auto events = eventsOf (buffer);
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].note, 64);
    EXPECT_FALSE (events[0].on);
}

TEST (NoteEventPlayer, ABusyListSkipsTheBlockAndABrokenIndexPlaysNothing)
{
    NoteEventPlayer player;
    player.prepareToPlay (100, kRate);
    auto list = listOf ({ { 60, 0.01f, 0.02f } });
    player.setNoteList (list, 0.0);
    player.setPlayState (1);
    juce::MidiBuffer buffer;

    // The counters are static and shared by all players in the process, so the test compares with
    // the value before and not with zero.
    const auto contentions = NoteEventPlayer::getContentionCount();
    // Nothing else runs that could release the lock, so a renderNextBlock that waited for it would
    // hang here.
    list->lock.store (1); // someone re-sorts it
    player.renderNextBlock (buffer, 100, 1.0f);
    list->lock.store (0);
    EXPECT_TRUE (buffer.isEmpty());
    EXPECT_EQ (NoteEventPlayer::getContentionCount(), contentions + 1);
    EXPECT_EQ (player.getPosition(), 100) << "the position moves on";

    // An end index that was not rebuilt after events were added: nothing is read past it.
    player.seek (0.0);
    auto e = std::make_unique<NoteEvent>();
    e->pitch = 61;
    // Pushed without sortAndIndex, so the list holds two events while its index was built for one.
    list->events.push_back (std::move (e));
    const auto errors = NoteEventPlayer::getErrorCount();
    player.renderNextBlock (buffer, 100, 1.0f);
    // Note 60 at 0.01 s was due in this block too: the whole block is dropped, not just the event
    // without an index.
    EXPECT_TRUE (buffer.isEmpty());
    EXPECT_EQ (NoteEventPlayer::getErrorCount(), errors + 1);
    EXPECT_EQ (player.getPosition(), 100);

    std::weak_ptr<NoteEventList> watch = list;
    // Gives up the test's own reference, so the player's is the last one when setNoteList replaces
    // it.
    list.reset();
    player.setNoteList (listOf ({}), 0.0);
    EXPECT_TRUE (watch.expired()) << "released by the thread that replaced it";
}

/** A type-0 MIDI file at 120 BPM (480 ticks a quarter) of (tick, channel, note, length in ticks). */
void writeMidi (const juce::File& file, std::initializer_list<std::tuple<int, int, int, int>> notes)
{
    juce::MidiMessageSequence track;
    // 500000 microseconds a quarter over 480 ticks is about 1.04 ms a tick, so tick 480 is 0.5 s
    // and tick 960 is 1 s.
    track.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
    for (const auto& [tick, channel, note, length] : notes)
    {
        track.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) 127), tick);
        track.addEvent (juce::MidiMessage::noteOff (channel, note), tick + length);
    }
    track.updateMatchedPairs();
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (track);
    juce::FileOutputStream out (file);
    // JUCE opens an existing file for appending, so the old content is cut off before writing.
    out.setPosition (0);
    out.truncate();
    ASSERT_TRUE (midi.writeTo (out, 0));
}

TEST (MidiFileNotes, ReadNotesAndGiveDrumHitsASixteenth)
{
    testing_support::TempFolder folder;
    const auto drums = folder / "drums.mid";
    writeMidi (drums, { { 480, 10, 36, 10 }, { 960, 10, 38, 480 } }); // 10 ticks: 10.4 ms at 120 BPM
    const auto mixed = folder / "mixed.mid";
    writeMidi (mixed, { { 480, 10, 36, 10 }, { 960, 1, 60, 480 } });

    // A sixteenth at 120 BPM is 0.125 s, so the first hit ends at 0.5 + 0.125 = 0.625 s with drum
    // timing and at 0.5104 s without. The second note already lasts 0.5 s and ends at 1.5 s in
    // each case: short hits are lengthened, long ones are not cut.
    const struct
    {
        const char* name;
        juce::File file;
        bool drumTiming;
        std::vector<float> ends;
    } cases[] = {
        { "drum timing on a drums-only file: a short hit lasts a sixteenth", drums, true, { 0.625f, 1.5f } },
        { "without drum timing the hit keeps its length", drums, false, { 0.5104f, 1.5f } },
        { "a file with other channels keeps every length", mixed, true, { 0.5104f, 1.5f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto list = loadMidiFileNotes (c.file, c.drumTiming);
        ASSERT_NE (list, nullptr);
        ASSERT_EQ (list->events.size(), c.ends.size());
        for (size_t i = 0; i < c.ends.size(); ++i)
            EXPECT_NEAR (list->events[i]->endTime, c.ends[i], 0.001f);
        EXPECT_FLOAT_EQ (list->events[0]->velocity, 1.0f);
    }

    // A file that is not there gives null, unlike one that cannot be parsed, so callers can tell
    // the two apart.
    EXPECT_EQ (loadMidiFileNotes (folder / "missing.mid", false), nullptr);
    const auto junk = folder / "junk.mid";
    ASSERT_TRUE (junk.replaceWithText ("not a MIDI file"));
    const auto empty = loadMidiFileNotes (junk, false);
    ASSERT_NE (empty, nullptr) << "a file that does not parse gives an empty list";
    EXPECT_TRUE (empty->events.empty());

    NoteEventPlayer player;
    EXPECT_FALSE (player.loadFile (folder / "missing.mid"));
    MidiFilePlayer merged;
    // The sequence player refuses the junk file that loadMidiFileNotes answers with an empty list.
    EXPECT_FALSE (merged.loadFile (junk));
    EXPECT_TRUE (merged.loadFile (drums));
}
} // namespace
