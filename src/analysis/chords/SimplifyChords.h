#pragma once

#include "analysis/chords/ChordClassifier.h"

#include <vector>

namespace Chords
{
/** Levels of detail a chord list can be reduced to (the setting "SimplifyChords"). */
enum SimplifyChordsTo
{
    MajorMinor = 0, // major and minor triads only
    Triads = 1,     // the triad: also diminished, augmented, sus2, sus4
    Sevenths = 2,   // the triad and its sixth or seventh; tensions above the octave go
    All = 3         // everything the labels carry
};
} // namespace Chords

/** Rewrites chord segments (in time order) to a level of detail, drops bass notes unless
    `showBass`, and merges neighbours whose new labels are equal (the merged segment runs from
    the first start to the last end). Message thread (it may write a console line for a quality it
    cannot read, and keeps that label). */
void SimplifyChords (std::vector<ChordClassifier::LabeledSegment>& segments, Chords::SimplifyChordsTo level, bool showBass);
