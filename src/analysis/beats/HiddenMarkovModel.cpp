/*
 * Finds the most likely state path for a sequence of activations by Viterbi search on log
 * probabilities. viterbiDecode checks its inputs, lets backPointerLayout decide which states need
 * a stored choice and how wide it is, and runs decodeWith with the matching integer type. That
 * function goes forward through the frames with two rows of scores, then follows the stored
 * choices backward. viterbiBackPointerBytes uses the same layout, so its figure follows what
 * decoding allocates for them.
 */
#include "analysis/beats/HiddenMarkovModel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>

HiddenMarkovModel::HiddenMarkovModel (std::shared_ptr<const BeatTransitionModel> transitions,
                                      std::shared_ptr<const RNNBeatTrackingObservationModel> observations)
    : transitionModel (std::move (transitions)), observationModel (std::move (observations))
{
    // A null transition model counts as zero states and leaves the distribution empty;
    // viterbiDecode later turns such a model away.
    const int numStates = transitionModel != nullptr ? transitionModel->getNumStates() : 0;
    initialDistribution.assign ((size_t) std::max (0, numStates), numStates > 0 ? 1.0 / numStates : 0.0);
}

namespace
{
// Index must be able to hold the longest row's last entry number, and each state needs at least
// one entry: the backward walk takes a row's first entry unchecked when the state has no slot.
template <typename Index>
ViterbiPath decodeWith (const HiddenMarkovModel& hmm, const std::vector<float>& activations,
                        const std::vector<int>& slotOfState, size_t numSlots, const StateGroupWeights* extra)
{
    const auto& tm = *hmm.transitionModel;
    const auto& observationIndex = hmm.observationModel->observationIndex;
    const auto numStates = (size_t) tm.getNumStates();
    const size_t numFrames = activations.size();
    constexpr double lowest = std::numeric_limits<double>::lowest();

    ViterbiPath path;
    const auto densities = hmm.observationModel->logDensities (activations);

    std::vector<double> previous (numStates), current (numStates);
    // These scores stand before frame 0, so the first frame already passes through a transition.
    for (size_t s = 0; s < numStates; ++s)
        previous[s] = std::log (hmm.initialDistribution[s]);

    // Back-pointers only for states with several predecessors, as the index of the winning
    // entry inside the state's row; every other state has exactly one way in.
    std::vector<Index> backPointers (numFrames * numSlots, Index { 0 });

    // Transitions are stored by destination: entries rowStarts[s] up to rowStarts[s + 1] lead into
    // state s, and sources names where each comes from.
    const int* rowStarts = tm.rowStarts.data();
    const int* sources = tm.sourceStates.data();
    const double* logProbabilities = tm.entryLogProbabilities.data();

    std::vector<double> groupWeights (extra != nullptr ? extra->numGroups : 0);
    for (size_t t = 0; t < numFrames; ++t)
    {
        const double densityOf[2] = { densities (t, 0), densities (t, 1) };
        Index* frameBack = backPointers.data() + t * numSlots;
        // Filled once per frame, in ascending order, before any state reads it. The buffer is
        // reused, so a group left unwritten would keep the previous frame's weight.
        if (extra != nullptr)
            extra->weightsOfFrame (t, groupWeights.data());

        for (size_t s = 0; s < numStates; ++s)
        {
            double best = lowest;
            // The density and group weight do not depend on the predecessor, so they are gathered
            // once per state.
            double d = densityOf[observationIndex[s]];
            if (extra != nullptr)
                d += groupWeights[(size_t) extra->groupOfState[s]];
            const int begin = rowStarts[s];
            const int end = rowStarts[s + 1];
            const int slot = slotOfState[s];
            for (int e = begin; e < end; ++e)
            {
                const double v = previous[(size_t) sources[e]] + logProbabilities[e] + d;
                // On a tie the earlier entry wins. A candidate of minus infinity never passes, so
                // an unreachable state stays at lowest; ordinary log weights added to that vanish
                // in rounding, so paths through it fail here too.
                if (v > best)
                {
                    best = v;
                    if (slot >= 0)
                        frameBack[slot] = (Index) (e - begin);
                }
            }
            current[s] = best;
        }
        // After the swap previous holds the newest scores, which is why the search for the final
        // state reads it.
        std::swap (previous, current);
    }

    if (numFrames == 0 || numStates == 0)
        return path;

    size_t bestState = 0;
    for (size_t s = 1; s < numStates; ++s)
        if (previous[s] > previous[bestState])
            bestState = s;
    path.logProbability = previous[bestState];

    // The lowest finite double marks a state no candidate reached.
    if (! std::isfinite (path.logProbability) || path.logProbability == lowest)
    {
        std::cout << "ERROR: -inf log probability during Viterbi decoding cannot find a valid path" << std::endl;
        return path;
    }

    path.states.resize (numFrames);
    auto s = (int) bestState;
    // The test runs before the decrement takes effect in the body, so the unsigned t covers frame
    // 0 and stops. A row starting at 40 with stored choice 2 continues from sources[42]; the
    // predecessor found at frame 0 is dropped.
    for (size_t t = numFrames; t-- > 0;)
    {
        path.states[t] = s;
        const int begin = rowStarts[s];
        const int slot = slotOfState[(size_t) s];
        const int entry = slot >= 0 ? begin + (int) backPointers[t * numSlots + (size_t) slot] : begin;
        s = sources[entry];
    }
    return path;
}
}

