#pragma once

#include <cstdint>

/** The value form of one time-signature marker. */
struct TimeSignatureInfo
{
    /** Seconds where the meter starts. */
    double startTime = 0.0;
    /** Beats per bar, 1..16 once normalised. */
    int32_t numerator = 4;
    /** Note value: 2, 4, 8 or 16 once normalised. */
    int32_t denominator = 4;
    /** Index of the bar (in the beats model's bar list) where the meter starts. */
    int32_t barNumber = 0;
    /** The bar line the signature starts on was added for it. */
    bool addedBar = false;

    /** Same start, meter and bar; addedBar is deliberately not compared (the beats model's
        rebuild test ignores it). */
    bool sameGridPlacement (const TimeSignatureInfo& other) const noexcept
    {
        return startTime == other.startTime && numerator == other.numerator
               && denominator == other.denominator && barNumber == other.barNumber;
    }

    bool operator== (const TimeSignatureInfo&) const = default;
};
