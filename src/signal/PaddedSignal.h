#pragma once

#include <vector>

/** A padded copy of a signal and where the signal sits in it. */
struct PaddedSignal
{
    std::vector<float> samples; // length + padBefore + padAfter values
    int length = 0;             // input sample count
    int offset = 0;             // index of the first input sample (padBefore)
};

/** Pads with zeros (mode 0 and any other mode) or, with mode 1, with the edge samples
    mirrored (edge sample repeated); a mirror longer than the signal keeps reflecting.
    Stateless; callable on any thread. */
PaddedSignal makePaddedSignal (const float* samples, int length, int padBefore, int padAfter, int mode);

/** Index into a signal of n samples (n >= 1) for any position j, mirrored at both ends with
    the edge sample repeated. */
int symmetricIndex (int j, int n);
