// The device callback must not allocate, free or lock once warmed up. This program counts every
// malloc-family call, operator new/delete and pthread mutex lock made on a thread while it runs
// the callback (libraries such as Rubber Band allocate with malloc, not operator new).

#include "support/DummyAudioDevice.h"
#include "PlaybackTestSignals.h"

#include "audio/MetronomeAudioSource.h"
#include "audio/MultiMixer.h"
#include "audio/ProgressableMemoryAudioSource.h"
#include "model/AudioDataModel.h"
#include "model/practice/SongModelsTimeline.h"
#include "music/BeatSamplePositions.h"
#include "music/BeatTimings.h"
#include "playback/SongAudioPlayer.h"
#include "services/DspCommunicator.h"
#include "support/TestCoreServices.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <execinfo.h>
#include <unistd.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>

namespace
{
thread_local bool countingHere = false;
std::atomic<int> allocations { 0 };
std::atomic<int> frees { 0 };
std::atomic<int> locks { 0 };

void* countedAlloc (std::size_t size)
{
    if (void* p = std::malloc (size == 0 ? 1 : size)) // counted by malloc below
        return p;
    throw std::bad_alloc();
}

void countedFree (void* p) noexcept
{
    std::free (p);
}
}

namespace
{
// Set LYROVANT_ALLOC_TRACE=1 to print the stack of every counted allocation.
thread_local bool tracing = false;
void traceAllocation()
{
    static const bool wanted = std::getenv ("LYROVANT_ALLOC_TRACE") != nullptr;
    if (! wanted || tracing)
        return;
    tracing = true;
    void* frames[24];
    const int n = backtrace (frames, 24);
    backtrace_symbols_fd (frames, n, 2);
    ::write (2, "----\n", 5);
    tracing = false;
}
}

extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);

void* malloc (size_t n)
{
    if (countingHere)
    {
        ++allocations;
        traceAllocation();
    }
    return __libc_malloc (n);
}

void* calloc (size_t n, size_t size)
{
    if (countingHere)
        { ++allocations; traceAllocation(); }
    return __libc_calloc (n, size);
}

void* realloc (void* p, size_t n)
{
    if (countingHere)
        { ++allocations; traceAllocation(); }
    return __libc_realloc (p, n);
}

void free (void* p)
{
    if (p != nullptr && countingHere)
        ++frees;
    __libc_free (p);
}

int posix_memalign (void** out, size_t alignment, size_t n)
{
    if (countingHere)
        { ++allocations; traceAllocation(); }
    *out = __libc_memalign (alignment, n);
    return *out != nullptr ? 0 : 12; // ENOMEM
}

void* aligned_alloc (size_t alignment, size_t n)
{
    if (countingHere)
        { ++allocations; traceAllocation(); }
    return __libc_memalign (alignment, n);
}

void* memalign (size_t alignment, size_t n)
{
    if (countingHere)
        { ++allocations; traceAllocation(); }
    return __libc_memalign (alignment, n);
}
}

