/*
 * Builds the decoder's transition table in two steps. The constructor lists each allowed move as a
 * destination, source and probability, first the steps inside beats and then the tempo changes
 * between them, and buildSparseTransitions sorts that list into compressed rows. Probabilities are
 * normalised over the moves leaving a beat end, while the rows group the moves arriving at a
 * state, so a row need not sum to 1.
 */
#include "analysis/beats/BeatTransitionModel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

xt::xtensor<double, 2> tempoChangeProbabilities (const std::vector<int>& fromPeriods, const std::vector<int>& toPeriods,
                                                 double lambda, double threshold, bool normalise)
{
    const size_t rows = fromPeriods.size();
    const size_t cols = toPeriods.size();
    xt::xtensor<double, 2> p = xt::zeros<double> ({ rows, cols });

    // Handled apart because the formula would give exp(0) = 1 for every pair, the opposite of
    // keeping the tempo.
    if (lambda == 0.0)
    {
        for (size_t i = 0; i < std::min (rows, cols); ++i)
            p (i, i) = 1.0;
        return p;
    }

    for (size_t i = 0; i < rows; ++i)
    {
        double sum = 0.0;
        for (size_t j = 0; j < cols; ++j)
        {
            // The change is relative: with lambda 100, going from 20 to 21 frames gives exp(-0.05
            // * 100) = 0.0067. The negated comparison below also turns a NaN into 0.
            const double ratio = (double) toPeriods[j] / (double) fromPeriods[i];
            double value = std::exp (-(std::abs (ratio - 1.0) * lambda));
            if (! (value > threshold))
                value = 0.0;
            p (i, j) = value;
            sum += value;
        }
        // A row with nothing above the threshold stays at zero instead of dividing by zero.
        if (normalise && sum > 0.0)
            for (size_t j = 0; j < cols; ++j)
                p (i, j) /= sum;
    }
    return p;
}

SparseTransitions buildSparseTransitions (const std::vector<int>& destinations, const std::vector<int>& sources,
                                          const std::vector<double>& probabilities)
{
    SparseTransitions result;
    const size_t n = std::min ({ destinations.size(), sources.size(), probabilities.size() });
    int largest = -1;
    for (size_t e = 0; e < n; ++e)
        largest = std::max ({ largest, sources[e], destinations[e] });
    const auto numStates = (size_t) (largest + 1);

    std::vector<size_t> order (n);
    std::iota (order.begin(), order.end(), size_t { 0 });
    std::stable_sort (order.begin(), order.end(),
                      [&] (size_t a, size_t b) { return destinations[a] < destinations[b]; });

    // Counts are stored one slot late so that the running sum turns them into row starts.
    // Destinations 0, 2, 2 give 0 1 0 2 and then 0 1 1 3, where state 1 has an empty row.
    result.rowStarts.assign (numStates + 1, 0);
    for (size_t e = 0; e < n; ++e)
        ++result.rowStarts[(size_t) destinations[e] + 1];
    for (size_t s = 0; s < numStates; ++s)
        result.rowStarts[s + 1] += result.rowStarts[s];

    result.sourceStates.reserve (n);
    result.probabilities.reserve (n);
    for (size_t e : order)
    {
        result.sourceStates.push_back (sources[e]);
        result.probabilities.push_back (probabilities[e]);
    }
    return result;
}

BeatTransitionModel::BeatTransitionModel (const BeatStateSpace& space, double lambda)
    : stateSpace (space), transitionLambda (lambda)
{
    std::vector<int> destinations, sources;
    std::vector<double> probabilities;

    // Moving on inside a beat.
    std::vector<bool> isFirst (space.stateCount, false);
    for (int s : space.beatStartStates)
        isFirst[(size_t) s] = true;
    for (int s = 0; s < (int) space.stateCount; ++s)
    {
        // For a first position, s - 1 would be the last state of the preceding period, which is
        // reached only through the tempo changes below.
        if (isFirst[(size_t) s])
            continue;
        destinations.push_back (s);
        sources.push_back (s - 1);
        probabilities.push_back (1.0);
    }

    // Tempo changes at the beat boundary.
    std::vector<int> fromPeriods, toPeriods;
    for (int s : space.beatEndStates)
        fromPeriods.push_back (space.periodOfState[(size_t) s]);
    for (int s : space.beatStartStates)
        toPeriods.push_back (space.periodOfState[(size_t) s]);
    // The threshold keeps the table sparse: with lambda 100, period changes of more than about 36%
    // are dropped.
    const auto p = tempoChangeProbabilities (fromPeriods, toPeriods, lambda, std::numeric_limits<double>::epsilon(), true);
    for (size_t i = 0; i < fromPeriods.size(); ++i)
        for (size_t j = 0; j < toPeriods.size(); ++j)
            if (p (i, j) != 0.0)
            {
                destinations.push_back (space.beatStartStates[j]);
                sources.push_back (space.beatEndStates[i]);
                probabilities.push_back (p (i, j));
            }

    // The highest state ends a beat and can always keep its period, so it is named as a source and
    // the table gets one row per state.
    auto sparse = buildSparseTransitions (destinations, sources, probabilities);
    rowStarts = std::move (sparse.rowStarts);
    sourceStates = std::move (sparse.sourceStates);
    entryProbabilities = std::move (sparse.probabilities);
    // Zero probabilities were left out above, so no logarithm here is minus infinity.
    entryLogProbabilities.resize (entryProbabilities.size());
    std::transform (entryProbabilities.begin(), entryProbabilities.end(), entryLogProbabilities.begin(),
                    [] (double v) { return std::log (v); });
}
