#pragma once

#include <cstddef>
#include <vector>

/** The beat network's tempo output read as a prior over the decoder's beat periods.

    The network names, for every frame, the probability of each of its tempo classes: beat
    tempi spaced evenly on a log scale from kFirstClassBpm to kLastClassBpm, as it was
    trained. Its beat output alone barely tells a song's beat from the half or double of it;
    the tempo classes were trained against the true tempo, so they are the decoder's cue for
    the metrical level. The probabilities are averaged over kSmoothingSeconds either side of
    each frame (one frame's guess flickers between neighbouring levels; the tempo of a passage
    does not), and each period's log weight is `weight` times the log of the averaged
    probability of its tempo, interpolated between the two nearest classes.

    Frames are read in order (weightsAt (0), weightsAt (1), ...): the average slides along.
*/
class BeatTempoPrior
{
public:
    static constexpr double kFirstClassBpm = 40.0;
    static constexpr double kLastClassBpm = 330.0;
    static constexpr double kSmoothingSeconds = 4.0;

    /** A probability counts at least this much: a passage the network is sure of must not
        rule a tempo out for good. */
    static constexpr float kFloorProbability = 1.0e-4f;

    /** beatPeriods in frames (the decoder's); rows: numFrames rows of `classes` probabilities
        (at least 2 classes), which must outlive the prior; frameRate in frames per second. */
    BeatTempoPrior (const std::vector<int>& beatPeriods, const float* rows, size_t numFrames, size_t classes,
                    double frameRate, double weight);

    /** One log weight per beat period at the next frame; frame counts 0, 1, 2 ... */
    void weightsAt (size_t frame, double* weights);

    /** Where a tempo falls among `classes` (at least 2) tempo classes: the class at or below it
        and how much of the next class up counts, 0...1 (clamped at the ends). */
    struct ClassPlace
    {
        size_t lower;
        double upperShare;
    };
    static ClassPlace placeAmongClasses (double bpm, size_t classes);

    /** The log of a class probability, at least kFloorProbability's (a NaN counts as the floor). */
    static double flooredLog (double probability);

    /** The log weight of each period for one row of class probabilities, without averaging. */
    void periodLogWeights (const float* classProbabilities, double* weights) const;

    size_t getNumPeriods() const noexcept { return lowerClass.size(); }

private:
    const float* rows;
    size_t numFrames, numClasses, halfWindow;
    double weight;
    std::vector<size_t> lowerClass;  // the class at or below each period's tempo
    std::vector<double> upperShare;  // how much of the next class up counts, 0...1
    std::vector<double> windowSum;   // the rows inside the current frame's window
    std::vector<float> windowMean;
    size_t windowFirst = 0, windowEnd = 0;
};
