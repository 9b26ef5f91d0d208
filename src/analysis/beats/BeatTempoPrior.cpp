/*
 * Converts per-frame tempo class probabilities into one log weight per beat period. The
 * constructor works out once where each period falls among the classes; weightsAt then updates a
 * running sum of rows, averages it and hands the mean to periodLogWeights.
 */
#include "analysis/beats/BeatTempoPrior.h"

#include <algorithm>
#include <cmath>

BeatTempoPrior::BeatTempoPrior (const std::vector<int>& beatPeriods, const float* rowsToUse, size_t frames,
                                size_t classes, double frameRate, double weightToUse)
    : rows (rowsToUse),
      numFrames (frames),
      numClasses (std::max<size_t> (classes, 2)),
      halfWindow ((size_t) std::lround (kSmoothingSeconds * frameRate)),
      weight (weightToUse),
      windowSum (numClasses, 0.0),
      windowMean (numClasses, 0.0f)
{
    for (int period : beatPeriods)
    {
        // At 50 frames per second, a period of 25 frames is 60 * 50 / 25 = 120 BPM.
        const auto place = placeAmongClasses (60.0 * frameRate / (double) std::max (1, period), numClasses);
        lowerClass.push_back (place.lower);
        upperShare.push_back (place.upperShare);
    }
}

BeatTempoPrior::ClassPlace BeatTempoPrior::placeAmongClasses (double bpm, size_t classes)
{
    const double logFirst = std::log (kFirstClassBpm);
    const double step = (std::log (kLastClassBpm) - logFirst) / (double) (classes - 1);
    const double position = std::clamp ((std::log (bpm) - logFirst) / step, 0.0, (double) (classes - 1));
    // Stopping at classes - 2 keeps lower + 1 a valid class; the top tempo then has an upperShare
    // of 1. With 3 classes, 120 BPM lies at position 1.04, giving lower 1 and share 0.04.
    const auto lower = std::min ((size_t) position, classes - 2);
    return { lower, position - (double) lower };
}

double BeatTempoPrior::flooredLog (double probability)
{
    return std::log (probability >= (double) kFloorProbability ? probability : (double) kFloorProbability);
}

void BeatTempoPrior::weightsAt (size_t frame, double* weights)
{
    // The window [frame - halfWindow, frame + halfWindow], cut at the ends, slides one frame on.
    const size_t first = frame > halfWindow ? frame - halfWindow : 0;
    const size_t end = std::min (numFrames, frame + halfWindow + 1);
    const auto add = [this] (size_t t, double sign)
    {
        const float* row = rows + t * numClasses;
        // Values that are not finite count as 0 both on entry and on leaving. Once added, a NaN
        // could not be subtracted from the running sum again.
        for (size_t c = 0; c < numClasses; ++c)
            windowSum[c] += sign * (std::isfinite (row[c]) ? (double) row[c] : 0.0);
    };
    if (first < windowFirst || first > windowEnd)
    {
        // Not the next frame: start the window afresh.
        std::fill (windowSum.begin(), windowSum.end(), 0.0);
        windowFirst = windowEnd = first;
    }
    for (; windowFirst < first; ++windowFirst)
        add (windowFirst, -1.0);
    for (; windowEnd < end; ++windowEnd)
        add (windowEnd, 1.0);

    // Divides by the rows really in the window, so the shorter windows at both ends still give a
    // true mean.
    const double count = (double) std::max<size_t> (1, end - first);
    for (size_t c = 0; c < numClasses; ++c)
        windowMean[c] = (float) (windowSum[c] / count);
    periodLogWeights (windowMean.data(), weights);
}

void BeatTempoPrior::periodLogWeights (const float* classProbabilities, double* weights) const
{
    // A NaN (a broken network) counts as the floor, like a zero.
    for (size_t k = 0; k < lowerClass.size(); ++k)
    {
        const size_t c = lowerClass[k];
        const double share = upperShare[k];
        weights[k] = weight * ((1.0 - share) * flooredLog (classProbabilities[c]) + share * flooredLog (classProbabilities[c + 1]));
    }
}
