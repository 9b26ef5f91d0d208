// Times the section analysis (Laplacian structural decomposition) on a four-minute
// synthetic song at the analysis rate of 11025 Hz and prints each stage and the peak memory.
//
//   lyrovant-bench-sections
//
// Stages: features (harmonic constant-Q and MFCC), recurrence and path graphs, eigen
// decomposition of the Laplacian, k-means for 2 ... 13 clusters with segment cleaning, and
// the whole analysis as the section job runs it. Targets: whole <= 3 s on one core,
// peak memory <= 400 MB. Then a 20-minute song through the whole analysis, which must finish.

#include "BenchSupport.h"
#include "analysis/sections/BeatGraphs.h"
#include "analysis/sections/BeatSynchronize.h"
#include "analysis/sections/SectionAnalysisHelpers.h"
#include "analysis/sections/SectionCleaning.h"
#include "analysis/sections/SectionConstantQ.h"
#include "analysis/sections/SongSections_LSD.h"
#include "analysis/sections/SpectralClustering.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>

using bench::peakResidentKb;
using bench::secondsSince;

namespace
{
constexpr int kRate = 11025;
constexpr double kPi = 3.14159265358979323846;
constexpr double kBpm = 120.0;

/** Sections of 8 bars (intro, verse, chorus, verse, chorus, bridge, chorus, ...), the plan
    repeating every four minutes: drums on every beat and one chord progression per kind of
    section (fixed seed). */
std::vector<float> syntheticSong (int seconds)
{
    // Samples are counted in int, which leaves ample room here: the 1200 s song needs 1200 * 11025
    // = 13,230,000 of them.
    const int length = seconds * kRate;
    std::vector<float> s ((size_t) length, 0.0f);
    std::mt19937 random (5);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    const double beat = 60.0 / kBpm;
    const std::vector<std::vector<double>> progressions { { 57, 60, 64, 62 }, { 55, 59, 62, 64 },
                                                          { 53, 57, 60, 55 }, { 50, 53, 57, 48 } };
    // Each entry indexes a progression and lasts 32 beats, or 16 s at 120 BPM. A 240 s song has
    // 480 beats, so it ends with entry 14; only the longer song wraps round to the start.
    const int plan[] = { 0, 1, 2, 1, 2, 3, 2, 2, 1, 2, 3, 2, 1, 2, 0, 0 };
    // Half a second is 5512.5 samples and the cast keeps 5512. The drums therefore run slightly
    // ahead of the grid from beatTimes: 200 samples, about 18 ms, at beat 400.
    const int beatSamples = (int) (beat * kRate);
    // Only beats that fit whole are written, so the inner loop cannot run past the buffer. For 240
    // s the last 240 samples stay silent.
    for (int b = 0; (b + 1) * beatSamples < length; ++b)
    {
        const int section = plan[(size_t) ((b / 32) % 16)];
        const double note = progressions[(size_t) section][(size_t) ((b / 4) % 4)];
        // Converts a MIDI note number to hertz, with note 69 at 440 Hz: note 57 is one octave
        // lower, 220 Hz.
        const double f = 440.0 * std::pow (2.0, (note - 69.0) / 12.0);
        for (int i = 0; i < beatSamples; ++i)
        {
            const size_t at = (size_t) (b * beatSamples + i);
            const double t = (double) at / kRate;
            // The factors 1.26 and 1.5 add a major third and a fifth, so each progression note
            // sounds as a major triad.
            s[at] += 0.15f * (float) (std::sin (2 * kPi * f * t) + std::sin (2 * kPi * f * 1.26 * t)
                                      + std::sin (2 * kPi * f * 1.5 * t));
            // The burst falls to 1/e after 200 samples, about 18 ms, and starts afresh with each
            // beat because i does.
            s[at] += 0.4f * noise (random) * std::exp (-(float) i / 200.0f);
        }
    }
    return s;
}

// Builds a strict beat grid that starts at zero and stops before the last half second. For 240 s
// that gives 479 beats, the last at 239.0 s.
std::shared_ptr<std::vector<double>> beatTimes (int seconds)
{
    auto beats = std::make_shared<std::vector<double>>();
    for (double t = 0.0; t < seconds - 0.5; t += 60.0 / kBpm)
        beats->push_back (t);
    return beats;
}

} // namespace

