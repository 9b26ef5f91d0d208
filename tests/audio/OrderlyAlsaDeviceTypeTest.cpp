// Closing the program's ALSA device while its audio thread is held up in a write or starved of
// CPU, on ALSA's null PCM (a test-only ALSA configuration: the machine needs no sound card). The
// ALSA writes and closes of this program go through AlsaWriteHolds.
#include "audio/LvAudioDeviceManager.h"
#include "audio/OrderlyAlsaDeviceType.h"

#include "AlsaWriteHolds.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

namespace
{
using alsa_write_holds::Hold;
using alsa_write_holds::holds;

/** The program's device manager without the framework's JACK type: with no JACK server, its scan
    opens a client whose library, on a loaded machine, can give up waiting for a thread of its
    own and free it while it runs (a crash that is not this test's). */
class AlsaOnlyDeviceManager : public LvAudioDeviceManager
{
protected:
    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override
    {
        LvAudioDeviceManager::createAudioDeviceTypes (types);
        for (int i = types.size(); --i >= 0;)
            if (types.getUnchecked (i)->getTypeName() == "JACK")
                types.remove (i);
    }
};

class BlockCounter : public juce::AudioIODeviceCallback
{
public:
    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override
    {
        for (int i = 0; i < numOutputs; ++i)
            juce::FloatVectorOperations::clear (outputs[i], numSamples);
        ++blocks;
    }
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}

    std::atomic<juce::int64> blocks { 0 };
};

void pinToCore (std::size_t core)
{
    cpu_set_t set;
    CPU_ZERO (&set);
    CPU_SET (core, &set);
    pthread_setaffinity_np (pthread_self(), sizeof (set), &set);
}

std::size_t firstAllowedCore()
{
    cpu_set_t set;
    CPU_ZERO (&set);
    sched_getaffinity (0, sizeof (set), &set);
    for (std::size_t core = 0; core < CPU_SETSIZE; ++core)
        if (CPU_ISSET (core, &set))
            return core;
    return 0;
}

/** Keeps the calling thread off one core while it lives (when it may use another). */
class AwayFromCore
{
public:
    explicit AwayFromCore (std::size_t core)
    {
        CPU_ZERO (&before);
        pthread_getaffinity_np (pthread_self(), sizeof (before), &before);
        auto away = before;
        CPU_CLR (core, &away);
        if (CPU_COUNT (&away) > 0)
            pthread_setaffinity_np (pthread_self(), sizeof (away), &away);
    }
    ~AwayFromCore() { pthread_setaffinity_np (pthread_self(), sizeof (before), &before); }

private:
    cpu_set_t before;
};

/** Keeps one core busy while it lives. */
class BusyThread
{
public:
    explicit BusyThread (std::size_t core)
        : thread ([this, core] {
              pinToCore (core);
              while (! done.load (std::memory_order_relaxed)) {}
          })
    {
    }
    ~BusyThread()
    {
        done = true;
        thread.join();
    }

private:
    std::atomic<bool> done { false };
    std::thread thread;
};

/** On its first block, moves the device thread onto the busy core at the idle priority: from
    then on it waits long for CPU wherever it is, as on a loaded machine. */
class StarvingCallback : public BlockCounter
{
public:
    explicit StarvingCallback (std::size_t c) : core (c) {}

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override
    {
        if (! starved.exchange (true))
        {
            pinToCore (core);
            sched_param idle {};
            pthread_setschedparam (pthread_self(), SCHED_IDLE, &idle);
        }
        BlockCounter::audioDeviceIOCallbackWithContext (inputs, numInputs, outputs, numOutputs, numSamples, context);
    }
    // A reopened device runs a new thread.
    void audioDeviceAboutToStart (juce::AudioIODevice*) override { starved = false; }

private:
    const std::size_t core;
    std::atomic<bool> starved { false };
};

struct Case
{
    std::string_view name;
    Hold hold;
    int holdMs;
    bool pcmMayCloseUnderWrite; ///< only a write that never returns is given up on
};

