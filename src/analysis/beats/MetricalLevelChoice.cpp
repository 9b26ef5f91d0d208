/*
 * Decides whether a beat list runs at double the tempo and, if so, keeps every other beat. Cheap
 * checks come first, then the strength of alternate beats, then the bass between them; failing one
 * returns the list unchanged.
 */
#include "analysis/beats/MetricalLevelChoice.h"

#include "analysis/beats/FrameCues.h"

#include <algorithm>
#include <cmath>

namespace metrical_level
{
using frame_cues::peakNear;

std::vector<size_t> chooseLevel (const std::vector<float>& activations, const Block2d<float>& spectrogram,
                                 std::vector<size_t> beatFrames, double frameRate, double minBpm)
{
    const size_t n = beatFrames.size();
    // Beat frames index both inputs, so their frame counts must agree.
    if (n < kMinimumBeats || spectrogram.rows != (int) activations.size())
        return beatFrames;

    const double median = frame_cues::medianInterval (beatFrames);
    // 60 * rate / median is the present tempo and 30 gives half of it: at 100 frames a second, a
    // median of 50 means 120 BPM, halved to 60.
    if (median <= 0.0 || 30.0 * frameRate / median < minBpm)
        return beatFrames;

    // The network's peaks are three frames wide: a beat's mark is the largest of them.
    double sums[2] = { 0.0, 0.0 };
    for (size_t i = 0; i < n; ++i)
        sums[i % 2] += peakNear (activations, (long) beatFrames[i], 1);
    // With nine beats, the even positions hold five and the odd ones four.
    const double means[2] = { sums[0] / (double) ((n + 1) / 2), sums[1] / (double) (n / 2) };
    const size_t stronger = means[1] > means[0] ? 1 : 0;
    if (means[1 - stronger] > kMaxWeakerShare * means[stronger])
        return beatFrames;

    const auto bass = frame_cues::rise (spectrogram, kBassBands);
    double onBeats = 0.0, between = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        onBeats += peakNear (bass, (long) beatFrames[i], 2);
        if (i + 1 < n)
            between += peakNear (bass, std::lround ((double) (beatFrames[i] + beatFrames[i + 1]) / 2.0), 2);
    }
    onBeats /= (double) n;
    between /= (double) (n - 1);
    // No bass at all tells nothing.
    if (! (onBeats > 0.0) || ! (between < kMaxBassBetweenShare * onBeats))
        return beatFrames;

    std::vector<size_t> kept;
    for (size_t i = stronger; i < n; i += 2)
        kept.push_back (beatFrames[i]);
    return kept;
}
}
