// The JACK device scan with no JACK server, while the threads the JACK library starts are not run
// for longer than the library waits for them (as on a loaded machine): the library then frees the
// thread's object and the thread, once it runs, crashes the process.
#include "audio/JackThreadStart.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace
{
constexpr auto kLateStart = std::chrono::milliseconds (1500); // the library waits about 1 s

std::atomic<int> lateStarts { 0 };

struct LateStart
{
    void* (*function) (void*);
    void* argument;
};

void* runLate (void* raw)
{
    const auto start = *static_cast<LateStart*> (raw);
    delete static_cast<LateStart*> (raw);
    std::this_thread::sleep_for (kLateStart);
    return start.function (start.argument);
}

/** pthread_create whose threads begin their work only after kLateStart. */
int createLate (pthread_t* thread, const pthread_attr_t* attributes, void* (*function) (void*), void* argument)
{
    auto* start = new LateStart { function, argument };
    const int error = pthread_create (thread, attributes, runLate, start);
    if (error != 0)
        delete start;
    else
        ++lateStarts;
    return error;
}

TEST (JackThreadStart, ScanWithoutAServerSurvivesThreadsThatRunLate)
{
    ASSERT_TRUE (jack_thread_start::install (createLate)) << "the JACK library is not installed";

    std::unique_ptr<juce::AudioIODeviceType> jack (juce::AudioIODeviceType::createAudioIODeviceType_JACK());
    ASSERT_NE (jack, nullptr);

    for (int scan = 0; scan < 3; ++scan)
    {
        jack->scanForDevices();
    }
    EXPECT_GE (lateStarts.load(), 3) << "the library started no thread of its own: the fixture shows nothing";

    // A thread whose object the library freed would run and crash within this time.
    std::this_thread::sleep_for (2 * kLateStart);
}
}
