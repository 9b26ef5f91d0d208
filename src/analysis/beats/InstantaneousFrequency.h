#pragma once

#include <complex>
#include <vector>

/** Instantaneous-frequency spectrogram and the stable-sinusoid tracker the tuning estimate
    runs. Procedural and re-entrant; failures are one line on std::cerr.
*/

/** Frame f covers samples f*H ... f*H + W - 1; frames = (length - W) / H + 1 whole windows.
    For every frame and the R lowest bins (bin k at k*sampleRate/N Hz) writes the
    instantaneous frequency in Hz to frequencies[f*R + k] and the (conjugated, scaled)
    spectrum to spectrum[f*R + k]. Both outputs hold R x frames values. A signal shorter
    than W gives no frames and succeeds. Returns false (outputs untouched) for an empty
    signal, non-positive N, H, sampleRate or R, or null outputs. */
bool ifgram (const double* samples, int length, int N, int W, int H, int sampleRate, int R,
             double* frequencies, std::complex<double>* spectrum);

/** The stable sinusoids of every frame between minFreqLow and maxFreqHigh as a flat list of
    (frequency Hz, magnitude) pairs, frame by frame, low to high; magnitudes fall off
    linearly below minFreqHigh and above maxFreqLow. Window N/2, hop N/4. The error result
    is the single pair (0, -99999). */
std::vector<double> ifptrack (const double* samples, int length, int N, int sampleRate, double minFreqLow,
                              double minFreqHigh, double maxFreqLow, double maxFreqHigh);
