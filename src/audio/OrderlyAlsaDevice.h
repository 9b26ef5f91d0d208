#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <memory>

/** A device of the framework's ALSA type whose close() first stops the device's audio thread
    and waits for it to leave, so that its PCM is never closed while the thread still writes.

    The wait lasts while the thread runs or is ready to run (a thread starved of CPU leaves as
    soon as it gets some); once the thread has slept for longer than it ever waits by itself (or
    after 20 s in all), it is stuck in a write and the framework's close rescues it as before,
    closing the PCM under it. Everything else is the framework device's. Message thread, as
    every device.
*/
class OrderlyAlsaDevice : public juce::AudioIODevice
{
public:
    /** Wraps a device the framework's ALSA type created (not null). */
    explicit OrderlyAlsaDevice (std::unique_ptr<juce::AudioIODevice> alsaDevice);
    ~OrderlyAlsaDevice() override;

    /** The framework's device inside (owned by this one). */
    juce::AudioIODevice& getWrapped() const noexcept { return *alsa; }

    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override;
    juce::Array<double> getAvailableSampleRates() override;
    juce::Array<int> getAvailableBufferSizes() override;
    int getDefaultBufferSize() override;

    /** Closes the device first (see close()), then opens the framework's device. */
    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                       double sampleRate, int bufferSizeSamples) override;
    /** Stops the callback, stops the audio thread and waits for it, then closes the device. */
    void close() override;
    bool isOpen() override;
    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override;
    juce::String getLastError() override;

    int getCurrentBufferSizeSamples() override;
    double getCurrentSampleRate() override;
    int getCurrentBitDepth() override;
    juce::BigInteger getActiveOutputChannels() const override;
    juce::BigInteger getActiveInputChannels() const override;
    int getOutputLatencyInSamples() override;
    int getInputLatencyInSamples() override;
    bool hasControlPanel() const override;
    bool showControlPanel() override;
    bool setAudioPreprocessingEnabled (bool shouldBeEnabled) override;
    int getXRunCount() const noexcept override;

private:
    /** The framework device's callback from open to close: passes the blocks on to the callback
        given to start() (silence without one) and notes the thread that calls it. */
    class Relay : public juce::AudioIODeviceCallback
    {
    public:
        /** The callback blocks go to from now on (null: silence); returns the one before. Once it
            returns, the one before is not running and is not called again. Message thread. */
        juce::AudioIODeviceCallback* setTarget (juce::AudioIODeviceCallback* callback);

        /** The thread that called since forgetThread(), waiting up to timeoutMs for its next
            block when none has yet; null when none came. Message thread. */
        juce::Thread* waitForThread (int timeoutMs) const;
        /** The system's id of that thread (valid once waitForThread() returned it). */
        int getThreadId() const noexcept { return threadId.load(); }
        /** Forgets the thread (the next open starts a new one). Message thread, device closed. */
        void forgetThread() noexcept;

        /** Device thread: the framework's device already holds a lock around this call. */
        void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                               float* const* outputs, int numOutputs, int numSamples,
                                               const juce::AudioIODeviceCallbackContext& context) override;
        /** The wrapper tells its own callback when it starts and stops. */
        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override {}
        void audioDeviceError (const juce::String& message) override;

    private:
        juce::CriticalSection lock;
        juce::AudioIODeviceCallback* target = nullptr;
        std::atomic<juce::Thread*> thread { nullptr };
        std::atomic<int> threadId { 0 };
    };

    void stopAudioThread();

    // Declared first: the framework's device may call it until it is destroyed.
    Relay relay;
    std::unique_ptr<juce::AudioIODevice> alsa;
    bool started = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrderlyAlsaDevice)
};
