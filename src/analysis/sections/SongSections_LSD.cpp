/*
 * Finds a song's sections on several levels by spectral clustering of its beats. Samples become
 * constant-Q and MFCC frames, these are gathered per beat, and the two feature sets are joined
 * into one graph between beats. The graph's Laplacian eigenvectors are clustered once for each
 * cluster count, giving one label row per count, and the rows are then cleaned into levels.
 * analyze has to succeed first: it fills the beat times, labels, levels and boundary candidates
 * that the other public calls read. chooseShownLevelBoundaries may then replace the levels that
 * are shown.
 */
#include "analysis/sections/SongSections_LSD.h"

#include "analysis/FeatureFileWriters.h"
#include "analysis/sections/BeatGraphs.h"
#include "analysis/sections/BeatSynchronize.h"
#include "analysis/sections/SectionAnalysisHelpers.h"
#include "analysis/sections/SectionAudioFeatures.h"
#include "analysis/sections/SectionBoundaryModel.h"
#include "analysis/sections/SectionCleaning.h"
#include "analysis/sections/SectionConstantQ.h"
#include "analysis/sections/SectionIntro.h"
#include "analysis/sections/SectionMatrixUtils.h"
#include "analysis/sections/SpectralClustering.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>

namespace
{
// Diagnostic output must never end an analysis: failures are logged and skipped.
template <typename Write>
void dumpSafely (const std::string& what, Write&& write)
{
    try
    {
        write();
    }
    catch (const std::exception& e)
    {
        juce::Logger::writeToLog ("ERROR: section analysis dump " + juce::String (what) + ": " + e.what());
    }
}

// Setting the lowest bit makes the width odd, so that a filter has a middle: 41 / 4 gives 10 and
// then 11. A width smaller than the divisor gives 1, not 0.
int oddWidth (int width, int divisor)
{
    return (width / divisor) | 1;
}

// Tempo for the minimum section lengths when the caller has none: from the beat spacing.
float tempoOrEstimate (float bpm, const std::vector<double>& beats)
{
    if (bpm > 0.0f && std::isfinite (bpm))
        return bpm;
    std::vector<double> steps;
    // Repeated or backward beat times are skipped, as they would give a zero or negative step and
    // so no usable tempo.
    for (size_t i = 1; i < beats.size(); ++i)
        if (beats[i] > beats[i - 1])
            steps.push_back (beats[i] - beats[i - 1]);
    if (steps.empty())
        return 120.0f;
    // The median step decides, so a few missed beats do not change the tempo: steps of 0.5, 0.5
    // and 1.0 s give 0.5 s, which is 120 bpm. For an even count it is the upper of the two middle
    // steps.
    std::nth_element (steps.begin(), steps.begin() + (std::ptrdiff_t) (steps.size() / 2), steps.end());
    return (float) (60.0 / steps[steps.size() / 2]);
}
} // namespace

// When both sample vectors are set, samples is used; with neither, the result is false.
bool SongSections_LSD::analyze (const Input& input, std::function<bool (int)> progress)
{
    if (input.samples != nullptr)
        return analyzeSamples (*input.samples, input, progress);
    return input.analysisSamples != nullptr && analyzeSamples (*input.analysisSamples, input, progress);
}

