#pragma once

#include "analysis/beats/Block2d.h"
#include "analysis/sections/SectionSegment.h"

#include <string>
#include <vector>

/* Numeric and file operations shared by both section-detection methods. All are free of
   shared state and may be called on any thread. */

/** N x N distance matrix between windows of m stacked rows of source (N rows of D values).

    Cell (i, k), for m - 1 <= i < k, holds the distance between rows i-m+1 .. i and rows
    k-m+1 .. k: the sum of squared differences, or cosineDistance with useCosine. The
    diagonal holds 1e11. Rows and columns 0 .. m-2 (no full window) repeat row m.
    Requires N > m; a smaller source gives an N x N matrix of 1e11. */
void embeddedDistanceMatrix (const Block2d<float>& source, int m, bool useCosine, Block2d<float>& result);

/** 2 - cos of the angle between a and b, limited to 0 ... 2; 0 when either is a zero vector.
    Identical directions give 1, not 0, so non-zero vectors are never closer than 1. */
float cosineDistance (const float* a, const float* b, int count);

/** Square root of the sum of squares. */
float euclideanNorm (const float* values, int count);

/** Sum of the products. */
float dotProduct (const float* a, const float* b, int count);

/** Rotates every column c of a square matrix upwards by c places: cell (l, c) takes the old
    cell ((l + c) mod rows, c). Row l then holds lag l. */
void toCircularLagMatrix (Block2d<float>& matrix);

/** Undoes toCircularLagMatrix: cell ((l + c) mod rows, c) takes the old cell (l, c). */
void fromCircularLagMatrix (Block2d<float>& matrix);

/** Mean (sum in double precision); NaN for an empty vector. */
float vectorMean (const std::vector<float>& values);

/** Sum of squared deviations from vectorMean (in double precision) / (count - 1);
    NaN for fewer than two values. */
double sampleVariance (const std::vector<float>& values);

/** Writes a ".sections" text file: one line "start end label" per record, times with five
    decimals. Creates missing parent folders; throws std::filesystem::filesystem_error when
    that fails. The file is written beside the target and renamed over it, so a failed
    write leaves any earlier file as it was (and reports nothing). */
void writeSectionList (const std::string& path, const std::vector<SectionSegment>& records);
