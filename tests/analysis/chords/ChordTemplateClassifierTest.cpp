/*
 * Checks the template classifier on hand-made chroma frames: each frame is scored against every
 * label's template, and the best label is picked per frame. Labels run type by type with twelve
 * roots each, so an index is 12 * type + root. Most tests switch smoothing off so that each frame
 * is judged alone.
 */
#include "analysis/chords/ChordRecognitionModelData.h"
#include "analysis/chords/ChordTemplateClassifier.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// An empty list leaves its frame at zero and so stands for silence. Pitch classes must lie in 0 to
// 11, the columns of the matrix.
FeatureMatrix chromaOf (const std::vector<std::vector<int>>& frames)
{
    FeatureMatrix m ((int) frames.size(), 12);
    for (size_t f = 0; f < frames.size(); ++f)
        for (int pc : frames[f])
            m.at ((int) f, pc) = 1.0f;
    return m;
}

ChordClassifierSettings withoutHmm()
{
    ChordClassifierSettings s;
    s.useHmm = false;
    return s;
}

TEST (ChordTemplateClassifierTest, DefaultTypesGive24LabelsAndUnknownTypesAreSkipped)
{
    ChordTemplateClassifier classifier (withoutHmm(), {});
    ASSERT_EQ (classifier.getNumLabels(), 24);
    EXPECT_EQ (classifier.getLabel (0), "C");
    EXPECT_EQ (classifier.getLabel (11), "B");
    EXPECT_EQ (classifier.getLabel (12), "C:min");
    EXPECT_EQ (classifier.getLabel (23), "B:min");
    EXPECT_EQ (classifier.getLabelIndex ("Eb:min"), 15);

    // The unknown dim takes up no indices, so 5th follows maj directly and starts at 12, not at
    // 24.
    ChordTemplateClassifier withDim (withoutHmm(), {}, { "maj", "dim", "5th" });
    ASSERT_EQ (withDim.getNumLabels(), 24);
    EXPECT_EQ (withDim.getLabel (12), "C:5th");
}

TEST (ChordTemplateClassifierTest, TriadFramesMatchTheirTemplateExactly)
{
    ChordTemplateClassifier classifier (withoutHmm(), {});
    ASSERT_TRUE (classifier.classify (chromaOf ({ { 0, 4, 7 }, { 9, 0, 4 }, { 6, 10, 1 } }), "run"));
    // Three ones against three template entries of 1 / sqrt(3) give sqrt(3); divided by the
    // frame's own length, sqrt(3), that is 1.
    EXPECT_NEAR (classifier.getScores()[0][0], 1.0, 1e-12);
    const std::vector<int> expected { 0, 12 + 9, 6 };
    EXPECT_EQ (classifier.getBestLabels(), expected);
}

TEST (ChordTemplateClassifierTest, DefaultTemplatesHaveUnitLength)
{
    const auto templates = defaultTemplates();
    ASSERT_EQ (templates.size(), 3u);
    EXPECT_EQ (templates[0].name, "5th");
    EXPECT_EQ (templates[2].name, "min");
    for (const auto& t : templates)
    {
        double sum = 0.0;
        for (double v : t.values)
            sum += v * v;
        EXPECT_NEAR (sum, 1.0, 1e-12) << t.name;
    }
    EXPECT_NEAR (templates[1].values[4], 1.0 / std::sqrt (3.0), 1e-12);
}

TEST (ChordTemplateClassifierTest, SmoothingKeepsTheClearPathAndSilenceIsHarmless)
{
    ChordClassifierSettings s;
    s.useHmm = true;
    ChordTemplateClassifier classifier (s, {});
    // The label of the silent third frame is left unchecked; only its scores are, further down. A
    // minor is 12 + 9 = 21.
    ASSERT_TRUE (classifier.classify (chromaOf ({ { 0, 4, 7 }, { 0, 4, 7 }, {}, { 9, 0, 4 }, { 9, 0, 4 } }), "run"));
    const auto& best = classifier.getBestLabels();
    ASSERT_EQ (best.size(), 5u);
    EXPECT_EQ (best[0], 0);
    EXPECT_EQ (best[1], 0);
    EXPECT_EQ (best[3], 21);
    EXPECT_EQ (best[4], 21);
    for (double v : classifier.getScores()[2])
        EXPECT_EQ (v, 0.0); // an all-zero frame has no angle: it scores 0, not NaN
}

TEST (ChordTemplateClassifierTest, ScoresCanBeWrittenAsAScoreMatrix)
{
    testing_support::TempFolder temp;
    ChordClassifierSettings s = withoutHmm();
    s.writeResultFiles = true;
    // The prefix is put in front of the directory name as plain text, so it needs its own slash at
    // the end.
    s.outputPathPrefix = temp.get().getFullPathName().toStdString() + "/";
    s.resultsOutputDirectory = "results";
    ASSERT_TRUE ((temp / "results").createDirectory());
    ChordTemplateClassifier classifier (s, {});
    ASSERT_TRUE (classifier.classify (chromaOf ({ { 0, 4, 7 }, { 2, 5, 9 } }), "song"));

    Block2d<double> written;
    ASSERT_TRUE (ReadBlockMatrix ((temp / "results/song.scoremat").getFullPathName().toStdString(), written));
    EXPECT_EQ (written.rows, 2);
    EXPECT_EQ (written.cols, 24);
    // Column 14 is 12 + 2, D minor, the chord of the second frame. Exact equality demands that the
    // file keeps the doubles without rounding.
    EXPECT_EQ (written.at (1, 14), classifier.getScores()[1][14]);
}

TEST (ChordTemplateClassifierTest, TooFewChromaBinsFail)
{
    ChordTemplateClassifier classifier (withoutHmm(), {});
    // Keeps whatever classify prints about the six-column matrix out of the test log. The capture
    // has to be ended by GetCapturedStdout.
    testing::internal::CaptureStdout();
    EXPECT_FALSE (classifier.classify (FeatureMatrix (2, 6), "run"));
    testing::internal::GetCapturedStdout();
}
} // namespace
