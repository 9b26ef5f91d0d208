#pragma once

#include <cstddef>
#include <vector>

/** Shifts the pitch of a mono signal in place by cents (100 = one semitone), keeping its length.
    Runs an offline R3 stretcher; not for the audio thread. A rate of 0 or an empty signal changes
    nothing. */
void pitchShiftMonoOffline (std::vector<float>& samples, size_t sampleRate, int cents);
