/*
 * Finds where a song changes section and names the parts. findSections drives the steps in a fixed
 * order: a novelty curve is built from the features, its peaks become boundary frames, the
 * segments between them get group ids by similarity, equal neighbours are joined, and the ids
 * become names. Boundaries and ids travel as parallel lists with one boundary more than ids, which
 * the joining step keeps true. The steps only read the tuning members; the results are written by
 * findSections and setSectionLabels. A stop asked for by the progress callback inside a step comes
 * back as an empty vector.
 */
#include "analysis/sections/OrVxSegment.h"

#include "analysis/sections/BeatGraphs.h"

#include "analysis/beats/OrVxKeyFromChords.h"
#include "analysis/sections/SectionMatrixUtils.h"
#include "signal/PaddedSignal.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace
{
// An empty progress means "go on"; it is tested first because calling an empty std::function
// throws.
bool stopRequested (const std::function<bool (int)>& progress, int percent)
{
    return progress && progress (percent);
}
} // namespace

// Samples a bell curve out to three standard deviations and scales it to sum 1, so smoothing
// leaves a constant row as it was. With kernelWidth 27 and a long song, 3 x 27 + 1 = 82 taps
// become 83, which gives a centre tap at h = 41.
std::vector<float> OrVxSegment::makeGaussianKernel (int n) const
{
    int length = (int) std::lround (3.0f * kernelWidth + 1.0f);
    length = std::max (1, std::min (n, length));
    if (length % 2 == 0)
        ++length;
    const int h = length / 2;
    std::vector<float> g ((size_t) length, 0.0f);
    g[(size_t) h] = 1.0f;
    // x reaches 3 at the outermost taps, which weigh exp (-4.5), about 0.011 of the centre. With a
    // single tap h is 0 and the loop, which divides by h, does not run.
    for (int i = 1; i <= h; ++i)
    {
        const double x = 3.0 * i / h;
        g[(size_t) (h - i)] = g[(size_t) (h + i)] = (float) std::exp (-0.5 * x * x);
    }
    double sum = 0.0;
    for (float v : g)
        sum += v;
    for (auto& v : g)
        v = (float) (v / sum);
    return g;
}

// Marks the nearest neighbours of each frame, rearranges the marks by time lag and smooths every
// row. The novelty at c is then the squared distance between columns c and c + 1: low while the
// same repetitions go on, high where they change.
std::vector<float> OrVxSegment::computeNoveltyCurve (const Block2d<float>& features,
                                                     const std::function<bool (int)>& progress) const
{
    const int n = features.rows;
    if (! ((float) n > peakHalfWindow) || n <= embeddingFrames)
        return {};

    Block2d<float> distances;
    embeddedDistanceMatrix (features, embeddingFrames, false, distances);
    if (stopRequested (progress, 10))
        return {};

    // 210 frames give 8.4, so k = 8; 20 frames give 0.8, which truncates to 0 and is raised to 1.
    const int k = std::max (1, (int) ((float) n * neighbourFraction));
    Block2d<float> lag (n, n);
    std::vector<float> row ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        // Distances equal to the threshold count too, so ties can mark more than k cells in a row.
        const float threshold = kthSmallestInRow (distances, i, k, row);
        for (int j = 0; j < n; ++j)
            lag.at (i, j) = distances.at (i, j) <= threshold ? 1.0f : 0.0f;
        // A frame matching itself says nothing about repetition.
        lag.at (i, i) = 0.0f;
    }
    // Keeps a mark only when both frames chose each other, which makes the matrix symmetric again
    // after the row-by-row thresholds.
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            if (lag.at (i, j) != lag.at (j, i))
                lag.at (i, j) = lag.at (j, i) = 0.0f;
    toCircularLagMatrix (lag);
    if (stopRequested (progress, 20))
        return {};

    const auto kernel = makeGaussianKernel (n);
    const int h = (int) kernel.size() / 2;
    for (int l = 0; l < n; ++l)
    {
        // The sums read the padded copy, so the row can be overwritten as they are made. With h
        // extra samples in front, the centre tap falls on column c itself.
        const auto padded = makePaddedSignal (lag.rowPointer (l), n, h, h, 1);
        float* out = lag.rowPointer (l);
        for (int c = 0; c < n; ++c)
        {
            float sum = 0.0f;
            for (size_t t = 0; t < kernel.size(); ++t)
                sum += kernel[t] * padded.samples[(size_t) c + t];
            out[c] = sum;
        }
    }
    if (stopRequested (progress, 30))
        return {};

    std::vector<float> novelty ((size_t) n, 0.0f);
    // The last column has no successor and keeps 0. As the sums are squares, that 0 is also the
    // minimum that the scaling below subtracts.
    for (int c = 0; c + 1 < n; ++c)
    {
        float sum = 0.0f;
        for (int l = 0; l < n; ++l)
        {
            const float d = lag.at (l, c) - lag.at (l, c + 1);
            sum += d * d;
        }
        novelty[(size_t) c] = sum;
    }
    // Both extremes are read out before the scaling loop, because the iterators point into the
    // values it changes.
    const auto [lowest, highest] = std::minmax_element (novelty.begin(), novelty.end());
    const float low = *lowest;
    // A flat curve gives 0 x inf = NaN everywhere, which passes no peak test: no boundary.
    const double scale = 1.0 / ((double) *highest - (double) low);
    for (auto& v : novelty)
        v = (float) ((double) (v - low) * scale);
    return novelty;
}

