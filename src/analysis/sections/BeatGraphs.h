#pragma once

#include "analysis/beats/Block2d.h"

#include <vector>

/* Graph steps of the structural section analysis on square beat matrices. */

/** Mutual-nearest-neighbour affinity from a distance matrix (changed: its band is set to its
    maximum). Row i links the cells not above its k-th smallest distance t_i, the band
    |i - j| <= width never links, one-sided links are dropped, and linked cells become
    exp (-d / bandwidth). bandwidth -1 takes the median t_i; when that is not positive the
    mean of the positive t_i is used (and 1 when there is none), so the result is finite. */
void recurrenceFromDistances (Block2d<float>& distances, int neighbours, int width, float bandwidth,
                              Block2d<float>& affinity);

/** Number of recurrence links per beat for n beats from the numNeighbours setting and the
    band half-width; at least 1 and at most n - 1 (for n > 1). */
int recurrenceNeighbourCount (int setting, int n, int width);

/** Weight mu that balances the degrees of the recurrence graph and the path:
    (deg_path . s) / (s . s), s = deg_rec + deg_path. 0.5 when both graphs are empty. */
float computePathWeight (const Block2d<float>& recurrence, const std::vector<float>& path);

/** Makes a square matrix symmetric: every pair of mirrored cells takes the smaller value. */
void keepSmallerOfMirroredCells (Block2d<float>& matrix);

/** The k-th smallest distance in one row (k from 1), a NaN counting as farther than any number
    so that it never links. scratch is resized to the row length and overwritten. */
float kthSmallestInRow (const Block2d<float>& distances, int row, int k, std::vector<float>& scratch);
