#pragma once

#include "analysis/beats/Block2d.h"

#include <functional>
#include <vector>

/* Frame-level features reduced to one row per beat interval: the one implementation that the
   section analysis and the beat-synchronous chroma (with its row normalisation) share.
   Stateless; any thread. */

/** Appends round (t x frameRate) (halves away from zero) and t for every beat time t, except
    a time whose index equals the index of the time before it (kept or dropped). */
void beatTimesToFrameIndices (const std::vector<double>& beatTimes, double frameRate, std::vector<int>& frameIndices,
                              std::vector<double>& keptTimes);

/** One row per interval index[i] .. index[i + 1] - 1: the mean (useAverage) or the upper
    median of each column over the interval's frames. neighbourhood >= 0 keeps that share
    of the interval around its middle (1 keeps it whole); a negative one trims by trimA and
    trimB frames at most. An interval that starts past the last frame, or keeps no frame, gives
    a zero row. finishRow, when set, gets every combined row (values, count) before the next. */
void beatSynchronize (const Block2d<float>& in, Block2d<float>& out, const std::vector<int>& index, bool useAverage,
                      float neighbourhood, int trimA, int trimB,
                      const std::function<void (float* row, int count)>& finishRow = {});
