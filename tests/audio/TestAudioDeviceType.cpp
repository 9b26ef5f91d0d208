/*
 * Provides a simulated audio device whose behaviour is steered by a shared control object, which
 * sets channel counts, rate, latency and failures and counts the calls made. After a successful
 * open, start prepares the callback and launches a thread that feeds it blocks of 512 samples
 * until stop joins that thread. The device keeps only a reference to the control object, so the
 * device type that owns it must outlive each device it creates.
 */
#include "TestAudioDeviceType.h"

#include <stdexcept>

namespace
{
class TestDevice : public juce::AudioIODevice, private juce::Thread
{
public:
    TestDevice (TestAudioDeviceType::Control& c, bool withInput)
        : juce::AudioIODevice ("Test Output", "Test"), juce::Thread ("test audio device"), hasInput (withInput), control (c) {}
    // The thread has to be joined here, while the members it reads still exist; close() does that
    // through stop().
    ~TestDevice() override
    {
        control.throwOnStop = false; // a destructor must not throw
        control.throwOddOnStop = false;
        close();
    }

    juce::StringArray getOutputChannelNames() override
    {
        const int n = control.numOutputs.load();
        if (n == 2)
            return { "Left", "Right" };
        juce::StringArray names;
        for (int i = 1; i <= n; ++i)
            names.add ("Out " + juce::String (i));
        return names;
    }
    juce::StringArray getInputChannelNames() override
    {
        juce::StringArray names;
        // Without an input the loop ends at once, so the device has no input channel names and
        // open() masks out every requested input.
        for (int i = 1; hasInput && i <= control.numInputs.load(); ++i)
            names.add ("Input " + juce::String (i));
        return names;
    }
    juce::Array<double> getAvailableSampleRates() override { return { control.rate.load() }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 512 }; }
    int getDefaultBufferSize() override { return 512; }

    juce::String open (const juce::BigInteger& inputs, const juce::BigInteger& outputs, double, int) override
    {
        // Counted before any failure, so refused attempts are included.
        ++control.opens;
        // The exchange makes the throw happen once. Case 2 throws an int, which a handler for
        // std::exception does not catch.
        switch (control.throwOnOpen.exchange (0))
        {
            case 1: throw std::runtime_error ("the driver refused");
            case 2: throw 42;
            default: break;
        }
        // Counts down: with 2 set, the next two opens return an error and the third succeeds.
        if (control.failOpens.load() > 0)
        {
            --control.failOpens;
            lastError = "device unavailable";
            return lastError;
        }
        juce::BigInteger all;
        all.setRange (0, control.numOutputs.load(), true);
        // Channels the device lacks are dropped. If nothing is left, as when only channels 2 and 3
        // are requested of a stereo device, the value 3 sets bits 0 and 1, the first two channels.
        active = outputs & all;
        if (active.isZero())
            active = 3;
        juce::BigInteger allInputs;
        allInputs.setRange (0, getInputChannelNames().size(), true);
        activeInputs = inputs & allInputs;
        // The rate comes from the control object, not from the caller's request, and stays fixed
        // until the next open.
        rate = control.rate.load();
        isOpenNow = true;
        return {};
    }

    void close() override
    {
        stop();
        isOpenNow = false;
    }

    bool hasControlPanel() const override { return control.hasControlPanel.load(); }
    bool showControlPanel() override
    {
        // Counted before the answer is chosen, so a panel that throws is counted too.
        ++control.controlPanelShows;
        if (control.controlPanelAnswer.load() == 2)
            throw std::runtime_error ("the panel crashed");
        return control.controlPanelAnswer.load() == 1;
    }

    bool isOpen() override { return isOpenNow; }

    void start (juce::AudioIODeviceCallback* cb) override
    {
        if (! isOpenNow || cb == nullptr)
            return;
        // Ends a previous run first, so its callback is told that it stopped. An armed throw in
        // stop() therefore also surfaces from start().
        stop();
        cb->audioDeviceAboutToStart (this);
        // Set before the thread starts, because run() uses the pointer without checking it.
        callback = cb;
        startThread (juce::Thread::Priority::high);
    }

