#pragma once

#include "analysis/beats/Block2d.h"

#include <memory>

/** The largest power of two not above n (2^floor(log2 n)); 0 for n <= 0. */
int prevPowerOfTwo (int n);

/** Constant-Q magnitudes of a whole mono signal: one row per bandpass band (row 0 the
    highest band), one column per frame; column c is sample time c * hop, with hop rounded
    down to a power of two; count >> log2(hop) columns.

    Bands lie on the grid referenceHz * 2^(j / bandsPerOctave) from minimumHz up towards
    half the sample rate. Throws std::invalid_argument for non-positive frequencies, rates
    or band densities. Stateless; callable on any thread.
*/
std::shared_ptr<Block2d<float>> computeConstantQMagnitudes (const float* samples, int count, double sampleRate,
                                                            int hop, int bandsPerOctave, double referenceHz,
                                                            double minimumHz);

/** The band layout and scaling of a log-frequency spectrogram. A rate or hop left at 0 is an
    error (the spectrogram throws). */
struct LogFrequencyLayout
{
    double sampleRate = 0.0;
    int hop = 0; // rounded down to a power of two
    int bandsPerOctave = 12;
    double referenceHz = 440.0;
    double minimumHz = 30.0;
    int maxBands = 0; // the lowest this many bands; 0 = all
    bool logCompression = false; // every value v becomes log10(1 + 100 v)
};

/** The log-frequency spectrogram that the beat tracker and the section analysis read:
    one row per frame, one column per band, lowest band first, limited to the lowest
    layout.maxBands bands. A signal shorter than one hop gives 0 rows. Made band by band into
    its columns: the bands above the kept ones are not analysed, and no band-by-frame matrix is
    held beside it. */
std::shared_ptr<Block2d<float>> computeLogFrequencySpectrogram (const float* samples, int count,
                                                                const LogFrequencyLayout& layout);

/** The same from double samples, each read as the float it rounds to (what a float copy of
    them gives), without that copy. */
std::shared_ptr<Block2d<float>> computeLogFrequencySpectrogram (const double* samples, int count,
                                                                const LogFrequencyLayout& layout);

/** values[i] = log10(1 + 100 * values[i]) in place. */
void logCompress (float* values, int count);
