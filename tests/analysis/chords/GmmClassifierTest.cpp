/*
 * Checks how chord mixtures turn 12-value chroma frames into a score per chord label. A model set
 * is handed over with setModels, which fixes the label columns: column 0 is no chord, followed by
 * 12 roots for each quality in set order. classify or classifyFrames then fills scores, frame
 * times and the frame period, which the tests read directly. Most score checks turn normalisation
 * off so that raw values can be compared.
 */
#include "ChordModelTestData.h"
#include "analysis/chords/ChordModelQualities.h"
#include "analysis/chords/GmmClassifier.h"
#include "analysis/chords/TemplateChordModels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

using namespace chord_model_test;

namespace
{
constexpr double kTolerance = 1e-15;

ChordClassifierSettings withNormalization (NormalizationType type)
{
    ChordClassifierSettings s;
    s.normalizeScores = type;
    return s;
}

FeatureMatrix framesOf (std::initializer_list<std::array<float, 12>> rows)
{
    FeatureMatrix m ((int) rows.size(), 12);
    int r = 0;
    for (const auto& row : rows)
        std::copy (row.begin(), row.end(), m.rowPointer (r++));
    return m;
}

// At 0.6 a triad sums to 1.8, clear of the level below which a frame counts as silent; with a much
// smaller value the chord tests would score no chord instead.
std::array<float, 12> tones (std::initializer_list<int> pitchClasses, float value = 0.6f)
{
    std::array<float, 12> row {};
    for (int pc : pitchClasses)
        row[(size_t) pc] = value;
    return row;
}

// On a tie the lowest column wins, as max_element returns the first maximum.
int bestColumn (const std::vector<double>& row)
{
    return (int) (std::max_element (row.begin(), row.end()) - row.begin());
}

TEST (GmmClassifierTest, BuiltInQualitiesGive409LabelsInSetOrder)
{
    GmmClassifier classifier;
    classifier.setModels (buildTemplateChordModels (1)[0]);
    // 1 + 34 * 12: one no-chord column and twelve roots for 34 qualities.
    ASSERT_EQ (classifier.getNumLabels(), 409);

    // A column is 1 + 12 * quality + root. Db:m/b3 is quality 6 with root 1, which gives 74.
    const std::pair<int, const char*> expected[] = {
        { 0, "N" },          { 1, "C:7" },     { 12, "B:7" },  { 13, "C/3" }, { 25, "C:m/5" },
        { 6 * 12 + 2, "Db:m/b3" }, { 7 * 12 + 1, "C" }, { 11 * 12 + 1, "C:6" }, { 26 * 12 + 1, "C:mM7" },
        { 30 * 12 + 1, "C:hdim7" }, { 408, "B:m13" },
    };
    for (const auto& [column, label] : expected)
    {
        EXPECT_EQ (classifier.getLabel (column), label) << column;
        EXPECT_EQ (classifier.getLabelIndex (label), column) << label;
    }
    // Seven qualities come before it: 1 + 7 * 12 = 85.
    EXPECT_EQ (classifier.modelFirstIndex.at ("maj"), 85);
}

TEST (GmmClassifierTest, FramesAreRotatedSoEachRootScoresInItsColumn)
{
    GmmClassifier classifier (withNormalization (NormalizationType::None));
    classifier.setModels (buildTemplateChordModels (3)[2]);
    // D major, A minor, G7 and B half-diminished: four different roots, none of them C, so a
    // missing or reversed rotation would pick the wrong column.
    const auto frames = framesOf ({ tones ({ 2, 6, 9 }), tones ({ 9, 0, 4 }), tones ({ 7, 11, 2, 5 }), tones ({ 11, 2, 5, 9 }) });
    ASSERT_TRUE (classifier.classify (frames, 0.1, "run"));
    ASSERT_EQ (classifier.scores.size(), 4u);
    EXPECT_EQ (classifier.getLabel (bestColumn (classifier.scores[0])), "D");
    EXPECT_EQ (classifier.getLabel (bestColumn (classifier.scores[1])), "A:m");
    EXPECT_EQ (classifier.getLabel (bestColumn (classifier.scores[2])), "G:7");
    EXPECT_EQ (classifier.getLabel (bestColumn (classifier.scores[3])), "B:hdim7");
}

TEST (GmmClassifierTest, SilentFramesFavourNoChord)
{
    struct Case
    {
        const char* name;
        float sum;
        bool silent;
    };
    // The sums bracket the limit: 1.19 still counts as silent and 1.25 doesn't.
    const Case cases[] = {
        { "zeros", 0.0f, true }, { "1.1", 1.1f, true }, { "1.19", 1.19f, true }, { "1.25", 1.25f, false },
    };
    GmmClassifier classifier (withNormalization (NormalizationType::None));
    classifier.setModels (makeSet ({ "maj", "min" }, 2));
    // A silent frame gives no chord 0.99 and shares the remaining 0.01 among the 24 chord columns,
    // about 0.000417 each.
    const double rest = (1.0 - 0.99) / 24.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::array<float, 12> row {};
        row[0] = c.sum * 0.5f;
        row[7] = c.sum * 0.5f;
        ASSERT_TRUE (classifier.classify (framesOf ({ row }), 0.1, {}));
        const auto& scores = classifier.scores[0];
        ASSERT_EQ (scores.size(), 25u);
        if (c.silent)
        {
            EXPECT_EQ (scores[0], 0.99);
            EXPECT_NEAR (scores[5], rest, kTolerance);
        }
        else
        {
            // Without an "N" mixture, a sounding frame gets this tiny positive score for no chord,
            // not 0.
            EXPECT_EQ (scores[0], 1e-40);
        }
    }