// Keeps a frame that is higher than both neighbours and is also the first maximum of the window
// around it. Of two equal peaks within reach of each other, the earlier one therefore wins. NaN
// values fail the comparisons, which leaves just the two end frames.
std::vector<int> OrVxSegment::pickNoveltyPeaks (const std::vector<float>& novelty) const
{
    const int n = (int) novelty.size();
    std::vector<int> peaks { 0 };
    const int w = (int) (peakHalfWindow + peakHalfWindow);
    for (int i = 1; i + 1 < n; ++i)
    {
        if (! (novelty[(size_t) i] > novelty[(size_t) i - 1] && novelty[(size_t) i] > novelty[(size_t) i + 1]))
            continue;
        // With peakHalfWindow 14, w is 28 and frame 50 is compared with frames 36 to 63, since e
        // is exclusive.
        const int s = std::max (0, i - w / 2);
        const int e = std::min (n - 1, i + w - w / 2);
        const auto first = std::max_element (novelty.begin() + s, novelty.begin() + e);
        if (first - novelty.begin() == i)
            peaks.push_back (i);
    }
    if (n > 0 && peaks.back() < n - 1)
        peaks.push_back (n - 1);
    return peaks;
}

// Describes each segment by how well it correlates with every stretch of the song of its own
// length, then compares those profiles. Two segments are alike when the song answers them in the
// same rhythm of highs and lows, even if the profiles are offset in time.
std::vector<int> OrVxSegment::groupSegments (const Block2d<float>& features, const std::vector<int>& boundaries,
                                             const std::function<bool (int)>& progress) const
{
    const int n = features.rows;
    const int d = features.cols;
    const int segments = std::max (0, (int) boundaries.size() - 1);

    std::vector<std::vector<float>> profiles ((size_t) segments);
    std::vector<float> window;
    for (int s = 0; s < segments; ++s)
    {
        const int start = boundaries[(size_t) s];
        const int length = boundaries[(size_t) s + 1] - start;
        const int values = length * d;
        std::vector<float> segment (features.rowPointer (start), features.rowPointer (start) + values);
        zScoreNormalise (segment.data(), values);

        auto& profile = profiles[(size_t) s];
        // A segment of 40 frames in a song of 200 gets 160 profile values, so longer segments have
        // shorter profiles.
        for (int i = 0; i < n - length; ++i)
        {
            window.assign (features.rowPointer (i), features.rowPointer (i) + values);
            zScoreNormalise (window.data(), values);
            profile.push_back (dotProduct (window.data(), segment.data(), values));
        }
        zScoreNormalise (profile.data(), (int) profile.size());
    }
    if (stopRequested (progress, 70))
        return {};

    std::vector<std::vector<float>> similarity ((size_t) segments, std::vector<float> ((size_t) segments, 0.0f));
    for (int i = 0; i < segments; ++i)
    {
        for (int j = 0; j < segments; ++j)
        {
            // The shorter profile slides along the longer one: 140 values against 160 are tried at
            // offsets 0 to 20, and the best match counts.
            const bool iLonger = profiles[(size_t) i].size() >= profiles[(size_t) j].size();
            const auto& a = iLonger ? profiles[(size_t) i] : profiles[(size_t) j];
            const auto& b = iLonger ? profiles[(size_t) j] : profiles[(size_t) i];
            float best = 0.0f;
            for (size_t o = 0; o + b.size() <= a.size(); ++o)
            {
                float sum = 0.0f;
                for (size_t k = 0; k < b.size(); ++k)
                    sum += a[o + k] * b[k];
                // best starts at 0, so negative matches count as 0. A NaN sum is passed over too,
                // because std::max returns its first argument when the comparison fails.
                best = std::max (best, sum);
            }
            similarity[(size_t) i][(size_t) j] = best;
        }
        // Each row is scaled on its own, so the matrix is no longer symmetric. groupBySimilarity
        // reads just the part from the diagonal rightwards.
        zScoreNormalise (similarity[(size_t) i].data(), segments);
    }
    if (stopRequested (progress, 80))
        return {};
    auto groups = groupBySimilarity (similarity);
    if (stopRequested (progress, 90))
        return {};
    return groups;
}

