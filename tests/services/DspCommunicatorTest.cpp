#include "app/Identifiers.h"
#include "audio/DspProcessor.h"
#include "model/AudioDataModel.h"
#include "model/practice/SongModelsTimeline.h"
#include "music/BeatTimings.h"
#include "music/ExactBeatGrid.h"
#include "music/ExactBeatTimes.h"
#include "services/DspCommunicator.h"

#include <gtest/gtest.h>

namespace
{
struct Sent
{
    int kind, type;
    float value, value2;
    bool operator== (const Sent& o) const { return kind == o.kind && type == o.type && value == o.value && value2 == o.value2; }
};

std::ostream& operator<< (std::ostream& os, const Sent& s)
{
    return os << "{" << s.kind << "," << s.type << "," << s.value << "," << s.value2 << "}";
}

class DspCommunicatorTest : public ::testing::Test
{
protected:
    /** Takes everything the processor's queue holds, as the audio thread would. */
    std::vector<Sent> drain()
    {
        std::vector<Sent> out;
        DspCommand::Ptr c;
        while (processor.getCommandQueue().pop (c))
        {
            out.push_back ({ c->kind, c->parameterType, c->value, c->value2 });
            c = nullptr;
        }
        return out;
    }

    /** Fills the processor's queue to the brim. */
    int fillQueue()
    {
        int n = 0;
        for (;; ++n)
        {
            auto c = DspCommand::makeParameter (DspParameterType::TransportInt, -1.0f);
            if (! processor.getCommandQueue().push (c))
                return n;
        }
    }

    DspProcessor processor;
    AudioDataModel audio { juce::ValueTree ("AudioData") };
    DspDataModel dsp { juce::ValueTree ("DspData") };
    SongModelsTimeline timeline;
    TransportModel transport { juce::ValueTree ("Transport"), timeline };
    DspCommunicator communicator { &processor, audio, dsp, transport };
};

std::shared_ptr<const BeatTimings> timingsWithGrid()
{
    std::vector<double> beats;
    for (int i = 0; i < 40; ++i)
        beats.push_back (i * 0.5);
    auto times = ExactBeatTimes::create (beats, 0, beats.size());
    auto grid = ExactBeatGrid::create (times, { 0, 4, 8 }, { BarMeter(), BarMeter() });
    return std::make_shared<const BeatTimings> (std::vector<BarBeatEntry>(), grid);
}
}

TEST_F (DspCommunicatorTest, EveryModelChangeBecomesItsCommandInOrder)
{
    dsp.setSpeed (1.5f);
    dsp.pitchScale = 2.0f; // also rewrites the tuning parts, which send nothing
    dsp.masterVolume = 0.5f;
    dsp.setSongVolume (0.8f);
    dsp.songMuted = true;
    dsp.setIsoPan (-0.25f);
    dsp.isoEQ = 0.3f;
    dsp.setTuning (0, 1, 0); // sends the new pitch ratio only

    transport.setPlayheadTime (12.5, nullptr, false);
    transport.setScrubbing (true);
    transport.setPlayState (TransportModel::Stopped); // no device: stores 3 and ends scrubbing
    transport.setLoopRegion ({ 0.0f, 0.0f }, nullptr);
    transport.setLooping (true, nullptr);

    const float semitone = (float) std::pow (2.0, 100.0 / 1200.0);
    const std::vector<Sent> expected = {
        { 2, 3, 1.5f, 0 }, { 2, 4, 2.0f, 0 }, { 2, 2, 0.5f, 0 }, { 2, 1, 0.8f, 0 }, { 2, 18, 1.0f, 0 },
        { 2, 7, -0.25f, 0 }, { 2, 4, semitone, 0 },
        // A jump that changes the time is heard from the write and from the forced notification.
        { 2, 6, 12.5f, 0 }, { 2, 6, 12.5f, 0 }, { 2, 17, 1.0f, 0 }, { 2, 17, 0.0f, 0 }, { 2, 9, 3.0f, 0 },
        { 2, 11, 0.0f, 0.0f }, { 2, 10, 1.0f, 0 },
    };
    EXPECT_EQ (drain(), expected);

    transport.setLoopRegion ({ 0.0f, 0.0f }, nullptr);
    transport.updatePlayheadFromPlayback (3.0, nullptr); // playback reports send nothing
    EXPECT_TRUE (drain().empty()) << "unchanged regions and playback reports send nothing";

    // A loop wrap is not a seek.
    communicator.loopRestartedAt (4.0);
    EXPECT_TRUE (drain().empty());
}