template <typename Sample>
bool SongSections_LSD::analyzeSamples (const std::vector<Sample>& samples, const Input& input,
                                       const std::function<bool (int)>& progress)
{
    const auto& beatTimesInSeconds = input.beatTimesInSeconds;
    const int sampleRate = input.sampleRate, meterHint = input.meterHint;
    const int minClusterCount = input.minClusterCount, maxClusterCount = input.maxClusterCount;
    const float bpm = input.bpm;

    // The last beat must lie at 10 s or later. The comparison is negated so that a NaN time is
    // turned away too.
    if (beatTimesInSeconds == nullptr || beatTimesInSeconds->empty() || ! (beatTimesInSeconds->back() >= 10.0))
        return false;
    if (samples.empty() || sampleRate <= 0 || minClusterCount < 1 || maxClusterCount < minClusterCount)
        return false;

    if (input.parameters != nullptr)
        params = *input.parameters;
    const int beatsPerBar = beatsPerBarForMeter (meterHint);
    minClusters = minClusterCount;
    maxClusters = maxClusterCount;
    // The tail after the last whole second is part of the song too.
    songLengthSeconds = (double) samples.size() / (double) sampleRate;

    // Has to match the hop of the feature frames, because frameRate turns beat times into their
    // row numbers: 22050 / 512 is about 43 rows a second, so a beat at 10 s falls on about row
    // 430.
    const int hop = sectionFeatureHop (sampleRate);
    const double frameRate = (double) sampleRate / (double) hop;

    if (params.widthDivisor != 1 && params.widthDivisor > 0)
    {
        params.recurrenceWidth = oddWidth (params.recurrenceWidth, params.widthDivisor);
        params.lagFilterWidth = oddWidth (params.lagFilterWidth, params.widthDivisor);
        params.eigenvectorFilterWidth = oddWidth (params.eigenvectorFilterWidth, params.widthDivisor);
    }

    int percent = 10;
    // A true from progress means stop. The caller gets the same false as for unusable input and
    // can tell the two apart only by its own callback.
    if (progress && progress (percent))
        return false;

    // Empty unless both the debug flag and a folder are given; later stages take the empty string
    // as the sign to write nothing.
    const std::string dumpFolder = input.debug && ! input.debugFolder.empty() ? input.debugFolder : std::string();
    if (! dumpFolder.empty())
        dumpSafely (dumpFolder, [&] { std::filesystem::create_directories (dumpFolder); });

    //==============================================================================
    auto constantQ = computeHarmonicConstantQ (samples.data(), (int) samples.size(), sampleRate, dumpFolder, progress,
                                               percent);
    if (constantQ == nullptr)
        return false;
    // Converted in place and only now, as the separation before it works on plain magnitudes.
    amplitudeToDb (constantQ->data.data(), (int) constantQ->data.size(), true);

    auto mfccFrames = computeMfcc (samples, sampleRate);
    percent += 10;
    if (progress && progress (percent))
        return false;

    if (! dumpFolder.empty())
    {
        dumpSafely ("constQ.pspec",
                    [&]
                    {
                        WritePitchSpectrum (dumpFolder + "/constQ.pspec", *constantQ, (float) hop / (float) sampleRate,
                                            midiToHz (24, 440.0f), 252.0f, 36);
                    });
        writeBlockFile (dumpFolder + "/mfcc.mat", *mfccFrames);
    }

    //==============================================================================
    beatTimesToFrameIndices (*beatTimesInSeconds, frameRate, beatFrames, beatTimes);
    // The two feature grids can differ in length, so the shorter one sets the closing boundary and
    // both can be read up to it.
    const int frameCount = std::min (mfccFrames->rows, constantQ->rows);
    // Padding comes before thinning: thinning keeps the first and last boundary, so the kept steps
    // then still span the song from its start to its end.
    padBeatBoundaries (beatFrames, beatTimes, songLengthSeconds, frameCount);
    thinBeatBoundaries (beatFrames, beatTimes, kMostSteps);
    // Two boundaries are needed to enclose a single beat step.
    if (beatFrames.size() < 2)
        return false;

    Block2d<float> beatConstantQ, beatMfcc;
    beatSynchronize (*constantQ, beatConstantQ, beatFrames, params.useMeanAggregation, 1.0f, 0, 0);
    beatSynchronize (*mfccFrames, beatMfcc, beatFrames, true, 1.0f, 0, 0);
    // The frame features of a long song weigh as much as its analysis signal; the rest of the
    // analysis works on beats.
    constantQ.reset();
    mfccFrames.reset();
    if (! dumpFolder.empty())
    {
        dumpSafely ("beatchroma",
                    [&]
                    {
                        WriteBeatSyncChroma (dumpFolder + "/" + "constQ" + ".beatchroma", beatConstantQ, beatTimes);
                        WriteBeatSyncChroma (dumpFolder + "/mfcc" + ".beatchroma", beatMfcc, beatTimes);
                    });
    }

    //==============================================================================
    Block2d<float> graph;
    if (! buildRecurrenceMatrix (beatConstantQ, graph, params.useCosineDistance, progress, percent, dumpFolder))
        return false;

    std::vector<float> path;
    // The recurrence graph comes from the constant-Q and the path from the MFCCs, so harmony and
    // timbre both shape the clusters.
    computePathSimilarity (beatMfcc, path, kPathContextBeats);
    combineGraphs (graph, path);
    keepSmallerOfMirroredCells (graph);
    if (! dumpFolder.empty())
        writeBlockFile (dumpFolder + "/combined.mat", graph);

    decomposeLaplacian (graph, minClusters, maxClusters, dumpFolder);
    if (progress && progress (percent + 20))
        return false;
    if (clusterLabels == nullptr)
        return false;

    if (! dumpFolder.empty())
    {
        writeBlockFile (dumpFolder + "/all_clusters.mat", *clusterLabels);
        dumpSafely ("beats.vec",
                    [&] { WriteVector (dumpFolder + "/beats.vec", std::vector<float> (beatTimes.begin(), beatTimes.end())); });
    }

    //==============================================================================
    if (params.cleanSegments)
    {
        const float tempo = tempoOrEstimate (bpm, *beatTimesInSeconds);
        std::vector<float> minDurations;
        // One minimum for each label row, in the same order, as buildCleanedLevels pairs them by
        // level.
        for (int level = 0; level < clusterLabels->rows; ++level)
            minDurations.push_back (minimumSectionSeconds (level, beatsPerBar, tempo));
        buildCleanedLevels (*clusterLabels, beatTimes, cleanedLevels, minDurations,
                            dumpFolder.empty() ? std::string() : dumpFolder + "/merged");
        // Here an anchor is a start that at least 4 levels from level 1 on share, and a start
        // moves by 3 seconds at most. Splitting and the intro cut follow, so they work on starts
        // that already agree across levels.
        alignLevelBoundariesToCoarser (cleanedLevels, 1, 4, 3);
        splitLongSegments (cleanedLevels, kLongestSectionSeconds, kShortestSplitSeconds, kSplitToleranceSeconds);
        IntroRule intro;
        // Four beats to the bar at 120 bpm make 2 s.
        intro.barSeconds = (float) beatsPerBar * 60.0f / tempo;
        separateIntros (cleanedLevels, intro);
        // Comes last because the candidates are taken from the starts that aligning, splitting and
        // the intro cut leave. It also has to happen in this function, as the beat features and
        // the graph are its locals.
        measureBoundaryCandidates (beatConstantQ, beatMfcc, graph);

        if (! dumpFolder.empty())
            for (size_t i = 0; i < cleanedLevels.size(); ++i)
            {
                const auto name = dumpFolder + "/merged/alignfused_level" + std::to_string (i + 2) + ".sections";
                dumpSafely (name, [&] { writeSectionList (name, cleanedLevels[i]); });
            }
    }
    return true;
}

