#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

/** One note as a timed event. Owned by exactly one NoteEventList. */
struct NoteEvent
{
    int32_t startFrame = 0; ///< start in frames of 256 samples at 22050 Hz (note-event files); 0 otherwise
    int32_t endFrame = 0;   ///< end in the same unit
    int32_t pitch = 0;      ///< MIDI note number
    float velocity = 0.0f;  ///< 0..1
    std::vector<uint8_t> data; ///< extra per-event bytes of a note-event file
    float startTime = 0.0f; ///< seconds
    float endTime = 0.0f;   ///< seconds
    uint8_t flags[3] {};    ///< free flag bytes, cleared on creation
    float score = 1.0f;     ///< compared with AllNoteEvents::threshold
    /** The pitch's deviation from `pitch`, one value per bend step (the analysis frame of the
        note analyser), in thirds of a semitone; empty for notes read from files. */
    std::vector<int8_t> pitchBends;
};

/** The order of NoteEventList::events: earlier start, then lower pitch, then the longer note
    (later end), then the lower address. */
bool compareByStart (const NoteEvent* a, const NoteEvent* b) noexcept;

/** The order of NoteEventList::byEnd: earlier end, then lower pitch, then the lower address. */
bool compareByEnd (const NoteEvent* a, const NoteEvent* b) noexcept;

/** Notes sorted by start, with an index of the same notes sorted by end, the longest duration
    and the time of the last sort. Shared through std::shared_ptr between the code that fills it
    and the code that reads it.

    Thread rules: `lock` guards events, byEnd, maxDuration and sortTime. Fill a list before
    sharing it; once shared, writers and readers on other threads hold the lock (ScopedLock)
    while they touch those members. */
struct NoteEventList
{
    std::vector<std::unique_ptr<NoteEvent>> events;
    std::vector<NoteEvent*> byEnd; ///< owns nothing
    mutable std::atomic<int32_t> lock { 0 }; ///< spin flag: 0 free, 1 held (readers of a const list take it too)
    uint32_t sortTime = 0;           ///< millisecond counter at the last sort
    float maxDuration = 0.0f;        ///< largest endTime - startTime, at least 0

    /** Busy-waits for the list's spin flag; releases it when destroyed. */
    class ScopedLock
    {
    public:
        explicit ScopedLock (const NoteEventList& list) noexcept;
        ~ScopedLock();

    private:
        const NoteEventList& list;
        ScopedLock (const ScopedLock&) = delete;
        ScopedLock& operator= (const ScopedLock&) = delete;
    };

    /** Refills byEnd from events and sorts it, recomputes maxDuration and stamps sortTime. Takes
        no lock: the caller holds it (or the list is not shared yet). */
    void rebuildIndex();

    /** The full re-sort after a list has been filled: under the lock, sorts events by start,
        rebuilds the end index and maxDuration, stamps sortTime. */
    void sortAndIndex();
};

/** A new empty list. */
std::shared_ptr<NoteEventList> makeNoteEventList();

/** The notes of a pitch analysis split by their score: at or above the threshold in `notes`,
    below it in `belowThreshold`. Message thread, or one thread at a time. */
struct AllNoteEvents
{
    std::shared_ptr<NoteEventList> notes;          ///< the list readers use
    std::shared_ptr<NoteEventList> belowThreshold; ///< null until first needed
    float threshold = 0.0f;
    bool savedFlag = false; ///< carried by the all-note-events file only

    /** Moves events between the two lists for a new threshold, keeping their order, and re-sorts
        `notes` (under its lock). False, changing nothing, without `notes`, for the current
        threshold or a threshold that is not a number; otherwise whether the number of events in
        `notes` changed. */
    bool setThreshold (float newThreshold);
};