// Boundaries {0, 20, 50, 80} with groups {0, 0, 2} become {0, 50, 80} and {0, 2}. Ids are compared
// as plain numbers, so neighbours that both have -1 are joined as well. Lists whose sizes do not
// fit together are left alone.
void OrVxSegment::joinRepeatedGroups (std::vector<int>& boundaries, std::vector<int>& groups)
{
    if (groups.empty() || boundaries.size() != groups.size() + 1)
        return;
    std::vector<int> keptBoundaries { boundaries.front() };
    std::vector<int> keptGroups { groups.front() };
    for (size_t s = 1; s < groups.size(); ++s)
    {
        if (groups[s] == keptGroups.back())
            continue;
        keptBoundaries.push_back (boundaries[s]);
        keptGroups.push_back (groups[s]);
    }
    keptBoundaries.push_back (boundaries.back());
    boundaries = std::move (keptBoundaries);
    groups = std::move (keptGroups);
}

// Goes through the segments in order and links each to the later ones that resemble it more than
// half as much as it resembles itself. When a linked segment already has a group, the current one
// adopts it; if several groups are met, the last one counts and they are not merged with each
// other.
std::vector<int> OrVxSegment::groupBySimilarity (const std::vector<std::vector<float>>& similarity)
{
    const int n = (int) similarity.size();
    std::vector<int> group ((size_t) n, -1);
    for (int i = 0; i < n; ++i)
    {
        int c = i;
        // A segment whose own value is not positive fails this test against itself, and keeps -1
        // unless an earlier segment has claimed it.
        const float x = 0.5f * similarity[(size_t) i][(size_t) i];
        for (int j = i; j < n; ++j)
        {
            if (! (similarity[(size_t) i][(size_t) j] > x))
                continue; // NaN included: an unknown similarity links nothing
            if (group[(size_t) j] == -1)
                group[(size_t) j] = c;
            else
                c = group[(size_t) j];
        }
        // Moves what this pass had already labelled i to the adopted group. If segment 2 is in
        // group 0 and segment 1 links to itself and then to 2, segment 1 changes from 1 to 0.
        // Label i first appears in pass i, so starting at i is enough.
        if (c != i)
            for (int j = i; j < n; ++j)
                if (group[(size_t) j] == i)
                    group[(size_t) j] = c;
    }
    return group;
}