// The framework gives a thread that seems stuck in a write 400 ms before closing the PCM under it.
constexpr Case kCases[] {
    { "BusyWrite", Hold::spinning, 1200, false },
    { "SlowWrite", Hold::sleeping, 1200, false },
    { "WriteThatNeverReturns", Hold::untilClosed, 0, true },
};

void PrintTo (const Case& c, std::ostream* os) { *os << c.name; }
std::string nameOf (const ::testing::TestParamInfo<Case>& info) { return std::string (info.param.name); }

// ALSA reads only a configuration whose default PCM is the null plugin (before its first use).
class NullPcmFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static testing_support::TempFolder folder;
        const auto config = folder / "asound.conf";
        ASSERT_TRUE (config.replaceWithText ("pcm.!default { type null }\n"));
        setenv ("ALSA_CONFIG_PATH", config.getFullPathName().toRawUTF8(), 1);
    }

    void SetUp() override { holds.reset(); }

    /** Opens the default ALSA device through the program's manager with a callback on it. */
    void openDevice (AlsaOnlyDeviceManager& manager, BlockCounter& counter)
    {
        ASSERT_TRUE (manager.initialise (0, 2, nullptr, true).isEmpty());
        ASSERT_NE (manager.getCurrentAudioDevice(), nullptr) << "ALSA's null PCM did not open";
        ASSERT_EQ (manager.getCurrentAudioDeviceType(), "ALSA");
        manager.addAudioCallback (&counter);
        waitForBlocks (counter);
    }

    static void waitForBlocks (BlockCounter& counter)
    {
        const auto target = counter.blocks.load() + 10;
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;
        while (counter.blocks.load() < target && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (1);
        ASSERT_GE (counter.blocks.load(), target) << "the device does not call back";
    }

    /** Holds the audio thread's next write up, closes the device and returns how long that took. */
    static double closeDuringHeldWrite (AlsaOnlyDeviceManager& manager, Hold kind, int holdMs)
    {
        holds.holdMs = holdMs;
        holds.next = kind;
        EXPECT_TRUE (holds.holding.wait (10000)) << "the audio thread never wrote";
        const auto start = juce::Time::getMillisecondCounterHiRes();
        manager.closeAudioDevice();
        return juce::Time::getMillisecondCounterHiRes() - start;
    }
};

class OrderlyAlsaDeviceTest : public NullPcmFixture, public ::testing::WithParamInterface<Case>
{
};

TEST_P (OrderlyAlsaDeviceTest, ClosingWaitsForTheAudioThreadToLeaveItsWrite)
{
    const auto& c = GetParam();
    AlsaOnlyDeviceManager manager;
    BlockCounter counter;
    ASSERT_NO_FATAL_FAILURE (openDevice (manager, counter));

    const auto closeMs = closeDuringHeldWrite (manager, c.hold, c.holdMs);
    manager.removeAudioCallback (&counter);

    if (! c.pcmMayCloseUnderWrite)
    {
        EXPECT_FALSE (holds.closedUnderWrite.load()) << "the PCM was closed while the audio thread wrote to it";
    }
    EXPECT_FALSE (holds.wroteToClosedPcm.load()) << "the audio thread wrote to a closed PCM";
    EXPECT_LT (closeMs, 10000.0) << "closing hung";
    EXPECT_EQ (manager.getCurrentAudioDevice(), nullptr);
}

INSTANTIATE_TEST_SUITE_P (Holds, OrderlyAlsaDeviceTest, ::testing::ValuesIn (kCases), nameOf);

// A new block size reopens the device on a new thread: it calls back, and it too is waited for.
TEST_F (OrderlyAlsaDeviceTest, ReopenedDeviceCallsBackAndIsWaitedFor)
{
    AlsaOnlyDeviceManager manager;
    BlockCounter counter;
    ASSERT_NO_FATAL_FAILURE (openDevice (manager, counter));

    auto setup = manager.getAudioDeviceSetup();
    setup.bufferSize = setup.bufferSize == 256 ? 512 : 256;
    ASSERT_TRUE (manager.setAudioDeviceSetup (setup, true).isEmpty());
    ASSERT_EQ (manager.getCurrentAudioDevice()->getCurrentBufferSizeSamples(), setup.bufferSize);
    ASSERT_NO_FATAL_FAILURE (waitForBlocks (counter));

    closeDuringHeldWrite (manager, Hold::spinning, 1200);
    manager.removeAudioCallback (&counter);
    EXPECT_FALSE (holds.closedUnderWrite.load()) << "the PCM was closed while the audio thread wrote to it";
}

