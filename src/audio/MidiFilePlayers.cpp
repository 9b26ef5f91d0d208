/*
 * Loads MIDI files and plays them into MIDI buffers, either as a raw event sequence or as a list
 * of notes. The loading functions parse the file and convert its times to seconds without holding
 * any lock; a player then swaps the result in under its spin lock. Both players keep a position in
 * song samples and indexes of the next events due, and renderNextBlock moves these on by the block
 * length times the speed. Seeking looks the indexes up again, which relies on events sorted by
 * time. The audio side tries locks once, while the other thread waits for the player's lock.
 */
#include "audio/MidiFilePlayers.h"

#include <algorithm>
#include <thread>

namespace
{
// Shared by all NoteEventPlayer objects and never reset here, so the getters at the end of the
// file report running totals.
std::atomic<int32_t> contentionCount { 0 };
std::atomic<int32_t> errorCount { 0 };

/** The list's own spin flag, tried once (the audio thread never waits for it). */
bool tryLockList (const NoteEventList& list) noexcept { return list.lock.exchange (1, std::memory_order_acquire) == 0; }
// The release store pairs with the acquire in tryLockList: whoever takes the flag next sees the
// changes made to the list while it was held.
void unlockList (const NoteEventList& list) noexcept { list.lock.store (0, std::memory_order_release); }

/** Reads and converts a MIDI file; false when it cannot be opened (opened: whether the stream
    opened; parsed: whether it read as a MIDI file). */
bool readMidiFile (const juce::File& file, juce::MidiFile& midi, bool& parsed)
{
    juce::FileInputStream in (file);
    parsed = false;
    if (! in.openedOk())
        return false;
    // The true argument has the reader pair note-ons with note-offs, which loadMidiFileNotes needs
    // for getTimeOfMatchingKeyUp.
    parsed = midi.readFrom (in, true);
    if (parsed)
        midi.convertTimestampTicksToSeconds();
    return true;
}

// Turns a song sample into a sample of the output block. With position 1000 and speed 2, an event
// at 1100 lands on (1100 - 1000) / 2 = 50. Events before the position go to sample 0 and events at
// the block's end to its last sample; the inner max keeps the clamp bounds in order when
// numSamples is 0.
int sampleIn (int eventSample, int position, float speed, int numSamples) noexcept
{
    const int at = (int) ((float) (eventSample - position) / speed);
    return std::clamp (at, 0, std::max (0, numSamples - 1));
}
} // namespace

std::shared_ptr<juce::MidiMessageSequence> loadMidiFileSequence (const juce::File& file)
{
    juce::MidiFile midi;
    bool parsed = false;
    if (! readMidiFile (file, midi, parsed) || ! parsed)
        return nullptr;
    auto sequence = std::make_shared<juce::MidiMessageSequence>();
    copyMidiFileTracks (midi, *sequence);
    return sequence;
}

void copyMidiFileTracks (const juce::MidiFile& midi, juce::MidiMessageSequence& sequence)
{
    sequence.clear();
    for (int t = 0; t < midi.getNumTracks(); ++t)
        sequence.addSequence (*midi.getTrack (t), 0.0);
    // The copied events carry no note-off links, so these are rebuilt. Pairing searches forward
    // from each note-on, which is why the sort comes first.
    sequence.sort();
    sequence.updateMatchedPairs();
}