// Runs the whole chain and gives up as soon as a step returns nothing. The frameTimes check at the
// top is what allows every boundary frame to be used as an index further down.
void OrVxSegment::findSections (const Block2d<float>& features, const std::vector<double>& frameTimes,
                                double songLengthSeconds, std::function<bool (int)> progress)
{
    songLength = songLengthSeconds;
    boundaryFrames.clear();
    if ((int) frameTimes.size() < features.rows)
        return;

    // Each stage asks after each of its steps whether to stop; a stop gives an empty result.
    const auto novelty = computeNoveltyCurve (features, progress);
    if (novelty.empty())
        return;
    boundaryFrames = pickNoveltyPeaks (novelty);
    if (stopRequested (progress, 40))
        return;

    const auto groups = groupSegments (features, boundaryFrames, progress);
    if (groups.empty())
        return;
    // A narrow kernel also marks the phrases inside a long section; they group together.
    auto joined = groups;
    joinRepeatedGroups (boundaryFrames, joined);
    // Names are given after the joining, because labelSections counts occurrences: a part cut into
    // two adjacent phrases must count once, not as a repeated section.
    setSectionLabels (joined);

    // With embeddingFrames 3 the inner boundaries move 1 frame later, half the embedding span. The
    // first and last stay on the first and last frame.
    const int shift = (embeddingFrames - 1) / 2;
    for (size_t b = 1; b + 1 < boundaryFrames.size(); ++b)
        boundaryFrames[b] = std::min (features.rows - 1, boundaryFrames[b] + shift);
    for (int frame : boundaryFrames)
        sectionTimes.push_back ((float) frameTimes[(size_t) frame]);
    // The last boundary is the start time of the last frame; the final section has to reach the
    // end of the song instead.
    sectionTimes.back() = (float) songLength;
}

void OrVxSegment::setSectionLabels (const std::vector<int>& groups)
{
    sectionNames = labelSections (groups, true);
}

// Names a group at its first appearance and reuses that name afterwards. Groups {0, 1, 2, 1, 2, 5}
// give Intro, Verse, Chorus, Verse, Chorus, Outro.
std::vector<std::string> labelSections (const std::vector<int>& groups, bool named)
{
    std::vector<std::pair<int, int>> counts; // (id, count) in order of first appearance
    for (int id : groups)
    {
        auto found = std::find_if (counts.begin(), counts.end(), [id] (const auto& c) { return c.first == id; });
        if (found == counts.end())
            counts.emplace_back (id, 1);
        else
            ++found->second;
    }
    // The stable sort leaves equally frequent groups in order of appearance, so ties for the two
    // top places go to the earlier group.
    std::stable_sort (counts.begin(), counts.end(), [] (const auto& a, const auto& b) { return a.second > b.second; });
    const int top1 = counts.size() > 0 ? counts[0].first : -1;
    const int top2 = counts.size() > 1 ? counts[1].first : -1;
    auto countOf = [&counts] (int id)
    {
        for (const auto& c : counts)
            if (c.first == id)
                return c.second;
        return 0;
    };

    std::map<int, std::string> names;
    std::set<std::string> used;
    std::vector<std::string> result;
    int letter = 0;
    std::string prefix;
    const int n = (int) groups.size();
    for (int k = 0; k < n; ++k)
    {
        const int id = groups[(size_t) k];
        const auto known = names.find (id);
        if (known != names.end())
        {
            result.push_back (known->second);
        }
        else
        {
            std::string name;
            if (named)
            {
                const int count = countOf (id);
                if (count == 1)
                {
                    // A song of one section is both first and last, and becomes "Intro" because
                    // that test comes first.
                    if (k == 0)
                        name = "Intro";
                    else if (k == n - 1)
                        name = "Outro";
                    else if (used.count ("Break") == 0 && used.count ("Chorus") != 0 && used.count ("Verse") != 0)
                        name = "Break";
                }
                else if (id == top1 || id == top2)
                {
                    // Of the two top groups the one heard first is "Verse", even if the other is
                    // more frequent: in {3, 7, 3, 7, 7} group 3 is the verse.
                    if (used.count ("Verse") == 0)
                        name = "Verse";
                    else if (used.count ("Chorus") == 0)
                        name = "Chorus";
                }
            }
            if (name.empty())
                name = prefix + (char) ('A' + letter++);
            used.insert (name);
            names[id] = name;
            result.push_back (name);
        }
        // After "Z" the prefix grows by one "A" and the letters start again, so a name is not
        // given twice.
        if (letter > 25)
        {
            prefix += "A";
            letter = 0;
        }
    }
    return result;
}
