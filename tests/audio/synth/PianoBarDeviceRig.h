#pragma once

#include "../TestAudioDeviceType.h"

#include "audio/AudioEngine.h"
#include "model/practice/PianoBarDataModel.h"
#include "signal/RealFft.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace piano_bar_test
{
/** The audio engine on the test device (paced to real time), with everything the device's
    callbacks write recorded (the left channel), and a piano bar model playing through it. */
struct DeviceRig
{
    explicit DeviceRig (double rate = 44100.0, double recordSeconds = 8.0)
        : recorded ((size_t) (rate * recordSeconds))
    {
        control.rate = rate;
        control.onBlock = [this] (const float* const* channels, int, int n)
        {
            if (! recording.load())
                return;
            const auto at = written.load();
            const auto count = std::min ((size_t) n, recorded.size() - at);
            std::copy (channels[0], channels[0] + count, recorded.begin() + (std::ptrdiff_t) at);
            written.store (at + count);
        };
        engine.createDeviceManager().addAudioDeviceType (std::make_unique<TestAudioDeviceType> (control));
        juce::XmlElement saved ("DEVICESETUP");
        saved.setAttribute ("deviceType", "Test");
        saved.setAttribute ("audioOutputDeviceName", "Test Output");
        opened = engine.initialise (&saved);
    }

    ~DeviceRig()
    {
        piano.shutdown();
        engine.shutdown();
    }

    /** Gives the model the engine's device manager (the sound starts with the default settings). */
    void connect() { piano.setAudioDeviceManager (engine.getDeviceManager(), &engine.getFormatManager()); }

    /** Records while the message loop runs for the given time. */
    void recordFor (int milliseconds)
    {
        recording = true;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
        recording = false;
    }

    std::vector<float> take() const { return { recorded.begin(), recorded.begin() + (std::ptrdiff_t) written.load() }; }
    double rate() const { return control.rate.load(); }

    TestAudioDeviceType::Control control;
    AudioEngine engine;
    bool opened = false;
    PianoBarDataModel piano { juce::ValueTree (IDs::PianoBar) };
    std::vector<float> recorded;
    std::atomic<size_t> written { 0 };
    std::atomic<bool> recording { false };
};

/** The fundamental between 60 and 1000 Hz of a Hann-windowed 16384-sample span, from its
    spectrum: the bin whose first three harmonics are strongest together (a piano's second
    harmonic may outweigh its first), refined by parabolic interpolation around it. */
inline double fundamentalFrequency (const std::vector<float>& audio, size_t start, double rate)
{
    constexpr int size = 16384;
    std::vector<double> in (size, 0.0), re (size / 2 + 1), im (size / 2 + 1), mag (size / 2 + 1);
    for (int i = 0; i < size && start + (size_t) i < audio.size(); ++i)
        in[(size_t) i] = audio[start + (size_t) i] * (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / (size - 1)));
    RealFft fft (size);
    fft.forward (in.data(), re.data(), im.data());
    for (size_t k = 0; k < mag.size(); ++k)
        mag[k] = std::log (1e-9 + std::hypot (re[k], im[k]));
    auto around = [&] (size_t k) { return std::max ({ mag[k - 1], mag[k], mag[k + 1] }); };
    const int lo = (int) (60.0 * size / rate), hi = (int) (1000.0 * size / rate);
    int best = lo;
    double bestScore = -1e300;
    for (int k = lo; k <= hi; ++k)
    {
        const double score = around ((size_t) k) + around ((size_t) (2 * k)) + around ((size_t) (3 * k));
        if (score > bestScore)
        {
            bestScore = score;
            best = k;
        }
    }
    while (mag[(size_t) best + 1] > mag[(size_t) best])
        ++best;
    while (mag[(size_t) best - 1] > mag[(size_t) best])
        --best;
    const double a = mag[(size_t) best - 1], b = mag[(size_t) best], c = mag[(size_t) best + 1];
    return (best + 0.5 * (a - c) / (a - 2 * b + c)) * rate / size;
}

inline double centsFrom (double hz, int midiNote)
{
    return 1200.0 * std::log2 (hz / juce::MidiMessage::getMidiNoteInHertz (midiNote));
}

/** The loudest sample. */
inline float peakOf (const std::vector<float>& audio)
{
    float peak = 0.0f;
    for (float x : audio)
        peak = std::max (peak, std::abs (x));
    return peak;
}

/** How many voices of a synthesiser play a note. A released sampler voice plays on, silent, to
    its sample's end (seconds), so a note struck twice holds two voices. */
inline int voicesPlaying (juce::Synthesiser& synth, int note)
{
    int n = 0;
    for (int i = 0; i < synth.getNumVoices(); ++i)
        if (synth.getVoice (i)->getCurrentlyPlayingNote() == note)
            ++n;
    return n;
}
} // namespace piano_bar_test