    GmmClassifier l1 (withNormalization (NormalizationType::L1));
    l1.setModels (makeSet ({ "maj", "min" }, 2));
    ASSERT_TRUE (l1.classify (framesOf ({ tones ({}) }), 0.1, {}));
    // The silent scores already sum to 1, so L1 normalisation must leave 0.99 as it is.
    EXPECT_NEAR (std::accumulate (l1.scores[0].begin(), l1.scores[0].end(), 0.0), 1.0, 1e-12);
    EXPECT_NEAR (l1.scores[0][0], 0.99, 1e-12);
}

TEST (GmmClassifierTest, NoChordMixtureScoresTheUnrotatedFrame)
{
    auto set = makeGmmModelSet();
    set->push_back (makeMixture ("N", 1, 0.1));
    set->push_back (makeMixture ("min", 1, 0.3));
    GmmClassifier classifier (withNormalization (NormalizationType::None));
    classifier.setModels (set);
    // The "N" mixture takes the single column 0 and isn't spread over twelve roots, so the count
    // is 1 + 12.
    ASSERT_EQ (classifier.getNumLabels(), 13);
    EXPECT_EQ (classifier.getLabel (1), "C:m");

    const auto frames = framesOf ({ tones ({ 0, 3, 7 }) });
    ASSERT_TRUE (classifier.classify (frames, 0.1, {}));
    // The classifier's frames are floats while likelihood reads doubles; widening is exact, which
    // allows the exact comparison below.
    std::vector<double> x (frames.data.begin(), frames.data.end());
    EXPECT_EQ (classifier.scores[0][0], set->at (0)->likelihood (x.data()));
}

TEST (GmmClassifierTest, FrameBookkeepingAndEmptyInput)
{
    GmmClassifier classifier;
    classifier.setModels (makeSet ({ "maj" }, 1));
    // Explicit frame times replace a period, so the period is reported as 0.
    ASSERT_TRUE (classifier.classifyFrames (framesOf ({ tones ({ 0, 4, 7 }) }), { 1.5 }, {}));
    EXPECT_EQ (classifier.framePeriod, 0.0);
    EXPECT_EQ (classifier.frameTimes, std::vector<double> { 1.5 });

    // Reuses the classifier on purpose: no frames is a success, and it must clear the scores and
    // times of the previous call.
    ASSERT_TRUE (classifier.classify (FeatureMatrix (0, 12), 0.2, {}));
    EXPECT_TRUE (classifier.scores.empty());
    EXPECT_TRUE (classifier.frameTimes.empty());
    EXPECT_EQ (classifier.framePeriod, 0.2);
}

