#pragma once

#include <complex>
#include <vector>

/** Instantaneous-frequency spectrogram and the stable-sinusoid tracker the tuning estimate
    runs. Procedural and re-entrant; failures are one line on std::cerr.
*/

/** How ifgram frames a signal: a Hann window of window samples every hop samples, each
    transformed at fftLength points (the next power of two above when it is none), of which the
    bins lowest bins are kept. */
struct IfgramFraming
{
    int fftLength = 0;
    int window = 0;
    int hop = 0;
    int sampleRate = 0;
    int bins = 0;
};

/** Frame f covers samples f*hop ... f*hop + window - 1; frames = (length - window) / hop + 1
    whole windows. For every frame and the R = framing.bins lowest bins (bin k at
    k*sampleRate/fftLength Hz) writes the instantaneous frequency in Hz to frequencies[f*R + k]
    and the (conjugated, scaled) spectrum to spectrum[f*R + k]. Both outputs hold R x frames
    values. A signal shorter than the window gives no frames and succeeds. Returns false
    (outputs untouched) for an empty signal, non-positive fftLength, hop, sampleRate or bins, or
    null outputs. */
bool ifgram (const double* samples, int length, const IfgramFraming& framing, double* frequencies,
             std::complex<double>* spectrum);

/** The stable sinusoids of every frame between minFreqLow and maxFreqHigh as a flat list of
    (frequency Hz, magnitude) pairs, frame by frame, low to high; magnitudes fall off
    linearly below minFreqHigh and above maxFreqLow. Window N/2, hop N/4. The error result
    is the single pair (0, -99999). */
std::vector<double> ifptrack (const double* samples, int length, int N, int sampleRate, double minFreqLow,
                              double minFreqHigh, double maxFreqLow, double maxFreqHigh);
