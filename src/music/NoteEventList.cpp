/*
 * Keeps notes sorted by start together with a second index of the same notes sorted by end, and
 * moves notes between two lists when a score threshold changes. The event vector owns the notes
 * and the end index only points at them, so after events are added or removed the index must be
 * rebuilt before the lock is released. Sorting moves the owning pointers, not the notes, so note
 * addresses stay valid.
 */
#include "music/NoteEventList.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <thread>

bool compareByStart (const NoteEvent* a, const NoteEvent* b) noexcept
{
    if (a->startTime != b->startTime)
        return a->startTime < b->startTime;
    if (a->pitch != b->pitch)
        return a->pitch < b->pitch;
    if (a->endTime != b->endTime)
        return a->endTime > b->endTime;
    // std::less orders unrelated pointers, which plain < does not guarantee; the address makes
    // identical notes sort consistently.
    return std::less<const NoteEvent*>() (a, b);
}

bool compareByEnd (const NoteEvent* a, const NoteEvent* b) noexcept
{
    if (a->endTime != b->endTime)
        return a->endTime < b->endTime;
    if (a->pitch != b->pitch)
        return a->pitch < b->pitch;
    return std::less<const NoteEvent*>() (a, b);
}

//==================================================================================================
NoteEventList::ScopedLock::ScopedLock (const NoteEventList& l) noexcept : list (l)
{
    // The acquire here pairs with the release in the destructor, so a new holder sees the previous
    // holder's writes. The lock is not recursive: taking it twice on one thread spins forever.
    while (list.lock.exchange (1, std::memory_order_acquire) != 0)
        std::this_thread::yield();
}

NoteEventList::ScopedLock::~ScopedLock()
{
    list.lock.store (0, std::memory_order_release);
}

void NoteEventList::rebuildIndex()
{
    byEnd.clear();
    byEnd.reserve (events.size());
    for (auto& e : events)
        byEnd.push_back (e.get());
    std::sort (byEnd.begin(), byEnd.end(), compareByEnd);

    // Starting from 0 gives an empty list a duration of 0.
    maxDuration = 0.0f;
    for (const auto& e : events)
        maxDuration = std::max (maxDuration, e->endTime - e->startTime);
    sortTime = juce::Time::getMillisecondCounter();
}

void NoteEventList::sortAndIndex()
{
    const ScopedLock hold (*this);
    std::sort (events.begin(), events.end(),
               [] (const std::unique_ptr<NoteEvent>& a, const std::unique_ptr<NoteEvent>& b)
               { return compareByStart (a.get(), b.get()); });
    rebuildIndex();
}

std::shared_ptr<NoteEventList> makeNoteEventList()
{
    return std::make_shared<NoteEventList>();
}

//==================================================================================================
bool AllNoteEvents::setThreshold (float x)
{
    // A NaN stored as the threshold would never compare equal to a later value.
    if (notes == nullptr || x == threshold || std::isnan (x))
        return false;
    if (belowThreshold == nullptr)
        belowThreshold = makeNoteEventList();

    // Moves the events that `leaves` says from one list to the end of the other, keeping order.
    auto move = [] (std::vector<std::unique_ptr<NoteEvent>>& from, std::vector<std::unique_ptr<NoteEvent>>& to,
                    auto leaves)
    {
        auto kept = from.begin();
        // Compacts in place. Until the first event leaves, `kept` points at `e` itself, and
        // unique_ptr survives that self-move.
        for (auto& e : from)
        {
            if (leaves (*e))
                to.push_back (std::move (e));
            else
                *kept++ = std::move (e);
        }
        from.erase (kept, from.end());
    };

    const NoteEventList::ScopedLock hold (*notes);
    const auto countBefore = notes->events.size();
    // Events travel one way per call, so comparing counts is enough to detect a change. Raising
    // 0.3 to 0.5 moves out a score of 0.4; lowering to 0.4 brings it back, as an equal score
    // belongs in `notes`.
    if (threshold < x)
        move (notes->events, belowThreshold->events, [x] (const NoteEvent& e) { return e.score < x; });
    else
        move (belowThreshold->events, notes->events, [x] (const NoteEvent& e) { return e.score >= x; });

    // Returning events were appended at the end, so the start order must be restored before the
    // index is rebuilt.
    std::sort (notes->events.begin(), notes->events.end(),
               [] (const std::unique_ptr<NoteEvent>& a, const std::unique_ptr<NoteEvent>& b)
               { return compareByStart (a.get(), b.get()); });
    notes->rebuildIndex();
    threshold = x;
    return notes->events.size() != countBefore;
}
