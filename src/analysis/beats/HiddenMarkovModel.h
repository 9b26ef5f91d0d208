#pragma once

#include "analysis/beats/BeatTransitionModel.h"
#include "analysis/beats/RNNBeatTrackingObservationModel.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

/** The beat decoder's hidden Markov model: shared transition and observation models and
    a uniform initial distribution. */
class HiddenMarkovModel
{
public:
    HiddenMarkovModel (std::shared_ptr<const BeatTransitionModel> transitions,
                       std::shared_ptr<const RNNBeatTrackingObservationModel> observations);

    std::shared_ptr<const BeatTransitionModel> transitionModel;
    std::shared_ptr<const RNNBeatTrackingObservationModel> observationModel;
    std::vector<double> initialDistribution;
};

/** The most likely state sequence and its log probability; an empty path means that no
    valid path was found. */
struct ViterbiPath
{
    std::vector<int> states;
    double logProbability = 0.0;
};

/** Log weights added to the observation densities per frame, alike for every state of a
    group: state s belongs to group groupOfState[s], and weightsOfFrame (frame, weights) fills
    one value per group (numGroups) for each frame in turn. */
struct StateGroupWeights
{
    std::vector<int> groupOfState;
    size_t numGroups = 0;
    std::function<void (size_t frame, double* weights)> weightsOfFrame;
};

/** Viterbi decoding of one activation sequence, with extra per-frame weights when given. Only states with more than one possible
    predecessor keep back-pointers (one small entry index per frame), so an hour of audio
    needs tens of megabytes, not gigabytes. Re-entrant: reads the model only. Throws
    std::bad_alloc when memory runs out. */
ViterbiPath viterbiDecode (const HiddenMarkovModel& hmm, const std::vector<float>& activations,
                          const StateGroupWeights* extraWeights = nullptr);

/** Bytes of back-pointer storage viterbiDecode needs for numFrames frames of this model. */
size_t viterbiBackPointerBytes (const HiddenMarkovModel& hmm, size_t numFrames);
