// The spectrogram in both modes: on the left the static picture of a generated test signal, on
// the right the live picture of a sine sweep fed through the audio-source interface.

#include "ViewPages.h"

#include "analysis/beats/FePackage.h"
#include "ui/SpectogramComponent.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kTwoPi = 6.283185307179586;
constexpr double kRate = 44100.0;
constexpr int kFrameSize = 1024;
constexpr int kHop = 512;

/** Four seconds of a rising tone with two harmonics over a steady 440 Hz and a click every
    half second. */
std::vector<double> testSignal()
{
    std::vector<double> s (static_cast<size_t> (4.0 * kRate));
    double phase = 0.0;
    for (size_t i = 0; i < s.size(); ++i)
    {
        const double t = static_cast<double> (i) / kRate;
        phase += kTwoPi * (200.0 + 400.0 * t) / kRate;
        const double click = std::fmod (t, 0.5) < 0.002 ? 0.8 : 0.0;
        s[i] = 0.4 * std::sin (phase) + 0.2 * std::sin (2.0 * phase) + 0.1 * std::sin (3.0 * phase)
             + 0.2 * std::sin (kTwoPi * 440.0 * t) + click;
    }
    return s;
}

/** Hann-windowed FFT magnitudes of the signal, one column of kFrameSize / 2 + 1 bins per hop:
    the square roots of the analyses' shared power spectrogram. */
std::vector<float> magnitudesOf (const std::vector<double>& signal, int& columns, int& bins)
{
    bins = kFrameSize / 2 + 1;
    columns = static_cast<int> ((signal.size() - kFrameSize) / kHop) + 1;
    std::vector<double> power (static_cast<size_t> (columns) * static_cast<size_t> (bins));
    FE_package::spectrogram (signal.data(), static_cast<int> (signal.size()), kFrameSize, kFrameSize, kHop,
                             power.data(), columns, bins);
    std::vector<float> magnitudes (power.size());
    std::transform (power.begin(), power.end(), magnitudes.begin(),
                    [] (double p) { return static_cast<float> (std::sqrt (p)); });
    return magnitudes;
}

/** Plays the part of an audio thread: blocks of a logarithmic sine sweep (100 Hz to 10 kHz every
    three seconds) at the pace of real time. */
class SweepFeeder : private juce::Thread
{
public:
    explicit SweepFeeder (juce::AudioSource& destination) : juce::Thread ("sweep feeder"), target (destination)
    {
        startThread();
    }
    ~SweepFeeder() override { stopThread (2000); }

private:
    void run() override
    {
        constexpr int kBlock = 512;
        constexpr double kSweepSeconds = 3.0;
        juce::AudioBuffer<float> buffer (1, kBlock);
        double phase = 0.0, t = 0.0;
        while (! threadShouldExit())
        {
            for (int i = 0; i < kBlock; ++i)
            {
                const double frequency = 100.0 * std::pow (100.0, std::fmod (t, kSweepSeconds) / kSweepSeconds);
                phase = std::fmod (phase + kTwoPi * frequency / kRate, kTwoPi);
                buffer.setSample (0, i, static_cast<float> (0.5 * std::sin (phase)));
                t += 1.0 / kRate;
            }
            target.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, kBlock));
            wait (static_cast<int> (1000.0 * kBlock / kRate));
        }
    }

    juce::AudioSource& target;
};

class SpectrogramPage : public juce::Component
{
public:
    SpectrogramPage()
    {
        addAndMakeVisible (staticView);
        addAndMakeVisible (liveView);
        int columns = 0, bins = 0;
        auto magnitudes = magnitudesOf (testSignal(), columns, bins);
        staticView.setColourMap (1);
        const bool taken = staticView.setMagnitudes (std::move (magnitudes), columns, bins);
        jassert (taken); // the page's own table always fits
        juce::ignoreUnused (taken);
    }

    void resized() override
    {
        auto area = getLocalBounds().reduced (8);
        staticView.setBounds (area.removeFromLeft (area.getWidth() / 2).reduced (4));
        liveView.setBounds (area.reduced (4));
    }

private:
    SpectogramComponent staticView, liveView;
    // Declared last: stops feeding before the live view goes.
    SweepFeeder feeder { liveView };
};
} // namespace

std::unique_ptr<juce::Component> makeSpectrogramPage (const ViewsOptions&)
{
    return std::make_unique<SpectrogramPage>();
}
