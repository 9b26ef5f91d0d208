/*
 * Exercises a pool of time stretchers that are warmed ahead of time so that playback can switch to
 * one at once. Slots move between states: maintenance turns idle or retired slots into spares, a
 * spare can be swapped in as the active slot, and a slot can be reserved for a coming pitch,
 * claimed, and returned. The tests drive maintenance by hand, so each state change can be checked
 * directly after the call that causes it. The last test feeds real audio through a spare to
 * measure its warm-up silence.
 */
#include "audio/StretcherPool.h"

#include <rubberband/RubberBandStretcher.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double kRate = 44100.0;
constexpr int kBlock = 512;
// Pitches are frequency ratios, 2 to the power of semitones / 12: three up is about 1.189, two
// down about 0.891.
const float kUpThree = std::pow (2.0f, 3.0f / 12.0f);
const float kDownTwo = std::pow (2.0f, -2.0f / 12.0f);

/** A pool prepared for blocks of 512 at 44.1 kHz, playing at speed 1 and the original pitch. */
struct PreparedPool
{
    PreparedPool() { pool.prepare ({ kRate, (juce::uint32) kBlock, 2 }, 1.0, 1.0f); }

    // Pitches are compared exactly, which works as long as the pool stores the very value it was
    // given.
    int count (StretcherPool::SlotState state, float pitch) const
    {
        int n = 0;
        for (int i = 0; i < StretcherPool::kNumStretchers; ++i)
            if (pool.getState (i) == state && pool.getPitch (i) == pitch)
                ++n;
        return n;
    }

    /** Calls maintain() until every slot had its turn (two warms per call). */
    void fill()
    {
        for (int i = 0; i < StretcherPool::kNumStretchers; ++i)
            pool.maintain();
    }

    StretcherPool pool;
};
}

TEST (StretcherPoolTest, MaintenanceWarmsSparesAtThePublishedPitchTwoAtATime)
{
    PreparedPool p;
    EXPECT_EQ (p.pool.getActiveSlot(), 0);
    EXPECT_EQ (p.pool.getState (0), StretcherPool::Active);
    EXPECT_FALSE (p.pool.hasSpare()) << "set-up warms nothing";

    p.pool.maintain();
    EXPECT_EQ (p.count (StretcherPool::Spare, 1.0f), 2);
    p.fill();
    EXPECT_EQ (p.count (StretcherPool::Spare, 1.0f), StretcherPool::kNumStretchers - 1);

    // A new published pitch: the spares at the old one are re-warmed, the active slot is left alone.
    p.pool.publishPitch (kUpThree);
    // The old spares still exist, but only those at the published pitch count, so there is none
    // until maintenance re-warms them.
    EXPECT_FALSE (p.pool.hasSpare());
    p.fill();
    EXPECT_EQ (p.count (StretcherPool::Spare, kUpThree), StretcherPool::kNumStretchers - 1);
    EXPECT_EQ (p.pool.getState (0), StretcherPool::Active);
    EXPECT_TRUE (p.pool.hasSpare());
}

TEST (StretcherPoolTest, ASwappedInSpareRetiresTheActiveSlotUntilMaintenanceWarmsItAgain)
{
    PreparedPool p;
    p.fill();

    EXPECT_EQ (p.pool.takeSpareRealTime (kUpThree, StretcherPool::Active), -1) << "no spare at that pitch";
    EXPECT_EQ (p.count (StretcherPool::Spare, 1.0f), StretcherPool::kNumStretchers - 1) << "a refused spare stays one";

    const int spare = p.pool.takeSpareRealTime (1.0f, StretcherPool::Active);
    // Slot 0 is active after set-up, so a spare must have a higher index; -1 means none was found.
    ASSERT_GT (spare, 0);
    p.pool.activateRealTime (spare);
    EXPECT_EQ (p.pool.getActiveSlot(), spare);
    EXPECT_EQ (p.pool.getState (0), StretcherPool::Retired);

    // One call is enough here, since the retired slot is the only one that needs warming.
    p.pool.maintain();
    EXPECT_EQ (p.pool.getState (0), StretcherPool::Spare);
    EXPECT_EQ (p.pool.getState (spare), StretcherPool::Active);
}

TEST (StretcherPoolTest, APitchReservationIsClaimedOnceOrGoesBackToTheSpares)
{
    PreparedPool p;
    p.fill();

    // The reservation comes back as the slot index plus one, leaving 0 to mean that nothing was
    // reserved. Subtracting one gives the index, or -1 on failure.
    const int reserved = p.pool.reserveForPitch (kUpThree) - 1;
    ASSERT_GE (reserved, 0);
    EXPECT_EQ (p.pool.getState (reserved), StretcherPool::Reserved);
    EXPECT_EQ (p.pool.getPitch (reserved), kUpThree);
    // Two slots are missing from the count: the active one and the reserved one.
    EXPECT_EQ (p.count (StretcherPool::Spare, 1.0f), StretcherPool::kNumStretchers - 2)
        << "one of several spares at the playing pitch was re-warmed";

    // Maintenance leaves a reservation alone, and ensureSpare() warms a spare at its pitch too:
    // a seek may land before or after the pitch command.
    p.fill();
    EXPECT_EQ (p.pool.getState (reserved), StretcherPool::Reserved);
    p.pool.ensureSpare();
    // The reserved slot has the same pitch but is not in the spare state, so the count sees only
    // the newly warmed slot.
    EXPECT_EQ (p.count (StretcherPool::Spare, kUpThree), 1);
    p.fill();
    EXPECT_EQ (p.count (StretcherPool::Spare, kUpThree), 1) << "a spare at a pitch in flight is kept";

    // A claim must match both the state and the pitch. The wrong pitch makes it fail, and also
    // ends the reservation, so the slot does not stay locked.
    EXPECT_FALSE (p.pool.claimRealTime (reserved, StretcherPool::Reserved, kDownTwo));
    EXPECT_EQ (p.pool.getState (reserved), StretcherPool::Spare) << "a reservation at another pitch is handed back";

    const int again = p.pool.reserveForPitch (kUpThree) - 1;
    ASSERT_GE (again, 0);
    EXPECT_TRUE (p.pool.claimRealTime (again, StretcherPool::Reserved, kUpThree));
    EXPECT_EQ (p.pool.getState (again), StretcherPool::Claimed);
    EXPECT_FALSE (p.pool.claimRealTime (again, StretcherPool::Reserved, kUpThree)) << "claimed only once";

    // A claimed slot that is not used after all goes straight back to the spares, without another
    // maintenance call.
    p.pool.returnToSparesRealTime (again);
    EXPECT_EQ (p.pool.getState (again), StretcherPool::Spare);

    // Releasing touches reservations only, and ignores slots out of range.
    p.pool.releaseReservationRealTime (0);
    p.pool.releaseReservationRealTime (-1);
    p.pool.releaseReservationRealTime (StretcherPool::kNumStretchers);
    EXPECT_EQ (p.pool.getState (0), StretcherPool::Active);
}

