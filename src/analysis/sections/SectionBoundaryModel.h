#pragma once

#include "analysis/sections/SectionBoundaryCues.h"

/* Which of the hierarchy's boundaries the shown level keeps: a logistic model of the cues,
   learned from annotated songs by tools/training/train_section_boundaries.py (which writes
   SectionBoundaryTable.cpp), and the choice of starts it drives. Stateless; any thread. */

struct BoundaryModel
{
    BoundaryCues mean {};   // each cue is standardised: (cue - mean) / scale
    BoundaryCues scale {};
    BoundaryCues weight {};
    float bias = 0.0f;
    float threshold = 0.5f;          // a boundary is kept from this probability on
    float shortestGapSeconds = 0.0f; // kept boundaries lie at least this far apart
};

/** The model the analysis uses. */
const BoundaryModel& sectionBoundaryModel();

/** The probability the model gives that a candidate with these cues starts a section. A scale
    of 0 leaves its cue out. */
float boundaryProbability (const BoundaryCues& cues, const BoundaryModel& model);

/** The shown level rebuilt on the candidates the model keeps: the most probable first, each at
    least the model's gap from those kept before it. Every section keeps the kind of the shown
    level's section it overlaps most, so letters stay what the level had. The level as it is when
    it has fewer than two sections, or the model keeps none. */
SectionLevel chooseShownBoundaries (const SectionLevel& shown, const std::vector<BoundaryCandidate>& candidates,
                                    const BoundaryModel& model, double songSeconds);
