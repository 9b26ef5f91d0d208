#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** Time ranges in value trees are text: start and end printed with "%f", joined by "|".
    Reading splits at "|" (a missing part reads as 0) and makes the end at least the start. */
inline juce::var rangeToVar (juce::Range<double> range)
{
    return juce::String::formatted ("%f|%f", range.getStart(), range.getEnd());
}

inline juce::Range<double> doubleRangeFromVar (const juce::var& value)
{
    const auto text = value.toString();
    const auto start = text.upToFirstOccurrenceOf ("|", false, false).getDoubleValue();
    const auto end = text.fromFirstOccurrenceOf ("|", false, false).getDoubleValue();
    return { start, juce::jmax (start, end) };
}

template <>
struct juce::VariantConverter<juce::Range<double>>
{
    static juce::Range<double> fromVar (const juce::var& v) { return doubleRangeFromVar (v); }
    static juce::var toVar (const juce::Range<double>& r) { return rangeToVar (r); }
};
