#pragma once

#include <Eigen/Dense>

#include <string>
#include <vector>

/* The spectral front end of the structural section analysis: a centred short-time Fourier
   transform, a Slaney mel filter bank, the mel power spectrogram, decibels, a type-II DCT
   and the MFCC built from them, plus padding and pitch helpers (windows and the mirrored
   padding of a raw buffer are in signal/).

   Single precision throughout; stateless and callable on any thread. Arguments outside the
   stated limits give empty or constant results instead of reading out of range. */

using SpectralMatrix = Eigen::MatrixXf;
using ComplexSpectralMatrix = Eigen::MatrixXcf;

/** Forward FFT of every frame of the signal under a periodic Hann window (windowName is
    not read). With centre the signal is first padded by nFft / 2 samples on each side in
    padMode. Result: one row per frame, nFft / 2 + 1 columns (unscaled). A padded signal
    shorter than nFft gives no rows. */
ComplexSpectralMatrix stft (const std::vector<float>& signal, int nFft, int hop, const std::string& windowName,
                            bool centre, const std::string& padMode);

/** The signal with before / after samples added in mode "reflect" (mirror without the edge
    sample), "symmetric" (mirror with it), "edge" (edge value repeated) or any other text
    (the constant). Mirrors longer than the signal keep reflecting back and forth. */
std::vector<float> padSignal (const std::vector<float>& signal, int before, int after, const std::string& mode,
                              float constant);

/** Area-normalised triangular filters on the Slaney mel scale: nMels rows of nFft / 2 + 1
    weights, the band edges spaced evenly in mel from fminHz to fmaxHz. */
SpectralMatrix melFilterBank (unsigned int sampleRate, unsigned int nFft, int nMels, int fminHz, int fmaxHz);

/** How a mel spectrogram is made; the defaults are the section analysis's at 11,025 Hz. */
struct MelSettings
{
    int sampleRate = 11025;
    int nFft = 1024;
    int hop = 256;
    std::string windowName = "hann"; ///< not read: the window is always a periodic Hann
    bool centre = true;              ///< pad by nFft / 2 on each side in padMode first
    std::string padMode = "reflect";
    float power = 2.0f;              ///< of the magnitude
    int nMels = 128;
    int fminHz = 0;
    int fmaxHz = 5512;
};

/** Mel spectrogram: nMels rows, one column per stft frame; each column is the filter bank
    applied to |X|^power. */
SpectralMatrix melSpectrogram (const std::vector<float>& signal, const MelSettings& settings);

/** The same of double samples, each read as the float it rounds to (a float copy's result). */
SpectralMatrix melSpectrogram (const std::vector<double>& signal, const MelSettings& settings);

/** 10 log10 (max (x, 1e-10)) per cell, then floored at 80 dB below the largest cell. */
SpectralMatrix powerToDb (const SpectralMatrix& power);

/** Type-II DCT of every row (y[k] = sum 2 x[n] cos (pi k (2n + 1) / 2N)); with orthonormal,
    y[0] is scaled by sqrt (1 / 4N) and the rest by sqrt (1 / 2N). dctType is not read. */
SpectralMatrix dctII (const SpectralMatrix& rows, bool orthonormal, int dctType);

/** How the MFCC are made from the mel spectrogram. */
struct MfccSettings
{
    MelSettings mel;
    int nMfcc = 13;          ///< coefficients kept
    bool orthonormal = true; ///< of the DCT
    int dctType = 2;         ///< not read: the DCT is type II
};

/** MFCC: mel spectrogram, transposed to one row per frame, in dB (floor over the whole
    matrix), DCT of each row, first nMfcc coefficients. One vector per frame. */
std::vector<std::vector<float>> mfcc (const std::vector<float>& signal, const MfccSettings& settings);

/** The same of double samples, each read as the float it rounds to (a float copy's result). */
std::vector<std::vector<float>> mfcc (const std::vector<double>& signal, const MfccSettings& settings);

/** Frequency of a MIDI note: reference * 2^((note - 69) / 12). */
float midiToHz (int note, float referenceHz);