    void stop() override
    {
        // The throw comes before anything changes, so the thread keeps playing and the callback
        // stays set. The flag is cleared by the exchange, so a later stop() can succeed.
        if (control.throwOnStop.exchange (false))
            throw std::runtime_error ("the driver hung");
        if (control.throwOddOnStop.exchange (false))
            throw 42;
        if (callback == nullptr)
            return;
        // The thread must be finished before the callback is cleared, since its loop still uses
        // the pointer. The null check above means each start is answered by one stopped call.
        stopThread (2000);
        auto* cb = callback.load();
        callback = nullptr;
        cb->audioDeviceStopped();
    }

    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return lastError; }
    int getCurrentBufferSizeSamples() override { return 512; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return active; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }

    // Public because getIndexOfDevice() reads it.
    const bool hasInput;
    int getOutputLatencyInSamples() override { return control.outputLatency.load(); }
    int getInputLatencyInSamples() override { return 0; }

private:
    /** A thread this many blocks late was stalled (a starved machine): a real device does not
        play the missed time back to back afterwards, so neither does this one. */
    static constexpr double kMaxLateBlocks = 4.0;

    void run() override
    {
        // Outputs are not packed: they are indexed by channel number up to the highest active one.
        // With only bits 2 and 3 active, the callback gets four channels.
        const int channels = juce::jmax (2, active.getHighestBit() + 1);
        juce::AudioBuffer<float> out (channels, 512);
        // The device passes its open input channels only, packed, as real drivers do.
        const int inputChannels = activeInputs.countNumberOfSetBits();
        juce::AudioBuffer<float> in (juce::jmax (1, inputChannels), 512);
        const juce::AudioIODeviceCallbackContext context;
        // The length of a block in real time: about 11.6 ms at 44.1 kHz.
        const double blockMs = 512.0 * 1000.0 / rate;
        auto next = juce::Time::getMillisecondCounterHiRes();
        while (! threadShouldExit())
        {
            for (int ch = 0; ch < inputChannels; ++ch)
                juce::FloatVectorOperations::fill (in.getWritePointer (ch), control.inputLevel.load(), 512);
            callback.load()->audioDeviceIOCallbackWithContext (inputChannels > 0 ? in.getArrayOfReadPointers() : nullptr,
                                                               inputChannels, out.getArrayOfWritePointers(), channels, 512, context);
            if (control.onBlock)
                control.onBlock (out.getArrayOfReadPointers(), channels, 512);
            // Raised after the block hook has run, so whoever sees the new count knows the hook
            // has handled that block.
            ++control.callbacks;
            if (control.paced.load())
            {
                // The deadline advances by exact block lengths, so the whole milliseconds used for
                // sleeping do not add up to drift.
                next += blockMs;
                // Negative when late. Up to four blocks, about 46 ms at 44.1 kHz, are caught up
                // without sleeping; beyond that the deadline moves to the present, for example 100
                // ms forward when wait is -100.
                const auto wait = next - juce::Time::getMillisecondCounterHiRes();
                if (wait > 0)
                    juce::Thread::sleep ((int) wait);
                else if (wait < -kMaxLateBlocks * blockMs)
                    next -= wait; // a stall: the time missed is lost, as in a real device's underrun
            }
            else
            {
                juce::Thread::yield();
            }
        }
    }

    TestAudioDeviceType::Control& control;
    // Atomic because start() and stop() set it on the caller's thread while the device thread
    // reads it.
    std::atomic<juce::AudioIODeviceCallback*> callback { nullptr };
    juce::BigInteger active, activeInputs;
    double rate = 44100.0;
    bool isOpenNow = false;
    juce::String lastError;
};
}

juce::AudioIODevice* TestAudioDeviceType::createDevice (const juce::String& outputName, const juce::String& inputName)
{
    // An empty name is accepted and still gives the test output; only a different, non-empty name
    // is refused.
    if (outputName.isNotEmpty() && outputName != "Test Output")
        return nullptr;
    if (inputName.isNotEmpty() && ! getDeviceNames (true).contains (inputName))
        return nullptr;
    return new TestDevice (control, inputName.isNotEmpty());
}

int TestAudioDeviceType::getIndexOfDevice (juce::AudioIODevice* d, bool asInput) const
{
    auto* device = dynamic_cast<TestDevice*> (d);
    if (device == nullptr)
        return -1;
    // The device counts as an input only if it was created with an input name; otherwise the
    // answer is -1, as for a device of another type.
    return (! asInput || device->hasInput) ? 0 : -1;
}
