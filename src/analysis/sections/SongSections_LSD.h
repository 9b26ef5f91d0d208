#pragma once

#include "analysis/beats/Block2d.h"
#include "analysis/sections/SectionBoundaryCues.h"
#include "analysis/sections/SectionCleaning.h"
#include "analysis/sections/SectionSegment.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

/** Parameters of the Laplacian structural decomposition. The defaults are what every
    caller in the application passes. */
struct LsdParameters
{
    int lagFilterWidth = 13;         // median width along time in the lag domain (odd)
    int recurrenceWidth = 1;         // half-width of the diagonal band that gets no recurrence links
    int eigenvectorFilterWidth = 7;  // median width for smoothing the eigenvectors (odd)
    int embeddingSteps = 1;          // beat rows stacked before beats are compared
    int numMelBands = 128;
    int numMfcc = 13;
    bool useCosineDistance = true;   // 2 - cos distance (false: squared Euclidean)
    float pathWeight = -1.0f;        // weight of the recurrence graph; negative: balanced by degree
    bool useMeanAggregation = false; // constant-Q per beat by mean instead of median
    int reservedA = 5;               // not read by the analysis
    bool cleanSegments = true;       // clean and align the levels
    int widthDivisor = 1;            // divides the three filter widths (results kept odd)
    int numNeighbours = -1;          // recurrence links per beat; -1, -2: formulas (see buildRecurrenceMatrix)
    int reservedB = 10;              // not read by the analysis
    int secondsPerSection = 30;      // read only by preferredLevel
};

/** The record of fifteen settings that the section job hands to the analysis unchanged. */
using LsdSettings = LsdParameters;

/** Divides a song into sections at several levels of detail at once (Laplacian structural
    decomposition).

    Every beat interval is described by harmonic constant-Q features and MFCC; a graph links
    similar beats (recurrence) and successive beats (path); the eigenvectors of its
    normalised Laplacian are clustered into k = minClusters .. maxClusters clusters, one
    level per k. Runs of equal labels become segments, optionally cleaned of short pieces
    and aligned across levels.

    One object serves one analysis on one worker thread: build it, call analyze once, read
    the levels; the results live as long as the object.
*/
class SongSections_LSD
{
public:
    SongSections_LSD() = default;
    virtual ~SongSections_LSD() = default;

    //==============================================================================
    /** What one analysis runs on. */
    struct Input
    {
        std::shared_ptr<std::vector<float>> samples = {};            ///< mono
        /// Mono doubles (the song's analysis copy), each read as the float it rounds to: a float
        /// copy's results without holding that copy beside the features. Read when samples is null.
        std::shared_ptr<const std::vector<double>> analysisSamples = {};
        int sampleRate = 11025;
        std::shared_ptr<std::vector<double>> beatTimesInSeconds = {}; ///< the song's beats
        float bpm = 0.0f;                                             ///< not above 0: estimated from the beats
        int meterHint = 4;
        int minClusterCount = 2;
        int maxClusterCount = 13;
        const LsdParameters* parameters = nullptr; ///< null: keeps the current record
        std::string debugFolder = {};              ///< with debug, where intermediate matrices are written
        bool debug = false;
    };

    /** Runs the analysis. Returns true when the cluster labels were computed; false when there
        is no beat, the last beat lies before 10 s, the progress callback asked to stop (it
        receives percentages and returns true to stop; it may be empty), or the decomposition
        failed. With debug set and a non-empty debugFolder, intermediate matrices are written
        there; a dump that fails is logged and never ends the analysis. */
    bool analyze (const Input& input, std::function<bool (int)> progress);

    /** Raw segments of a level (0 = fewest clusters); empty for a level that does not exist. */
    void getSegments (int level, std::vector<SectionSegment>& out) const;

    /** Cleaned and aligned segments of a level (only when cleanSegments was on). */
    std::vector<SectionSegment> getCleanedSegments (int level) const;

    /** The cleaned level whose starts the boundary model chose (chooseShownLevelBoundaries); -1 for none. */
    int getRefinedLevel() const { return refinedLevel; }

    /** Number of levels: the row count of the cluster labels (0 before a successful run). */
    int getNumLevels() const { return clusterLabels != nullptr ? clusterLabels->rows : 0; }

    /** The level whose labels are spread most evenly among those with more segments than
        the song length suggests (no caller in the application). */
    int preferredLevel() const;

    /** Entropy of the labels of the level with k clusters (NaN when a label is unused). */
    double labelEntropy (int k) const;

    //==============================================================================
    // Steps of the analysis, public for tests and tools.

    /** Adds a boundary at frame 0 / time 0 when the first beat is later, and the song's end
        when it lies after the last beat. */
    static void padBeatBoundaries (std::vector<int>& frames, std::vector<double>& times, double songLength,
                                   int frameCount);

