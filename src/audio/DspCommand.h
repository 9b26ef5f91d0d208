#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>
#include <vector>

class BeatTimings;
class BeatSamplePositions;
struct TimeSignatureInfo;

/** What a DspCommand asks of the playback processor. */
enum class DspCommandKind : int
{
    SetSource = 0,    ///< swap the processor's source for the command's
    SetParameter = 2, ///< change one parameter (see DspParameterType)
    Resync = 3        ///< re-seek the source to the processor's position
};

/** Parameter types of DspCommandKind::SetParameter. */
enum class DspParameterType : int
{
    None = 0,
    SongVolume = 1,      ///< value: song gain
    MasterVolume = 2,    ///< value: master gain, ramped over the next block
    Speed = 3,           ///< value: speed factor (2 = twice as fast)
    PitchScale = 4,      ///< value: frequency factor
    Seek = 6,            ///< value: seconds; value2: 1 while scrubbing
    Pan = 7,             ///< value: -1 left .. 1 right
    PlayState = 9,       ///< value: TransportModel::PlayState
    Looping = 10,        ///< value: 1 on, 0 off
    LoopRegion = 11,     ///< value, value2: outer loop start and end, seconds
    InnerLoopRegion = 12,///< value, value2: audible start and end, seconds
    TransportInt = 14,   ///< accepted and ignored
    MetronomeBeats = 15, ///< payload: beat timings and beat sample positions
    TimeSignatures = 16, ///< payload: the time-signature list
    Scrubbing = 17,      ///< value: 1 on, 0 off
    SongMuted = 18       ///< value: 1 muted, 0 not
};

/** A control message from the message thread to the audio thread.

    Made and finally released on the message thread: it travels to the processor through the
    command queue and back through the return queue, carrying whatever object it replaced, so that
    nothing is destroyed on the audio thread. A new command has every field zeroed.
*/
class DspCommand : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<DspCommand>;

    DspCommand() = default;
    ~DspCommand() override;

    /** A kind-2 command with its parameter values (message thread). */
    static Ptr makeParameter (DspParameterType type, float value, float value2 = 0.0f);

    /** A command of the given kind without parameter (message thread). */
    static Ptr make (DspCommandKind kind);

    DspCommandKind getKind() const noexcept { return static_cast<DspCommandKind> (kind); }
    DspParameterType getParameterType() const noexcept { return static_cast<DspParameterType> (parameterType); }

    int kind = 0;
    int parameterType = 0;
    float value = 0.0f;
    float value2 = 0.0f;
    /** Set by the processor once it applied the command; may be read on any thread while the
        audio thread writes it. */
    std::atomic<bool> done { false };
    /** Type 4: 1 + the processor's pool slot holding a stretcher already warmed at the new pitch
        (DspProcessor::prepareStretcherForPitch), 0 when none was prepared. */
    int preparedStretcher = 0;

    /** Kind 0: the new source; after processing, the source the processor replaced. */
    std::shared_ptr<juce::PositionableAudioSource> source;
    /** Type 15: the metronome's new beat data; after processing, its previous data. */
    std::shared_ptr<const BeatTimings> beatTimings;
    std::shared_ptr<const BeatSamplePositions> beatSamplePositions;
    /** Type 16: the new time-signature list (this command is its only owner); after processing,
        the previous list. */
    std::shared_ptr<std::vector<TimeSignatureInfo>> timeSignatures;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DspCommand)
};
