/*
 * Sorts beat states into two classes by their phase and gives every frame one log density per
 * class.
 */
#include "analysis/beats/RNNBeatTrackingObservationModel.h"

#include <algorithm>
#include <cmath>

RNNBeatTrackingObservationModel::RNNBeatTrackingObservationModel (const BeatStateSpace& space, double lambda)
    : observationIndex (space.stateCount, 0), observationLambda (lambda)
{
    // With lambda 16 the border is 0.0625: phase 0.05 is in the window, phase 0.0625 is not.
    const double border = 1.0 / lambda;
    for (size_t s = 0; s < space.phaseOfState.size(); ++s)
        if (space.phaseOfState[s] < border)
            observationIndex[s] = 1;
}

xt::xtensor<double, 2> RNNBeatTrackingObservationModel::logDensities (const std::vector<float>& activations) const
{
    xt::xtensor<double, 2> densities ({ activations.size(), size_t { 2 } });
    for (size_t t = 0; t < activations.size(); ++t)
    {
        float a = activations[t];
        if (! (a >= kMinActivation)) // also catches NaN
            a = kMinActivation;
        a = std::min (a, 1.0f - kMinActivation);
        // Needs lambda above 1. For a = 0.2 and lambda 16 this is log (0.8 / 15).
        densities (t, 0) = std::log ((1.0 - (double) a) / (observationLambda - 1.0));
        densities (t, 1) = (double) std::log (a);
    }
    return densities;
}
