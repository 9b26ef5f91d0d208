#pragma once

#include <memory>

/** A logarithmic frequency scale for the constant-Q transform: bandpass bands on the
    grid referenceFrequency * 2^(j / bandsPerOctave) (j whole), from minFrequency up
    towards half the sample rate. Frequencies are fractions of the sample rate
    (0.5 = Nyquist), so one scale serves any rate.
*/
struct LogFrequencyScale
{
    LogFrequencyScale (double bandsPerOctaveToUse, double minFrequencyFraction,
                       double referenceFrequencyFraction = 1.0)
        : bandsPerOctave (bandsPerOctaveToUse),
          minFrequency (minFrequencyFraction),
          referenceFrequency (referenceFrequencyFraction)
    {
    }

    double bandsPerOctave;
    double minFrequency;
    double referenceFrequency;
};

/** Analysis settings of the constant-Q transform.

    overlap sets each band's Gaussian width relative to the spacing of its neighbours
    (standard deviation = overlap * band spacing); maxError is the level at which the
    Gaussian filters and the zero padding are cut off.
*/
struct ConstantQSettings
{
    explicit ConstantQSettings (std::shared_ptr<const LogFrequencyScale> scaleToUse,
                                double overlapToUse = 0.7, double maxErrorToUse = 1e-5)
        : scale (std::move (scaleToUse)), overlap (overlapToUse), maxError (maxErrorToUse)
    {
    }

    std::shared_ptr<const LogFrequencyScale> scale;
    double overlap;
    double maxError;
};
