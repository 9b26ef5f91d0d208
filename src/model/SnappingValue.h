#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** A snap setting, stored as an int in "Snapping", in the "Default Snap Setting" and in the control
    bar's snap selector. The numbers are file format: never renumber. */
enum class SnappingValue : int
{
    none = 0,
    autoSnap = 1,         ///< resolves to halfNote
    bar = 2,              ///< nearest bar line
    halfNote = 3,         ///< 2 beats
    beat = 4,             ///< 1 beat
    barIfClose = 5,       ///< nearest bar line when close enough, else unchanged
    songSetting = 6,      ///< the song's own setting (never listed)
    oneBeat = 7,          ///< one beat (never listed)
    eighth = 8,           ///< 1/2 beat
    sixteenth = 9,        ///< 1/4 beat
    thirtySecond = 10,    ///< 1/8 beat
    sixtyFourth = 11,     ///< 1/16 beat
    hundredTwentyEighth = 12, ///< 1/32 beat
    halfTriplet = 13,     ///< 4/3 beat
    quarterTriplet = 14,  ///< 2/3 beat
    eighthTriplet = 15,   ///< 1/3 beat
    sixteenthTriplet = 16,    ///< 1/6 beat
    thirtySecondTriplet = 17, ///< 1/12 beat
    sixtyFourthTriplet = 18   ///< 1/24 beat
};

namespace Snapping
{
/** One row of the snap lists shown to the user. */
struct Choice
{
    const char* text;
    SnappingValue value;
};

/** The snap choices in the order the settings and the control bar list them. */
const std::vector<Choice>& getChoices();

/** The grid step of a value in beats (quarter notes on an exact grid); 0 for values without a step
    (none, auto, bar, barIfClose, songSetting, oneBeat and anything unknown). */
double getStepInBeats (SnappingValue value) noexcept;

/** The value for a stored int; unknown numbers become `none`. */
SnappingValue fromInt (int value) noexcept;
}

/** Lets a juce::CachedValue<SnappingValue> read and write the stored int. */
template <>
struct juce::VariantConverter<SnappingValue>
{
    static SnappingValue fromVar (const juce::var& v) { return Snapping::fromInt ((int) v); }
    static juce::var toVar (SnappingValue v) { return (int) v; }
};
