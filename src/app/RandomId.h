#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** A new six-character identifier: a letter ("A".."Z", "a".."z") followed by five letters or
    digits. A new song document takes one as its "uuid". Ids made one after the other differ even
    within one clock tick. Any thread may call it. */
juce::String makeRandomId();

/** Numerator and denominator (in that order) of a fraction close to x (> 0), from the continued
    fraction of 1 / x, stopping where the remainder falls below `tolerance`. The resampler passes a
    ratio of sample rates and 1e-10: 48000 / 44100 gives 160 / 147. Pure; any thread. */
std::vector<double> rationalApproximation (double x, double tolerance);

/** Compares two texts without regard to letter case: negative, zero or positive as `a` sorts
    before, with or after `b`. Pure; any thread. */
int compareIgnoringCase (const char* a, const char* b);