// Runs the stages by hand for their separate times, then analyzes the same song through analyze,
// then the long one. Missed time or memory targets do not change the exit code; a failed
// decomposition or analysis does.
int main()
{
    const auto song = std::make_shared<std::vector<float>> (syntheticSong (240));
    const auto beats = beatTimes (240);
    // Taken once the song exists, so its samples, about 10 MB, belong to the baseline and not to
    // the analysis.
    const long baseKb = peakResidentKb();

    // Stage by stage, as the analysis runs them.
    SongSections_LSD steps;
    auto clock = std::chrono::steady_clock::now();
    int percent = 0;
    auto constantQ = computeHarmonicConstantQ (song->data(), (int) song->size(), kRate, {}, {}, percent);
    // Converts the matrix in place, so it must come before beatSynchronize reads it below.
    amplitudeToDb (constantQ->data.data(), (int) constantQ->data.size(), true);
    const auto mfcc = steps.computeMfcc (*song, kRate);
    std::vector<int> frames;
    std::vector<double> times;
    // The second argument is the feature frame rate, sample rate over hop, which turns beat times
    // in seconds into frame indices.
    beatTimesToFrameIndices (*beats, (double) kRate / sectionFeatureHop (kRate), frames, times);
    // The smaller row count is the limit because the same boundaries index both matrices, and one
    // may have fewer frames than the other.
    SongSections_LSD::padBeatBoundaries (frames, times, (double) song->size() / kRate,
                                         std::min (constantQ->rows, mfcc->rows));
    Block2d<float> beatQ, beatMfcc;
    // Both features are pooled over the same frames, so a given row means the same beat interval
    // in each. combineGraphs relies on that when it merges the graphs made from them.
    beatSynchronize (*constantQ, beatQ, frames, false, 1.0f, 0, 0);
    beatSynchronize (*mfcc, beatMfcc, frames, true, 1.0f, 0, 0);
    const double featureSeconds = secondsSince (clock);

    clock = std::chrono::steady_clock::now();
    Block2d<float> graph;
    steps.buildRecurrenceMatrix (beatQ, graph, true, {}, percent, {});
    std::vector<float> path;
    steps.computePathSimilarity (beatMfcc, path, SongSections_LSD::kPathContextBeats);
    steps.combineGraphs (graph, path);
    // This is the last change to the graph; the affinity matrix below is copied from its result.
    keepSmallerOfMirroredCells (graph);
    const double graphSeconds = secondsSince (clock);

    using Clustering = SpectralClustering<Eigen::MatrixXf, Eigen::VectorXf>;
    clock = std::chrono::steady_clock::now();
    // 13 is the largest cluster count tried. It recurs in decompose, smoothEigenvectors and the
    // loop over k, and sets the 12 label rows, so these must change together.
    Clustering clustering (13, 20, false);
    // RowMajor describes how the graph's buffer is laid out, while MatrixXf stores columns first.
    // The assignment makes a reordered copy, so graph itself stays intact.
    Eigen::MatrixXf affinity = Eigen::Map<const Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>> (
        graph.data.data(), graph.rows, graph.cols);
    Eigen::MatrixXf laplacian;
    Clustering::laplacian (affinity, laplacian);
    // A failure does not stop the run: the later stages still execute, and the result shows in the
    // printout and the exit code.
    const bool decomposed = Clustering::decompose (laplacian, clustering.eigenvalues, clustering.eigenvectors, 13);
    const double eigenSeconds = secondsSince (clock);

    clock = std::chrono::steady_clock::now();
    clustering.smoothEigenvectors (13);
    Block2d<int> labels (12, graph.rows);
    // Row k - 2 holds the labels for k clusters: k = 2 fills row 0 and k = 13 fills row 11.
    for (int k = 2; k <= 13; ++k)
    {
        // The copy has no bounds check, so cluster must return no more than graph.rows labels.
        const auto row = clustering.cluster (k);
        std::copy (row.begin(), row.end(), labels.rowPointer (k - 2));
    }
    SectionLevels cleaned;
    std::vector<float> minDurations;
    // One minimum duration per label row, in the same order, with level 0 being the split into two
    // clusters.
    for (int level = 0; level < 12; ++level)
        minDurations.push_back (SongSections_LSD::minimumSectionSeconds (level, 4, (float) kBpm));
    buildCleanedLevels (labels, times, cleaned, minDurations, {});
    // Alignment and splitting both work on the cleaned levels, so they must follow
    // buildCleanedLevels.
    alignLevelBoundariesToCoarser (cleaned, 1, 4, 3);
    splitLongSegments (cleaned, SongSections_LSD::kLongestSectionSeconds, SongSections_LSD::kShortestSplitSeconds,
                       SongSections_LSD::kSplitToleranceSeconds);
    const double clusterSeconds = secondsSince (clock);

    // The whole analysis through its entry point.
    clock = std::chrono::steady_clock::now();
    // A fresh object, so the timed run computes everything itself and takes over nothing from the
    // stages above.
    SongSections_LSD lsd;
    const bool ok
        = lsd.analyze ({ .samples = song, .sampleRate = kRate, .beatTimesInSeconds = beats, .bpm = (float) kBpm }, {});
    const double wholeSeconds = secondsSince (clock);
    // Read before the long song is made, so that song cannot raise this figure. The buffers of the
    // separate stages are still alive and do count towards it.
    const long peakKb = peakResidentKb();

    std::printf ("section analysis of a 240 s song at %d Hz, %d beat intervals, %d feature frames\n", kRate,
                 graph.rows, constantQ->rows);
    std::printf ("%-34s %8.3f s\n", "features (constant-Q, MFCC, beats)", featureSeconds);
    std::printf ("%-34s %8.3f s\n", "recurrence and path graphs", graphSeconds);
    std::printf ("%-34s %8.3f s%s\n", "eigen decomposition", eigenSeconds, decomposed ? "" : " (FAILED)");
    std::printf ("%-34s %8.3f s\n", "k-means 2..13 and cleaning", clusterSeconds);
    std::printf ("%-34s %8.3f s%s\n", "whole analysis (analyze)", wholeSeconds, ok ? "" : " (FAILED)");
    std::printf ("%-34s %8.1f MB (%.1f MB before the analysis)\n", "peak resident memory", peakKb / 1024.0,
                 baseKb / 1024.0);
    if (ok)
    {
        std::vector<SectionSegment> coarse;
        lsd.getSegments (0, coarse);
        std::printf ("levels %d, level 0: %zu raw and %zu cleaned segments\n", lsd.getNumLevels(), coarse.size(),
                     lsd.getCleanedSegments (0).size());
    }
    std::printf ("\ntargets: whole <= 3 s on one core, peak <= 400 MB\n");

    // A long song must finish; its memory is the peak of the whole process so far.
    constexpr int kLongSeconds = 20 * 60;
    const auto longSong = std::make_shared<std::vector<float>> (syntheticSong (kLongSeconds));
    // Restarted after the song is generated, so its synthesis is not timed; building the beat grid
    // is.
    clock = std::chrono::steady_clock::now();
    SongSections_LSD longLsd;
    const bool longOk = longLsd.analyze ({ .samples = longSong,
                                           .sampleRate = kRate,
                                           .beatTimesInSeconds = beatTimes (kLongSeconds),
                                           .bpm = (float) kBpm },
                                         {});
    const double longSeconds = secondsSince (clock);
    std::printf ("\n%-34s %8.3f s%s, peak resident memory %.1f MB, %d levels\n", "whole analysis of a 1200 s song",
                 longSeconds, longOk ? "" : " (FAILED)", peakResidentKb() / 1024.0, longOk ? longLsd.getNumLevels() : 0);
    return ok && decomposed && longOk ? 0 : 1;
}
