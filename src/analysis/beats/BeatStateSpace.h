#pragma once

#include <cstdint>
#include <vector>

/** The hidden states of the beat decoder: every pair (beat period in frames, position
    inside the current beat). States are numbered period by period, each period owning
    that many consecutive states in order of position.

    Built completely by the constructor and read-only afterwards.
*/
class BeatStateSpace
{
public:
    /** minPeriod and maxPeriod in frames; numPeriods 0 takes every whole-frame period
        between them, a smaller count than that spaces the periods logarithmically. */
    BeatStateSpace (double minPeriod, double maxPeriod, int numPeriods);

    std::vector<int> beatPeriods;       // ascending, one per tempo
    std::vector<double> phaseOfState;   // 0 at the beat, below 1
    std::vector<int> periodOfState;
    std::vector<int> beatStartStates;   // position 0 of each period
    std::vector<int> beatEndStates;     // last position of each period
    uint32_t stateCount = 0;
    uint32_t periodCount = 0;
};