TEST (StretcherPoolTest, ReservationsStopWhenThePoolRunsDryAndKeepASpareForSeeks)
{
    PreparedPool p;
    EXPECT_EQ (StretcherPool().reserveForPitch (kUpThree), 0) << "not prepared";
    EXPECT_EQ (p.pool.reserveForPitch (0.0f), 0);
    EXPECT_EQ (p.pool.reserveForPitch (std::nanf ("")), 0);

    p.fill();
    int reservations = 0;
    // Each step asks for a different pitch, so every success uses up another slot. The expected
    // count can only be reached while kNumStretchers - 2 is at most 12; a larger pool would need
    // more pitches here.
    for (int semitones = 1; semitones <= 12; ++semitones)
        if (p.pool.reserveForPitch (std::pow (2.0f, (float) semitones / 12.0f)) > 0)
            ++reservations;

    // One slot is active and one spare is held back at the playing pitch; all the others can be
    // reserved.
    EXPECT_EQ (reservations, StretcherPool::kNumStretchers - 2);
    EXPECT_EQ (p.count (StretcherPool::Spare, 1.0f), 1) << "the last spare at the playing pitch stays";
    EXPECT_TRUE (p.pool.hasSpare());
}

TEST (StretcherPoolTest, ASparesWarmUpSilenceIsExactlyWhatPrecedesItsFirstInput)
{
    // An impulse fed to a spare comes out right after its warm-up silence, as from a stretcher
    // primed with its start pad and stripped of its start delay.
    struct Case { const char* name; float pitch; double speed; };
    const Case kCases[] = {
        { "original", 1.0f, 1.0 },
        { "up three, faster", kUpThree, 1.5 },
        { "down two, slower", kDownTwo, 0.75 },
    };

    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        StretcherPool pool;
        pool.prepare ({ kRate, (juce::uint32) kBlock, 2 }, c.speed, c.pitch);
        pool.maintain();
        const int slot = pool.takeSpareRealTime (c.pitch, StretcherPool::Active);
        ASSERT_GT (slot, 0);
        pool.activateRealTime (slot);
        auto* rb = pool.getActive().getStretcher();
        ASSERT_NE (rb, nullptr);
        // The ratio is output length over input length, the inverse of the speed: speed 1.5 gives
        // about 0.667 and speed 0.75 about 1.333.
        EXPECT_EQ (pool.warmUpSilenceAt (slot, 1.0 / c.speed), pool.getDropFrames (slot)) << "warmed at this ratio";

        // The input that yields about one output block at this speed: 512, 768 and 384 frames for
        // the three cases.
        const int k = (int) std::ceil (kBlock * c.speed);
        std::vector<float> in ((size_t) k, 0.0f), outL ((size_t) kBlock), outR ((size_t) kBlock);
        // Both channels read the same buffer, so the impulse is in both and listening to the left
        // output is enough.
        const float* ins[2] = { in.data(), in.data() };
        float* outs[2] = { outL.data(), outR.data() };
        std::vector<float> heard;
        // Collects until well past the expected position. The limit of 200 blocks ends the loop if
        // the stretcher yields too little.
        for (int b = 0; b < 200 && (int) heard.size() < pool.getDropFrames (slot) + 8192; ++b)
        {
            // Assigning the same size does not reallocate the vector, so the pointers taken above
            // stay valid. It also wipes the impulse after the first block.
            in.assign ((size_t) k, 0.0f);
            if (b == 0)
                in[0] = 1.0f;
            rb->process (ins, (size_t) k, false);
            while (rb->available() > 0)
            {
                // Limited to one block because the output buffers hold no more; the inner loop
                // comes back for the rest.
                const auto got = rb->retrieve (outs, (size_t) juce::jmin (kBlock, rb->available()));
                heard.insert (heard.end(), outL.begin(), outL.begin() + (long) got);
            }
        }

        // The index of the loudest sample is the number of frames before the impulse. It may
        // differ from the drop count by 0.001 * 44100, about 44 frames.
        size_t loudest = 0;
        for (size_t i = 1; i < heard.size(); ++i)
            if (std::abs (heard[i]) > std::abs (heard[loudest]))
                loudest = i;
        // Within a millisecond: the stretcher smears the impulse over its window.
        EXPECT_NEAR ((double) loudest, (double) pool.getDropFrames (slot), 0.001 * kRate);
    }
}
