#pragma once

#include "analysis/beats/Block2d.h"

#include <cstddef>
#include <vector>

/** Reading the beat network's per-frame outputs and input spectrogram at the beats: shared by
    the second looks at the metrical level the decoder followed. Procedural: any thread. */
namespace frame_cues
{
/** The largest value within `reach` frames of frame; 0 where that lies outside values. */
float peakNear (const std::vector<float>& values, long frame, long reach);

/** Per frame, how much the bands [0, bands) of the spectrogram (one row per frame, lowest band
    first) rose since the frame before; 0 for the first frame. */
std::vector<float> rise (const Block2d<float>& spectrogram, int bands);

/** The intervals (frames) between consecutive beats (frames, ascending). */
std::vector<double> intervalsOf (const std::vector<size_t>& beatFrames);

/** The median interval between the beats; 0 with fewer than two. */
double medianInterval (const std::vector<size_t>& beatFrames);
}
