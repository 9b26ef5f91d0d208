#pragma once

#include "analysis/beats/BeatStateSpace.h"
#include "analysis/beats/BeatTempoPrior.h"
#include "analysis/beats/BeatTransitionModel.h"
#include "analysis/beats/HiddenMarkovModel.h"
#include "analysis/beats/RNNBeatTrackingObservationModel.h"

#include <memory>
#include <vector>

/** The decoder's settings: the tempo range in BPM and how many tempi it holds, how freely the
    tempo may change from beat to beat (larger: steadier), the share of a beat period the
    observation model treats as the beat (1 / observationLambda), whether each beat moves to the
    strongest activation of its stretch of the path, the activation below which the ends are
    trimmed, and how much a network's tempo output weighs beside its beats (see BeatTempoPrior). */
struct BeatDecoderSettings
{
    // The beat network is trained on songs of 50-300 BPM; a narrower range forces songs
    // outside it to half or double their tempo.
    double minBpm = 50.0;
    double maxBpm = 300.0;
    int numTempi = 0; // 0: every whole-frame beat period in the range
    double transitionLambda = 100.0;
    double observationLambda = 16.0;
    bool correct = true;
    float threshold = 0.05f;
    // Chosen on development songs: stronger, the tempo output's own mistakes (slow songs at
    // double) outweigh the beats; weaker, it leaves the beats' level errors as they were.
    double tempoWeight = 0.03;
};

/** Turns a sequence of beat activations (one probability per frame) into beat times with
    a dynamic Bayesian network: quiet ends are trimmed, the most likely path through the
    beat state space is found, and one beat is placed at the strongest activation inside
    every stretch of the path that lies in the beat window.

    The state space and tables are built once here (costly); decode() only reads them and
    may run on any thread, several at once.
*/
class DbnBeatDecoder
{
public:
    /** A decoder for activations at frameRate frames per second. Activations below the
        threshold are trimmed from both ends; the tempo weight is how much the network's tempo
        output, when given to decode(), weighs per frame beside the beat activation (0: not at
        all). */
    DbnBeatDecoder (const BeatDecoderSettings& settings, double frameRate);

    /** Clears beatTimes and appends the beat times in seconds, ascending. Beats the network
        did not mark (a flat activation, as from a steady tone or silence) are left out: none
        at all with fewer than kMinimumHeardBeats marked ones. With tempoProbabilities (one
        row of tempoClasses values per activation frame, see BeatTempoPrior) the tempi are
        weighed by them; rows of another count are ignored. Throws std::bad_alloc when memory
        runs out. */
    void decode (std::vector<float> activations, std::vector<double>& beatTimes,
                 const std::vector<float>* tempoProbabilities = nullptr, size_t tempoClasses = 0) const;

    /** With fewer heard beats than this, nothing rhythmic was heard and there are no beats.
        A beat is heard when its peak activation rises at least the threshold above the
        lowest activation between its neighbouring beats. */
    static constexpr int kMinimumHeardBeats = 4;

    /** The most unheard beats in a row kept between heard ones (about two bars). */
    static constexpr int kLongestUnheardRun = 8;

    /** The peaks (frames, ascending) that are heard or lie in a short unheard stretch
        between heard ones; none with fewer than kMinimumHeardBeats heard ones. */
    static std::vector<size_t> keepHeardBeats (const std::vector<float>& activations,
                                               const std::vector<size_t>& peaks, float minimumRise);

    const BeatStateSpace& getStateSpace() const noexcept { return stateSpace; }
    const BeatTransitionModel& getTransitionModel() const noexcept { return *transitionModel; }
    const RNNBeatTrackingObservationModel& getObservationModel() const noexcept { return *observationModel; }
    double getFrameRate() const noexcept { return frameRate; }

private:
    BeatStateSpace stateSpace;
    std::shared_ptr<const BeatTransitionModel> transitionModel;
    std::shared_ptr<const RNNBeatTrackingObservationModel> observationModel;
    HiddenMarkovModel hmm;
    bool correct;
    float threshold;
    double minBpm, maxBpm;
    double frameRate;
    double tempoWeight;
    std::vector<int> periodIndexOfState;
};
