#pragma once

#include "analysis/beats/Block2d.h"
#include "analysis/chords/FeatureMatrix.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

/** Novelty segmentation with section names.

    Finds section boundaries as the peaks of a novelty curve taken from a time-lag
    recurrence plot of per-frame features (in practice one row of beat-synchronous chroma
    per beat), groups the segments between boundaries by how alike their correlation
    patterns over the song are, and names the groups ("Intro", "Verse", "Chorus", "Break",
    "Outro", else letters).

    One object serves one findSections call on one worker thread; the caller then reads
    sectionTimes (one more entry than there are sections) and sectionNames.
*/
class OrVxSegment
{
public:
    OrVxSegment() = default;
    virtual ~OrVxSegment() = default;

    /** Fills boundaryFrames, sectionTimes and sectionNames from features (N frames of D values)
        and frameTimes (one start time in seconds per frame). Neighbouring segments of one group
        become one section. progress receives 10, 20, 30, 40,
        70, 80 and 90 and returns true to stop; it may be empty. A stop, a matrix of 14 frames
        or fewer, or frameTimes shorter than the matrix leave the names and times empty. */
    void findSections (const Block2d<float>& features, const std::vector<double>& frameTimes, double songLength,
                       std::function<bool (int)> progress);

    /** The same on a beat-synchronous chroma matrix, whose frameTimes give the row times
        (framePeriod is not read). */
    void findSections (const FeatureMatrix& features, double songLengthSeconds, std::function<bool (int)> progress)
    {
        findSections (features, features.frameTimes, songLengthSeconds, std::move (progress));
    }

    /** Replaces sectionNames by the names labelSections gives the group ids. */
    void setSectionLabels (const std::vector<int>& groups);

    //==============================================================================
    // Steps, public for tests.

    /** Novelty curve (0 ... 1) of the features; empty when the matrix is too short. progress
        (may be empty) hears 10 after the distance matrix, 20 after the time-lag matrix and 30 after
        its smoothing; true stops there with an empty curve. */
    std::vector<float> computeNoveltyCurve (const Block2d<float>& features,
                                            const std::function<bool (int)>& progress = {}) const;

    /** Boundary frames at the novelty peaks: starts with 0 and ends with N - 1. */
    std::vector<int> pickNoveltyPeaks (const std::vector<float>& novelty) const;

    /** Normalised Gaussian of 3 x kernelWidth + 1 taps (at most n, made odd). */
    std::vector<float> makeGaussianKernel (int n) const;

    /** One group id per segment between consecutive boundaries (a segment index, or -1).
        progress (may be empty) hears 70 after the correlation profiles, 80 after the similarity
        matrix and 90 after the grouping; true stops there with no groups. */
    std::vector<int> groupSegments (const Block2d<float>& features, const std::vector<int>& boundaries,
                                    const std::function<bool (int)>& progress = {}) const;

    /** Joins neighbouring segments of one group: drops every boundary (but the first and the
        last) between two segments with the same group id. Both lists change in step. */
    static void joinRepeatedGroups (std::vector<int>& boundaries, std::vector<int>& groups);

    /** Greedy grouping on a segment similarity matrix (rows z-normalised). A NaN similarity
        does not count as similar. */
    static std::vector<int> groupBySimilarity (const std::vector<std::vector<float>>& similarity);

    //==============================================================================
    int embeddingFrames = 3;
    float neighbourFraction = 0.04f;
    float kernelWidth = 27.0f;
    float peakHalfWindow = 14.0f;
    std::vector<int> boundaryFrames;
    std::vector<float> sectionTimes;
    std::vector<std::string> sectionNames;
    double songLength = 0.0;
};

/** Names for group ids in segment order. With named: a group seen once is "Intro" at the
    start, "Outro" at the end, or "Break" (once, after "Verse" and "Chorus"); the two most
    frequent groups seen more than once are "Verse" and "Chorus"; every other group (and
    every group without named) gets a letter: "A" .. "Z", "AA" .. "AZ", "AAA", ... */
std::vector<std::string> labelSections (const std::vector<int>& groups, bool named);
