#pragma once

#include <functional>
#include <vector>

/** Settings of estimateBeatTimes. */
struct BeatEstimateParams
{
    BeatEstimateParams (int sampleRateToUse, int blockSizeToUse)
        : blockSize (blockSizeToUse), sampleRate (sampleRateToUse)
    {
    }

    int blockSize;  // ceil(sampleRate * 1024 / 44100); kept for callers, not read
    int sampleRate; // Hz
};

/** The older beat and tempo estimator, needing no network: a 40-band log mel spectrogram
    on a fine grid (window 256, hop 32 samples) gives an onset envelope; one beat period
    for the whole song comes from its tempo-weighted autocorrelation, and the beats are
    placed by dynamic programming.

    Procedural and re-entrant; failures are lines on std::cerr. progress is called with 30
    and 90 (percent) on the calling thread; returning true from it stops the estimate.
    Returns true when beats were computed and not stopped; beatTimes (seconds, ascending)
    is untouched when it returns false before 90, and holds the new times when stopped at 90.
    Fewer than 320 samples, or an estimate that fails, give false.
*/
bool estimateBeatTimes (const BeatEstimateParams& params, const std::vector<double>& samples,
                        std::vector<double>& beatTimes, std::function<bool (int)> progress);

/** Onset envelope of M - 1 values (M spectrogram frames): the positive rise of each mel
    band over the band-wise maximum (width filterWidth) of the frame lag frames earlier,
    summed and DC-blocked. False when lag >= N or the spectrogram fails. */
bool compute_onset_envelope (const double* samples, int N, int sampleRate, int W, int H, std::vector<double>& envelope,
                             int lag, int filterWidth);

/** The 40-band Slaney mel log spectrogram ln(1 + 100 * mel magnitude), frame-major;
    empty on failure. */
std::vector<double> calculate_beat_strength (const double* samples, int sampleRate, int N, int W, int H,
                                             int* frameCount, int* bandCount);

/** One beat period (envelope frames) for the whole envelope from its autocorrelation
    weighted around tempoCentreBpm, and the envelope smoothed by a Gaussian of that period
    (localScore). A period of 0 means no tempo was found. */
bool estimate_tempo (const double* envelope, int F, double tempoCentreBpm, int sampleRate, int H,
                     std::vector<double>& localScore, int* period);

/** Beat times (seconds) placed by dynamic programming; empty when there is no tempo or no
    clear last beat; the single value std::numeric_limits<double>::max() on failure. */
std::vector<double> beatestimate (const double* envelope, int F, int sampleRate, int H);

/** out[k] = max of values[k-1 ... k+1]; the ends are copied. */
void max_filter3 (const double* values, int n, std::vector<double>& out);

/** Sliding maximum (or minimum) of width values, padded with the end values to n outputs
    for an odd width. */
void max_filter (const double* values, int n, int width, std::vector<double>& out, bool maximumMode);

/** { largest value, index of its first occurrence }; { lowest double, -1 } for n = 0. */
std::vector<double> max_with_index (const double* values, int n);

/** Onset envelope from the mean positive rise between consecutive mel frames, DC-blocked. */
bool compute_flux_envelope (const double* samples, int N, int sampleRate, int W, int H, std::vector<double>& envelope);

/** 60 / median beat interval; 0 for fewer than two beats. */
double tempo_from_beats (const std::vector<double>& beatTimes);
