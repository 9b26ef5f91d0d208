#include "analysis/beats/BeatTempoPrior.h"

#include <algorithm>
#include <cmath>

BeatTempoPrior::BeatTempoPrior (const std::vector<int>& beatPeriods, double frameRate, size_t classes, double weightToUse)
    : numClasses (std::max<size_t> (classes, 2)), weight (weightToUse)
{
    const double logFirst = std::log (kFirstClassBpm);
    const double step = (std::log (kLastClassBpm) - logFirst) / (double) (numClasses - 1);
    for (int period : beatPeriods)
    {
        const double bpm = 60.0 * frameRate / (double) std::max (1, period);
        const double position = std::clamp ((std::log (bpm) - logFirst) / step, 0.0, (double) (numClasses - 1));
        const auto lower = std::min ((size_t) position, numClasses - 2);
        lowerClass.push_back (lower);
        upperShare.push_back (position - (double) lower);
    }
}

void BeatTempoPrior::periodLogWeights (const float* frameProbabilities, double* weights) const
{
    for (size_t k = 0; k < lowerClass.size(); ++k)
    {
        const size_t c = lowerClass[k];
        // A NaN (a broken network) counts as the floor, like a zero.
        const auto logOf = [&] (float p) { return std::log ((double) (p >= kFloorProbability ? p : kFloorProbability)); };
        const double share = upperShare[k];
        weights[k] = weight * ((1.0 - share) * logOf (frameProbabilities[c]) + share * logOf (frameProbabilities[c + 1]));
    }
}
