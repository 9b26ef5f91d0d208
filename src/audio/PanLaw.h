#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Applies pan and gain to the first two channels with the linear balance law: the side the
    signal is panned towards keeps the full gain, the other is scaled by 1 - |pan|. Pan is clamped
    to -1..1; a factor of exactly 1 leaves its channel untouched; fewer than two channels change
    nothing. Only mode false exists. Real-time safe. */
void applyPanLaw (juce::AudioBuffer<float>& buffer, float pan, float gain, bool mode = false);
