/*
 * Maps snap settings between stored ints, list labels and grid steps in beats. A number read from
 * a song goes through fromInt, which keeps it inside the enum's range, and getStepInBeats then
 * turns the value into a step, where 0 means no fixed step. The only state is the label table,
 * which is built on first use and not changed afterwards.
 */
#include "model/SnappingValue.h"

namespace Snapping
{
const std::vector<Choice>& getChoices()
{
    // The order is that of the list, not of the numbers: barIfClose is 5 but comes last. A row
    // index is therefore not a stored value.
    static const std::vector<Choice> choices {
        { "None", SnappingValue::none },
        { "Auto", SnappingValue::autoSnap },
        { "Bar", SnappingValue::bar },
        { "Half note", SnappingValue::halfNote },
        { "Beat", SnappingValue::beat },
        { "1/8", SnappingValue::eighth },
        { "1/16", SnappingValue::sixteenth },
        { "1/32", SnappingValue::thirtySecond },
        { "1/64", SnappingValue::sixtyFourth },
        { "1/128", SnappingValue::hundredTwentyEighth },
        { "1/2 Triplet", SnappingValue::halfTriplet },
        { "1/4 Triplet", SnappingValue::quarterTriplet },
        { "1/8 Triplet", SnappingValue::eighthTriplet },
        { "1/16 Triplet", SnappingValue::sixteenthTriplet },
        { "1/32 Triplet", SnappingValue::thirtySecondTriplet },
        { "1/64 Triplet", SnappingValue::sixtyFourthTriplet },
        { "Bar if close", SnappingValue::barIfClose },
    };
    return choices;
}

double getStepInBeats (SnappingValue value) noexcept
{
    switch (value)
    {
        case SnappingValue::halfNote:            return 2.0;
        case SnappingValue::beat:                return 1.0;
        case SnappingValue::eighth:              return 0.5;
        case SnappingValue::sixteenth:           return 0.25;
        case SnappingValue::thirtySecond:        return 0.125;
        case SnappingValue::sixtyFourth:         return 1.0 / 16.0;
        case SnappingValue::hundredTwentyEighth: return 1.0 / 32.0;
        // A triplet step is two thirds of the plain one: 2.0 * 2/3 = 4/3 for a half note.
        case SnappingValue::halfTriplet:         return 4.0 / 3.0;
        case SnappingValue::quarterTriplet:      return 2.0 / 3.0;
        case SnappingValue::eighthTriplet:       return 1.0 / 3.0;
        case SnappingValue::sixteenthTriplet:    return 1.0 / 6.0;
        case SnappingValue::thirtySecondTriplet: return 1.0 / 12.0;
        case SnappingValue::sixtyFourthTriplet:  return 1.0 / 24.0;
        // Callers must test for 0 before dividing by the step.
        case SnappingValue::none:
        case SnappingValue::autoSnap:
        case SnappingValue::bar:
        case SnappingValue::barIfClose:
        case SnappingValue::songSetting:
        case SnappingValue::oneBeat:
        default:
            return 0.0;
    }
}

SnappingValue fromInt (int value) noexcept
{
    // 18 is sixtyFourthTriplet, the highest number. A value added above it loads as none until
    // this bound is raised.
    if (value < 0 || value > 18)
        return SnappingValue::none;
    return static_cast<SnappingValue> (value);
}
}