// Without a held-up call: the framework closed the PCM under such a thread in about every other
// round, and the thread then wrote to the closed PCM (its assertion, without the interposed write).
TEST_F (OrderlyAlsaDeviceTest, ClosingWaitsForAStarvedAudioThread)
{
    constexpr int kRounds = 10;
    const auto core = firstAllowedCore();
    BusyThread busy (core);
    // The closing thread keeps its CPU: only the audio thread is starved.
    AwayFromCore closer (core);
    AlsaOnlyDeviceManager manager;
    StarvingCallback starving (core);
    ASSERT_NO_FATAL_FAILURE (openDevice (manager, starving));
    // Long blocks: converting them for the PCM, just before the write, takes most of the thread's time.
    auto setup = manager.getAudioDeviceSetup();
    setup.bufferSize = 4096;
    ASSERT_TRUE (manager.setAudioDeviceSetup (setup, true).isEmpty());
    manager.removeAudioCallback (&starving);

    for (int round = 0; round < kRounds; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        holds.reset();
        if (manager.getCurrentAudioDevice() == nullptr)
            manager.restartLastAudioDevice();
        ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
        manager.addAudioCallback (&starving);
        ASSERT_NO_FATAL_FAILURE (waitForBlocks (starving));
        // Long enough for the scheduler to put the thread behind the busy one.
        juce::Thread::sleep (30);
        manager.closeAudioDevice();
        manager.removeAudioCallback (&starving);
        EXPECT_FALSE (holds.closedUnderWrite.load()) << "the PCM was closed while the audio thread wrote to it";
        EXPECT_FALSE (holds.wroteToClosedPcm.load()) << "the audio thread wrote to a closed PCM";
    }
}

class OrderlyAlsaDeviceTypeTest : public NullPcmFixture
{
};

TEST_F (OrderlyAlsaDeviceTypeTest, IsTheManagersAlsaTypeAndListsTheFrameworksDevices)
{
    AlsaOnlyDeviceManager manager;
    auto* listed = manager.getAvailableDeviceTypes()[0];
    ASSERT_NE (dynamic_cast<OrderlyAlsaDeviceType*> (listed), nullptr);

    std::unique_ptr<juce::AudioIODeviceType> framework (juce::AudioIODeviceType::createAudioIODeviceType_ALSA());
    framework->scanForDevices();
    EXPECT_EQ (listed->getTypeName(), framework->getTypeName());
    EXPECT_EQ (listed->hasSeparateInputsAndOutputs(), framework->hasSeparateInputsAndOutputs());
    for (const bool inputs : { false, true })
    {
        SCOPED_TRACE (inputs ? "inputs" : "outputs");
        EXPECT_EQ (listed->getDeviceNames (inputs), framework->getDeviceNames (inputs));
        EXPECT_EQ (listed->getDefaultDeviceIndex (inputs), framework->getDefaultDeviceIndex (inputs));
    }

    const auto names = listed->getDeviceNames (false);
    ASSERT_FALSE (names.isEmpty());
    const auto last = names.size() - 1;
    std::unique_ptr<juce::AudioIODevice> device (listed->createDevice (names[last], {}));
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getName(), names[last]);
    EXPECT_EQ (device->getTypeName(), framework->getTypeName());
    EXPECT_EQ (listed->getIndexOfDevice (device.get(), false), last);
    std::unique_ptr<juce::AudioIODevice> frameworkDevice (framework->createDevice (names[last], {}));
    EXPECT_EQ (listed->getIndexOfDevice (frameworkDevice.get(), false), -1);
    EXPECT_EQ (device->getAvailableSampleRates(), frameworkDevice->getAvailableSampleRates());
    EXPECT_EQ (device->getAvailableBufferSizes(), frameworkDevice->getAvailableBufferSizes());
    EXPECT_EQ (device->getDefaultBufferSize(), frameworkDevice->getDefaultBufferSize());
}
}
