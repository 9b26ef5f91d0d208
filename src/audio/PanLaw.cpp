/*
 * Turns pan and gain into one factor per side and scales the buffer in place.
 */
#include "audio/PanLaw.h"

void applyPanLaw (juce::AudioBuffer<float>& buffer, float pan, float gain, bool mode)
{
    juce::ignoreUnused (mode);

    if (buffer.getNumChannels() < 2)
        return;

    // A NaN or infinite pan counts as centre.
    pan = juce::jlimit (-1.0f, 1.0f, std::isfinite (pan) ? pan : 0.0f);

    float left = gain, right = gain;
    // Pan 0.5 with gain 0.8 gives left 0.4, right 0.8.
    if (pan > 0.0f)
        left = (1.0f - pan) * gain;
    else if (pan < 0.0f)
        right = (1.0f + pan) * gain;

    const int n = buffer.getNumSamples();
    if (left != 1.0f)
        buffer.applyGain (0, 0, n, left);
    if (right != 1.0f)
        buffer.applyGain (1, 0, n, right);
}
