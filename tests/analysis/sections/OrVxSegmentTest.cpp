/*
 * Covers the way from beat chroma to named song sections: a novelty curve, boundaries picked from
 * its peaks, groups of similar segments, joining of neighbours in one group, and names. The stages
 * are tested alone on small inputs and together through findSections, on synthetic chroma and on
 * chroma extracted from generated audio. A list of n segments goes with n + 1 boundaries or times.
 * A progress callback receives a percentage and ends the work by returning true, which leaves the
 * results empty.
 */
#include "analysis/sections/OrVxSegment.h"

#include "analysis/chords/ChromaFeatureExtractor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Beat chroma of sections given as letters, framesPerSection rows each; each kind of section
// cycles through its own chords, so repeats of a section recur.
Block2d<float> chromaOf (const std::string& pattern, int framesPerSection)
{
    // One row of four roots per kind of section, so only the letters A to C are valid. The chord
    // is picked by r % 4 over the whole matrix, so each section starts on its first chord only if
    // framesPerSection is a multiple of 4, as 24 and 64 are.
    const std::vector<std::vector<int>> chords { { 0, 4, 7, 4 }, { 2, 5, 9, 5 }, { 7, 11, 2, 11 } };
    Block2d<float> m ((int) pattern.size() * framesPerSection, 12);
    for (int r = 0; r < m.rows; ++r)
    {
        const auto& cycle = chords[(size_t) (pattern[(size_t) (r / framesPerSection)] - 'A')];
        const int root = cycle[(size_t) (r % 4)];
        for (int third : { 0, 4, 7 })
            m.at (r, (root + third) % 12) = 1.0f;
        // Adds 0, 0.05 or 0.1 one semitone above the root, outside the triad, so that rows with
        // the same chord can differ: rows 0 and 4 share a root but get 0 and 0.05.
        m.at (r, (root + 1) % 12) += 0.05f * (float) (r % 3);
    }
    return m;
}

/** Sections as letters, 64 beats of 0.5 s each at 11025 Hz; every kind of section plays its
    own four triads (sines), one per bar. */
std::vector<double> audioOf (const std::string& pattern)
{
    constexpr int rate = 11025;
    constexpr double pi = 3.14159265358979323846;
    const std::vector<std::vector<int>> roots { { 60, 65, 67, 60 }, { 57, 62, 64, 57 } };
    // Integer division gives 5512 samples, just under 0.5 s, so the beats run slightly ahead of a
    // 0.5 s grid: beat 192 starts at 95.99 s instead of 96 s.
    const int beatSamples = rate / 2;
    std::vector<double> s (pattern.size() * 64 * (size_t) beatSamples, 0.0);
    for (size_t i = 0; i < s.size(); ++i)
    {
        const size_t beat = i / (size_t) beatSamples;
        // Roots are MIDI note numbers, where 69 is 440 Hz. A root lasts 4 beats, so the row of
        // four takes 16 beats and is played four times in a section of 64.
        const int root = roots[(size_t) (pattern[beat / 64] - 'A')][(beat / 4) % 4];
        // The triads of B are minor except the one on root 64, which keeps its major third.
        const bool minor = pattern[beat / 64] == 'B' && root != 64;
        for (int interval : { 0, minor ? 3 : 4, 7 })
            s[i] += 0.2 * std::sin (2.0 * pi * 440.0 * std::pow (2.0, (root + interval - 69) / 12.0) * (double) i / rate);
    }
    return s;
}

std::vector<double> frameTimesOf (int n, double step = 0.5)
{
    std::vector<double> times;
    for (int i = 0; i < n; ++i)
        times.push_back (i * step);
    return times;
}
} // namespace