std::shared_ptr<NoteEventList> loadMidiFileNotes (const juce::File& file, bool drumTiming)
{
    juce::MidiFile midi;
    bool parsed = false;
    if (! readMidiFile (file, midi, parsed))
        return nullptr;
    auto list = makeNoteEventList();
    // An unparsed file ends as an empty list, not as null, so callers can tell it from a file that
    // could not be opened.
    if (! parsed)
        return list;

    // A single sounding note-on outside channel 10 turns drum timing off for the whole file.
    // Note-ons with velocity 0 count as note-offs and do not matter here.
    for (int t = 0; t < midi.getNumTracks() && drumTiming; ++t)
        for (const auto* e : *midi.getTrack (t))
            if (e->message.isNoteOn() && e->message.getChannel() != 10)
                drumTiming = false;
    juce::MidiMessageSequence tempos;
    if (drumTiming)
        midi.findAllTempoEvents (tempos);

    for (int t = 0; t < midi.getNumTracks(); ++t)
    {
        const auto& track = *midi.getTrack (t);
        for (int i = 0; i < track.getNumEvents(); ++i)
        {
            const auto& message = track.getEventPointer (i)->message;
            if (! message.isNoteOn())
                continue;
            const double start = message.getTimeStamp();
            // The matching key-up time is 0 when the note has no note-off, so the test below turns
            // such a note into one of zero length instead of one that ends before it starts.
            double end = track.getTimeOfMatchingKeyUp (i);
            if (end < start)
                end = start;
            if (drumTiming)
            {
                // Half a second per quarter, 120 beats per minute, is the MIDI default until the
                // first tempo event.
                double secondsPerQuarter = 0.5;
                for (const auto* tempo : tempos)
                {
                    // The tempo events are in time order and already in seconds, so the last one
                    // at or before the hit wins and the search can stop at the first later one.
                    if (tempo->message.getTimeStamp() > start)
                        break;
                    const double spq = tempo->message.getTempoSecondsPerQuarterNote();
                    if (spq > 0.0)
                        secondsPerQuarter = spq;
                }
                // A sixteenth is a quarter of a quarter note: at 0.6 s per quarter a hit from 2.0
                // to 2.01 s is stretched to 2.15 s. Longer notes keep their end.
                end = std::max (end, start + secondsPerQuarter * 0.25);
            }
            auto event = std::make_unique<NoteEvent>();
            event->pitch = message.getNoteNumber();
            event->velocity = (float) message.getVelocity() / 127.0f;
            event->startTime = (float) start;
            event->endTime = (float) end;
            list->events.push_back (std::move (event));
        }
    }
    // Notes were added track after track, but findNoteIndexes bisects events by start and byEnd by
    // end, so the list must be sorted before anyone reads it.
    list->sortAndIndex();
    return list;
}

void findNoteIndexes (const NoteEventList& list, double x, int32_t& nextOn, int32_t& nextOff)
{
    // The two indexes are independent. For notes 0 to 0.5, 1 to 1.5 and 2 to 2.5 s, x = 1.2 gives
    // nextOn 2 and nextOff 1: the note sounding at x still gets its note-off but no new note-on.
    // Past the last note both equal the list size.
    const auto on = std::lower_bound (list.events.begin(), list.events.end(), x,
                                      [] (const std::unique_ptr<NoteEvent>& e, double t) { return e->startTime < t; });
    const auto off = std::lower_bound (list.byEnd.begin(), list.byEnd.end(), x,
                                       [] (const NoteEvent* e, double t) { return e->endTime < t; });
    nextOn = (int32_t) (on - list.events.begin());
    nextOff = (int32_t) (off - list.byEnd.begin());
}

//==================================================================================================
MidiFilePlayer::~MidiFilePlayer() = default;

void MidiFilePlayer::spinLock() noexcept
{
    while (! tryLock())
        std::this_thread::yield();
}

bool MidiFilePlayer::loadFile (const juce::File& file)
{
    auto loaded = loadMidiFileSequence (file);
    if (loaded == nullptr)
    {
        juce::Logger::outputDebugString ("Failed to load MIDI file: " + file.getFullPathName());
        return false;
    }
    // The file was read before this call, so the lock is held just for the swap and not for the
    // disk access.
    setSequence (std::move (loaded));
    return true;
}

void MidiFilePlayer::setSequence (std::shared_ptr<juce::MidiMessageSequence> newSequence)
{
    // The indexes are reset under the same lock as the swap, so a block never uses an old index on
    // the new sequence. Null is accepted and leaves the player silent.
    spinLock();
    nextEvent.store (0);
    position.store (0);
    sequence.swap (newSequence);
    unlock();
    // newSequence now holds the old one, released here on the caller's thread.
}

void MidiFilePlayer::prepareToPlay (int, double rate)
{
    // The position is kept in samples and not rescaled: 44100 is 1 s at 44100 Hz but about 0.92 s
    // at 48000 Hz, so a rate change needs a new seek.
    sampleRate = rate;
}

void MidiFilePlayer::seek (double seconds)
{
    // The caller's thread is the only one that replaces the sequence: it may read it unlocked.
    int scan = 0;
    if (sequence != nullptr)
    {
        scan = seconds >= position.load() / sampleRate ? nextEvent.load() : 0;
        // The strict comparison leaves an event exactly at the target time due for the next block.
        while (scan < sequence->getNumEvents() && sequence->getEventTime (scan) < seconds)
            ++scan;
    }
    // The scan ran without the lock, so the audio thread can be turned away just for the time of
    // these two stores.
    spinLock();
    position.store ((int32_t) (seconds * sampleRate));
    nextEvent.store (scan);
    unlock();
}

