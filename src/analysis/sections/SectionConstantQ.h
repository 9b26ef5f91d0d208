#pragma once

#include "analysis/beats/Block2d.h"
#include "analysis/beats/ConstantQAnalyzer.h"

#include <functional>
#include <memory>
#include <string>

/* Constant-Q features of the structural section analysis. Stateless; any thread. */

/** Hop of the section features in samples: 256 at 11025 Hz, 512 at every other rate. */
int sectionFeatureHop (int sampleRate);

/** 256 at 11025 Hz, 512 at 22050 Hz, 1024 at 44100 Hz, 256 otherwise (no caller in the
    analysis, which keeps to sectionFeatureHop). */
int hopSizeForRate (int sampleRate);

/** Harmonic part of the constant-Q magnitudes: frames x (at most) 252 bands, 36 per octave
    from C1, lowest band first, one frame every sectionFeatureHop samples. The percussive
    part is removed by median-filter separation. progress (may be empty) gets progressPercent
    raised by 10, 10 and 20 at the three checkpoints; true stops and returns an empty
    pointer. Dumps "/power.mat" and the separation's matrices below a non-empty debugFolder. */
std::shared_ptr<Block2d<float>> computeHarmonicConstantQ (const float* samples, int sampleCount, int sampleRate,
                                                          const std::string& debugFolder,
                                                          const std::function<bool (int)>& progress,
                                                          int& progressPercent);

/** The same from double samples, each read as the float it rounds to: equal to the float
    overload on a float copy, without the copy. */
std::shared_ptr<Block2d<float>> computeHarmonicConstantQ (const double* samples, int sampleCount, int sampleRate,
                                                          const std::string& debugFolder,
                                                          const std::function<bool (int)>& progress,
                                                          int& progressPercent);

/** Analyses the samples band by band and renders them on a grid of sampleCount / hop frames
    (hop a power of two), keeping no band's coefficients. Without transpose: bands x frames,
    highest band first. With it: frames x n, column j the band j from the bottom,
    n = min (maxBands, bands) (all bands for maxBands 0); the bands above those are not
    analysed. Double samples are read as the floats they round to. */
std::shared_ptr<Block2d<float>> renderConstantQMagnitudes (const ConstantQAnalyzer& analysis, const float* samples,
                                                           int sampleCount, int hop, bool transpose, int maxBands);
std::shared_ptr<Block2d<float>> renderConstantQMagnitudes (const ConstantQAnalyzer& analysis, const double* samples,
                                                           int sampleCount, int hop, bool transpose, int maxBands);

/** Constant-Q magnitudes (36 bands per octave from C1, at most 252, hopSizeForRate) in dB
    below their maximum. Errors are written as "ERROR: ..." to the console and give an
    empty pointer. progress is not called (the transform runs in one piece). */
std::shared_ptr<Block2d<float>> computeConstantQDb (const float* samples, int sampleCount, int sampleRate,
                                                    const std::function<bool (int)>& progress);