TEST (OrVxSegmentTest, NamesFollowTheGroups)
{
    struct Case
    {
        const char* name;
        std::vector<int> groups;
        bool named;
        std::vector<std::string> expected;
    };
    // The first or last segment becomes Intro or Outro only if its group occurs once: a closing
    // group 0 that was heard before stays Verse. Verse and Chorus go to two groups that recur.
    // Only one single segment in between becomes Break, and the next one gets a letter.
    const Case cases[] = {
        { "intro verse chorus outro", { 0, 1, 2, 1, 2, 3 }, true, { "Intro", "Verse", "Chorus", "Verse", "Chorus", "Outro" } },
        { "break after verse and chorus", { 0, 1, 0, 2, 1, 3, 4 }, true, { "Verse", "Chorus", "Verse", "Break", "Chorus", "A", "Outro" } },
        { "single segment", { 4 }, true, { "Intro" } },
        { "break only once", { 0, 1, 0, 1, 2, 3, 0 }, true, { "Verse", "Chorus", "Verse", "Chorus", "Break", "A", "Verse" } },
        { "third frequent group gets a letter", { 0, 1, 2, 0, 1, 2, 2 }, true, { "Verse", "A", "Chorus", "Verse", "A", "Chorus", "Chorus" } },
        { "letters only", { 5, 5, 7 }, false, { "A", "A", "B" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (labelSections (c.groups, c.named), c.expected);
    }

    // Letters follow the order of first appearance, not the group number, so 5, 5, 7 above gives
    // A, A, B. After the 26th group they continue with two letters.
    std::vector<int> many;
    for (int i = 0; i < 28; ++i)
        many.push_back (i);
    const auto letters = labelSections (many, false);
    EXPECT_EQ (letters[25], "Z");
    EXPECT_EQ (letters[26], "AA");
    EXPECT_EQ (letters[27], "AB");
}

TEST (OrVxSegmentTest, KernelLengthAndPeakWindow)
{
    OrVxSegment segmenter;
    EXPECT_EQ (segmenter.makeGaussianKernel (40).size(), 41u);
    EXPECT_EQ (segmenter.makeGaussianKernel (300).size(), 83u);
    const auto kernel = segmenter.makeGaussianKernel (300);
    double sum = 0.0;
    for (float v : kernel)
        sum += v;
    // Weights that sum to 1 leave the level of a constant curve unchanged in a weighted average.
    // An odd length has a single centre: 83 values have 41 on each side of index 41.
    EXPECT_NEAR (sum, 1.0, 1e-6);
    EXPECT_EQ (kernel[41], *std::max_element (kernel.begin(), kernel.end()));

    // A peak whose window holds an equal earlier value is no boundary; equal peaks further
    // apart than the window both are.
    std::vector<float> novelty (80, 0.0f);
    novelty[10] = 1.0f;
    novelty[20] = 1.0f;
    novelty[60] = 1.0f;
    // The ends 0 and 79 are part of the result without being peaks, so the boundaries span the
    // whole curve. Index 20 is missing because 10 lies in its window with the same value.
    EXPECT_EQ (segmenter.pickNoveltyPeaks (novelty), (std::vector<int> { 0, 10, 60, 79 }));

    // Ordering comparisons with NaN are false, so a curve without one usable value must yield no
    // peak, just its two ends.
    std::vector<float> flat (30, std::nanf (""));
    EXPECT_EQ (segmenter.pickNoveltyPeaks (flat), (std::vector<int> { 0, 29 }));
}

TEST (OrVxSegmentTest, NeighboursOfOneGroupAreJoined)
{
    struct Case
    {
        const char* name;
        std::vector<int> boundaries, groups, joinedBoundaries, joinedGroups;
    };
    // Segment k runs from boundaries[k] to boundaries[k + 1]. Joining two segments removes the
    // boundary between them and one group entry: with groups 0, 0, 2, 2 the boundaries 10 and 30
    // go. Group numbers are kept as they are, and equal groups that do not touch stay apart.
    const Case cases[] {
        { "phrases of two sections", { 0, 10, 20, 30, 40 }, { 0, 0, 2, 2 }, { 0, 20, 40 }, { 0, 2 } },
        { "a group that comes back", { 0, 10, 20, 30, 40 }, { 0, 1, 1, 0 }, { 0, 10, 30, 40 }, { 0, 1, 0 } },
        { "no neighbours alike", { 0, 10, 20 }, { 0, 1 }, { 0, 10, 20 }, { 0, 1 } },
        { "one group", { 0, 10, 20, 30 }, { 0, 0, 0 }, { 0, 30 }, { 0 } },
        { "lists out of step are left", { 0, 10 }, { 0, 0 }, { 0, 10 }, { 0, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The lists are changed in place, so each const case is copied first.
        auto boundaries = c.boundaries;
        auto groups = c.groups;
        OrVxSegment::joinRepeatedGroups (boundaries, groups);
        EXPECT_EQ (boundaries, c.joinedBoundaries);
        EXPECT_EQ (groups, c.joinedGroups);
    }
}

TEST (OrVxSegmentTest, ShortMatricesGiveNoSections)
{
    // 15 rows is the smallest input that gives sections; 14 rows must leave the names empty.
    for (int frames : { 14, 15 })
    {
        OrVxSegment segmenter;
        const auto chroma = chromaOf ("A", frames);
        segmenter.findSections (chroma, frameTimesOf (frames), 10.0, {});
        EXPECT_EQ (segmenter.sectionNames.empty(), frames == 14) << frames;
    }
}

TEST (OrVxSegmentTest, ConstantFeaturesGiveFiniteSections)
{
    Block2d<float> constant (40, 12);
    constant.fill (0.5f);
    OrVxSegment segmenter;
    // The last beat is at 19.5 s but the duration is 21 s, and the final section time must be the
    // duration.
    segmenter.findSections (constant, frameTimesOf (40, 0.5), 21.0, {});
    ASSERT_FALSE (segmenter.sectionNames.empty());
    ASSERT_EQ (segmenter.sectionTimes.size(), segmenter.sectionNames.size() + 1);
    EXPECT_EQ (segmenter.sectionTimes.front(), 0.0f);
    EXPECT_EQ (segmenter.sectionTimes.back(), 21.0f);
    for (size_t k = 1; k < segmenter.sectionTimes.size(); ++k)
        EXPECT_LT (segmenter.sectionTimes[k - 1], segmenter.sectionTimes[k]);
    for (const auto& name : segmenter.sectionNames)
        EXPECT_FALSE (name.empty());
}

TEST (OrVxSegmentTest, FindsAlternatingSections)
{
    const auto chroma = chromaOf ("ABAB", 64); // 32-second sections at 120 bpm
    const auto times = frameTimesOf (chroma.rows, 0.5);
    std::vector<int> calls;
    OrVxSegment segmenter;
    segmenter.findSections (chroma, times, 128.5, [&calls] (int p)
                            {
                                calls.push_back (p);
                                return false;
                            });
    // 10 to 30 come from the novelty curve and 70 to 90 from the grouping, as the stop test below
    // shows; 40 is reported between those two stages.
    EXPECT_EQ (calls, (std::vector<int> { 10, 20, 30, 40, 70, 80, 90 }));

    ASSERT_EQ (segmenter.sectionTimes.size(), segmenter.sectionNames.size() + 1);
    EXPECT_EQ (segmenter.boundaryFrames.front(), 0);
    // The last boundary is row 255, at 127.5 s, yet the last section time is the full 128.5 s, so
    // the end of the song is not cut off.
    EXPECT_EQ (segmenter.boundaryFrames.back(), chroma.rows - 1);
    EXPECT_EQ (segmenter.sectionTimes.front(), 0.0f);
    EXPECT_EQ (segmenter.sectionTimes.back(), 128.5f);
    // The pattern changes every 64 rows of 0.5 s. A boundary may be off by 1.5 s, which is three
    // rows.
    for (float boundary : { 32.0f, 64.0f, 96.0f })
        EXPECT_TRUE (std::any_of (segmenter.sectionTimes.begin(), segmenter.sectionTimes.end(),
                                  [boundary] (float t) { return std::abs (t - boundary) <= 1.5f; }))
            << boundary;

    // Sections are half-open, so a time on a boundary belongs to the later one. A time outside
    // them all gives an empty name.
    auto nameAt = [&segmenter] (float t)
    {
        for (size_t k = 0; k < segmenter.sectionNames.size(); ++k)
            if (segmenter.sectionTimes[k] <= t && t < segmenter.sectionTimes[k + 1])
                return segmenter.sectionNames[k];
        return std::string();
    };
    // All four times lie 20 s into their section, far from the boundaries. Only equality is
    // compared, so the test does not depend on which names are given.
    EXPECT_EQ (nameAt (20.0f), nameAt (84.0f));
    EXPECT_EQ (nameAt (52.0f), nameAt (116.0f));
    EXPECT_NE (nameAt (20.0f), nameAt (52.0f));
}

TEST (OrVxSegmentTest, AStopRequestEndsTheNoveltyAndGroupingStagesAtTheStepItCameAfter)
{
    const auto chroma = chromaOf ("ABAB", 24);
    OrVxSegment segmenter;
    // The curve computed without a callback is the reference: a callback that never stops must
    // give exactly the same values.
    const auto whole = segmenter.computeNoveltyCurve (chroma);
    ASSERT_FALSE (whole.empty());

    for (int stopAt : { 10, 20, 30 })
    {
        std::vector<int> calls;
        const auto curve = segmenter.computeNoveltyCurve (chroma, [&] (int p)
                                                          {
                                                              calls.push_back (p);
                                                              return p == stopAt;
                                                          });
        EXPECT_TRUE (curve.empty()) << stopAt;
        EXPECT_EQ (calls.back(), stopAt) << "nothing more is asked once a stop came";
        // Reports come in steps of 10 starting at 10, so a stop at 20 means two calls.
        EXPECT_EQ ((int) calls.size(), stopAt / 10);
    }
    std::vector<int> calls;
    EXPECT_EQ (segmenter.computeNoveltyCurve (chroma, [&] (int p) { calls.push_back (p); return false; }), whole);
    EXPECT_EQ (calls, (std::vector<int> { 10, 20, 30 }));

    const auto boundaries = segmenter.pickNoveltyPeaks (whole);
    const auto groups = segmenter.groupSegments (chroma, boundaries);
    ASSERT_FALSE (groups.empty());
    // Grouping reports 70, 80 and 90, and a stop at any of them must give an empty list, which the
    // non-empty result above tells apart from normal work.
    for (int stopAt : { 70, 80, 90 })
        EXPECT_TRUE (segmenter.groupSegments (chroma, boundaries, [stopAt] (int p) { return p == stopAt; }).empty()) << stopAt;
    EXPECT_EQ (segmenter.groupSegments (chroma, boundaries, [] (int) { return false; }), groups);
}

TEST (OrVxSegmentTest, StopRequestsAndNanSimilarities)
{
    const auto chroma = chromaOf ("ABAB", 24);
    // One stop in the novelty stage, one between the stages and two in the grouping. Even at 90,
    // with most work done, no partial sections may remain.
    for (int stopAt : { 10, 40, 70, 90 })
    {
        OrVxSegment segmenter;
        segmenter.findSections (chroma, frameTimesOf (chroma.rows), 48.0, [stopAt] (int p) { return p == stopAt; });
        EXPECT_TRUE (segmenter.sectionNames.empty()) << stopAt;
        EXPECT_TRUE (segmenter.sectionTimes.empty()) << stopAt;
    }

    // An unknown similarity joins nothing: the NaN row claims only what it is sure of.
    const float nan = std::nanf ("");
    const std::vector<std::vector<float>> similarity {
        { 1.0f, nan, -1.0f },
        { nan, 1.0f, -1.0f },
        { -1.0f, -1.0f, 1.0f },
    };
    // Row 0 and row 1 are related only by NaN, so each keeps its own group.
    EXPECT_EQ (OrVxSegment::groupBySimilarity (similarity), (std::vector<int> { 0, 1, 2 }));
    const std::vector<std::vector<float>> alike {
        { 1.0f, 0.9f, -1.0f },
        { 0.9f, 1.0f, -1.0f },
        { -1.0f, -1.0f, 1.0f },
    };
    // A group carries the index of its first segment, so numbers can be skipped: the third segment
    // is group 2, not 1.
    EXPECT_EQ (OrVxSegment::groupBySimilarity (alike), (std::vector<int> { 0, 0, 2 }));
}

// The novelty job's chain: beat-synchronous chroma of the audio (average over the middle 60 %
// of each beat, Max normalisation, no tempo doubling) straight into findSections.
TEST (OrVxSegmentTest, FindsSectionsInBeatChromaOfAudio)
{
    const auto audio = audioOf ("ABAB");
    const double seconds = (double) audio.size() / 11025.0;
    auto beats = std::make_shared<std::vector<double>>();
    // The audio lasts about 127.99 s, so the last beat is at 127.5 s and there are 256 of them.
    // The margin of 0.25 s keeps out a beat with almost no sound after it.
    for (double t = 0.0; t < seconds - 0.25; t += 0.5)
        beats->push_back (t);

    ChordFeatureSettings settings;
    settings.beatsync = true;
    settings.beatsyncUseAverage = true;
    settings.beatsync_neighborhood = 0.6f;
    settings.beatsyncDoubleBpmIfLessThan = 0;
    settings.chromaNormalize = NormalizationType::Max;
    settings.verbose = false;
    ChromaFeatureExtractor extractor (settings, 440.0, 0.0f);
    ASSERT_TRUE (extractor.extract (audio, 11025, "sectionAlgo", beats, 440.0f, 0.0f, {}));
    const auto bands = std::make_shared<ChromagramBands> (copyChromagramBands (extractor.beatBands));
    // One row per beat, the last beat included. The copy must carry both the beat times and the
    // values unchanged.
    ASSERT_EQ ((*bands)[0]->rows, 256);
    EXPECT_EQ ((*bands)[0]->frameTimes, extractor.keptBeatTimes);
    EXPECT_EQ ((*bands)[0]->data, extractor.beatBands[0]->data);

    OrVxSegment segmenter;
    // No separate list of times is passed here, unlike in the tests above; the band has its own
    // frameTimes.
    segmenter.findSections (*(*bands)[0], seconds, [] (int) { return false; });
    ASSERT_EQ (segmenter.sectionTimes.size(), segmenter.sectionNames.size() + 1);
    EXPECT_EQ (segmenter.sectionTimes.front(), 0.0f);
    // Section times are floats, so the duration is narrowed the same way before the exact
    // comparison.
    EXPECT_EQ (segmenter.sectionTimes.back(), (float) seconds);
    for (float boundary : { 32.0f, 64.0f, 96.0f })
        EXPECT_TRUE (std::any_of (segmenter.sectionTimes.begin(), segmenter.sectionTimes.end(),
                                  [boundary] (float t) { return std::abs (t - boundary) <= 1.5f; }))
            << boundary;
}