void SongSections_LSD::measureBoundaryCandidates (const Block2d<float>& beatConstantQ, const Block2d<float>& beatMfcc,
                                                  const Block2d<float>& graph)
{
    boundaryCandidates = collectBoundaryCandidates (cleanedLevels, beatTimes);
    // No level has been picked for showing yet, hence -1; chooseShownLevelBoundaries fills in that
    // cue later.
    measureBoundaryCues (boundaryCandidates, { .levels = &cleanedLevels,
                                               .shownLevel = -1,
                                               .beatTimes = &beatTimes,
                                               .beatConstantQ = &beatConstantQ,
                                               .beatMfcc = &beatMfcc,
                                               .affinity = &graph,
                                               .songSeconds = songLengthSeconds });
}

// With a cuesFile it only writes the cues and leaves the levels alone, returning whether that
// worked. Otherwise it returns true, even when shownLevel is out of range and nothing changes.
bool SongSections_LSD::chooseShownLevelBoundaries (int shownLevel, const std::string& cuesFile)
{
    // The cue is set anew for every candidate, to 0 as well as 1, so a second call with another
    // level keeps nothing from the first.
    for (auto& c : boundaryCandidates)
        c.cues[(size_t) BoundaryCue::onShownLevel] =
            shownLevel >= 0 && (size_t) shownLevel < c.onLevel.size() && c.onLevel[(size_t) shownLevel] ? 1.0f : 0.0f;
    if (! cuesFile.empty())
        return writeBoundaryCues (cuesFile, boundaryCandidates); // a run for the model's training
    if (shownLevel < 0 || (size_t) shownLevel >= cleanedLevels.size())
        return true;
    // The levels after it that show alike stand for it in the hierarchy (which keeps the first
    // of them); they take the new starts too, so that the hierarchy keeps the same levels.
    const auto before = cleanedLevels[(size_t) shownLevel];
    const auto chosen = chooseShownBoundaries (before, boundaryCandidates, sectionBoundaryModel(), songLengthSeconds);
    // Levels are compared with the copy in before, since the shown level itself already holds the
    // new starts after the first round. The first level that looks different ends the run, even if
    // a later one would match again.
    for (size_t level = (size_t) shownLevel; level < cleanedLevels.size(); ++level)
    {
        if (level > (size_t) shownLevel && ! levelsShowAlike (cleanedLevels[level], before))
            break;
        cleanedLevels[level] = chosen;
    }
    refinedLevel = shownLevel;
    return true;
}

