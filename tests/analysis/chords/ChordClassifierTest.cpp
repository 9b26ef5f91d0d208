/*
 * Checks the chord recogniser from chroma to labelled time segments. In classify, each band's
 * models score the frames, the band scores are fused by weight, a Viterbi pass picks one label per
 * frame, and getLabeledSegments joins equal neighbours into segments. The tests take these steps
 * one at a time, writing fields such as labelPath, scores or framePeriod directly, and then run
 * classify as a whole for its results, progress values, refusals and stops. Models must be set
 * before any of this, because they create the band classifiers and size the transition tables.
 */
#include "analysis/chords/ChordClassifier.h"
#include "analysis/chords/GmmClassifier.h"
#include "analysis/chords/TemplateChordModels.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <string_view>

namespace
{
constexpr double kTolerance = 1e-12;

std::string pathIn (const testing_support::TempFolder& folder, const char* name)
{
    return (folder / name).getFullPathName().toStdString();
}

Block2d<double> matrixOf (std::initializer_list<std::initializer_list<double>> rows)
{
    // The first row sets the column count. There must be at least one row and none may be longer
    // than the first, since each is copied in unchecked.
    Block2d<double> m ((int) rows.size(), (int) rows.begin()->size());
    int r = 0;
    for (const auto& row : rows)
        std::copy (row.begin(), row.end(), m.rowPointer (r++));
    return m;
}

/** Uniform log tables: stay with d, move anywhere else with (1 - d) / (n - 1). */
struct LogTables
{
    std::vector<double> initial;
    Block2d<double> transitions;
};

LogTables uniformTables (int n, double d)
{
    // The tables come from the same function that fills the real models, so the decoder is tested
    // on what it gets in use. With n = 3 and d = 0.5, each move to another state has probability
    // 0.25.
    ChordRecognitionModelData data;
    data.setUniformTransitions (n, d);
    return { data.hmm.initialLogProbabilities, data.hmm.transitionLogMatrix };
}

std::shared_ptr<ChordRecognitionModelData> templateModels (int numBands)
{
    auto data = std::make_shared<ChordRecognitionModelData>();
    data->featureSettings = templateModelFeatureSettings();
    // The band count in the settings has to agree with the number of model sets built on the next
    // line.
    data->featureSettings.numSubBands = numBands;
    data->modelSets = buildTemplateChordModels (numBands);
    return data;
}

ChordClassifierSettings quietSettings()
{
    ChordClassifierSettings s;
    // Turns off console output and label files, so that a test writes files only where it asks for
    // them.
    s.verbose = false;
    s.writeLabFiles = false;
    return s;
}

/** A classifier on the template models with the given bands, ready to classify. */
std::unique_ptr<ChordClassifier> makeClassifier (int numBands)
{
    auto fs = templateModelFeatureSettings();
    auto classifier = std::make_unique<ChordClassifier> (quietSettings(), fs);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns something.
    EXPECT_TRUE (classifier->setModelData (templateModels (numBands)));
    return classifier;
}

/** Frame-level chroma with the given pitch classes sounding in each frame (all bands alike). */
ChromagramBands chromaOf (const std::vector<std::vector<int>>& frames, int numBands, float period = 0.1f)
{
    ChromagramBands bands;
    for (int b = 0; b < numBands; ++b)
    {
        auto m = std::make_unique<FeatureMatrix> ((int) frames.size(), 12);
        m->framePeriod = period;
        for (size_t f = 0; f < frames.size(); ++f)
        {
            // Scales each frame to length 1, so a triad has three values of 0.577. A silent frame
            // gets 0 and avoids dividing by the root of zero.
            const float value = frames[f].empty() ? 0.0f : 1.0f / std::sqrt ((float) frames[f].size());
            for (int pc : frames[f])
                m->at ((int) f, pc) = value;
        }
        bands.push_back (std::move (m));
    }
    return bands;
}

//==============================================================================
// Viterbi decoding

struct DecodeCase
{
    std::string_view name;
    Block2d<double> scores;
    double stay;
    std::vector<int> expected;
};

TEST (ChordClassifierTest, DecodesTheMostLikelyPath)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // In the backtracking case, starting in state 0 gives 0.6 * 0.01 * 1.0 = 0.006 and starting in
    // state 1 gives 0.4 * 0.99 * 1.0 = 0.396, so frame 0 becomes 1 although its own best score is
    // state 0. For the blip, staying gives 0.9^4 * 0.4 = 0.262 against 0.9 * 0.1 * 0.6 * 0.1 * 0.9
    // = 0.005 for going there and back. With two states and a stay of 0.5, all moves cost the same
    // and each frame simply takes its best score.
    const DecodeCase cases[] = {
        { "a tie goes to the lowest state, in the recursion and at the end", matrixOf ({ { 0.5, 0.5, 0.5 }, { 0.5, 0.5, 0.5 } }), 0.5, { 0, 0 } },
        { "one frame takes its best state", matrixOf ({ { 0.1, 0.2, 0.7 } }), 0.9, { 2 } },
        { "the first frame takes its backtracked state, not state 0", matrixOf ({ { 0.6, 0.4 }, { 0.0, 1.0 } }), 0.99, { 1, 1 } },
        { "sticky transitions smooth out a one-frame blip", matrixOf ({ { 0.9, 0.1 }, { 0.4, 0.6 }, { 0.9, 0.1 } }), 0.9, { 0, 0, 0 } },
        { "weak transitions follow the scores", matrixOf ({ { 0.9, 0.1 }, { 0.1, 0.9 }, { 0.9, 0.1 } }), 0.5, { 0, 1, 0 } },
        { "NaN, infinite and negative scores count as zero", matrixOf ({ { nan, 0.5 }, { inf, 0.5 }, { -1.0, 0.5 } }), 0.5, { 1, 1, 1 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The state count follows the score columns, as the decoder returns an empty path when
        // they differ.
        const auto tables = uniformTables (c.scores.cols, c.stay);
        EXPECT_EQ (decodeViterbi (c.scores, tables.initial, tables.transitions, {}), c.expected);
    }
}

TEST (ChordClassifierTest, DecoderRefusesTablesThatDoNotFitTheScores)
{
    const auto scores = matrixOf ({ { 0.5, 0.5, 0.5 } });
    const auto small = uniformTables (2, 0.9);
    const auto fitting = uniformTables (3, 0.9);
    EXPECT_TRUE (decodeViterbi (scores, small.initial, small.transitions, {}).empty());
    // Here the initial table fits and only the transitions are too small, so both sizes have to be
    // checked.
    EXPECT_TRUE (decodeViterbi (scores, fitting.initial, small.transitions, {}).empty());
    EXPECT_TRUE (decodeViterbi (Block2d<double>(), fitting.initial, fitting.transitions, {}).empty());
}

TEST (ChordClassifierTest, DecoderReportsEvery200FramesAndStopsWhenAsked)
{
    const auto tables = uniformTables (2, 0.9);
    Block2d<double> scores (600, 2);
    scores.fill (0.5);

    std::vector<int> reported;
    // The callback's return value is the request to stop: false carries on, true ends the
    // decoding.
    const auto path = decodeViterbi (scores, tables.initial, tables.transitions, [&] (int p) { reported.push_back (p); return false; });
    EXPECT_EQ (path.size(), 600u);
    // The values match 70 + 25 * t / 600 rounded down: 78.3 becomes 78 and 86.7 becomes 86.
    // Decoding thus fills the span from 70 to 95 that classify reports around it.
    EXPECT_EQ (reported, (std::vector<int> { 78, 86 })); // t = 200, 400

    // With 200 frames the last index is 199, so the first report at t = 200 is never reached. Only
    // the reports matter here, not the path.
    scores.resize (200, 2);
    reported.clear();
    decodeViterbi (scores, tables.initial, tables.transitions, [&] (int p) { reported.push_back (p); return false; });
    EXPECT_TRUE (reported.empty());

    scores.resize (600, 2);
    // A stop during decoding gives an empty path, the same result as tables that do not fit, so
    // the caller must remember that it asked for the stop.
    EXPECT_TRUE (decodeViterbi (scores, tables.initial, tables.transitions, [] (int) { return true; }).empty());
}

//==============================================================================
// Band fusion

TEST (ChordClassifierTest, FusesBandsByTheirWeightedGeometricMean)
{
    struct Case
    {
        std::string_view name;
        std::array<double, 5> weights;
        std::array<double, 5> normalised;
    };
    // Weights are divided by their sum: the built-in ones add up to 5, so 0.8 becomes 0.16 and 1.2
    // becomes 0.24. Where the sum is zero or one weight is negative, each of the five bands gets 1
    // / 5.
    const Case cases[] = {
        { "equal weights", { 1.0, 1.0, 1.0, 1.0, 1.0 }, { 0.2, 0.2, 0.2, 0.2, 0.2 } },
        { "the built-in weights", { 0.8, 1.0, 1.2, 1.0, 1.0 }, { 0.16, 0.2, 0.24, 0.2, 0.2 } },
        { "weights summing to zero count equally", { 0.0, 0.0, 0.0, 0.0, 0.0 }, { 0.2, 0.2, 0.2, 0.2, 0.2 } },
        { "a negative weight makes all equal", { 1.0, -1.0, 1.0, 1.0, 1.0 }, { 0.2, 0.2, 0.2, 0.2, 0.2 } },
    };
    const double bandValues[5] = { 0.5, 0.25, 0.125, 0.9, 0.3 };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto fs = templateModelFeatureSettings();
        fs.numSubBands = 5;
        std::copy (c.weights.begin(), c.weights.end(), fs.bandScoreWeights.begin());
        ChordClassifier classifier (quietSettings(), fs);
        // The weights must be computed before the bands are combined, as combineBandScores works
        // with the normalised ones.
        classifier.computeBandWeights();
        ASSERT_EQ (classifier.bandWeights.size(), 5u);

        // Two frames of two labels; the second frame of the last band is one label short.
        classifier.bandClassifiers.clear();
        // Builds the expected value as the product of each band's score raised to its weight. With
        // equal weights that is the fifth root of 0.5 * 0.25 * 0.125 * 0.9 * 0.3, about 0.335.
        double expected = 1.0;
        for (int b = 0; b < 5; ++b)
        {
            EXPECT_NEAR (classifier.bandWeights[(size_t) b], c.normalised[(size_t) b], kTolerance);
            auto band = std::make_unique<GmmClassifier> (quietSettings());
            band->scores = { { bandValues[b], bandValues[b] }, { bandValues[b], bandValues[b] } };
            // The last band has no score for label 1 in frame 1. That cell must come out as 0
            // rather than be read past the row's end, and the other cells must not change.
            if (b == 4)
                band->scores[1].pop_back();
            classifier.bandClassifiers.push_back (std::move (band));
            expected *= std::pow (bandValues[b], c.normalised[(size_t) b]);
        }
        // The fused table is sized to frames by labels beforehand and filled with ones, the
        // neutral start for a product.
        classifier.compositeScores.resize (2, 2);
        classifier.compositeScores.fill (1.0);
        classifier.combineBandScores();
        EXPECT_NEAR (classifier.compositeScores.at (0, 1), expected, kTolerance);
        EXPECT_NEAR (classifier.compositeScores.at (1, 0), expected, kTolerance);
        EXPECT_NEAR (classifier.compositeScores.at (1, 1), 0.0, kTolerance);
        // Folded in, each band's frames are let go: a long song never holds them all beside the fusion.
        for (const auto& band : classifier.bandClassifiers)
            EXPECT_TRUE (band->scores.empty());
    }
}

//==============================================================================
// Segments

struct SegmentCase
{
    std::string_view name;
    std::vector<int> path;
    std::vector<ChordClassifier::LabeledSegment> expected;
};

TEST (ChordClassifierTest, CutsTheLabelPathIntoSegments)
{
    auto classifier = makeClassifier (1);
    const auto label = [&] (int i) { return classifier->getLabelName (i); };
    // Every segment ends where the next starts; the last one ends with its last frame, so a
    // final chord of one frame is kept.
    const SegmentCase cases[] = {
        { "runs and a final one-frame run", { 3, 3, 5, 5, 5, 7 }, { { 0.0, 0.2, label (3) }, { 0.2, 0.5, label (5) }, { 0.5, 0.6, label (7) } } },
        { "a final run of one frame", { 3, 3, 5 }, { { 0.0, 0.2, label (3) }, { 0.2, 0.3, label (5) } } },
        { "a first run of one frame", { 3, 5, 5 }, { { 0.0, 0.1, label (3) }, { 0.1, 0.3, label (5) } } },
        { "one frame", { 4 }, { { 0.0, 0.1, label (4) } } },
        { "no frames", {}, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The path and the period are written directly, so cutting is tested without scoring or
        // decoding.
        classifier->labelPath = c.path;
        classifier->bandClassifiers[0]->framePeriod = 0.1;
        std::vector<ChordClassifier::LabeledSegment> out;
        classifier->getLabeledSegments (out);
        ASSERT_EQ (out.size(), c.expected.size());
        for (size_t i = 0; i < out.size(); ++i)
        {
            EXPECT_NEAR (out[i].startTime, c.expected[i].startTime, kTolerance);
            EXPECT_NEAR (out[i].endTime, c.expected[i].endTime, kTolerance);
            EXPECT_EQ (out[i].label, c.expected[i].label);
        }
    }
}

TEST (ChordClassifierTest, SegmentsAppendAndReachTheSongEnd)
{
    auto classifier = makeClassifier (1);
    classifier->labelPath = { 2, 2, 2, 2 };
    auto& band = *classifier->bandClassifiers[0];
    // A period of 0 makes the frame times count instead, as for frames that follow beats of
    // unequal length.
    band.framePeriod = 0.0;
    band.frameTimes = { 0.0, 0.5, 1.1, 1.6 };

    std::vector<ChordClassifier::LabeledSegment> out;
    classifier->getLabeledSegments (out);
    ASSERT_EQ (out.size(), 1u);
    // The last frame starts at 1.6 and the one before lasted 1.6 - 1.1 = 0.5, which gives 2.1.
    EXPECT_NEAR (out[0].endTime, 2.1, kTolerance) << "the last beat lasts as long as the one before";

    // A known song end takes the place of the estimated end of the last segment, 1.9 instead of
    // 2.1.
    classifier->setSongEndTime (1.9);
    classifier->getLabeledSegments (out);
    ASSERT_EQ (out.size(), 2u) << "appends";
    EXPECT_NEAR (out[1].endTime, 1.9, kTolerance);

    classifier->getLabeledSegments (out, true);
    EXPECT_EQ (out.size(), 1u) << "cleared first";

    // Frame times shorter than the path: the frames without a time are left out.
    band.frameTimes = { 0.0, 0.5 };
    // An end time of 0 counts as not set, so the end is estimated again: 0.5 plus the 0.5 before
    // it.
    classifier->setSongEndTime (0.0);
    classifier->getLabeledSegments (out, true);
    ASSERT_EQ (out.size(), 1u);
    EXPECT_NEAR (out[0].endTime, 1.0, kTolerance);
}

TEST (ChordClassifierTest, TimingComesFromBandOneAndLabelsFromBandZero)
{
    auto classifier = makeClassifier (5);
    classifier->labelPath = { 1, 1, 2 };
    // The two periods differ so that the source shows in the result: two frames end at 1.0 with
    // band 1's period and would end at 0.2 with band 0's. A classifier with a single band takes
    // its timing from band 0, as the tests above do.
    classifier->bandClassifiers[0]->framePeriod = 0.1;
    classifier->bandClassifiers[1]->framePeriod = 0.5;
    classifier->bandClassifiers[0]->labels[1] = "band zero";
    std::vector<ChordClassifier::LabeledSegment> out;
    classifier->getLabeledSegments (out);
    ASSERT_EQ (out.size(), 2u);
    EXPECT_EQ (out[0], (ChordClassifier::LabeledSegment { 0.0, 1.0, "band zero" }));
    EXPECT_NEAR (out[1].endTime, 1.5, kTolerance);
}

//==============================================================================
// Models and tables

TEST (ChordClassifierTest, ModelDataBuildsOneBandClassifierPerSetAndSizesTheTables)
{
    ChordClassifier classifier (quietSettings(), templateModelFeatureSettings());
    EXPECT_FALSE (classifier.setModelData (nullptr));

    auto empty = std::make_shared<ChordRecognitionModelData>();
    EXPECT_FALSE (classifier.setModelData (empty));
    EXPECT_EQ (classifier.modelData, empty) << "held even when it fails";
    EXPECT_TRUE (classifier.bandClassifiers.empty());

    auto data = templateModels (5);
    ASSERT_TRUE (classifier.setModelData (data));
    ASSERT_EQ (classifier.bandClassifiers.size(), 5u);
    EXPECT_EQ (classifier.featureSettings.numSubBands, 5);
    EXPECT_EQ (classifier.bandClassifiers[3]->models, data->modelSets[3]) << "shared, not copied";
    // The tables were sized by setModelData: 409 states, one per label, with a default chance of
    // 0.96 to stay on a chord.
    EXPECT_EQ (data->hmm.numStates, 409);
    EXPECT_DOUBLE_EQ (data->hmm.selfTransitionProbability, 0.96);

    // Tables that already fit the labels stay, whatever their diagonal.
    data->setUniformTransitions (409, 0.5);
    ASSERT_TRUE (classifier.setModelData (data));
    EXPECT_DOUBLE_EQ (data->hmm.selfTransitionProbability, 0.5);

    // The change is written into the model data itself, which the test's own pointer sees.
    // Classifiers that share one model data object therefore share its diagonal too.
    classifier.setTransitionDiagonal (0.7);
    EXPECT_DOUBLE_EQ (data->hmm.selfTransitionProbability, 0.7);
}

TEST (ChordClassifierTest, LoadModelsReadsTheNamedOrBuiltInModels)
{
    testing_support::TempFolder folder;

    ChordClassifier builtIn (quietSettings(), templateModelFeatureSettings());
    ASSERT_TRUE (builtIn.loadModels()) << "no file named: the built-in bundle";
    EXPECT_EQ (builtIn.bandClassifiers.size(), 5u);
    // "N" and twelve roots of every other model of the built-in bundle
    ChordRecognitionModelData bundle;
    ASSERT_TRUE (loadChordModels (bundle, {}));
    // Counts the labels by hand: "N" has no root and stands once, each other model stands for
    // twelve roots.
    int labels = 1;
    for (const auto& m : *bundle.modelSets.front())
        labels += m->name == "N" ? 0 : 12;
    EXPECT_EQ (builtIn.modelData->hmm.numStates, labels);

    ChordClassifier missing (pathIn (folder, "none.bin"), 5);
    EXPECT_FALSE (missing.loadModels());
    EXPECT_FALSE (missing.getErrorText().empty());
    EXPECT_TRUE (missing.bandClassifiers.empty());

    // The same without the .bin ending, which must fail as well.
    ChordClassifier missingText (pathIn (folder, "none"), 5);
    EXPECT_FALSE (missingText.loadModels());

    // A transition matrix for another label set would be read past its end.
    auto s = quietSettings();
    s.transitionMatrixFilename = pathIn (folder, "small.blok");
    Block2d<double> small (3, 3);
    small.fill (1.0 / 3.0);
    ASSERT_TRUE (WriteBlockMatrix (s.transitionMatrixFilename, small));
    ChordClassifier mismatched (s, templateModelFeatureSettings());
    EXPECT_FALSE (mismatched.loadModels());

    Block2d<double> fitting (labels, labels);
    // Each row sums to 1. The file holds plain probabilities, while the loaded table holds their
    // logarithms.
    fitting.fill (1.0 / labels);
    ASSERT_TRUE (WriteBlockMatrix (s.transitionMatrixFilename, fitting));
    ChordClassifier fromFile (s, templateModelFeatureSettings());
    ASSERT_TRUE (fromFile.loadModels());
    // The default table would have log(0.96) on its diagonal, so this value shows that the file's
    // matrix was not overwritten when the tables were sized.
    EXPECT_NEAR (fromFile.modelData->hmm.transitionLogMatrix.at (0, 0), std::log (1.0 / labels), 1e-9) << "the file's matrix survives";
}

//==============================================================================
// classify

TEST (ChordClassifierTest, ClassifiesChromaIntoChords)
{
    // Five bands and 50 frames at 0.1 s: C for 2 s, A minor for 2 s, then 1 s of silence, which
    // must come out as "N".
    auto classifier = makeClassifier (5);
    std::vector<std::vector<int>> frames;
    for (int i = 0; i < 20; ++i)
        frames.push_back ({ 0, 4, 7 }); // C
    for (int i = 0; i < 20; ++i)
        frames.push_back ({ 9, 0, 4 }); // A minor
    for (int i = 0; i < 10; ++i)
        frames.push_back ({}); // silence

    std::vector<int> reported;
    ASSERT_TRUE (classifier->classify (chromaOf (frames, 5), "run", [&] (int p) { reported.push_back (p); return false; }));
    // Scoring runs from 40 to 70 and reports after each of the five bands in steps of 6. The
    // second 70 comes before decoding, 95 after it, and 50 frames are too few for a report from
    // within the decoder.
    EXPECT_EQ (reported, (std::vector<int> { 46, 52, 58, 64, 70, 70, 95, 97 }));

    std::vector<ChordClassifier::LabeledSegment> out;
    classifier->getLabeledSegments (out);
    ASSERT_EQ (out.size(), 3u);
    EXPECT_EQ (out[0].label, "C");
    EXPECT_EQ (out[1].label, "A:m");
    EXPECT_EQ (out[2].label, "N");
    // A boundary may lie one frame off, since the sticky transitions can hold a chord a little
    // longer or shorter than it sounds.
    EXPECT_NEAR (out[1].startTime, 2.0, 0.1 + kTolerance);
    EXPECT_NEAR (out[2].startTime, 4.0, 0.1 + kTolerance);
    EXPECT_NEAR (out[2].endTime, 5.0, 1e-6); // a float frame period
}

TEST (ChordClassifierTest, ClassifyRefusesBandsThatDoNotFitWithoutThrowing)
{
    struct Case
    {
        std::string_view name;
        int models;
        std::function<ChromagramBands()> bands;
    };
    // Each case breaks one condition: a band for each model set, none of them null, all with the
    // same number of frames and at least 12 values per frame, and models present at all.
    const Case cases[] = {
        { "no bands", 5, [] { return ChromagramBands(); } },
        { "fewer bands than models", 5, [] { return chromaOf ({ { 0, 4, 7 } }, 3); } },
        { "a missing band", 2, [] { auto b = chromaOf ({ { 0, 4, 7 } }, 2); b[1].reset(); return b; } },
        { "bands of different lengths", 2, [] { auto b = chromaOf ({ { 0, 4, 7 }, { 0, 4, 7 } }, 2); b[1]->resize (1, 12); return b; } },
        { "bands of fewer than 12 values", 1, [] { auto b = chromaOf ({ { 0, 4, 7 } }, 1); b[0]->resize (1, 6); return b; } },
        { "no models", 0, [] { return chromaOf ({ { 0, 4, 7 } }, 1); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto classifier = c.models > 0 ? makeClassifier (c.models)
                                       : std::make_unique<ChordClassifier> (quietSettings(), templateModelFeatureSettings());
        classifier->labelPath = { 7 };
        // Starts as true so that the check below passes only when classify really returned false.
        bool result = true;
        EXPECT_NO_THROW (result = classifier->classify (c.bands(), "run", {}));
        EXPECT_FALSE (result);
        // A refusal and a stop by the user both return false; wasAborted() and the error text tell
        // them apart.
        EXPECT_FALSE (classifier->wasAborted());
        // rfind with position 0 looks only at the beginning, so this tests for the prefix.
        EXPECT_EQ (classifier->getErrorText().rfind ("ERROR: ", 0), 0u);
    }
}

TEST (ChordClassifierTest, ZeroFramesGiveNoChordsAndExtraBandsAreIgnored)
{
    auto classifier = makeClassifier (2);
    classifier->labelPath = { 7 };
    // No frames is a success and not an error, and the path of the run before must be cleared so
    // that old chords are not shown.
    ASSERT_TRUE (classifier->classify (chromaOf ({}, 2), "run", {}));
    EXPECT_TRUE (classifier->labelPath.empty());
    std::vector<ChordClassifier::LabeledSegment> out;
    classifier->getLabeledSegments (out);
    EXPECT_TRUE (out.empty());

    // Four bands meet two model sets here. Only too few bands are refused.
    ASSERT_TRUE (classifier->classify (chromaOf ({ { 0, 4, 7 }, { 0, 4, 7 } }, 4), "run", {}));
    EXPECT_EQ (classifier->labelPath.size(), 2u);
}

TEST (ChordClassifierTest, AStopLeavesThePathOfTheStepBefore)
{
    const auto bands = chromaOf ({ { 0, 4, 7 }, { 0, 4, 7 } }, 5);
    struct Case
    {
        std::string_view name;
        int stopAt;
        bool keepsOldPath;
    };
    // With five bands 52 is the report after the second one, and 70 comes before decoding starts.
    // By 95 the new path has replaced the old one, so a caller that stops there can no longer fall
    // back on the earlier chords.
    const Case cases[] = {
        { "while scoring", 52, true },
        { "at 70", 70, true },
        { "at 95, after decoding", 95, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto classifier = makeClassifier (5);
        classifier->labelPath = { 100 };
        EXPECT_FALSE (classifier->classify (bands, "run", [&] (int p) { return p == c.stopAt; }));
        EXPECT_TRUE (classifier->wasAborted());
        EXPECT_EQ (classifier->labelPath == std::vector<int> { 100 }, c.keepsOldPath);
    }
}

TEST (ChordClassifierTest, ATransitionTableOfAnotherSizeIsReplacedBeforeDecoding)
{
    auto classifier = makeClassifier (1);
    // setModelData has already checked the sizes by now, so only a second check inside classify
    // can notice this change. The decoder would otherwise refuse the table and return no path.
    classifier->modelData->hmm.transitionLogMatrix.resize (3, 3); // as if read from a file
    ASSERT_TRUE (classifier->classify (chromaOf ({ { 0, 4, 7 }, { 0, 4, 7 } }, 1), "run", {}));
    EXPECT_EQ (classifier->modelData->hmm.transitionLogMatrix.rows, 409);
    EXPECT_EQ (classifier->getLabelName (classifier->labelPath[0]), "C");
}

TEST (ChordClassifierTest, WritesScoreMatricesAndALabelFileWhenAsked)
{
    testing_support::TempFolder folder;
    auto s = quietSettings();
    s.writeResultFiles = true;
    s.writeLabFiles = true;
    s.resultsOutputDirectory = pathIn (folder, "");
    // The nested folder does not exist yet, so classify has to create it before writing.
    s.labFileDirectory = pathIn (folder, "labs/deeper");
    ChordClassifier classifier (s, templateModelFeatureSettings());
    ASSERT_TRUE (classifier.setModelData (templateModels (2)));
    ASSERT_TRUE (classifier.classify (chromaOf ({ { 9, 0, 4 }, { 9, 0, 4 }, { 9, 0, 4 } }, 2), "song", {}));

    Block2d<double> read;
    // File names are the run name plus "_Composite" for the fused scores or the band's number for
    // a single band. The composite has one row per frame and one column per label.
    ASSERT_TRUE (ReadBlockMatrix (pathIn (folder, "song_Composite.scoremat"), read));
    EXPECT_EQ (read.rows, 3);
    EXPECT_EQ (read.cols, 409);
    EXPECT_TRUE (ReadBlockMatrix (pathIn (folder, "song_1.scoremat"), read));

    std::ifstream lab (pathIn (folder, "labs/deeper/song.lab"));
    std::string line;
    ASSERT_TRUE (std::getline (lab, line));
    // Three equal frames of 0.1 s make one segment of start, end and label. The label file spells
    // the quality "min" where the classifier's own label is "A:m".
    EXPECT_EQ (line, "0 0.3 A:min");
}
} // namespace
