#include "analysis/beats/DbnBeatDecoder.h"

#include <algorithm>
#include <optional>

DbnBeatDecoder::DbnBeatDecoder (const BeatDecoderSettings& settings, double frameRateToUse)
    : stateSpace (60.0 * frameRateToUse / settings.maxBpm, 60.0 * frameRateToUse / settings.minBpm, settings.numTempi),
      transitionModel (std::make_shared<const BeatTransitionModel> (stateSpace, settings.transitionLambda)),
      observationModel (std::make_shared<const RNNBeatTrackingObservationModel> (stateSpace, settings.observationLambda)),
      hmm (transitionModel, observationModel),
      correct (settings.correct),
      threshold (settings.threshold),
      minBpm (settings.minBpm),
      maxBpm (settings.maxBpm),
      frameRate (frameRateToUse),
      tempoWeight (settings.tempoWeight)
{
    for (size_t k = 0; k < stateSpace.beatPeriods.size(); ++k)
        periodIndexOfState.insert (periodIndexOfState.end(), (size_t) stateSpace.beatPeriods[k], (int) k);
}

void DbnBeatDecoder::decode (std::vector<float> activations, std::vector<double>& beatTimes,
                             const std::vector<float>* tempoProbabilities, size_t tempoClasses) const
{
    beatTimes.clear();
    const bool useTempo = tempoWeight > 0.0 && tempoProbabilities != nullptr && tempoClasses >= 2
                          && tempoProbabilities->size() == activations.size() * tempoClasses;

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

    std::optional<StateGroupWeights> tempoWeights;
    std::optional<BeatTempoPrior> prior;
    if (useTempo)
    {
        // The trimmed frames' rows: the decoder's frame t is the song's frame first + t.
        prior.emplace (stateSpace.beatPeriods, tempoProbabilities->data() + first * tempoClasses, activations.size(),
                       tempoClasses, frameRate, tempoWeight);
        tempoWeights = StateGroupWeights { periodIndexOfState, stateSpace.beatPeriods.size(),
                                           [&prior] (size_t t, double* weights) { prior->weightsAt (t, weights); } };
    }
    const auto path = viterbiDecode (hmm, activations, tempoWeights ? &*tempoWeights : nullptr);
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

    std::vector<size_t> peaks;
    for (size_t i = 0; i + 1 < changes.size(); i += 2)
    {
        const size_t left = changes[i];
        const size_t right = changes[i + 1];
        peaks.push_back ((size_t) (std::max_element (activations.begin() + (std::ptrdiff_t) left,
                                                     activations.begin() + (std::ptrdiff_t) right)
                               - activations.begin()));
    }

    for (size_t peak : keepHeardBeats (activations, peaks, threshold))
        beatTimes.push_back ((double) (peak + first) / frameRate);
}

std::vector<size_t> DbnBeatDecoder::keepHeardBeats (const std::vector<float>& activations,
                                                    const std::vector<size_t>& peaks, float minimumRise)
{
    // The path runs through every frame it is given, and with nothing to follow (a steady
    // tone, silence, a level hum: the activation is flat at some small value) it still
    // places beats at whichever tempo costs least. A beat counts as heard only when its
    // peak rises above the lowest activation between its neighbours.
    const size_t n = peaks.size();
    std::vector<bool> heard (n, false);
    size_t heardCount = 0;
    for (size_t i = 0; i < n; ++i)
    {
        const size_t from = i > 0 ? peaks[i - 1] : 0;
        const size_t to = i + 1 < n ? peaks[i + 1] + 1 : activations.size();
        const float floor = *std::min_element (activations.begin() + (std::ptrdiff_t) from,
                                               activations.begin() + (std::ptrdiff_t) to);
        heard[i] = activations[peaks[i]] - floor >= minimumRise;
        if (heard[i])
            ++heardCount;
    }
    if (heardCount < (size_t) kMinimumHeardBeats)
        return {};

    // Short unheard stretches (a held chord, a rest) keep their beats, so the grid goes on;
    // a long one, and the unheard beats before the first heard one and after the last, are
    // no part of the music's pulse.
    std::vector<size_t> kept;
    size_t i = 0;
    while (i < n)
    {
        size_t j = i;
        while (j < n && heard[j] == heard[i])
            ++j;
        const bool inside = i > 0 && j < n;
        if (heard[i] || (inside && j - i <= (size_t) kLongestUnheardRun))
            kept.insert (kept.end(), peaks.begin() + (std::ptrdiff_t) i, peaks.begin() + (std::ptrdiff_t) j);
        i = j;
    }
    return kept;
}
