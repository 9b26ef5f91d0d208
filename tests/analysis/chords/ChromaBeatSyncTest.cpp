/*
 * Checks how frame chroma is merged into one row per beat. A synthetic spectrogram goes through
 * ChromaFeatureExtractor with a beat list, and the tests compare the kept beat times and the rows
 * with values worked out by hand or recomputed from the frame chroma. The shared functions for
 * averaging, tempo and subdivision are also called directly.
 */
#include "analysis/chords/ChromaFeatureExtractor.h"
#include "FixedSpectrogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kRate = 11025;
constexpr float kTolerance = 1e-5f;

/** 84 notes x 5 bins, high to low, as the built-in settings expect; a frame's energy sits on the
    centre bin of the note given for it. */
class NoteSpectrogram : public FixedSpectrogram
{
public:
    explicit NoteSpectrogram (int frames, const std::vector<int>& notePerFrame = {})
        : FixedSpectrogram (84 * 5, frames, 32.7032)
    {
        // Rows run from high to low, so a note is counted up from the last row: note 24 is row 420
        // - 1 - 120 = 299. Notes must lie in 0 to 83; frames without a note get no energy.
        for (int t = 0; t < frames && t < (int) notePerFrame.size(); ++t)
            spectrum.at (spectrum.rows - 1 - 5 * notePerFrame[(size_t) t], t) = 0.5f;
    }
};

// The top frequency is 128 times the spectrogram's 32.7032 Hz, seven octaves, which matches its 84
// notes. A doubleBelowBpm of 0 switches doubling off, as no tempo is below it.
ChordFeatureSettings beatSettings (int doubleBelowBpm)
{
    ChordFeatureSettings s;
    s.cq_maxFreq = 4186.009f;
    s.beatsync = true;
    s.beatsync_neighborhood = 1.0f;
    s.beatsyncDoubleBpmIfLessThan = doubleBelowBpm;
    s.verbose = false;
    return s;
}
} // namespace

