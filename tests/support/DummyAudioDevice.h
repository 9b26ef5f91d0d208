#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace testing_support
{
/** An always-open stereo device that never calls back: enough for models and players that only
    ask whether a device exists and what it runs at (the transport stores "device unavailable"
    without one). 44.1 kHz and no latency unless told otherwise. */
class DummyAudioDevice : public juce::AudioIODevice
{
public:
    explicit DummyAudioDevice (double sampleRate = 44100.0, int outputLatencySamples = 0)
        : juce::AudioIODevice ("Dummy", "Test"), rate (sampleRate), outputLatency (outputLatencySamples) {}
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
    int getOutputLatencyInSamples() override { return outputLatency; }
    int getInputLatencyInSamples() override { return 0; }

private:
    const double rate;
    const int outputLatency;
};
}
