#include "analysis/beats/DbnBeatDecoder.h"

#include <algorithm>

DbnBeatDecoder::DbnBeatDecoder (double minBpmToUse, double maxBpmToUse, int numTempi, double transitionLambda,
                                double observationLambda, bool correctToUse, float thresholdToUse,
                                double frameRateToUse, bool onlineModeToUse)
    : stateSpace (60.0 * frameRateToUse / maxBpmToUse, 60.0 * frameRateToUse / minBpmToUse, numTempi),
      transitionModel (std::make_shared<const BeatTransitionModel> (stateSpace, transitionLambda)),
      observationModel (std::make_shared<const RNNBeatTrackingObservationModel> (stateSpace, observationLambda)),
      hmm (transitionModel, observationModel),
      correct (correctToUse),
      threshold (thresholdToUse),
      minBpm (minBpmToUse),
      maxBpm (maxBpmToUse),
      frameRate (frameRateToUse),
      onlineMode (onlineModeToUse)
{
}

void DbnBeatDecoder::decode (std::vector<float> activations, std::vector<double>& beatTimes) const
{
    beatTimes.clear();

    size_t first = 0;
    if (threshold != 0.0f)
    {
        size_t last = 0;
        while (first < activations.size() && activations[first] < threshold)
            ++first;
        for (size_t t = activations.size(); t-- > 0;)
            if (! (activations[t] < threshold))
            {
                last = t + 1;
                break;
            }
        if (first >= last)
            return;
        activations = std::vector<float> (activations.begin() + (std::ptrdiff_t) first,
                                          activations.begin() + (std::ptrdiff_t) last);
    }

    const auto path = viterbiDecode (hmm, activations);
    if (path.states.empty() || ! correct)
        return;

    const auto& index = observationModel->observationIndex;
    const size_t n = path.states.size();
    std::vector<size_t> changes;
    if (index[(size_t) path.states[0]] == 1)
        changes.push_back (0);
    for (size_t t = 1; t < n; ++t)
        if (index[(size_t) path.states[t]] != index[(size_t) path.states[t - 1]])
            changes.push_back (t);
    if (index[(size_t) path.states[n - 1]] == 1)
        changes.push_back (n);

    for (size_t i = 0; i + 1 < changes.size(); i += 2)
    {
        const size_t left = changes[i];
        const size_t right = changes[i + 1];
        const auto peak = (size_t) (std::max_element (activations.begin() + (std::ptrdiff_t) left,
                                                      activations.begin() + (std::ptrdiff_t) right)
                                    - activations.begin());
        beatTimes.push_back ((double) (peak + first) / frameRate);
    }
}