namespace
{
struct BackPointerLayout
{
    std::vector<int> slotOfState; // -1 for states with a single predecessor
    size_t numSlots = 0;
    size_t bytesPerEntry = 1;
    bool valid = true;
};

BackPointerLayout backPointerLayout (const BeatTransitionModel& tm)
{
    BackPointerLayout layout;
    const auto numStates = (size_t) tm.getNumStates();
    layout.slotOfState.assign (numStates, -1);
    int longestRow = 0;
    for (size_t s = 0; s < numStates; ++s)
    {
        const int entries = tm.rowStarts[s + 1] - tm.rowStarts[s];
        if (entries == 0)
            layout.valid = false; // a state nothing leads to: not a model this decoder can run
        // Slots are numbered in state order: rows of 1, 3, 1 and 2 entries get -1, 0, -1 and 1,
        // with numSlots 2.
        if (entries > 1)
            layout.slotOfState[s] = (int) layout.numSlots++;
        longestRow = std::max (longestRow, entries);
    }
    // The stored number counts from 0 within the row, so 256 entries still fit one byte and 257
    // need two.
    layout.bytesPerEntry = longestRow <= 256 ? 1 : (longestRow <= 65536 ? 2 : 4);
    return layout;
}
}

ViterbiPath viterbiDecode (const HiddenMarkovModel& hmm, const std::vector<float>& activations,
                          const StateGroupWeights* extra)
{
    if (hmm.transitionModel == nullptr || hmm.observationModel == nullptr)
        return {};
    // decodeWith looks up a group for each state without a bounds check, so the sizes must agree.
    if (extra != nullptr && extra->groupOfState.size() != (size_t) hmm.transitionModel->getNumStates())
        return {};

    const auto layout = backPointerLayout (*hmm.transitionModel);
    if (! layout.valid)
        return {};

    if (layout.bytesPerEntry == 1)
        return decodeWith<uint8_t> (hmm, activations, layout.slotOfState, layout.numSlots, extra);
    if (layout.bytesPerEntry == 2)
        return decodeWith<uint16_t> (hmm, activations, layout.slotOfState, layout.numSlots, extra);
    return decodeWith<uint32_t> (hmm, activations, layout.slotOfState, layout.numSlots, extra);
}

size_t viterbiBackPointerBytes (const HiddenMarkovModel& hmm, size_t numFrames)
{
    if (hmm.transitionModel == nullptr)
        return 0;
    const auto layout = backPointerLayout (*hmm.transitionModel);
    // Covers the back-pointers only, not scores or densities: 180000 frames with 100 slots of one
    // byte make 18 MB.
    return numFrames * layout.numSlots * layout.bytesPerEntry;
}
