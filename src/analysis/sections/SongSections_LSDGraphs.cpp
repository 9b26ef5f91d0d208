// Recurrence and path graphs of SongSections_LSD.

#include "analysis/sections/SongSections_LSD.h"

#include "analysis/sections/BeatGraphs.h"
#include "analysis/sections/SectionAnalysisHelpers.h"
#include "analysis/sections/SectionMatrixUtils.h"

#include <algorithm>
#include <cmath>

namespace
{
// Builds the two beat graphs, similar beats (recurrence) and successive beats (path), and blends
// them into one affinity matrix. buildRecurrenceMatrix and computePathSimilarity are independent
// of each other, but combineGraphs needs both results and overwrites the recurrence matrix with
// the blend. Progress runs through a percentage owned by the caller, and a true from the callback
// ends the recurrence step early.
bool reportProgress (const std::function<bool (int)>& progress, int& percent, int step)
{
    // Without a callback the percentage stays unchanged and the work can't be stopped.
    if (! progress)
        return false;
    percent += step;
    return progress (percent);
}
} // namespace

bool SongSections_LSD::buildRecurrenceMatrix (const Block2d<float>& beatConstantQ, Block2d<float>& recurrence,
                                              bool useCosineDistance, const std::function<bool (int)>& progress,
                                              int& progressPercent, const std::string& debugFolder) const
{
    const bool dump = ! debugFolder.empty();
    Block2d<float> distances;
    embeddedDistanceMatrix (beatConstantQ, params.embeddingSteps, useCosineDistance, distances);
    if (dump)
        writeBlockFile (debugFolder + "/ssm.mat", distances);

    const int n = distances.rows;
    const int neighbours = recurrenceNeighbourCount (params.numNeighbours, n, params.recurrenceWidth);
    recurrenceFromDistances (distances, neighbours, params.recurrenceWidth, -1.0f, recurrence);

    // A stop here leaves recurrence filled but not yet smoothed, so the caller must not use it
    // after false.
    if (reportProgress (progress, progressPercent, 10))
        return false;
    if (dump)
        writeBlockFile (debugFolder + "/recurrances.mat", recurrence);

    // In lag form a diagonal of the matrix, a passage repeating at a constant distance, lies along
    // a row. The row median can then close short gaps and drop isolated links before the matrix is
    // turned back.
    toCircularLagMatrix (recurrence);
    if (dump)
        writeBlockFile (debugFolder + "/time-lag-recurrances.mat", recurrence);
    recurrence.medianFilterRows (params.lagFilterWidth);
    if (dump)
        writeBlockFile (debugFolder + "/filtered.mat", recurrence);
    fromCircularLagMatrix (recurrence);
    if (dump)
        writeBlockFile (debugFolder + "/unfiltered.mat", recurrence);

    return ! reportProgress (progress, progressPercent, 5);
}

void SongSections_LSD::computePathSimilarity (const Block2d<float>& beatMfcc, std::vector<float>& path,
                                              int contextBeats) const
{
    const int n = beatMfcc.rows;
    // n beats have n - 1 steps between them; with zero or one beat the path stays empty.
    path.assign ((size_t) std::max (0, n - 1), 0.0f);
    if (path.empty())
        return;

    const int context = std::max (1, contextBeats);
    for (int i = 0; i + 1 < n; ++i)
    {
        // Mean of up to `context` beats ending at i against the mean of those starting at i + 1
        // (fewer at the song's edges).
        const int firstBefore = std::max (0, i - context + 1);
        // With a context of 8 and i = 2 in a long song, beats 0 to 2 are compared with beats 3 to
        // 10. Both sides hold at least one beat, so neither divisor below is zero.
        const int lastAfter = std::min (n - 1, i + context);
        float sum = 0.0f;
        for (int j = 0; j < beatMfcc.cols; ++j)
        {
            double before = 0.0, after = 0.0;
            for (int q = firstBefore; q <= i; ++q)
                before += beatMfcc.at (q, j);
            for (int q = i + 1; q <= lastAfter; ++q)
                after += beatMfcc.at (q, j);
            const float d = (float) (before / (i - firstBefore + 1) - after / (lastAfter - i));
            sum += d * d;
        }
        path[(size_t) i] = sum;
    }

    auto sorted = path;
    // This is the upper median when the number of steps is even: n = 5 gives 4 distances and index
    // 2.
    const size_t middle = (size_t) ((n - 1) / 2);
    std::nth_element (sorted.begin(), sorted.begin() + (std::ptrdiff_t) middle, sorted.end());
    float sigma = sorted[middle];
    // The negated test also catches NaN. Distances 0, 0, 0, 2, 4 have median 0, so sigma becomes
    // 3, the mean of 2 and 4.
    if (! (sigma > 0.0f) || ! std::isfinite (sigma))
    {
        // Most steps do not change at all (silence, steady tones, exact loops): measure the
        // steps that do against their own mean; unchanged steps keep the full weight 1.
        double total = 0.0;
        int count = 0;
        for (float d : path)
            if (d > 0.0f && std::isfinite (d))
            {
                total += d;
                ++count;
            }
        sigma = count > 0 ? (float) (total / count) : 1.0f;
    }
    for (auto& p : path)
    {
        p = std::exp (-p / sigma);
        if (! std::isfinite (p))
            p = 0.0f;
    }
}

void SongSections_LSD::combineGraphs (Block2d<float>& recurrence, const std::vector<float>& path) const
{
    // The weight is computed before scaling, since computePathWeight reads the unscaled recurrence
    // values.
    const float mu = params.pathWeight >= 0.0f ? params.pathWeight : computePathWeight (recurrence, path);
    for (auto& v : recurrence.data)
        v *= mu;
    const int n = recurrence.rows;
    // Path links replace whatever recurrence left beside the main diagonal, and writing both cells
    // keeps the matrix symmetric there.
    for (int i = 0; i + 1 < n && (size_t) i < path.size(); ++i)
        recurrence.at (i, i + 1) = recurrence.at (i + 1, i) = (1.0f - mu) * path[(size_t) i];
}
