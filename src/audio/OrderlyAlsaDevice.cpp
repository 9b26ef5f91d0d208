#include "audio/OrderlyAlsaDevice.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace
{
// The framework's thread waits at most 2 s for its device in one go; sleeping longer than this
// it is stuck in a write.
constexpr double kLongestOwnSleepMs = 3000.0;
// A thread that neither leaves nor sleeps for this long (looping inside the ALSA library) is
// left to the framework too, so that closing never hangs.
constexpr double kLongestWaitMs = 20000.0;
// The thread calls every block; a device closed right after opening may not have called yet.
constexpr int kFirstBlockWaitMs = 3000;
constexpr int kPollMs = 2;

/** Whether the thread of this process with that id runs or is ready to run (the kernel's "R"),
    as opposed to sleeping; false when that cannot be read. */
bool isRunnable (int threadId)
{
    char path[64];
    std::snprintf (path, sizeof (path), "/proc/self/task/%d/stat", threadId);
    const int fd = ::open (path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[512];
    const auto length = ::read (fd, text, sizeof (text) - 1);
    ::close (fd);
    if (length <= 0)
        return false;
    text[length] = '\0';
    // "<id> (<name>) <state> ...": the name may hold spaces and parentheses.
    const char* nameEnd = std::strrchr (text, ')');
    return nameEnd != nullptr && nameEnd[1] == ' ' && nameEnd[2] == 'R';
}
}

OrderlyAlsaDevice::OrderlyAlsaDevice (std::unique_ptr<juce::AudioIODevice> alsaDevice)
    : juce::AudioIODevice (alsaDevice->getName(), alsaDevice->getTypeName()), alsa (std::move (alsaDevice))
{
}

OrderlyAlsaDevice::~OrderlyAlsaDevice()
{
    close();
}

juce::StringArray OrderlyAlsaDevice::getOutputChannelNames() { return alsa->getOutputChannelNames(); }
juce::StringArray OrderlyAlsaDevice::getInputChannelNames() { return alsa->getInputChannelNames(); }
juce::Array<double> OrderlyAlsaDevice::getAvailableSampleRates() { return alsa->getAvailableSampleRates(); }
juce::Array<int> OrderlyAlsaDevice::getAvailableBufferSizes() { return alsa->getAvailableBufferSizes(); }
int OrderlyAlsaDevice::getDefaultBufferSize() { return alsa->getDefaultBufferSize(); }

juce::String OrderlyAlsaDevice::open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                                      double sampleRate, int bufferSizeSamples)
{
    close();
    auto error = alsa->open (inputChannels, outputChannels, sampleRate, bufferSizeSamples);
    if (alsa->isOpen())
        alsa->start (&relay);
    return error;
}

void OrderlyAlsaDevice::close()
{
    stop();
    if (alsa->isOpen())
        stopAudioThread();
    alsa->close();
    relay.forgetThread();
}

void OrderlyAlsaDevice::stopAudioThread()
{
    auto* thread = relay.waitForThread (kFirstBlockWaitMs);
    if (thread == nullptr)
        return;

    thread->signalThreadShouldExit();
    const auto threadId = relay.getThreadId();
    double asleepMs = 0.0;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    auto last = start;
    while (thread->isThreadRunning())
    {
        if (asleepMs >= kLongestOwnSleepMs || last - start >= kLongestWaitMs)
        {
            juce::Logger::writeToLog ("The ALSA audio thread is stuck in a write: its device closes under it");
            return;
        }
        juce::Thread::sleep (kPollMs);
        const auto now = juce::Time::getMillisecondCounterHiRes();
        // Time the thread spends ready to run is CPU it waits for, not a stuck write.
        if (! isRunnable (threadId))
            asleepMs += now - last;
        last = now;
    }
}

bool OrderlyAlsaDevice::isOpen() { return alsa->isOpen(); }

void OrderlyAlsaDevice::start (juce::AudioIODeviceCallback* callback)
{
    // As the framework's device: no callback runs on a device that did not open.
    if (! alsa->isOpen())
        callback = nullptr;
    if (callback != nullptr)
        callback->audioDeviceAboutToStart (this);
    relay.setTarget (callback);
    started = callback != nullptr;
}

void OrderlyAlsaDevice::stop()
{
    auto* old = relay.setTarget (nullptr);
    started = false;
    if (old != nullptr)
        old->audioDeviceStopped();
}

bool OrderlyAlsaDevice::isPlaying() { return started && alsa->isPlaying(); }
juce::String OrderlyAlsaDevice::getLastError() { return alsa->getLastError(); }
int OrderlyAlsaDevice::getCurrentBufferSizeSamples() { return alsa->getCurrentBufferSizeSamples(); }
double OrderlyAlsaDevice::getCurrentSampleRate() { return alsa->getCurrentSampleRate(); }
int OrderlyAlsaDevice::getCurrentBitDepth() { return alsa->getCurrentBitDepth(); }
juce::BigInteger OrderlyAlsaDevice::getActiveOutputChannels() const { return alsa->getActiveOutputChannels(); }
juce::BigInteger OrderlyAlsaDevice::getActiveInputChannels() const { return alsa->getActiveInputChannels(); }
int OrderlyAlsaDevice::getOutputLatencyInSamples() { return alsa->getOutputLatencyInSamples(); }
int OrderlyAlsaDevice::getInputLatencyInSamples() { return alsa->getInputLatencyInSamples(); }
bool OrderlyAlsaDevice::hasControlPanel() const { return alsa->hasControlPanel(); }
bool OrderlyAlsaDevice::showControlPanel() { return alsa->showControlPanel(); }
bool OrderlyAlsaDevice::setAudioPreprocessingEnabled (bool shouldBeEnabled) { return alsa->setAudioPreprocessingEnabled (shouldBeEnabled); }
int OrderlyAlsaDevice::getXRunCount() const noexcept { return alsa->getXRunCount(); }

juce::AudioIODeviceCallback* OrderlyAlsaDevice::Relay::setTarget (juce::AudioIODeviceCallback* callback)
{
    const juce::ScopedLock sl (lock);
    return std::exchange (target, callback);
}

juce::Thread* OrderlyAlsaDevice::Relay::waitForThread (int timeoutMs) const
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    auto* found = thread.load (std::memory_order_acquire);
    while (found == nullptr && juce::Time::getMillisecondCounter() < deadline)
    {
        juce::Thread::sleep (1);
        found = thread.load (std::memory_order_acquire);
    }
    return found;
}

void OrderlyAlsaDevice::Relay::forgetThread() noexcept
{
    thread.store (nullptr, std::memory_order_release);
    threadId = 0;
}

void OrderlyAlsaDevice::Relay::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                                                 float* const* outputs, int numOutputs, int numSamples,
                                                                 const juce::AudioIODeviceCallbackContext& context)
{
    if (thread.load (std::memory_order_relaxed) == nullptr)
    {
        threadId = static_cast<int> (::gettid());
        thread.store (juce::Thread::getCurrentThread(), std::memory_order_release);
    }

    const juce::ScopedLock sl (lock);
    if (target != nullptr)
    {
        target->audioDeviceIOCallbackWithContext (inputs, numInputs, outputs, numOutputs, numSamples, context);
        return;
    }
    for (int i = 0; i < numOutputs; ++i)
        juce::FloatVectorOperations::clear (outputs[i], numSamples);
}

void OrderlyAlsaDevice::Relay::audioDeviceError (const juce::String& message)
{
    const juce::ScopedLock sl (lock);
    if (target != nullptr)
        target->audioDeviceError (message);
}