TEST_F (DspCommunicatorTest, AFullQueueParksCommandsInOrderUntilThereIsRoom)
{
    const int capacity = fillQueue();
    ASSERT_GT (capacity, 1000);

    dsp.setSpeed (0.5f);
    dsp.setSpeed (0.75f);
    dsp.setSpeed (1.25f);
    EXPECT_EQ (communicator.getNumPendingCommands(), 3u);

    EXPECT_EQ ((int) drain().size(), capacity);
    communicator.timerCallback();
    EXPECT_EQ (communicator.getNumPendingCommands(), 0u);

    dsp.setSpeed (2.0f);
    const std::vector<Sent> expected = { { 2, 3, 0.5f, 0 }, { 2, 3, 0.75f, 0 }, { 2, 3, 1.25f, 0 }, { 2, 3, 2.0f, 0 } };
    EXPECT_EQ (drain(), expected);
}

TEST_F (DspCommunicatorTest, BeatDataAreCoalescedToOneInFlightAndOneParked)
{
    const auto beats = timingsWithGrid();
    ASSERT_NE (beats->exactGrid, nullptr);

    communicator.sendMetronomeBeats (beats, nullptr, true);
    communicator.sendMetronomeBeats (beats, nullptr, true);
    communicator.sendMetronomeBeats (beats, nullptr, true);
    EXPECT_TRUE (communicator.hasBeatsInFlight());
    EXPECT_TRUE (communicator.hasParkedBeats());
    EXPECT_EQ (communicator.getTimerPeriod(), 16);

    // The processor hands the in-flight command back; the next tick sends the parked one.
    processor.applyPendingCommands();
    communicator.timerCallback();
    EXPECT_FALSE (communicator.hasParkedBeats());
    EXPECT_TRUE (communicator.hasBeatsInFlight());

    processor.applyPendingCommands();
    communicator.timerCallback();
    EXPECT_FALSE (communicator.hasBeatsInFlight());
    EXPECT_EQ (communicator.getTimerPeriod(), 500);

    // A new source drops a parked beat command.
    communicator.sendMetronomeBeats (beats, nullptr, true);
    communicator.sendMetronomeBeats (beats, nullptr, true);
    ASSERT_TRUE (communicator.hasParkedBeats());
    auto resync = DspCommand::make (DspCommandKind::Resync);
    communicator.sendCommand (resync);
    EXPECT_FALSE (communicator.hasParkedBeats());

    // Without a grid (or without coalescing) beat data go out at once.
    drain();
    communicator.sendMetronomeBeats (std::make_shared<const BeatTimings> (std::vector<BarBeatEntry>()), nullptr, true);
    const auto sent = drain();
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].type, 15);
}

TEST_F (DspCommunicatorTest, ReturnedCommandsAreReleasedOnTheMessageThread)
{
    auto source = std::make_shared<juce::MemoryAudioSource> (*new juce::AudioBuffer<float> (2, 10), true, false);
    std::weak_ptr<juce::PositionableAudioSource> watch = source;
    {
        auto c = DspCommand::make (DspCommandKind::SetSource);
        c->source = source;
        communicator.sendCommand (c);
    }
    source.reset();
    processor.applyPendingCommands(); // the processor now holds the source

    auto clear = DspCommand::make (DspCommandKind::SetSource);
    communicator.sendCommand (clear);
    clear = nullptr;
    processor.applyPendingCommands(); // the old source travels back inside the command
    EXPECT_FALSE (watch.expired()) << "nothing is freed on the audio thread";

    communicator.timerCallback();
    EXPECT_TRUE (watch.expired());
}

TEST_F (DspCommunicatorTest, APitchChangeCarriesAStretcherWarmedAtTheNewPitch)
{
    // Unprepared, the processor has no pool: the command goes out without one.
    dsp.setTuning (0, 2, 0);
    DspCommand::Ptr c;
    ASSERT_TRUE (processor.getCommandQueue().pop (c));
    EXPECT_EQ (c->preparedStretcher, 0);
    c = nullptr;

    processor.prepareToPlay (512, 44100.0);
    dsp.setTuning (0, -3, 0);
    ASSERT_TRUE (processor.getCommandQueue().pop (c));
    EXPECT_EQ (c->getParameterType(), DspParameterType::PitchScale);
    EXPECT_GT (c->preparedStretcher, 0);

    // A jump asks for a warmed spare at the playing pitch before the seek goes out.
    transport.setPlayheadTime (3.0, nullptr, false);
    EXPECT_TRUE (processor.hasSpareStretcher());
}
