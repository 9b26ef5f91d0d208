#pragma once

#include "analysis/beats/Block2d.h"

#include <Eigen/Dense>

#include <complex>
#include <string>
#include <utility>

/* Numeric helpers of the structural section analysis and the writers of its binary
   diagnostic matrices ("blok" files). Stateless; callable on any thread. */

/** Running median of an odd width over input[0 .. length-1] into output (which may be
    input). The edges are padded by makePaddedSignal in padMode (1: mirrored, edge value
    repeated; the analysis always passes 1). For an even width the upper middle value is
    taken. A width below 1 copies the input. */
void medianFilter1d (const float* input, int length, int width, float* output, int padMode);

/** The harmonic magnitudes of Block2d::harmonicPercussiveSeparation with soft masks applied
    to the magnitudes (applyMasks, not to their square roots), computed in place: besides the
    matrix only harmonicWidth / 2 frames are held, not the two whole medians. */
void keepHarmonicPart (Block2d<float>& magnitudes, int harmonicWidth, int percussiveWidth, float harmonicMargin,
                       float percussiveMargin);

/** values[i] = 10 log10 (values[i]^2 + 1e-10) in place (silence gives -100 dB); with
    relativeToMax the largest result is then subtracted, so it becomes 0 dB. */
void amplitudeToDb (float* values, int count, bool relativeToMax);

/** Writes a "blok" file (tag, version 1, type byte 50, rows, cols, cols, row-major floats),
    replacing an existing file. Creates no folders; a failure leaves the file missing and
    reports nothing (diagnostics only). */
void writeBlockFile (const std::string& path, const Block2d<float>& matrix);

/** The int label matrix as a "blok" file: the int values' bits under the float type byte. */
void writeBlockFile (const std::string& path, const Block2d<int>& matrix);

/** An Eigen matrix as a "blok" file, values in Eigen's column-major storage order (a reader
    that assumes rows sees the transpose). Same failure rules as writeBlockFile. */
void writeEigenMatrixFile (const std::string& path, const Eigen::MatrixXf& matrix);

/** Divides every value by the array's maximum (byMax) or by its Euclidean length. */
void normalizeByMaxOrL2 (float* begin, float* end, bool byMax);

/** Divides every value by the array's maximum (byMax) or by sqrt (2 x sum of squares). */
void normalizeByMaxOrScaledL2 (float* begin, float* end, bool byMax);

/** {max (lo0, floor (t / p0)), max (lo1, ceil (t / p1))}. */
std::pair<int, int> frameRangeFromTime (float t, float p1, float p0, int lo0, int lo1);

/** |z|, |z|^x or |z|^2 (x = 1, other, 2) of every value of a rows x cols complex array;
    the first value uses its real part alone. */
Block2d<float> spectrumMagnitude (const std::complex<float>* spectrum, int rows, int cols, float x);

/** atan2 (imaginary, real) of every value of a rows x cols complex array. */
Block2d<float> spectrumPhase (const std::complex<float>* spectrum, int rows, int cols);