void MidiFilePlayer::renderNextBlock (juce::MidiBuffer& buffer, int numSamples, float speed) noexcept
{
    // The play state is tested first, so a player that is not playing does not take the lock at
    // all.
    if (playState.load() != 1 || ! tryLock())
        return;
    // Read under the lock, never copied: the audio thread never owns (and so never frees) it.
    const auto* events = sequence.get();
    if (events == nullptr || events->getNumEvents() == 0)
    {
        unlock();
        return;
    }
    const int start = position.load();
    // Song samples covered by the block, rounded to the nearest: 512 output samples at speed 0.75
    // move the position by 384.
    const int end = start + (int) ((float) numSamples * speed + 0.5f);
    int next = nextEvent.load();
    while (next < events->getNumEvents())
    {
        const auto* holder = events->getEventPointer (next);
        const int at = (int) (holder->message.getTimeStamp() * sampleRate);
        // An event exactly at end still belongs to this block. From 1000 at speed 0.75, one at
        // 1384 maps to 512 and is clamped to 511; since next has moved past it, the following
        // block does not repeat it.
        if (end < at)
            break;
        buffer.addEvent (holder->message, sampleIn (at, start, speed, numSamples));
        ++next;
    }
    nextEvent.store (next);
    position.store (end);
    unlock();
}

void MidiFilePlayer::scaleSequenceTime (juce::MidiMessageSequence& sequence, double factor)
{
    // Times are changed in place and not sorted again, so the factor must not be negative, and for
    // divideSequenceTime not zero. Factor 2 moves an event from 1.5 to 3 s, or to 0.75 s when
    // dividing.
    for (auto* holder : sequence)
        holder->message.setTimeStamp (holder->message.getTimeStamp() * factor);
}

void MidiFilePlayer::divideSequenceTime (juce::MidiMessageSequence& sequence, double factor)
{
    scaleSequenceTime (sequence, 1.0 / factor);
}

void MidiFilePlayer::addMidiResetMessages (juce::MidiBuffer& buffer)
{
    for (int channel = 1; channel <= 16; ++channel)
    {
        buffer.addEvent (juce::MidiMessage::controllerEvent (channel, 123, 0), 0);
        buffer.addEvent (juce::MidiMessage::controllerEvent (channel, 120, 0), 0);
        buffer.addEvent (juce::MidiMessage::controllerEvent (channel, 121, 0), 0);
    }
}

//==================================================================================================
NoteEventPlayer::~NoteEventPlayer() = default;

void NoteEventPlayer::spinLock() noexcept
{
    while (! tryLock())
        std::this_thread::yield();
}

bool NoteEventPlayer::loadFile (const juce::File& file)
{
    auto loaded = loadMidiFileNotes (file, false);
    if (loaded == nullptr)
    {
        juce::Logger::writeToLog ("Failed to load MIDI file: " + file.getFullPathName());
        return false;
    }
    // A file that opens but does not parse also gets here: it replaces the previous notes with an
    // empty list and counts as loaded.
    setNoteList (std::move (loaded), 0.0);
    return true;
}

void NoteEventPlayer::setNoteList (std::shared_ptr<NoteEventList> list, double offsetSeconds)
{
    spinLock();
    offset.store (offsetSeconds);
    // The position stays as it is, unlike in MidiFilePlayer::setSequence. The request makes a
    // block look the indexes up from that position, so the zeros stored below are just
    // placeholders.
    reseekRequested.store (true);
    nextNoteOn.store (0);
    nextNoteOff.store (0);
    noteList.swap (list);
    listStamp = 0;
    unlock();
    // list now holds the old one, released here on the caller's thread.
}

void NoteEventPlayer::setOffset (double offsetSeconds)
{
    offset.store (offsetSeconds);
    // Shifting the notes changes which one is due next. The indexes are not touched here; a later
    // block finds them again, so no lock is needed.
    reseekRequested.store (true);
}

void NoteEventPlayer::prepareToPlay (int, double rate)
{
    sampleRate = rate;
}

