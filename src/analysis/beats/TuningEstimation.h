#pragma once

#include <optional>

/** Settings of the tuning estimate; every caller uses the defaults. */
struct TuningEstimateParams
{
    int fftLength = 4096;
    double minFreqLow = 100.0;   // sinusoids below are ignored (Hz)
    double minFreqHigh = 200.0;  // end of the lower magnitude ramp (Hz)
    double maxFreqLow = 800.0;   // start of the upper magnitude ramp (Hz)
    double maxFreqHigh = 1600.0; // sinusoids above are ignored (Hz)
};

/** The recording's deviation from equal temperament at A4 = 440 Hz, in semitones
    (positive = sharp): the most frequent distance of its stronger stable sinusoids from
    the nearest semitone, on a one-cent grid, -0.50 ... 0.49, or 0.501 in the top bin.
    Sinusoids at one exact pitch count together only as the logarithm of their number, so
    that a steady tone (mains hum, a drone) cannot outvote the notes, and the vote is
    smoothed over +-3 cents.

    std::nullopt means "no estimate": no sinusoid was found, none was stronger than the
    median, or the signal could not be analysed. Callers then leave the tuning alone; an
    empty result must never become a 50-cent shift. Stateless; any thread.
*/
std::optional<double> estimateTuningDeviation (const double* samples, int count, int sampleRate,
                                               const TuningEstimateParams& params = {});

/** The same, as a number: "no estimate" reads as 0 (equal temperament). */
double estimateTuning (const double* samples, int count, int sampleRate, const TuningEstimateParams& params);

/** The estimate with the four band edges passed one by one; "no estimate" reads as 0. */
double estimate_tuning (const double* samples, int count, int sampleRate, int fftLength, double minFreqLow,
                        double minFreqHigh, double maxFreqLow, double maxFreqHigh);

/** The estimate over the band centreHz * 2^(-2 spread) ... centreHz * 2^(2 spread), with the
    inner ramp edges one spread (octaves) from the centre; "no estimate" reads as 0. */
double estimateTuningAround (const double* samples, int count, int sampleRate, int fftLength, double centreHz,
                             double spreadOctaves);
