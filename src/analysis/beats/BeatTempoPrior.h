#pragma once

#include <cstddef>
#include <vector>

/** The beat network's tempo output read as a prior over the decoder's beat periods.

    The network names, for every frame, the probability of each of its tempo classes: beat
    tempi spaced evenly on a log scale from kFirstClassBpm to kLastClassBpm, as it was
    trained. Its beat output alone barely tells a song's beat from the half or double of it;
    the tempo classes were trained against the true tempo, so they are the decoder's cue for
    the metrical level. Each period's log weight is `weight` times the log probability of
    its tempo, interpolated between the two nearest classes. Immutable after construction.
*/
class BeatTempoPrior
{
public:
    static constexpr double kFirstClassBpm = 40.0;
    static constexpr double kLastClassBpm = 330.0;

    /** A probability counts at least this much: one confident frame must not rule a
        tempo out for good. */
    static constexpr float kFloorProbability = 1.0e-4f;

    /** beatPeriods in frames (the decoder's), frameRate in frames per second, classes the
        number of tempo classes the network gives (at least 2). */
    BeatTempoPrior (const std::vector<int>& beatPeriods, double frameRate, size_t classes, double weight);

    /** One log weight per beat period from one frame's class probabilities (`classes` values). */
    void periodLogWeights (const float* frameProbabilities, double* weights) const;

    size_t getNumClasses() const noexcept { return numClasses; }
    size_t getNumPeriods() const noexcept { return lowerClass.size(); }

private:
    size_t numClasses;
    double weight;
    std::vector<size_t> lowerClass;  // the class at or below each period's tempo
    std::vector<double> upperShare;  // how much of the next class up counts, 0...1
};
