#include "analysis/sections/SectionBoundaryModel.h"

#include "analysis/sections/SectionLevelFromStarts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kSongEnd = 120.0;

SectionLevel levelOf (std::vector<std::pair<float, int>> starts) { return levelFromStarts (starts, (float) kSongEnd); }

/** A model that reads one cue: probability sigmoid (cue - 0.5) x 10, so a cue of 1 gives 0.993
    and a cue of 0 gives 0.007. */
BoundaryModel oneCueModel (float gapSeconds)
{
    BoundaryModel m;
    m.mean[(size_t) BoundaryCue::levelShare] = 0.5f;
    m.scale[(size_t) BoundaryCue::levelShare] = 0.1f;
    m.weight[(size_t) BoundaryCue::levelShare] = 1.0f;
    m.threshold = 0.5f;
    m.shortestGapSeconds = gapSeconds;
    return m;
}

BoundaryCandidate candidate (float time, float share)
{
    BoundaryCandidate c;
    c.time = time;
    c.beat = (int) (time * 2.0f);
    c.cues[(size_t) BoundaryCue::levelShare] = share;
    return c;
}

std::vector<std::pair<float, int>> startsAndKinds (const SectionLevel& level)
{
    std::vector<std::pair<float, int>> out;
    for (const auto& s : level)
        out.emplace_back (s.start, s.id);
    return out;
}
} // namespace

TEST (SectionBoundaryModelTest, ProbabilityIsTheLogisticOfTheStandardisedCues)
{
    auto model = oneCueModel (0.0f);
    BoundaryCues cues {};
    cues[(size_t) BoundaryCue::levelShare] = 0.6f;
    EXPECT_NEAR (boundaryProbability (cues, model), 1.0 / (1.0 + std::exp (-1.0)), 1e-6);

    model.bias = -1.0f;
    EXPECT_NEAR (boundaryProbability (cues, model), 0.5, 1e-6);

    // A cue without a scale is left out, whatever its weight and value.
    model.weight[(size_t) BoundaryCue::timbre8] = 100.0f;
    cues[(size_t) BoundaryCue::timbre8] = 50.0f;
    EXPECT_NEAR (boundaryProbability (cues, model), 0.5, 1e-6);
}

TEST (SectionBoundaryModelTest, TheShownLevelKeepsTheBoundariesTheModelKeeps)
{
    // Verse (0) at 0, chorus (1) at 40, verse at 64; the hierarchy also offers 20 and 52.
    const auto shown = levelOf ({ { 0.0f, 0 }, { 40.0f, 1 }, { 64.0f, 0 } });
    struct Case
    {
        const char* name;
        std::vector<BoundaryCandidate> candidates;
        float gap;
        std::vector<std::pair<float, int>> expected;
    };
    const Case cases[] = {
        { "a probable boundary of another level is added; it keeps the kind it lies in",
          { candidate (20.0f, 1.0f), candidate (40.0f, 1.0f), candidate (64.0f, 1.0f) }, 6.0f,
          { { 0.0f, 0 }, { 20.0f, 0 }, { 40.0f, 1 }, { 64.0f, 0 } } },
        { "an improbable boundary of the shown level goes; the joined section takes the kind it overlaps most",
          { candidate (40.0f, 1.0f), candidate (64.0f, 0.0f) }, 6.0f,
          { { 0.0f, 0 }, { 40.0f, 0 } } },
        { "of two boundaries closer than the gap the more probable stays",
          { candidate (40.0f, 0.8f), candidate (44.0f, 1.0f), candidate (64.0f, 1.0f) }, 6.0f,
          { { 0.0f, 0 }, { 44.0f, 1 }, { 64.0f, 0 } } },
        { "without a gap both stay",
          { candidate (40.0f, 0.8f), candidate (44.0f, 1.0f), candidate (64.0f, 1.0f) }, 0.0f,
          { { 0.0f, 0 }, { 40.0f, 1 }, { 44.0f, 1 }, { 64.0f, 0 } } },
        { "a boundary at the start or past the end is none",
          { candidate (0.0f, 1.0f), candidate (40.0f, 1.0f), candidate (130.0f, 1.0f) }, 6.0f,
          { { 0.0f, 0 }, { 40.0f, 0 } } },
        { "when the model keeps none the level stays as it was", { candidate (40.0f, 0.0f) }, 6.0f,
          { { 0.0f, 0 }, { 40.0f, 1 }, { 64.0f, 0 } } },
    };
    for (const auto& c : cases)
    {
        const auto chosen = chooseShownBoundaries (shown, c.candidates, oneCueModel (c.gap), kSongEnd);
        EXPECT_EQ (startsAndKinds (chosen), c.expected) << c.name;
        ASSERT_FALSE (chosen.empty()) << c.name;
        EXPECT_EQ (chosen.back().end, (float) kSongEnd) << c.name;
        for (size_t i = 1; i < chosen.size(); ++i)
            EXPECT_EQ (chosen[i - 1].end, chosen[i].start) << c.name;
    }
}

TEST (SectionBoundaryModelTest, ALevelOfOneSectionIsLeftAlone)
{
    const auto shown = levelOf ({ { 0.0f, 0 } });
    const auto chosen = chooseShownBoundaries (shown, { candidate (40.0f, 1.0f) }, oneCueModel (6.0f), kSongEnd);
    EXPECT_EQ (startsAndKinds (chosen), startsAndKinds (shown));
}

TEST (SectionBoundaryModelTest, TheShippedTableIsAUsableModel)
{
    const auto& model = sectionBoundaryModel();
    EXPECT_GT (model.threshold, 0.0f);
    EXPECT_LT (model.threshold, 1.0f);
    EXPECT_GE (model.shortestGapSeconds, 0.0f);
    for (size_t k = 0; k < (size_t) kBoundaryCueCount; ++k)
    {
        EXPECT_TRUE (std::isfinite (model.mean[k]) && std::isfinite (model.weight[k])) << boundaryCueName ((BoundaryCue) k);
        EXPECT_GE (model.scale[k], 0.0f) << boundaryCueName ((BoundaryCue) k);
    }

    // A boundary every level shares, where the sound changes and a repeat begins, is a
    // section's start; one a single fine level has, where nothing changes, is not. The other
    // cues sit at their means.
    BoundaryCues strong = model.mean, weak = model.mean;
    strong[(size_t) BoundaryCue::levelShare] = 1.0f;
    strong[(size_t) BoundaryCue::coarsestLevel] = 0.0f;
    strong[(size_t) BoundaryCue::onShownLevel] = 1.0f;
    weak[(size_t) BoundaryCue::levelShare] = 0.1f;
    weak[(size_t) BoundaryCue::coarsestLevel] = 1.0f;
    weak[(size_t) BoundaryCue::onShownLevel] = 0.0f;
    for (auto cue : { BoundaryCue::timbre8, BoundaryCue::timbre16, BoundaryCue::repeatStarts, BoundaryCue::repeatEnds })
    {
        strong[(size_t) cue] = model.mean[(size_t) cue] + 2.0f * model.scale[(size_t) cue];
        weak[(size_t) cue] = std::max (0.0f, model.mean[(size_t) cue] - model.scale[(size_t) cue]);
    }
    EXPECT_GT (boundaryProbability (strong, model), model.threshold);
    EXPECT_LT (boundaryProbability (weak, model), model.threshold);
}
