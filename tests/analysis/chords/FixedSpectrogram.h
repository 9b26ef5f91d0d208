/*
 * Stands in for a computed spectrogram so that a test controls each value. The constructor sizes
 * the inherited matrix as bins by frames, and the getters report its size or fixed constants.
 */
#pragma once

#include "analysis/beats/ConstQSpectrogramBase.h"

/** A constant-Q spectrogram whose values the test writes itself: 60 bins per octave, a hop of
    1024 at 11025 Hz, lowest note minFrequencyHz. */
class FixedSpectrogram : public ConstQSpectrogramBase
{
public:
    static constexpr double kRate = 11025.0;

    FixedSpectrogram (int bins, int frames, double minFrequencyHz) : minFrequency (minFrequencyHz)
    {
        spectrum.resize (bins, frames);
    }

    /* Ignores the audio, so values the test has written stay in place. */
    void compute (const std::vector<double>&, float) override {}
    bool isValid() const override { return true; }
    double getSampleRate() const override { return kRate; }
    int getBinsPerOctave() const override { return 60; }
    int getNumBandsOver12() const override { return spectrum.rows / 12; }
    int getNumBands() const override { return spectrum.rows; }
    int getHopSize() const override { return 1024; }
    int32_t getLatencySamples() const override { return 0; }
    double getMaxFrequency() const override { return 0.5 * kRate; }
    /* Expressed as a fraction of the sample rate, not in Hz: 110.25 Hz would give 0.01. */
    double getMinFrequencyRatio() const override { return minFrequency / kRate; }
    double getFirstColumnTime() const override { return 0.0; }

private:
    double minFrequency;
};