void NoteEventPlayer::seek (double seconds)
{
    const auto* list = noteList.get(); // the caller's thread is the only one that replaces it
    if (list == nullptr)
        return;
    if (! tryLockList (*list))
    {
        position.store ((int32_t) (seconds * sampleRate));
        return;
    }
    int32_t on = 0, off = 0;
    // List time is song time minus the offset: with an offset of 0.5 s, a seek to 2 s looks for
    // notes from 1.5 s on.
    findNoteIndexes (*list, seconds - offset.load(), on, off);
    // Waits for the player's lock while holding the list's lock, the reverse of the order in
    // renderNextBlock. This cannot deadlock because the audio thread tries the list once and then
    // lets go of its own lock.
    spinLock();
    position.store ((int32_t) (seconds * sampleRate));
    nextNoteOn.store (on);
    nextNoteOff.store (off);
    unlock();
    unlockList (*list);
}

void NoteEventPlayer::renderNextBlock (juce::MidiBuffer& buffer, int numSamples, float speed) noexcept
{
    if (playState.load() != 1)
        return;
    const int32_t shift = transpose.load();
    // Notes already sounding were started at the old pitch, while their note-offs will carry the
    // new one: a note 60 under a shift changed from 0 to 2 would get its off at 62 and hang.
    // Channel 1 is therefore silenced before anything else is added.
    if (shift != lastTranspose)
    {
        buffer.addEvent (juce::MidiMessage::controllerEvent (1, 123, 0), 0);
        buffer.addEvent (juce::MidiMessage::controllerEvent (1, 120, 0), 0);
        buffer.addEvent (juce::MidiMessage::controllerEvent (1, 121, 0), 0);
        lastTranspose = shift;
    }
    const int start = position.load();
    const int end = start + (int) ((float) numSamples * speed + 0.5f);

    if (tryLock())
    {
        // Read under the player's lock, never copied: the audio thread never frees a list.
        const auto* list = noteList.get();
        if (list != nullptr && ! tryLockList (*list))
            contentionCount.fetch_add (1);
        else if (list != nullptr)
        {
            const auto count = (int32_t) list->events.size();
            if (count > 0 && (int32_t) list->byEnd.size() != count)
                errorCount.fetch_add (1); // an end index that does not match its events: play nothing
            else if (count > 0)
            {
                const double shiftSeconds = offset.load();
                // A changed sortTime means the list was sorted again, so the stored indexes may
                // point at other notes. They are then looked up from the block's start time.
                if (list->sortTime != listStamp || reseekRequested.exchange (false))
                {
                    listStamp = list->sortTime;
                    int32_t on = 0, off = 0;
                    findNoteIndexes (*list, start / sampleRate - shiftSeconds, on, off);
                    nextNoteOn.store (on);
                    nextNoteOff.store (off);
                }
                // One message per note due in the block, on or off, at its sample; the index moves
                // on past notes transposed out of range.
                const auto play = [&] (const NoteEvent& e, bool noteOn, int32_t& index)
                {
                    // Returns false, leaving the index alone, at the first note past the block,
                    // which ends the loops below. With pitch 120 and shift 12 the note number
                    // would be 132: no message is added but the index still moves on.
                    const double seconds = (noteOn ? e.startTime : e.endTime) + shiftSeconds;
                    const int at = (int) (seconds * sampleRate);
                    if (end < at)
                        return false;
                    const int note = e.pitch + shift;
                    if (note >= 0 && note < 128)
                    {
                        auto message = noteOn ? juce::MidiMessage::noteOn (1, note, e.velocity)
                                              : juce::MidiMessage::noteOff (1, note, e.velocity);
                        message.setTimeStamp (seconds);
                        buffer.addEvent (message, sampleIn (at, start, speed, numSamples));
                    }
                    ++index;
                    return true;
                };
                // Note-offs go first because the buffer keeps the order of events added at the
                // same sample. When a pitch ends and starts again at one sample, the off must not
                // cut the new note.
                int32_t off = nextNoteOff.load();
                while (off >= 0 && off < count && play (*list->byEnd[(size_t) off], false, off))
                {
                }
                int32_t on = nextNoteOn.load();
                while (on >= 0 && on < count && play (*list->events[(size_t) on], true, on))
                {
                }
                if (off < 0 || on < 0)
                    errorCount.fetch_add (1);
                nextNoteOff.store (std::max (0, off));
                nextNoteOn.store (std::max (0, on));
            }
            unlockList (*list);
        }
        unlock();
    }
    // Runs even when a lock was busy or no list is set, so the player keeps time with the song and
    // drops the notes of that block instead of playing them late.
    position.store (end);
}

int32_t NoteEventPlayer::getContentionCount() noexcept { return contentionCount.load(); }
int32_t NoteEventPlayer::getErrorCount() noexcept { return errorCount.load(); }
