#pragma once

#include "analysis/beats/BeatStateSpace.h"

#include <xtensor/xtensor.hpp>

#include <vector>

/** The sparse table of allowed moves between beat states, stored by destination state
    (compressed rows): every state moves one position on inside its beat with
    probability 1; at the end of a beat the period may change to any other period, with
    a probability that falls exponentially with the relative tempo change.

    Refers to its BeatStateSpace, which must outlive it. Immutable after construction.
*/
class BeatTransitionModel
{
public:
    BeatTransitionModel (const BeatStateSpace& space, double lambda);

    /** Entries of destination s: indices rowStarts[s] ... rowStarts[s+1]-1. */
    std::vector<int> rowStarts;
    std::vector<int> sourceStates;
    std::vector<double> entryProbabilities;
    std::vector<double> entryLogProbabilities;
    const BeatStateSpace& stateSpace;
    double transitionLambda;

    int getNumStates() const noexcept { return (int) rowStarts.size() - 1; }
};

/** p = exp(-lambda * |to/from - 1|) for every source period (row) and destination period
    (column); values not above threshold become 0; with normalise every row sums to 1.
    lambda 0 gives the identity. */
xt::xtensor<double, 2> tempoChangeProbabilities (const std::vector<int>& fromPeriods, const std::vector<int>& toPeriods,
                                                 double lambda, double threshold, bool normalise);

/** The compressed-row form of a list of transitions. */
struct SparseTransitions
{
    std::vector<int> rowStarts;
    std::vector<int> sourceStates;
    std::vector<double> probabilities;
};

/** Orders transitions by destination (keeping their order within a destination) and
    builds the row starts; the state count is one more than the largest state named.
    A state that is no destination gets an empty row. */
SparseTransitions buildSparseTransitions (const std::vector<int>& destinations, const std::vector<int>& sources,
                                          const std::vector<double>& probabilities);
