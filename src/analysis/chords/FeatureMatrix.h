#pragma once

#include "../beats/Block2d.h"

#include <vector>

/** Feature rows of one chroma sub-band: rows are frames (or beat intervals), 12 columns for
    chroma with column c = pitch class c (C = 0). Frame-level matrices carry a frame period and no
    times; beat-synchronous ones carry each row's start time and a period of 0. */
struct FeatureMatrix : Block2d<float>
{
    FeatureMatrix() = default;
    FeatureMatrix (int numRows, int numCols) : Block2d<float> (numRows, numCols) {}

    /** Seconds per row of a frame-level matrix; 0 for beat-synchronous rows. */
    float framePeriod = 0.0f;
    /** Start time in seconds of each beat-synchronous row; empty for frame-level matrices. */
    std::vector<double> frameTimes;
    /** Per row, how loud the sub-band is: the L2 norm of its notes' spectral magnitudes (weighted
        by the band's window) before the pitch vector and the chroma were normalised (a
        beat-synchronous row: the mean over its frames). It decides "no chord"
        (GmmClassifier), which the normalised values cannot: a single loud note and a whisper
        normalise alike. Empty for rows from elsewhere. */
    std::vector<float> frameEnergy;
};