void* operator new (std::size_t size) { return countedAlloc (size); }
void* operator new[] (std::size_t size) { return countedAlloc (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return countedAlloc (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return countedAlloc (size); } catch (...) { return nullptr; }
}
void operator delete (void* p) noexcept { countedFree (p); }
void operator delete[] (void* p) noexcept { countedFree (p); }
void operator delete (void* p, std::size_t) noexcept { countedFree (p); }
void operator delete[] (void* p, std::size_t) noexcept { countedFree (p); }

extern "C" int pthread_mutex_lock (pthread_mutex_t* m)
{
    using Fn = int (*) (pthread_mutex_t*);
    static Fn real = (Fn) dlsym (RTLD_NEXT, "pthread_mutex_lock");
    if (countingHere)
        ++locks;
    return real (m);
}

using namespace playback_test;

namespace
{
// The device runs at 48 kHz with some output latency: the chain includes the resampler.
struct FakeDevice : testing_support::DummyAudioDevice
{
    FakeDevice() : DummyAudioDevice (48000.0, 128) {}
};
}

TEST (AudioCallbackAllocationTest, TheHooksCount)
{
    countingHere = true;
    auto* p = new int (3);
    delete p;
    void* q = nullptr;
    if (posix_memalign (&q, 64, 256) == 0)
        free (q);
    juce::CriticalSection cs;
    {
        const juce::ScopedLock sl (cs);
    }
    countingHere = false;
    EXPECT_EQ (allocations.exchange (0), 2);
    EXPECT_EQ (frees.exchange (0), 2);
    EXPECT_GE (locks.exchange (0), 1);
}

namespace
{
/** A player on the fake device, its callback run block after block on a thread of its own that
    counts what the callback does once warm is set. The message thread drives it with waitBlocks. */
struct CallbackRig
{
    CallbackRig()
    {
        core.audioEngine = &engine;
        core.player = &player;
        core.dspCommunicator = &communicator;
        player.audioDeviceAboutToStart (&device);
        transport.audioDeviceStateChanged (&device);
    }

    ~CallbackRig() { stopAudio(); }

    void startAudio()
    {
        audioThread = std::thread ([this]
        {
            juce::AudioBuffer<float> out (2, 512);
            const juce::AudioIODeviceCallbackContext context;
            while (! stop.load())
            {
                countingHere = warm.load();
                player.audioDeviceIOCallbackWithContext (nullptr, 0, out.getArrayOfWritePointers(), 2, 512, context);
                countingHere = false;
                ++blocks;
                std::this_thread::sleep_for (std::chrono::microseconds (200));
            }
        });
    }

    /** Ends the audio thread and frees what the callback handed back. */
    void stopAudio()
    {
        if (! audioThread.joinable())
            return;
        stop = true;
        audioThread.join();
        communicator.timerCallback();
    }

    /** Runs the message loop until n more blocks were played, then frees what they handed back. */
    void waitBlocks (int n)
    {
        const auto until = blocks.load() + n;
        while (blocks.load() < until)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        communicator.timerCallback();
    }

    /** A seek swaps in a stretcher the message thread warmed at the current pitch; waits (up to
        5 s) until one exists, as the player's timer provides in use. */
    void waitForSpareStretcher()
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 5000;
        while (! player.getDspProcessor().hasSpareStretcher() && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    AudioEngine engine;
    SongModelsTimeline timeline;
    TransportModel transport { juce::ValueTree ("Transport"), timeline };
    AudioDataModel audio { juce::ValueTree ("AudioData") };
    DspDataModel dsp { juce::ValueTree ("DspData") };
    SongAudioPlayer player { engine, audio, transport };
    DspCommunicator communicator { &player.getDspProcessor(), audio, dsp, transport };
    testing_support::TestCoreServices core; // goes before the objects it names
    // The device runs at 48 kHz: the chain includes the resampler.
    FakeDevice device;
    std::atomic<bool> warm { false }, stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audioThread;
};

struct Counts
{
    int allocations, frees, locks, blocks;
    juce::int64 speedChanges, pitchSwaps;
};

/** Plays a song through the player's device callback on a thread of its own while the message
    thread changes controls; counts what the callback does once warmed up. After warm-up the pitch
    stays at finalSemitones unless changePitch asks for it to keep changing; speed changes and
    seeks happen when asked. */
Counts runSession (int finalSemitones, bool changeSpeed, bool seek, bool changePitch = false)
{
    allocations = frees = locks = 0;
    CallbackRig rig;
    auto& transport = rig.transport;
    auto& audio = rig.audio;
    auto& dsp = rig.dsp;
    auto& player = rig.player;

    auto buffer = std::make_shared<juce::AudioBuffer<float>> (makeSine (440.0, 20.0));
    if (! audio.loadExtractedVideoAudio ("song.flac", buffer, kRate).wasOk())
        return {};
    player.switchToSongAudio();
    transport.setLoopRegion ({ 2.0f, 4.0f }, nullptr);
    transport.setLoopInnerRegion ({ 2.5f, 3.5f }, nullptr);
    transport.setPlayState (TransportModel::Playing);

    rig.startAudio();

    auto exercise = [&] (int round)
    {
        const bool warming = ! rig.warm.load();
        if (warming || changeSpeed)
            dsp.setSpeed (round % 2 == 0 ? 1.5f : 0.75f);
        if (warming)
            dsp.setTuning (0, round == 11 ? finalSemitones : (round % 3 == 0 ? 3 : -2), 0);
        else if (changePitch)
        {
            static const int kSemitones[] = { 5, -7, 0, 2, -3 };
            dsp.setTuning (0, kSemitones[round % 5], 0);
        }
        dsp.masterVolume = round % 2 == 0 ? 0.5f : 1.0f;
        dsp.setIsoPan (round % 2 == 0 ? 0.3f : 0.0f);
        transport.setLooping (round % 4 < 2, nullptr);
        // With the pitch changing, seek every other round: a seek in the same block as a pitch
        // change takes a spare at the new pitch and leaves no swap to do.
        if (warming || (seek && (! changePitch || round % 2 == 0)))
            transport.setPlayheadTime (1.0 + (round % 5), nullptr, false);
        transport.setPlayState (round % 6 == 5 ? TransportModel::Stopped : TransportModel::Playing);
        rig.waitBlocks (8);
    };

    // Warm-up: every kind of change once, so lazily sized state is in place.
    for (int round = 0; round < 12; ++round)
        exercise (round);

    // The seeks to come need a stretcher warmed after the last pitch change.
    rig.waitForSpareStretcher();

    rig.warm = true;
    for (int round = 0; round < 40; ++round)
        exercise (round);
    rig.stopAudio();

    return { allocations.load(), frees.load(), locks.load(), rig.blocks.load(),
             player.getDspProcessor().getSpeedChangeCount(), player.getDspProcessor().getPitchSwapCount() };
}
}

// Away from the original pitch Rubber Band resamples, and a reset stretcher builds its resampler
// state inside process() (posix_memalign in BQResampler::state_for_ratio; LYROVANT_ALLOC_TRACE=1
// shows it). Seeks must therefore swap in warmed stretchers rather than reset one. A pitch change
// must not change the running stretcher's pitch either (the same resampler rebuild): the bridge
// warms a stretcher at the new pitch before it sends the command, and the audio thread crossfades
// to it.
struct SessionCase
{
    const char* name;
    int finalSemitones;
    bool changeSpeed, seek, changePitch;
    int minSpeedChanges, minPitchSwaps;
};

void PrintTo (const SessionCase& c, std::ostream* os) { *os << c.name; }

class CallbackSession : public ::testing::TestWithParam<SessionCase> {};

TEST_P (CallbackSession, NeitherAllocatesNorLocksWhileControlsChange)
{
    const auto& c = GetParam();
    const auto counts = runSession (c.finalSemitones, c.changeSpeed, c.seek, c.changePitch);
    EXPECT_GT (counts.blocks, 300);
    EXPECT_GE (counts.speedChanges, c.minSpeedChanges) << "the controls reached the audio thread";
    EXPECT_GE (counts.pitchSwaps, c.minPitchSwaps) << "the pitch changes were served by warmed stretchers";
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.frees, 0);
    EXPECT_EQ (counts.locks, 0);
}

static const SessionCase kSessionCases[] = {
    { "SpeedAndSeeksAtTheOriginalPitch", 0, true, true, false, 41, 0 },
    { "SpeedAndSeeksAwayFromTheOriginalPitch", 3, true, true, false, 41, 0 },
    { "PitchChangesOnly", 3, false, false, true, 0, 40 },
    { "PitchChangesWithSpeedChangesAndSeeks", 3, true, true, true, 0, 20 },
};

INSTANTIATE_TEST_SUITE_P (AudioCallbackAllocationTest, CallbackSession, ::testing::ValuesIn (kSessionCases),
                          [] (const ::testing::TestParamInfo<SessionCase>& row) { return std::string (row.param.name); });

TEST (AudioCallbackAllocationTest, ClickSourceRendersWithoutAllocatingOrLocking)
{
    // Bar list, exact grid and free running, with subdivisions, seeks and a click callback that
    // fills the event queue: renderBlock and the command swaps must stay allocation- and lock-free.
    MetronomeAudioSource clicks;
    clicks.prepareToPlay (512, 44100.0);
    clicks.setSubdivisions (4);
    clicks.setSound (2, 13);
    clicks.setBeatCallback ([] (int) {});
    clicks.setRunning (true);

    std::vector<BarBeatEntry> bars;
    for (int b = 0; b < 40; ++b)
        bars.push_back ({ 0.5f * (float) b, b, 1, (int32_t) std::lround (0.5 * b * 44100.0) });
    auto barList = std::make_shared<const BeatTimings> (bars);

    std::vector<double> times;
    for (int i = 0; i < 161; ++i)
        times.push_back (0.25 + 0.125 * i);
    std::vector<uint32_t> starts;
    for (uint32_t b = 0; b <= 40; ++b)
        starts.push_back (b * 4);
    auto grid = ExactBeatGrid::create (ExactBeatTimes::create (times, 0, times.size()), starts,
                                       std::vector<BarMeter> (40, { 4, 4, 0 }));
    ASSERT_NE (grid, nullptr);
    auto gridList = BeatTimings::fromExactGrid (grid);
    auto positions = BeatSamplePositions::create (std::make_shared<const std::vector<double>> (times), 44100.0);
    auto signatures = std::make_shared<std::vector<TimeSignatureInfo>> (1, TimeSignatureInfo { 0.0, 3, 4, 0, false });

    juce::AudioBuffer<float> out (2, 512);
    auto run = [&] (bool free)
    {
        clicks.setFollowTransport (! free);
        double position = 0.0;
        for (int block = 0; block < 400; ++block)
        {
            if (block % 97 == 0)
                clicks.raiseNeedsResync();
            countingHere = true;
            clicks.renderBlock (out, 0, 512, position, 2.0);
            countingHere = false;
            position += 1024.0;
        }
    };

    std::shared_ptr<const BeatTimings> timings = barList;
    std::shared_ptr<const BeatSamplePositions> none;
    countingHere = true;
    clicks.setBeats (timings, none);
    clicks.setTimeSignatures (signatures);
    countingHere = false;
    run (false);

    timings = gridList;
    auto gridPositions = positions;
    countingHere = true;
    clicks.setBeats (timings, gridPositions);
    countingHere = false;
    run (false);
    run (true);
    clicks.clearBeatCallback();

    EXPECT_EQ (allocations.exchange (0), 0);
    EXPECT_EQ (frees.exchange (0), 0);
    EXPECT_EQ (locks.exchange (0), 0);
}

namespace
{
std::shared_ptr<ProgressableMemoryAudioSource> memorySine (double hz, double seconds)
{
    auto sine = makeSine (hz, seconds);
    ReferenceCountedBuffer::Ptr buffer (new ReferenceCountedBuffer ("stem", kRate, 2, sine.getNumSamples(), sine.getNumSamples()));
    buffer->audio.makeCopyOf (sine);
    return std::make_shared<ProgressableMemoryAudioSource> (buffer, kRate);
}
}

// Stems play through the same callback: mutes, gains and pans change, and tracks are swapped and
// taken out while it runs. The mixer only tries its lock, and every replaced source is released
// and freed by the message thread.
TEST (AudioCallbackAllocationTest, StemMixPlaysWithoutAllocatingLockingOrFreeingWhileTracksChange)
{
    allocations = frees = locks = 0;
    CallbackRig rig;
    auto& transport = rig.transport;
    auto& audio = rig.audio;
    auto& dsp = rig.dsp;
    auto& player = rig.player;

    auto song = std::make_shared<juce::AudioBuffer<float>> (makeSine (440.0, 20.0));
    ASSERT_TRUE (audio.loadExtractedVideoAudio ("song.flac", song, kRate).wasOk());
    auto mix = std::make_shared<MultiMixer> (kRate);
    std::vector<std::shared_ptr<juce::PositionableAudioSource>> tracks;
    for (double hz : { 220.0, 330.0, 440.0, 550.0, 660.0, 770.0 })
        tracks.push_back (memorySine (hz, 20.0));
    mix->setSources (tracks, std::vector<int> (tracks.size(), 2));
    audio.setStemsSource (mix, true);
    player.switchToStemAudio();
    ASSERT_TRUE (player.isPlayingStems());
    dsp.setSpeed (1.5f);
    dsp.setTuning (0, 3, 0);
    transport.setPlayState (TransportModel::Playing);

    rig.startAudio();

    rig.waitBlocks (40);
    rig.waitForSpareStretcher();

    rig.warm = true;
    int replaced = 0;
    for (int round = 0; round < 40; ++round)
    {
        const int t = round % 6;
        mix->setMuted (t, round % 2 == 0);
        mix->setGain ((t + 1) % 6, round % 3 == 0 ? 0.5f : 1.25f);
        mix->setPan ((t + 2) % 6, round % 2 == 0 ? -0.5f : 0.5f);
        if (round % 4 == 1)
            mix->removeSource (t);
        if (round % 4 == 3)
            replaced += mix->replaceSource ((t + 4) % 6, memorySine (110.0 * (round % 5 + 1), 20.0), 2) ? 1 : 0;
        rig.waitBlocks (6);
    }
    rig.stopAudio();

    EXPECT_GT (rig.blocks.load(), 240);
    EXPECT_EQ (replaced, 10);
    EXPECT_EQ (allocations.load(), 0);
    EXPECT_EQ (frees.load(), 0);
    EXPECT_EQ (locks.load(), 0);
}
