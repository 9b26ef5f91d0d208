/*
 * Lists the beat periods, then lays out their states one period after another in flat tables
 * indexed by state number.
 */
#include "analysis/beats/BeatStateSpace.h"

#include <algorithm>
#include <cmath>
#include <set>

BeatStateSpace::BeatStateSpace (double minPeriod, double maxPeriod, int numPeriods)
{
    const auto first = (int) std::round (minPeriod);
    const auto last = (int) std::round (maxPeriod);
    for (int p = std::max (1, first); p <= last; ++p)
        beatPeriods.push_back (p);

    if (numPeriods > 0 && (size_t) numPeriods < beatPeriods.size())
    {
        const double logMin = std::log2 (minPeriod);
        const double logMax = std::log2 (maxPeriod);
        // Rounding can merge neighbouring short periods, so the grid is refined until enough
        // distinct ones remain. The upper limit on count ends the search when that cannot happen,
        // leaving fewer.
        for (int count = numPeriods;; ++count)
        {
            std::set<int> distinct;
            for (int k = 0; k < count; ++k)
                distinct.insert ((int) std::round (std::exp2 (logMin + k * (logMax - logMin) / std::max (1, count - 1))));
            if (distinct.size() >= (size_t) numPeriods || count > 4 * numPeriods + (int) beatPeriods.size())
            {
                beatPeriods.assign (distinct.begin(), distinct.end());
                break;
            }
        }
    }

    periodCount = (uint32_t) beatPeriods.size();
    int next = 0;
    for (int period : beatPeriods)
    {
        // Periods 3 and 4 own states 0 to 2 and 3 to 6, so the starts are 0 and 3 and the ends 2
        // and 6.
        beatStartStates.push_back (next);
        for (int k = 0; k < period; ++k)
        {
            phaseOfState.push_back ((double) k / (double) period);
            periodOfState.push_back (period);
        }
        next += period;
        beatEndStates.push_back (next - 1);
    }
    stateCount = (uint32_t) next;
}
