/*
 * Scores boundary candidates with a logistic model and rebuilds the shown level on the ones it
 * keeps. chooseShownBoundaries filters by probability, spaces the survivors out, then cuts new
 * sections whose id and label come from the old level.
 */
#include "analysis/sections/SectionBoundaryModel.h"

#include <algorithm>
#include <cmath>

float boundaryProbability (const BoundaryCues& cues, const BoundaryModel& model)
{
    // Cues at their means leave z at the bias: a bias of 0 gives 0.5, one of -0.36847 about 0.409.
    double z = model.bias;
    for (size_t k = 0; k < cues.size(); ++k)
        if (model.scale[k] > 0.0f)
            z += (double) model.weight[k] * ((double) cues[k] - model.mean[k]) / model.scale[k];
    return (float) (1.0 / (1.0 + std::exp (-z)));
}

SectionLevel chooseShownBoundaries (const SectionLevel& shown, const std::vector<BoundaryCandidate>& candidates,
                                    const BoundaryModel& model, double songSeconds)
{
    if (shown.size() < 2)
        return shown;

    std::vector<std::pair<float, const BoundaryCandidate*>> ranked;
    for (const auto& c : candidates)
        if (c.time > 0.0f && c.time < songSeconds)
            if (const float p = boundaryProbability (c.cues, model); p >= model.threshold)
                ranked.emplace_back (p, &c);
    // Ties go to the earlier boundary: the order never depends on the sort's whims.
    std::stable_sort (ranked.begin(), ranked.end(), [] (const auto& a, const auto& b) { return a.first > b.first; });

    // Greedy by rank: with a gap of 4 s and times 10, 13 and 14 in falling probability, 10 is
    // kept, 13 dropped and 14 kept, since a dropped candidate blocks nothing.
    std::vector<const BoundaryCandidate*> kept;
    for (const auto& [p, c] : ranked)
        if (std::none_of (kept.begin(), kept.end(), [&, c = c] (const BoundaryCandidate* k)
                          { return std::abs (k->time - c->time) < model.shortestGapSeconds; }))
            kept.push_back (c);
    if (kept.empty())
        return shown;
    std::sort (kept.begin(), kept.end(), [] (const auto* a, const auto* b) { return a->time < b->time; });

    SectionLevel out;
    const float end = std::max (shown.back().end, (float) songSeconds);
    // N kept starts make N + 1 sections, the first starting where the shown level did.
    for (size_t i = 0; i <= kept.size(); ++i)
    {
        SectionSegment s;
        s.start = i == 0 ? shown.front().start : kept[i - 1]->time;
        s.beatIndex = i == 0 ? shown.front().beatIndex : kept[i - 1]->beat;
        s.end = i < kept.size() ? kept[i]->time : end;
        // Starting below zero lets even a section without overlap take an id and label.
        float most = -1.0f;
        for (const auto& old : shown)
            if (const float overlap = segmentOverlap (s, old); overlap > most)
            {
                most = overlap;
                s.id = old.id;
                s.label = old.label;
            }
        out.push_back (s);
    }
    return out;
}
