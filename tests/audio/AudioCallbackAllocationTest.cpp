// The device callback must not allocate, free or lock once warmed up. This program counts every
// operator new/delete and pthread mutex lock made on a thread while it runs the callback.

#include "PlaybackTestSignals.h"

#include "app/DspCommunicator.h"
#include "audio/SongAudioPlayer.h"
#include "model/AudioDataModel.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

namespace
{
thread_local bool countingHere = false;
std::atomic<int> allocations { 0 };
std::atomic<int> frees { 0 };
std::atomic<int> locks { 0 };

void* countedAlloc (std::size_t size)
{
    if (countingHere)
        ++allocations;
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void countedFree (void* p) noexcept
{
    if (p != nullptr && countingHere)
        ++frees;
    std::free (p);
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
class FakeDevice : public juce::AudioIODevice
{
public:
    FakeDevice() : juce::AudioIODevice ("Fake", "Test") {}
    juce::StringArray getOutputChannelNames() override { return { "L", "R" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { rate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 512 }; }
    int getDefaultBufferSize() override { return 512; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 512; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return 3; }
    juce::BigInteger getActiveInputChannels() const override { return 0; }
    int getOutputLatencyInSamples() override { return 128; }
    int getInputLatencyInSamples() override { return 0; }
    double rate = 48000.0;
};
}

TEST (AudioCallbackAllocationTest, TheHooksCount)
{
    countingHere = true;
    auto* p = new int (3);
    delete p;
    juce::CriticalSection cs;
    {
        const juce::ScopedLock sl (cs);
    }
    countingHere = false;
    EXPECT_EQ (allocations.exchange (0), 1);
    EXPECT_EQ (frees.exchange (0), 1);
    EXPECT_GE (locks.exchange (0), 1);
}

TEST (AudioCallbackAllocationTest, CallbackNeitherAllocatesNorLocksWhileControlsChange)
{
    AudioEngine engine;
    TransportModel transport { juce::ValueTree ("Transport") };
    AudioDataModel audio { juce::ValueTree ("AudioData") };
    DspDataModel dsp { juce::ValueTree ("DspData") };
    SongAudioPlayer player (engine, audio, transport);
    DspCommunicator communicator (&player.getDspProcessor(), audio, dsp, transport);

    // The device runs at 48 kHz: the chain includes the resampler.
    FakeDevice device;
    player.audioDeviceAboutToStart (&device);
    transport.audioDeviceStateChanged (&device);

    auto buffer = std::make_shared<juce::AudioBuffer<float>> (makeSine (440.0, 20.0));
    ASSERT_TRUE (audio.loadExtractedVideoAudio ("song.flac", buffer, kRate).wasOk());
    player.switchToSongAudio();
    transport.setLoopRegion ({ 2.0f, 4.0f }, nullptr);
    transport.setLoopInnerRegion ({ 2.5f, 3.5f }, nullptr);
    transport.setPlayState (TransportModel::Playing);

    std::atomic<bool> warm { false }, stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audioThread ([&]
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

    // Warm-up: every kind of change once, so lazily sized state is in place.
    auto exercise = [&] (int round)
    {
        dsp.setSpeed (round % 2 == 0 ? 1.5f : 0.75f);
        dsp.setTuning (0, round % 3 == 0 ? 3 : -2, 0);
        dsp.masterVolume = round % 2 == 0 ? 0.5f : 1.0f;
        dsp.setIsoPan (round % 2 == 0 ? 0.3f : 0.0f);
        transport.setLooping (round % 4 < 2, nullptr);
        transport.setPlayheadTime (1.0 + (round % 5), nullptr, false);
        transport.setPlayState (round % 6 == 5 ? TransportModel::Stopped : TransportModel::Playing);
        const auto until = blocks.load() + 8;
        while (blocks.load() < until)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        communicator.timerCallback();
    };

    for (int round = 0; round < 12; ++round)
        exercise (round);

    warm = true;
    for (int round = 0; round < 40; ++round)
        exercise (round);

    stop = true;
    audioThread.join();
    communicator.timerCallback();

    EXPECT_GT (blocks.load(), 300);
    EXPECT_GT (player.getDspProcessor().getSpeedChangeCount(), 40) << "the controls reached the audio thread";
    EXPECT_EQ (allocations.load(), 0);
    EXPECT_EQ (frees.load(), 0);
    EXPECT_EQ (locks.load(), 0);
}
