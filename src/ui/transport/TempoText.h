#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

/*  How a tempo reads on screen: the metronome shows tenths, the readout and the phrase trainer
    whole BPM, and the whole number is always the rounding of the tenths (103.46 reads 103.5 and
    104, never 103), so one tempo reads alike everywhere. A tempo that is not there (0, or not a
    number) reads "-".
*/
namespace tempo_text
{
inline bool isTempo (double bpm) { return std::isfinite (bpm) && bpm > 0.0; }

inline double toTenths (double bpm) { return std::round (bpm * 10.0) / 10.0; }

inline juce::String tenths (double bpm)
{
    return isTempo (bpm) ? juce::String (toTenths (bpm), 1) : juce::String ("-");
}

inline juce::String whole (double bpm)
{
    return isTempo (bpm) ? juce::String ((int) std::lround (toTenths (bpm))) : juce::String ("-");
}
} // namespace tempo_text
