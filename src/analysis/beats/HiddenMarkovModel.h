#pragma once

#include "analysis/beats/BeatTransitionModel.h"
#include "analysis/beats/RNNBeatTrackingObservationModel.h"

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

/** Viterbi decoding of one activation sequence. Only states with more than one possible
    predecessor keep back-pointers (one small entry index per frame), so an hour of audio
    needs tens of megabytes, not gigabytes. Re-entrant: reads the model only. Throws
    std::bad_alloc when memory runs out. */
ViterbiPath viterbiDecode (const HiddenMarkovModel& hmm, const std::vector<float>& activations);

/** Bytes of back-pointer storage viterbiDecode needs for numFrames frames of this model. */
size_t viterbiBackPointerBytes (const HiddenMarkovModel& hmm, size_t numFrames);