    /** The graphs and their decomposition grow with the square of the steps: at one step per
        beat an hour of music took gigabytes. Past kMostSteps steps, each step spans the fewest
        whole beats that bring the count within it (a 20-minute song at 120 BPM keeps its beats). */
    static constexpr size_t kMostSteps = 3000;

    /** Keeps every g-th boundary (the first and the last always) when there are more than
        mostSteps steps, g the smallest that leaves at most mostSteps. */
    static void thinBeatBoundaries (std::vector<int>& frames, std::vector<double>& times, size_t mostSteps);

    /** 4 when meterHint is a multiple of 4 (0 included), else 3. */
    static int beatsPerBarForMeter (int meterHint) { return meterHint % 4 == 0 ? 4 : 3; }

    /** The path graph compares the mean timbre of this many beats either side of each step
        (two bars of 4/4: enough to even out the beat-to-beat change of drums and melody). */
    static constexpr int kPathContextBeats = 8;

    /** Segments of the cleaned levels longer than this (seconds) are divided where the finer
        levels agree (splitLongSegments): both parts at least kShortestSplitSeconds long, a
        finer level agreeing with a start within kSplitToleranceSeconds of it. */
    static constexpr float kLongestSectionSeconds = 24.0f;
    static constexpr float kShortestSplitSeconds = 6.0f;
    static constexpr float kSplitToleranceSeconds = 0.5f;
    // Then every level but the finest gets the intro its finer levels show (separateIntros).
    // Then the boundaries every level offers are measured for the boundary model
    // (boundaryCandidates), which chooseShownLevelBoundaries applies.

    /** Gives the cleaned level shownLevel (the one a song will show first) the starts the learned
        boundary model keeps among every level's (SectionBoundaryModel), and every level right
        after it that showed alike the same. With a cuesFile, instead writes the candidates' cues
        there and leaves the levels as they are (a run to train the model on); false when that
        file cannot be written. Call once, after a successful analyze with cleanSegments. */
    bool chooseShownLevelBoundaries (int shownLevel, const std::string& cuesFile = {});

    /** Shortest section a cleaned level keeps, in seconds: 8 bars at level 0, 4 bars at
        levels 1 to 6, 2 bars from level 7 on, less one beat. */
    static float minimumSectionSeconds (int level, int beatsPerBar, float bpm);

    /** Laplacian, eigenvectors and k-means for every k; stores and returns the label matrix
        (empty pointer when the eigen decomposition fails). */
    std::shared_ptr<Block2d<int>> decomposeLaplacian (const Block2d<float>& graph, int minClusterCount,
                                                      int maxClusterCount, const std::string& debugFolder);

    /** Harmonic constant-Q dB per beat -> mutual-nearest-neighbour affinity, smoothed along
        the lag diagonals. False when progress asked to stop. */
    bool buildRecurrenceMatrix (const Block2d<float>& beatConstantQ, Block2d<float>& recurrence,
                                bool useCosineDistance, const std::function<bool (int)>& progress,
                                int& progressPercent, const std::string& debugFolder) const;

    /** exp (-d / sigma) of the squared MFCC distance d between successive beats; sigma is the
        median distance (or, when that is 0, the mean of the non-zero distances). With a
        contextBeats above 1, d compares the mean of that many beats up to each beat with the
        mean of as many after it, so the graph's path links weaken where the sound changes for
        a while (an instrument comes in) rather than from one beat to the next (kick, snare). */
    void computePathSimilarity (const Block2d<float>& beatMfcc, std::vector<float>& path, int contextBeats = 1) const;

    /** recurrence becomes mu x recurrence with (1 - mu) x path on the first off-diagonals. */
    void combineGraphs (Block2d<float>& recurrence, const std::vector<float>& path) const;

    /** MFCC of the samples, one row per frame (numMelBands, numMfcc). */
    std::shared_ptr<Block2d<float>> computeMfcc (const std::vector<float>& samples, int sampleRate) const;

    /** The same of double samples, each read as the float it rounds to. */
    std::shared_ptr<Block2d<float>> computeMfcc (const std::vector<double>& samples, int sampleRate) const;

    //==============================================================================
    LsdParameters params;
    double songLengthSeconds = 0.0;
    int minClusters = 5;
    int maxClusters = 5;
    std::vector<double> beatTimes;
    std::vector<int> beatFrames;
    std::shared_ptr<Block2d<int>> clusterLabels;
    std::vector<std::vector<SectionSegment>> cleanedLevels;
    std::vector<BoundaryCandidate> boundaryCandidates;

private:
    int refinedLevel = -1;

    void measureBoundaryCandidates (const Block2d<float>& beatConstantQ, const Block2d<float>& beatMfcc,
                                    const Block2d<float>& graph);

    template <typename Sample>
    bool analyzeSamples (const std::vector<Sample>& samples, const Input& input, const std::function<bool (int)>& progress);
};
