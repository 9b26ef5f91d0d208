#pragma once

#include "analysis/beats/BeatStateSpace.h"

#include <xtensor/xtensor.hpp>

#include <vector>

/** Weighs each beat state against a frame's beat activation: the first
    1 / observationLambda of every beat is the beat window and expects a high activation,
    the rest of the beat expects a low one. Immutable after construction. */
class RNNBeatTrackingObservationModel
{
public:
    RNNBeatTrackingObservationModel (const BeatStateSpace& space, double lambda);

    /** N x 2 log densities: column 0 for states outside the beat window, log((1-a)/(lambda-1));
        column 1 for beat-window states, log(a). Activations are clamped to
        [kMinActivation, 1 - kMinActivation] first, so that an activation of exactly 0 or 1
        never makes a whole class of states impossible. */
    xt::xtensor<double, 2> logDensities (const std::vector<float>& activations) const;

    /** Smallest distance of a used activation from 0 and 1. */
    static constexpr float kMinActivation = 1.0e-6f;

    std::vector<int> observationIndex; // 1 for beat-window states, else 0
    double observationLambda;
};
