/*
 * Turns a range of one channel's samples into line vertices. build first picks the samples per
 * pixel, then writes one vertex per sample, or a minimum and a maximum per block. Blocks start at
 * multiples of their own size, not at the range's start, so scrolling does not regroup the
 * samples. A Summary passed to build must have been filled by summarise from the same samples.
 */
#include "ui/opengl/WaveformVertices.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

namespace WaveformVertices
{
int64_t samplesPerPixelFor (int64_t visibleCount, int widthPixels)
{
    // The division rounds down, so there can be more blocks than pixels: 1000 samples over 300
    // pixels give 3 per pixel and about 333 blocks.
    return std::max<int64_t> (1, visibleCount / std::max (1, widthPixels));
}

size_t maxVerticesFor (int widthPixels)
{
    // At one sample per pixel fewer than 2 W samples are shown. At k >= 2 samples per pixel the
    // range spans at most (k + 1) W / k + 1 <= 1.5 W + 1 blocks, and one more pair follows them.
    return 3 * (size_t) std::max (1, widthPixels) + 4;
}

void summarise (const float* samples, int64_t numSamples, Summary& out)
{
    // A shorter rest gets no entry: 1000 samples give 3 runs, and samples 768 to 999 are left to
    // direct reading.
    const auto runs = (size_t) (std::max<int64_t> (0, numSamples) / Summary::kSummaryRun);
    out.minima.resize (runs);
    out.maxima.resize (runs);
    for (size_t r = 0; r < runs; ++r)
    {
        const auto extremes = juce::FloatVectorOperations::findMinAndMax (samples + (int64_t) r * Summary::kSummaryRun,
                                                                          (size_t) Summary::kSummaryRun);
        out.minima[r] = extremes.getStart();
        out.maxima[r] = extremes.getEnd();
    }
}

namespace
{
/** The extremes of samples[from, to) (not empty): the whole runs the summary holds from it, the
    samples before and after them directly. */
juce::Range<float> extremesOf (const float* samples, int64_t from, int64_t to, const Summary* summary)
{
    constexpr auto run = Summary::kSummaryRun;
    // Rounded up to the first run that starts inside the range. For samples 100 to 1100 the runs 1
    // to 3 cover 256 to 1023; 100 to 255 and 1024 to 1099 are read directly.
    const auto firstRun = (from + run - 1) / run;
    const auto endRun = summary != nullptr ? std::min (to / run, (int64_t) summary->minima.size()) : 0;
    // Also taken without a summary, as endRun is then 0; below this point summary is not null.
    if (endRun - firstRun < 2)
        return juce::FloatVectorOperations::findMinAndMax (samples + from, (size_t) (to - from));

    auto lowest = juce::FloatVectorOperations::findMinimum (summary->minima.data() + firstRun, (int) (endRun - firstRun));
    auto highest = juce::FloatVectorOperations::findMaximum (summary->maxima.data() + firstRun, (int) (endRun - firstRun));
    auto include = [&] (int64_t a, int64_t b)
    {
        if (a >= b)
            return;
        const auto part = juce::FloatVectorOperations::findMinAndMax (samples + a, (size_t) (b - a));
        lowest = std::min (lowest, part.getStart());
        highest = std::max (highest, part.getEnd());
    };
    include (from, firstRun * run);
    include (endRun * run, to);
    return { lowest, highest };
}
} // namespace

int64_t build (const float* samples, int64_t numSamples, int64_t visibleStart, int64_t visibleCount, int widthPixels,
               std::vector<Vertex>& out, const Summary* summary)
{
    out.clear();
    const auto samplesPerPixel = samplesPerPixelFor (visibleCount, widthPixels);
    if (visibleCount <= 0 || samples == nullptr)
        return samplesPerPixel;

    out.reserve (maxVerticesFor (widthPixels));
    // With start 1005, count 1000 and width 100 there are 10 samples per pixel: blocks 100 to 199
    // are whole, block 200 is the part block, and columns is 101.
    const auto firstBlock = visibleStart / samplesPerPixel;
    const auto endBlock = (visibleStart + visibleCount) / samplesPerPixel;
    const auto columns = (float) (endBlock - firstBlock + 1);
    const auto s0 = firstBlock * samplesPerPixel;
    const auto s1 = endBlock * samplesPerPixel;
    // Runs from -1 for column 0 to just under 1 for the last: 2 * 100 / 101 - 1 is about 0.98.
    auto xOf = [columns] (int64_t j) { return 2.0f * (float) j / columns - 1.0f; };

    if (samplesPerPixel == 1)
    {
        // Indices without a sample are skipped, but x still counts from s0, so the rest keep their
        // places.
        for (auto k = std::max<int64_t> (s0, 0); k < std::min (s1, numSamples); ++k)
            out.push_back ({ xOf (k - s0), samples[k] });
        return samplesPerPixel;
    }

    // A block clipped to the samples there are; blocks wholly outside give nothing.
    auto addMinMax = [&] (int64_t from, int64_t to, float x)
    {
        from = std::max<int64_t> (from, 0);
        to = std::min (to, numSamples);
        if (from >= to)
            return;
        const auto extremes = extremesOf (samples, from, to, summary);
        out.push_back ({ x, extremes.getStart() });
        out.push_back ({ x, extremes.getEnd() });
    };
    int64_t j = 0;
    // j advances even when a block adds nothing, which leaves a gap instead of shifting later
    // columns.
    for (auto s = s0; s < s1; s += samplesPerPixel, ++j)
        addMinMax (s, s + samplesPerPixel, xOf (j));
    // The part block at the range's end.
    addMinMax (s1, s1 + samplesPerPixel, xOf (j));
    return samplesPerPixel;
}

bool drawsAsLineStrip (size_t numVertices, int viewportWidthPixels)
{
    // In a viewport 800 wide, 500 vertices are 250 pairs and form a strip; 1600 are 800 pairs and
    // become separate lines.
    return (int64_t) (numVertices / 2) < (int64_t) viewportWidthPixels;
}
}
