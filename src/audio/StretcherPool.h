#pragma once

#include "audio/TimeStretcher_RubberBand.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <memory>

/** The playback processor's real-time stretchers: one plays, the others wait as spares warmed on
    the message thread, so that the audio thread never resets a stretcher or changes the pitch of
    one (Rubber Band then rebuilds its resampler inside process(), which allocates).

    Slot states move Spare -> Active (audio thread, by compare-exchange), Active -> Retired (audio
    thread), Retired/Spare -> Preparing -> Spare (message thread). A pitch change adds Preparing ->
    Reserved (message thread, for one pitch command), Reserved/Spare -> Claimed (audio thread, the
    command applied) and Claimed -> Active when the handover completes (Claimed -> Retired when it
    is cut short, by the handover feeder's thread if it was inside a call on that slot; Claimed ->
    Spare when it is not needed after all); a reservation the audio thread
    cannot use goes back to Spare. A slot's warm-up figures are written before it becomes Spare or
    Reserved and read after the audio thread took it. The storage never changes while processing.

    Threads: prepare() is set-up (not while processing); the warming calls are message thread only
    and serialise on a lock the audio thread never takes; the ...RealTime calls and the accessors
    are audio thread only and neither allocate nor lock.
*/
class StretcherPool
{
public:
    enum SlotState : int { Free = 0, Spare, Active, Retired, Preparing, Reserved, Claimed };
    static constexpr int kNumStretchers = 6;
    /** Time ratios a spare is warmed at are clamped to this range (speeds 8 down to 0.05). */
    static constexpr double kMinTimeRatio = 1.0 / 8.0, kMaxTimeRatio = 1.0 / 0.05;

    StretcherPool() = default;

    // ---- set-up (not while processing)
    /** Builds slot 0 for the spec (two channels) at the speed and pitch and makes it the active
        stretcher; the other slots are emptied, to be warmed by maintain() off the set-up path. */
    void prepare (const juce::dsp::ProcessSpec& spec, double speed, float pitch);

    // ---- message thread
    /** Re-warms retired slots and re-prepares spares whose pitch no one asks for any more, at the
        published pitch and time ratio; at most two per call, since each takes milliseconds. */
    void maintain();
    /** Warms a spare at the published pitch, and at a pitch a reservation in flight brings,
        unless one waits already. */
    void ensureSpare();
    /** Reserves a stretcher warmed at the pitch for one pitch command; returns 1 + its slot, or 0
        when the pool is not prepared, the pitch is unusable or no slot can be spared. */
    int reserveForPitch (float pitch);

    // ---- any thread
    /** True when a warmed spare at the published pitch waits (a momentary answer). */
    bool hasSpare() const noexcept;
    /** The pitch and time ratio the audio thread plays at (set by the audio thread). */
    void publishPitch (float pitch) noexcept { publishedPitch.store (pitch, std::memory_order_relaxed); }
    void publishTimeRatio (double ratio) noexcept { publishedTimeRatio.store (ratio, std::memory_order_relaxed); }
    float getPublishedPitch() const noexcept { return publishedPitch.load (std::memory_order_relaxed); }
    /** A slot's state (a momentary answer, for diagnostics and tests). */
    SlotState getState (int slot) const noexcept;

    // ---- audio thread
    int getActiveSlot() const noexcept { return activeSlot.load (std::memory_order_relaxed); }
    TimeStretcher_RubberBand& getStretcher (int slot) const noexcept { return *slots[(size_t) slot].stretcher; }
    TimeStretcher_RubberBand& getActive() const noexcept { return getStretcher (getActiveSlot()); }
    /** The pitch and time ratio slot was warmed at. */
    float getPitch (int slot) const noexcept { return slots[(size_t) slot].pitch.load (std::memory_order_relaxed); }
    double getTimeRatio (int slot) const noexcept { return slots[(size_t) slot].timeRatio.load (std::memory_order_relaxed); }
    /** Output frames of warm-up silence the slot still holds, at the ratio it was warmed at. */
    int getDropFrames (int slot) const noexcept { return slots[(size_t) slot].dropFrames; }
    /** Input frames of silence still ahead of the slot's analysis (their output follows the
        ratio the slot plays at, not the one it was warmed at). */
    int getUnanalysedFrames (int slot) const noexcept { return slots[(size_t) slot].unanalysedFrames; }
    /** Output frames of warm-up silence a slot still holds when it plays at timeRatio: exact at
        the ratio it was warmed at, estimated within a few ms at another. */
    int warmUpSilenceAt (int slot, double timeRatio) const noexcept;

    /** Takes a spare warmed at the pitch (never the active slot) into state `as` (Active or
        Claimed); returns its slot, or -1 when none waits. */
    int takeSpareRealTime (float pitch, SlotState as) noexcept;
    /** Takes slot from state `from` into Claimed if it was warmed at the pitch; a slot at another
        pitch goes back to Spare. */
    bool claimRealTime (int slot, SlotState from, float pitch) noexcept;
    /** Hands a reservation back as a spare (ignores anything but a reserved slot in range). */
    void releaseReservationRealTime (int slot) noexcept;
    /** A claimed slot not needed after all waits again as a spare at its pitch. */
    void returnToSparesRealTime (int slot) noexcept;
    /** The slot heard real input: back to the message thread to be warmed again. */
    void retireRealTime (int slot) noexcept;
    /** Makes slot the active stretcher; the one it replaces is retired. */
    void activateRealTime (int slot) noexcept;

private:
    struct Slot
    {
        std::unique_ptr<TimeStretcher_RubberBand> stretcher { std::make_unique<TimeStretcher_RubberBand>() };
        std::atomic<int> state { Free };
        std::atomic<float> pitch { 1.0f };     // the pitch it was warmed at
        std::atomic<double> timeRatio { 1.0 }; // the time ratio it was warmed at
        int dropFrames = 0;       // warm-up silence still inside it, in output frames
        int unanalysedFrames = 0; // input silence still ahead of its analysis
        bool built = false;       // made for the current spec
    };

    /** Under lock: resets the slot's stretcher and runs silence through it at the pitch and ratio. */
    void warm (int slot, float pitch, double timeRatio);
    /** Under lock: takes a slot that may be (re-)warmed at the pitch and marks it Preparing; -1
        when none can be spared. */
    int takeSlotToWarm (float pitch);
    /** Under lock: true when a spare at slotPitch should stay (the published pitch, or one a
        reservation in flight brings). */
    bool isWantedPitch (float slotPitch, float published) const;
    int countSpares (float pitch) const noexcept;

    std::array<Slot, kNumStretchers> slots;
    std::atomic<int> activeSlot { 0 };
    std::atomic<float> publishedPitch { 1.0f };
    std::atomic<double> publishedTimeRatio { 1.0 };
    juce::CriticalSection lock; // message thread and set-up only, never the audio thread
    bool ready = false;         // under lock
    juce::dsp::ProcessSpec spec { 44100.0, 512, 2 }; // under lock

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StretcherPool)
};
