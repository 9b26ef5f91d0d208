#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

/** The line vertices of one channel of the OpenGL waveform view, built without a GL context.

    Vertices are in normalised device coordinates: x from -1 (left) to 1 (right), y the sample value
    itself. A range of more than one sample per pixel column is reduced to a minimum and a maximum
    per column, so a list never holds much more than two vertices per horizontal pixel. Any thread.
*/
namespace WaveformVertices
{
    /** One vertex: the position attribute of the view's shader (two floats, 8 bytes). */
    struct Vertex
    {
        float x, y;
    };

    /** Samples per pixel column for visibleCount samples over widthPixels: the whole part of
        their ratio, at least 1 (also for a width of 0). */
    int64_t samplesPerPixelFor (int64_t visibleCount, int widthPixels);

    /** The most vertices build() can write for a view widthPixels wide, whatever the range: what
        a list reserves, so that its room follows the screen, not the song's length. */
    size_t maxVerticesFor (int widthPixels);

    /** The minimum and maximum of every whole run of kSummaryRun samples of a channel, so that
        a column spanning many runs is reduced without reading its samples again. */
    struct Summary
    {
        static constexpr int64_t kSummaryRun = 256;
        std::vector<float> minima, maxima;
    };

    /** Fills out (cleared first) with the extremes of each whole run of samples[0, numSamples). */
    void summarise (const float* samples, int64_t numSamples, Summary& out);

    /** Fills out (cleared first) with the vertices of samples[visibleStart, visibleStart +
        visibleCount) shown widthPixels wide: one per sample at one sample per pixel, else a
        minimum then a maximum per block of samplesPerPixel samples. Samples outside
        [0, numSamples) are never read. With a summary of these samples, the whole runs inside a
        block are read from it (the vertices are the same). Returns the samples per pixel used. */
    int64_t build (const float* samples, int64_t numSamples, int64_t visibleStart, int64_t visibleCount,
               int widthPixels, std::vector<Vertex>& out, const Summary* summary = nullptr);

    /** Whether a list of numVertices is drawn as one connected strip (fewer vertex pairs than the
        viewport is wide: one sample per pixel or fewer) rather than as separate min/max lines. */
    bool drawsAsLineStrip (size_t numVertices, int viewportWidthPixels);
}