float SongSections_LSD::minimumSectionSeconds (int level, int beatsPerBar, float bpm)
{
    // Sections of a song last 4 bars or more: levels 4 to 6 keep 4 bars and the finest ones 2
    // (shorter pieces are phrases, which the finer levels still show as their own boundaries).
    const int bars = level == 0 ? 8 : level <= 6 ? 4 : 2;
    // One beat is taken off, so a section that falls a beat short of the full bars is not merged
    // away. With 4 beats to the bar at 120 bpm, level 0 asks for 31 beats or 15.5 s, levels 1 to 6
    // for 7.5 s and finer ones for 3.5 s.
    return (float) (beatsPerBar * bars - 1) * 60.0f / bpm;
}

// Makes the boundaries enclose the whole song, so that the stretches before the first and after
// the last beat get a step too. Beats at 0.5 and 1.0 s in a song of 1.6 s become 0, 0.5, 1.0 and
// 1.6. Both vectors grow together and must stay equally long.
void SongSections_LSD::padBeatBoundaries (std::vector<int>& frames, std::vector<double>& times, double songLength,
                                          int frameCount)
{
    if (! frames.empty() && frames.front() != 0)
    {
        frames.insert (frames.begin(), 0);
        times.insert (times.begin(), 0.0);
    }
    // Nothing is added when the last beat already lies at or past the song's end, as that would
    // make an empty or backward step.
    if (times.empty() || songLength > times.back())
    {
        times.push_back (songLength);
        frames.push_back (frameCount);
    }
}

void SongSections_LSD::thinBeatBoundaries (std::vector<int>& frames, std::vector<double>& times, size_t mostSteps)
{
    if (frames.size() != times.size() || frames.size() < 2 || mostSteps < 1 || frames.size() - 1 <= mostSteps)
        return;
    const size_t steps = frames.size() - 1;
    // Rounds up, so the number of steps left cannot exceed mostSteps: 1000 steps with a limit of
    // 400 give a stride of 3 and 334 steps, where a stride of 2 would leave 500.
    const size_t stride = (steps + mostSteps - 1) / mostSteps;
    size_t kept = 0;
    // Compacts in place; kept never runs ahead of i, so no entry is overwritten before it is read.
    for (size_t i = 0; i < steps; i += stride, ++kept)
    {
        frames[kept] = frames[i];
        times[kept] = times[i];
    }
    // The end boundary is kept whether or not the stride lands on it, so the last step may be
    // shorter than the others.
    frames[kept] = frames.back();
    times[kept] = times.back();
    frames.resize (kept + 1);
    times.resize (kept + 1);
}

