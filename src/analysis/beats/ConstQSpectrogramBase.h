#pragma once

#include "analysis/beats/Block2d.h"

#include <cstdint>
#include <vector>

/** A constant-Q magnitude spectrogram that lives as an object: configured once for a
    signal length, computed on request, and able to describe its band layout.

    spectrum holds one row per bandpass band (row 0 the highest band, the last row the
    lowest) and one column per frame; element (b, t) is the magnitude of band b at sample
    time t * getHopSize(). Used by one thread at a time; owners delete it through this base.
*/
class ConstQSpectrogramBase
{
public:
    virtual ~ConstQSpectrogramBase() = default;

    /** Fills spectrum from the samples, moved by shiftSemitones (positive = content up). */
    virtual void compute (const std::vector<double>& samples, float shiftSemitones) = 0;

    /** True when the object can compute (always, for the implementations we have). */
    virtual bool isValid() const = 0;

    virtual double getSampleRate() const = 0;
    virtual int getBinsPerOctave() const = 0;
    virtual int getNumBandsOver12() const = 0;
    virtual int getNumBands() const = 0;
    virtual int getHopSize() const = 0;

    /** Delay of the columns behind the signal, in samples (0: column t is centred on t * hop). */
    virtual int32_t getLatencySamples() const = 0;

    virtual double getMaxFrequency() const = 0;
    virtual double getMinFrequencyRatio() const = 0;

    /** Time of column 0 in seconds (0 for the implementations we have). */
    virtual double getFirstColumnTime() const = 0;

    Block2d<float> spectrum;
};
