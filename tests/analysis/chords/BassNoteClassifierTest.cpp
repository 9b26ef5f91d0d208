/*
 * Checks how a bass note per segment becomes a weight for each chord label in each frame, and how
 * the same class scores chroma frames against models. The prior tests set the labels first, since
 * these fix the table's columns, then build the table from segment starts and bass notes and read
 * single cells. The scoring tests hand over models and then chroma. The last one runs the whole
 * path, from synthesised audio through the chroma extractor to the name of the bass note, with the
 * shipped models.
 */
#include "analysis/chords/BassNoteClassifier.h"
#include "analysis/chords/ChordModelFiles.h"
#include "analysis/chords/ChromaFeatureExtractor.h"
#include "analysis/chords/TemplateChordModels.h"
#include "music/NoteNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kTolerance = 1e-12;

/** "N", then twelve roots (C first) of each quality. */
std::vector<std::string> labelGroups (std::initializer_list<const char*> qualities)
{
    // Column 0 is "N" and quality group g starts at column 1 + 12 * g, so the order of the
    // qualities passed in decides the group constants below.
    std::vector<std::string> labels { "N" };
    // An empty quality yields the bare root name, which is how major chords are labelled.
    for (const char* q : qualities)
        for (int root = 0; root < 12; ++root)
            labels.push_back (pitchClassNameInKey (root, 0) + (*q != '\0' ? std::string (":") + q : std::string()));
    return labels;
}

// A chord's column is its group start plus its root: A minor is 13 + 9 = 22. These hold only for
// labels built in the order major, minor, seventh.
constexpr int kMajorGroup = 1;  // C .. B
constexpr int kMinorGroup = 13; // C:m .. B:m
constexpr int kSeventhGroup = 25;