TEST (GmmClassifierTest, UnusableInputFailsInsteadOfReadingOutOfBounds)
{
    testing::internal::CaptureStdout();
    GmmClassifier empty;
    EXPECT_FALSE (empty.classify (framesOf ({ tones ({ 0, 4, 7 }) }), 0.1, {}));

    GmmClassifier classifier;
    classifier.setModels (makeSet ({ "maj" }, 1));
    // The tests expect false for a row of 11 values, because scoring needs 12 pitch classes per
    // frame.
    EXPECT_FALSE (classifier.classify (FeatureMatrix (3, 11), 0.1, {}));
    EXPECT_TRUE (classifier.scores.empty());
    testing::internal::GetCapturedStdout();
}

TEST (GmmClassifierTest, DuplicateNamesKeepTheFirstMixture)
{
    auto set = makeSet ({ "maj", "min", "maj" }, 1);
    GmmClassifier classifier (withNormalization (NormalizationType::None));
    classifier.setModels (set);
    // 1 + 2 * 12: the repeated name adds no columns, otherwise there would be 37.
    ASSERT_EQ (classifier.getNumLabels(), 25);
    // The map holds plain pointers into the set, so they are valid only while the set's mixtures
    // live.
    EXPECT_EQ (classifier.modelsByName.at ("maj"), set->at (0).get());
    ASSERT_TRUE (classifier.classify (framesOf ({ tones ({ 0, 4, 7 }) }), 0.1, {}));
    EXPECT_EQ (classifier.scores[0].size(), 25u);
}

TEST (GmmClassifierTest, LoadingFailsWithoutEmptyingASharedSet)
{
    const auto shared = makeSet ({ "maj", "min" }, 1);
    GmmClassifier classifier;
    classifier.setModels (shared);

    testing::internal::CaptureStdout();
    EXPECT_FALSE (classifier.loadModels (""));
    EXPECT_NE (testing::internal::GetCapturedStdout().find ("ERROR: Model file not file: "), std::string::npos);
    EXPECT_TRUE (classifier.modelsByName.empty());
    // The classifier ends up with an empty set while the shared one keeps both mixtures. A failed
    // load must therefore let go of the shared pointer, not clear what it points to.
    EXPECT_TRUE (classifier.models->empty());
    EXPECT_EQ (shared->size(), 2u); // the model data still scores with it
}

TEST (GmmClassifierTest, LabelChordGivesRootAndTemplate)
{
    GmmClassifier classifier;
    classifier.setModels (buildTemplateChordModels (1)[0]);
    // No chord has no root, shown as -1; check for it before using the root as a pitch class.
    EXPECT_EQ (classifier.getLabelChord (0).root, -1);

    const auto chord = classifier.getLabelChord (classifier.getLabelIndex ("D:m7"));
    EXPECT_EQ (chord.root, 2);
    // Tones count from the chord's root, not from C: 0, 3, 7 and 10 are set for D:m7 although its
    // root is 2.
    const ChordModelTones minorSeventh { true, false, false, true, false, false, false, true, false, false, true, false };
    EXPECT_EQ (chord.tones, minorSeventh);

    const auto minMaj = classifier.getLabelChord (classifier.getLabelIndex ("E:mM7"));
    EXPECT_EQ (minMaj.root, 4);
    // Index 11 is the major seventh above the root, which sets this chord apart from the plain
    // minor seventh.
    EXPECT_TRUE (minMaj.tones[11]);
}
} // namespace