// The beat step on frame chroma at 10.7666 frames per second: which beat list is used and
// which rows come out.
TEST (ChromaBeatSyncTest, BeatListsBecomeRows)
{
    struct Case
    {
        const char* name;
        std::vector<double> beats;
        double seconds;
        int frames;
        int doubleBelowBpm;
        std::vector<double> rowTimes;
    };
    const std::vector<double> halfBeatsAt80 { 0, 0.375, 0.75, 1.125, 1.5, 1.875, 2.25, 2.625 };
    // A beat goes to its nearest frame: 0.5 s is 5.38, so frame 5, while 1.00 and 1.01 s both land
    // on frame 11 and form one row. The end time only closes the last row, unless frames are left
    // after it: in the 1-second case it is frame 11 of 21, so 1.0 starts a row too.
    const Case cases[] = {
        { "0 and the song end added, last time dropped", { 0.5, 1.0, 1.5 }, 2.0, 21, 90, { 0, 0.5, 1.0, 1.5 } },
        { "tempo 80 below 90: half beats", { 0.75, 1.5, 2.25 }, 3.0, 32, 90, halfBeatsAt80 },
        { "tempo 80, never doubled", { 0.75, 1.5, 2.25 }, 3.0, 32, 0, { 0, 0.75, 1.5, 2.25 } },
        { "times on one frame keep the first", { 1.00, 1.01 }, 2.0, 21, 0, { 0, 1.0 } },
        { "list already from 0 to the end", { 0.0, 1.0, 2.0 }, 2.0, 21, 0, { 0, 1.0 } },
        { "frames beyond the last beat form a row", { 0.5 }, 1.0, 21, 0, { 0, 0.5, 1.0 } },
        { "no beats: one row", {}, 2.0, 21, 0, { 0 } },
        { "no beats, doubled like any slow list", {}, 2.0, 21, 90, { 0, 1.0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ChromaFeatureExtractor x (beatSettings (c.doubleBelowBpm), 440.0, 0.0f);
        ASSERT_TRUE (x.extractFromSpectrogram (std::make_unique<NoteSpectrogram> (c.frames), c.seconds, "beats",
                                               std::make_shared<std::vector<double>> (c.beats), 440.0f, 0.0f, {}));
        EXPECT_EQ (x.keptBeatTimes, c.rowTimes);
        ASSERT_NE (x.beatBands[0], nullptr);
        const auto& rows = *x.beatBands[0];
        EXPECT_EQ (rows.rows, (int) c.rowTimes.size());
        EXPECT_EQ (rows.cols, 12);
        EXPECT_EQ (rows.frameTimes, c.rowTimes);
        // Beat rows are not evenly spaced, so the period is 0 and the times have to be read from
        // frameTimes.
        EXPECT_EQ (rows.framePeriod, 0.0f);
    }
}

TEST (ChromaBeatSyncTest, RowsAreNormalisedMeansOfTheirFrames)
{
    // Frames 0-4 on note C, 5-10 alternate E and G, then A: beat rows combine exactly those.
    std::vector<int> notes (21, 33);
    for (int t = 0; t < 5; ++t)
        notes[(size_t) t] = 24;
    // Frames 5, 7 and 9 get G, and 6, 8 and 10 get E. Three of each make the two pitch classes
    // equal in the beat's mean.
    for (int t = 5; t < 11; ++t)
        notes[(size_t) t] = t % 2 == 0 ? 28 : 31;
    ChromaFeatureExtractor x (beatSettings (0), 440.0, 0.0f);
    ASSERT_TRUE (x.extractFromSpectrogram (std::make_unique<NoteSpectrogram> (21, notes), 2.0, "means",
                                           std::make_shared<std::vector<double>> (std::vector<double> { 0.5, 1.0, 1.5 }),
                                           440.0f, 0.0f, {}));
    const auto& frames = *x.frameBands[0];
    const auto& beats = *x.beatBands[0];
    ASSERT_EQ (beats.rows, 4);
    // Frame borders of the beats 0, 0.5, 1.0 and 1.5 s; the last beat runs to the end of the 21
    // frames.
    const int starts[] = { 0, 5, 11, 16, 21 };
    for (int r = 0; r < beats.rows; ++r)
    {
        std::vector<float> mean (12, 0.0f);
        for (int t = starts[r]; t < starts[r + 1]; ++t)
            for (int c = 0; c < 12; ++c)
                mean[(size_t) c] += frames.at (t, c) / (float) (starts[r + 1] - starts[r]);
        // Normalising comes after averaging, as in the rows under test. The other order would give
        // different values for mixed beats.
        normalizeVector (mean.data(), 12, NormalizationType::L2, 0.001f, false, 0.0f);
        for (int c = 0; c < 12; ++c)
            EXPECT_NEAR (beats.at (r, c), mean[(size_t) c], kTolerance) << "row " << r << " column " << c;
    }
    EXPECT_NEAR (beats.at (1, 4), beats.at (1, 7), kTolerance) << "E and G share their beat evenly";
    EXPECT_NEAR (beats.at (0, 0), 1.0f, kTolerance);
}

TEST (ChromaBeatSyncTest, SharedSynchronisationNormalisesTheFirstTwelveColumns)
{
    Block2d<float> frames (4, 13);
    // Values rise by one per column and per frame, so means and medians can be worked out by hand.
    for (int t = 0; t < 4; ++t)
        for (int c = 0; c < 13; ++c)
            frames.at (t, c) = (float) (c + t);
    Block2d<float> out;
    // The borders 0, 2, 4 make two rows of two frames each, and true selects the mean.
    beatSynchronize (frames, out, { 0, 2, 4 }, true, 1.0f, NormalizationType::Max, 0, 0);
    ASSERT_EQ (out.rows, 2);
    ASSERT_EQ (out.cols, 13);
    // Row 0 averages 0.5 ... 11.5 (and 12.5): Max maps the first twelve onto 0 ... 11 / 11.5.
    EXPECT_NEAR (out.at (0, 0), 0.0f, kTolerance);
    // Taking off the smallest value, 0.5, and dividing by the largest, 11.5, gives (11.5 - 0.5) /
    // 11.5, about 0.957, so the top column does not reach 1.
    EXPECT_NEAR (out.at (0, 11), 11.0f / 11.5f, kTolerance);
    EXPECT_EQ (out.at (0, 12), 12.5f) << "beyond the chroma: not normalised";

    beatSynchronize (frames, out, { 0, 2, 4 }, false, 1.0f, NormalizationType::None, 0, 0);
    // Row 1 holds 2 and 3 in column 0; for an even count the larger middle value is taken, not the
    // mean 2.5.
    EXPECT_EQ (out.at (1, 0), 3.0f) << "upper median, no normalisation";
}

TEST (ChromaBeatSyncTest, TempoAndSubdivisions)
{
    // The tempo is 60 divided by the median gap: gaps of 0.5, 1.0 and 0.5 give 120. In the next
    // check, 1.0 and 2.0 average to 1.5, so 40. A single beat has no gap and gives 0.
    EXPECT_DOUBLE_EQ (tempoFromBeatTimes ({ 0.0, 0.5, 1.5, 2.0 }), 120.0);
    EXPECT_DOUBLE_EQ (tempoFromBeatTimes ({ 0.0, 1.0, 3.0 }), 40.0) << "even count: mean of the middle two";
    EXPECT_EQ (tempoFromBeatTimes ({ 1.0 }), 0.0);

    // The 9.0 shows what happens to old contents: halving replaces them, while the quarter version
    // below keeps them and adds to the end.
    std::vector<double> halves { 9.0 };
    subdivideBeatsInHalves ({ 0.0, 1.0, 3.0 }, halves);
    EXPECT_EQ (halves, (std::vector<double> { 0.0, 0.5, 1.0, 2.0, 3.0 }));

    std::vector<double> quarters { 9.0 };
    subdivideBeatsInQuarters ({ 0.0, 1.0 }, quarters);
    EXPECT_EQ (quarters, (std::vector<double> { 9.0, 0.0, 0.25, 0.5, 0.75, 1.0 })) << "appends";
}