std::shared_ptr<Block2d<int>> SongSections_LSD::decomposeLaplacian (const Block2d<float>& graph, int minClusterCount,
                                                                    int maxClusterCount, const std::string& debugFolder)
{
    using Clustering = SpectralClustering<Eigen::MatrixXf, Eigen::VectorXf>;
    Clustering clustering (maxClusterCount, 20, false);

    const int n = graph.rows;
    Eigen::MatrixXf affinity (n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            affinity (i, j) = graph.at (i, j);

    Eigen::MatrixXf laplacian;
    Clustering::laplacian (affinity, laplacian);
    // One decomposition with the eigenvectors for the largest count serves all the cluster counts
    // below.
    if (! Clustering::decompose (laplacian, clustering.eigenvalues, clustering.eigenvectors, clustering.maxClusters))
    {
        std::cout << "Failed to decompose the Laplacian" << std::endl;
        return {};
    }
    if (clustering.verbose)
    {
        std::cout << "The eigenvalues size: " << clustering.eigenvalues.size() << "\n"
                  << clustering.eigenvalues.transpose() << std::endl;
        std::cout << "Eigenvectors shape: " << clustering.eigenvectors.rows() << " x "
                  << clustering.eigenvectors.cols() << "\n"
                  << clustering.eigenvectors << std::endl;
    }

    if (! debugFolder.empty())
        writeEigenMatrixFile (debugFolder + "/eigenvectors.mat", clustering.eigenvectors);
    // Smoothing comes before the loop over k, so each count clusters the same smoothed vectors;
    // the unsmoothed ones survive only in the dump above.
    clustering.smoothEigenvectors (params.eigenvectorFilterWidth);
    if (! debugFolder.empty())
        writeEigenMatrixFile (debugFolder + "/eigenvectors_smoothed.mat", clustering.eigenvectors);

    // Row 0 belongs to the smallest count: with counts 2 to 12 there are 11 rows, and k = 5 fills
    // row 3.
    clusterLabels = std::make_shared<Block2d<int>> (maxClusterCount - minClusterCount + 1, n);
    for (int k = minClusterCount; k <= maxClusterCount; ++k)
    {
        const auto labels = clustering.cluster (k);
        std::copy (labels.begin(), labels.end(), clusterLabels->rowPointer (k - minClusterCount));
    }
    return clusterLabels;
}

// Gives the runs of the raw labels, without merging, aligning or chosen boundaries;
// getCleanedSegments gives the levels after those steps.
void SongSections_LSD::getSegments (int level, std::vector<SectionSegment>& out) const
{
    out.clear();
    if (clusterLabels != nullptr)
        segmentsFromLabels (level, *clusterLabels, beatTimes, out);
}

std::vector<SectionSegment> SongSections_LSD::getCleanedSegments (int level) const
{
    if (level < 0 || (size_t) level >= cleanedLevels.size())
        return {};
    return cleanedLevels[(size_t) level];
}

// Entropy, in natural logarithms, of how the beats spread over the k labels. It counts beats, not
// seconds: with k = 2 and a 3 to 1 split it is about 0.56. A count outside the analysed range
// gives NaN.
double SongSections_LSD::labelEntropy (int k) const
{
    const int level = k - minClusters;
    if (clusterLabels == nullptr || level < 0 || level >= clusterLabels->rows || clusterLabels->cols == 0)
        return std::nan ("");
    std::vector<int> counts ((size_t) std::max (0, k), 0);
    for (int m = 0; m < clusterLabels->cols; ++m)
    {
        const int label = clusterLabels->at (level, m);
        if (label >= 0 && label < k)
            ++counts[(size_t) label];
    }
    double entropy = 0.0;
    for (int c : counts)
    {
        const double p = (double) c / (double) clusterLabels->cols;
        entropy -= p * std::log (p); // an unused label gives 0 x -inf: NaN, never chosen
    }
    return entropy;
}

int SongSections_LSD::preferredLevel() const
{
    // A level must have more segments than the song's length suggests: 200 s at 30 s per section
    // give 6, so at least 7 segments are needed. Very short songs still need 3.
    const int q = params.secondsPerSection > 0 ? (int) std::floor (songLengthSeconds / params.secondsPerSection) : 0;
    const int threshold = q >= 3 ? q : 2;
    int chosen = -1;
    double best = 0.0;
    std::vector<SectionSegment> segments;
    for (int k = minClusters; k <= maxClusters; ++k)
    {
        // ln k is the largest entropy k labels can have, so the score lies between 0 and 1 and
        // different counts can be compared; the 3 to 1 split scores about 0.81. For k = 1 this is
        // 0 / 0, a NaN.
        const double score = labelEntropy (k) / std::log ((double) k);
        getSegments (k - minClusters, segments);
        // A NaN score fails this test, and on equal scores the smaller count stays.
        if (score > best && (int) segments.size() > threshold)
        {
            best = score;
            chosen = k - minClusters;
        }
    }
    // With no level chosen, the finest one is taken.
    return chosen >= 0 ? chosen : maxClusters - minClusters;
}
