#pragma once

#include "audio/MultiMixer.h"

#include <memory>
#include <vector>

namespace testing_support
{
/** A stem mix of four stereo stems of a constant 0.1 (numSamples samples per channel, 44.1 kHz)
    named "Drums", "Bass", "the rest" and "Vocals", the separation's order. */
inline std::shared_ptr<MultiMixer> fourStemMix (int numSamples)
{
    std::vector<std::shared_ptr<std::vector<float>>> buffers;
    for (int i = 0; i < 4; ++i)
        buffers.push_back (std::make_shared<std::vector<float>> ((size_t) numSamples * 2, 0.1f)); // planar stereo
    auto mixer = std::make_shared<MultiMixer> (44100.0);
    mixer->setStemBuffers (buffers);
    int i = 0;
    for (const char* name : { "Drums", "Bass", "the rest", "Vocals" })
        mixer->setTrackName (i++, name);
    return mixer;
}
} // namespace testing_support