// Bass values count from 1 for C, with 0 for no bass note, so 5 is E and 10 is A, while the roots
// added to the group constants count from 0. The starts 0, 2, 3, 5 make segments of frames 0-1, 2
// and 3-4, the final 5 only closing the last one.
TEST (BassNoteClassifierTest, WeighsChordsByTheirFitToTheBassNote)
{
    BassNoteClassifier classifier;
    classifier.setChordLabels (labelGroups ({ "", "m", "7" }));
    // Three segments: bass E, bass A, no bass.
    classifier.buildChordBassPriors ({ 0, 2, 3, 5 }, { 5, 10, 0 }, 5);
    // One column for "N" and twelve for each of the three qualities: 1 + 3 * 12 = 37.
    ASSERT_EQ (classifier.numChordLabels, 37);
    ASSERT_EQ (classifier.chordBassPriors.size(), 5u * 37u);

    struct Case
    {
        const char* name;
        int frame;
        int column;
        double expected;
    };
    // Weights are scaled so that a group's twelve roots sum to 1. For the other qualities the root
    // weighs 1.0 and the remaining eleven 0.1 each, together 2.1, hence 1.0 / 2.1 and 0.1 / 2.1. A
    // flat row gives each root 1 / 12.
    const Case cases[] = {
        { "E is the major third of C", 0, kMajorGroup + 0, 0.6 / 3.25 },
        { "E under E major: the root", 0, kMajorGroup + 4, 1.0 / 3.25 },
        { "E is the fifth of A major", 0, kMajorGroup + 9, 0.6 / 3.25 },
        { "the row is copied to the segment's second frame", 1, kMajorGroup + 4, 1.0 / 3.25 },
        { "no chord with a bass note", 0, 0, 1.0 / 12.0 },
        { "A is the minor third of F# minor", 2, kMinorGroup + 6, 0.5 / 2.25 },
        { "A under A minor", 2, kMinorGroup + 9, 1.0 / 2.25 },
        { "other qualities: the root", 2, kSeventhGroup + 9, 1.0 / 2.1 },
        { "other qualities: any other note", 2, kSeventhGroup + 2, 0.1 / 2.1 },
        { "no bass note: flat", 3, kMinorGroup + 6, 1.0 / 12.0 },
        { "no bass note: flat to the segment's end", 4, kSeventhGroup + 11, 1.0 / 12.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (classifier.getChordBassPrior (c.frame, c.column), c.expected, kTolerance) << c.name;
}

TEST (BassNoteClassifierTest, RowsFollowTheSegmentsAndOddInputIsSkipped)
{
    BassNoteClassifier classifier;
    classifier.setChordLabels (labelGroups ({ "" }));

    struct Case
    {
        const char* name;
        std::vector<int> starts;
        std::vector<int> bass;
        int frames;
        std::vector<bool> filledRows;
    };
    const Case cases[] = {
        { "frames before the first segment stay 0", { 2 }, { 1 }, 4, { false, false, true, true } },
        { "without a closing start the last segment runs to the end", { 0, 1 }, { 1, 3 }, 3, { true, true, true } },
        { "a start past the frames is skipped", { 0, 9 }, { 1, 3 }, 2, { true, true } },
        { "a negative start is skipped", { -1, 1 }, { 1, 3 }, 2, { false, true } },
        { "more bass notes than segments", { 1 }, { 1, 3, 5 }, 2, { false, true } },
        { "no frames", { 0 }, { 1 }, 0, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The same classifier serves all cases, so each build must replace the table of the one
        // before, down to an empty table for zero frames.
        classifier.buildChordBassPriors (c.starts, c.bass, c.frames);
        ASSERT_EQ (classifier.chordBassPriors.size(), (size_t) c.frames * 13u);
        // Column 0 is above zero in any row that was written, with or without a bass note, so it
        // tells filled rows from untouched ones.
        for (int f = 0; f < c.frames; ++f)
            EXPECT_EQ (classifier.getChordBassPrior (f, 0) > 0.0, c.filledRows[(size_t) f]) << f;
    }

    // A bass value that names no pitch class counts as none; a group cut short fills what it has.
    auto labels = labelGroups ({ "" });
    // Six labels leave "N" and the five major chords from C to E.
    labels.resize (6);
    classifier.setChordLabels (labels);
    // The valid bass notes run from 1 to 12, so 13 lies just above the range and -2 below it.
    classifier.buildChordBassPriors ({ 0, 1 }, { 13, -2 }, 2);
    // The five columns still get 1 / 12 and not 1 / 5: a shortened group is not rescaled to the
    // columns it has.
    for (int f = 0; f < 2; ++f)
        for (int column = 1; column < 6; ++column)
            EXPECT_NEAR (classifier.getChordBassPrior (f, column), 1.0 / 12.0, kTolerance);
    EXPECT_EQ (classifier.getChordBassPrior (0, 6), 0.0) << "outside the table";
}

TEST (BassNoteClassifierTest, TheBuiltInLabelsGive409Columns)
{
    // This classifier is used only to turn the template models into their label list.
    GmmClassifier chords;
    chords.setModels (buildTemplateChordModels (1)[0]);
    BassNoteClassifier classifier;
    classifier.setChordLabels (chords.labels);
    classifier.buildChordBassPriors ({ 0 }, { 1 }, 1);
    // "N" and 34 groups of twelve roots: 1 + 34 * 12 = 409.
    EXPECT_EQ (classifier.numChordLabels, 409);
    // "C/3" (the major chord over its third) is a major quality with the bass C under root C.
    EXPECT_NEAR (classifier.getChordBassPrior (0, chords.getLabelIndex ("C/3")), 1.0 / 3.25, kTolerance);
}

TEST (BassNoteClassifierTest, ScoringKeepsModelsHandedOverAndTheFrameTimes)
{
    BassNoteClassifier classifier;
    classifier.setModels (buildTemplateChordModels (1)[0]);
    FeatureMatrix frames (2, 12);
    frames.at (0, 4) = 1.0f;
    frames.at (1, 4) = 1.0f;
    EXPECT_TRUE (classifier.classifyFrames (frames, { 0.0, 0.5 }, "bass"));
    EXPECT_EQ (classifier.scores.size(), 2u);
    EXPECT_EQ (classifier.frameTimesCopy, (std::vector<double> { 0.0, 0.5 }));

    // classify returns true although there is no model to score with, so its result alone does not
    // show that models were present. classifyFrames does fail when it has neither models nor a
    // file name.
    BassNoteClassifier withoutModels;
    EXPECT_TRUE (withoutModels.classify (frames, 0.1, "bass")) << "reports success";
    EXPECT_FALSE (withoutModels.classifyFrames (frames, { 0.0, 0.5 }, "bass")) << "nothing named to read";
}
/** A bass note (MIDI note, three harmonics) under a quiet triad two octaves up, at 11025 Hz. */
std::vector<double> bassUnderTriad (int bass, const std::vector<int>& triad, double seconds)
{
    constexpr int rate = 11025;
    std::vector<double> s ((size_t) (seconds * rate), 0.0);
    // The second and third harmonics add 0.5 and 0.25 of the gain. One bass at 0.3 and three notes
    // at 0.08 can thus peak at no more than 1.75 * 0.54 = 0.945, inside full scale.
    const auto add = [&] (int note, double gain)
    {
        const double f = 440.0 * std::pow (2.0, (note - 69) / 12.0);
        for (size_t i = 0; i < s.size(); ++i)
        {
            const double w = 2.0 * 3.14159265358979323846 * f * (double) i / rate;
            s[i] += gain * (std::sin (w) + 0.5 * std::sin (2.0 * w) + 0.25 * std::sin (3.0 * w));
        }
    };
    add (bass, 0.3);
    for (int note : triad)
        add (note, 0.08);
    return s;
}

TEST (BassNoteClassifierTest, ShippedBassModelsNameTheBassNoteOfAChord)
{
    std::vector<GmmModelSet> sets;
    ChordFeatureSettings bundleSettings;
    std::string error;
    ASSERT_TRUE (ReadChordModelsFromBinaryFile (LYROVANT_BASS_MODELS, sets, bundleSettings, &error)) << error;
    ASSERT_EQ (sets.size(), 1u);

    // Extraction uses the template models' feature settings. Those read from the bundle are
    // received because the reader returns them, and are not used further.
    auto settings = templateModelFeatureSettings();
    settings.verbose = false;
    settings.writeFeatures = false;
    ChordClassifierSettings classifierSettings;
    classifierSettings.verbose = false;

    struct Case
    {
        const char* expected;
        int bass;
        std::vector<int> triad;
    };
    // Root position and both inversions: the bass note, not the chord's root, is named.
    const Case cases[] = {
        { "C:1", 36, { 60, 64, 67 } },
        { "E:1", 40, { 60, 64, 67 } },
        { "G:1", 43, { 60, 64, 67 } },
        { "A:1", 45, { 69, 72, 76 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        ChromaFeatureExtractor extractor (settings, 440.0, 0.0f);
        ASSERT_TRUE (extractor.extract (bassUnderTriad (c.bass, c.triad, 3.0), 11025, "bass", nullptr, 440.0f, 0.0f, {}));
        BassNoteClassifier classifier (classifierSettings);
        classifier.setModels (sets.front());
        ASSERT_TRUE (classifier.classify (*extractor.frameBands.front(), 0.1, {}));
        // Scores are summed over all frames and the largest total wins, so a few stray frames at
        // the start or end do not decide the name.
        std::vector<double> total ((size_t) classifier.getNumLabels(), 0.0);
        for (const auto& row : classifier.scores)
            for (size_t l = 0; l < total.size(); ++l)
                total[l] += row[l];
        const auto best = (int) (std::max_element (total.begin(), total.end()) - total.begin());
        EXPECT_EQ (classifier.getLabel (best), c.expected);
    }
}
} // namespace
