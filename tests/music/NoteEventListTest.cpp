/*
 * Checks a list of note events that is sorted by start and indexed by end, and the score threshold
 * that moves events between a main list and a second one. The helpers build single events and
 * reduce either order to its pitches, so an expected order reads as one vector. Events are
 * appended first and `sortAndIndex` is called after them, since the end index and the longest
 * duration are read from its result.
 */
#include "music/NoteEventList.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
std::unique_ptr<NoteEvent> note (float start, float end, int pitch, float score = 1.0f)
{
    auto e = std::make_unique<NoteEvent>();
    e->startTime = start;
    e->endTime = end;
    e->pitch = pitch;
    e->score = score;
    return e;
}

std::vector<int> pitchesOf (const NoteEventList& list)
{
    std::vector<int> p;
    for (const auto& e : list.events)
        p.push_back (e->pitch);
    return p;
}

std::vector<int> pitchesByEnd (const NoteEventList& list)
{
    std::vector<int> p;
    for (const auto* e : list.byEnd)
        p.push_back (e->pitch);
    return p;
}
} // namespace

TEST (NoteEventListTest, SortsByStartAndIndexesByEnd)
{
    auto list = makeNoteEventList();
    list->events.push_back (note (1.0f, 1.5f, 60));
    list->events.push_back (note (0.0f, 2.0f, 64));
    list->events.push_back (note (0.0f, 3.0f, 64)); // same start and pitch, longer: first
    list->events.push_back (note (0.0f, 0.5f, 62));
    list->events.push_back (note (2.0f, 2.0f, 55)); // ends with the 64 at 2.0, lower pitch: first by end
    list->sortAndIndex();

    // The three events at 0.0 lead, 62 before the two 64s; then come 60 at 1.0 and 55 at 2.0.
    EXPECT_EQ (pitchesOf (*list), (std::vector<int> { 62, 64, 64, 60, 55 }));
    EXPECT_EQ (list->events[1]->endTime, 3.0f);
    // The ends in order are 0.5, 1.5, 2.0, 2.0 and 3.0.
    EXPECT_EQ (pitchesByEnd (*list), (std::vector<int> { 62, 60, 55, 64, 64 }));
    EXPECT_FLOAT_EQ (list->maxDuration, 3.0f);
    EXPECT_NE (list->sortTime, 0u);

    auto empty = makeNoteEventList();
    empty->sortAndIndex();
    EXPECT_EQ (empty->maxDuration, 0.0f);
    EXPECT_TRUE (empty->byEnd.empty());
}

TEST (NoteEventListTest, ThresholdMovesEventsBothWaysKeepingOrder)
{
    AllNoteEvents all;
    all.notes = makeNoteEventList();
    all.notes->events.push_back (note (0.0f, 1.0f, 60, 0.9f));
    all.notes->events.push_back (note (1.0f, 3.0f, 62, 0.2f));
    all.notes->events.push_back (note (2.0f, 2.5f, 64, 0.5f));
    all.notes->sortAndIndex();

    EXPECT_FALSE (all.setThreshold (0.0f)) << "unchanged threshold";
    EXPECT_FALSE (all.setThreshold (std::numeric_limits<float>::quiet_NaN()));
    EXPECT_FALSE (all.setThreshold (0.1f)) << "every score is above: nothing moves";

    EXPECT_TRUE (all.setThreshold (0.6f));
    EXPECT_EQ (pitchesOf (*all.notes), (std::vector<int> { 60 }));
    ASSERT_NE (all.belowThreshold, nullptr);
    EXPECT_EQ (pitchesOf (*all.belowThreshold), (std::vector<int> { 62, 64 }));
    EXPECT_EQ (all.notes->byEnd.size(), 1u);
    // The 2 s note left with its score of 0.2, so the longest duration must be worked out again
    // from what remains.
    EXPECT_FLOAT_EQ (all.notes->maxDuration, 1.0f);

    EXPECT_TRUE (all.setThreshold (2.0f));
    EXPECT_TRUE (all.notes->events.empty());
    EXPECT_EQ (all.notes->maxDuration, 0.0f);

    // Lowering from 2.0 to 0.3 brings back 0.9 and 0.5, while 0.2 stays below.
    EXPECT_TRUE (all.setThreshold (0.3f));
    EXPECT_EQ (pitchesOf (*all.notes), (std::vector<int> { 60, 64 })) << "back in start order";
    EXPECT_EQ (pitchesByEnd (*all.notes), (std::vector<int> { 60, 64 }));
    EXPECT_EQ (pitchesOf (*all.belowThreshold), (std::vector<int> { 62 }));

    AllNoteEvents none;
    EXPECT_FALSE (none.setThreshold (0.5f));
}

