/*
 * Checks how section starts from several levels of detail are merged into boundary candidates, how
 * the candidates are given cues, and how the cues are written to a file. The tests build synthetic
 * levels on a regular beat grid, collect candidates from them and then measure cues in place on
 * those candidates, so collection has to come first. Sound, harmony and affinity are made up to
 * change at known beats, which lets a true boundary be compared with a place where nothing
 * happens. The file test uses hand-made candidates and needs neither step.
 */
#include "analysis/sections/SectionBoundaryCues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace
{
// 128 beats at 120 BPM (0.5 s each): beat interval b starts at b / 2 seconds.
constexpr int kBeats = 128;

std::vector<double> beatTimes()
{
    std::vector<double> t;
    // One more time than there are beats: the last entry, 64 s, closes the final interval.
    for (int b = 0; b <= kBeats; ++b)
        t.push_back (b * 0.5);
    return t;
}

// Builds a level from pairs of start in seconds and section id. A segment ends where the next
// begins and the last runs to the end of the song at 64 s, so the starts must be in ascending
// order.
SectionLevel levelOf (std::vector<std::pair<float, int>> starts)
{
    SectionLevel level;
    for (size_t i = 0; i < starts.size(); ++i)
    {
        SectionSegment s;
        s.start = starts[i].first;
        s.end = i + 1 < starts.size() ? starts[i + 1].first : kBeats * 0.5f;
        s.id = starts[i].second;
        s.label = std::to_string (s.id);
        // Two beats per second: a start at 16.5 s is beat 33.
        s.beatIndex = (int) (s.start * 2.0f);
        level.push_back (s);
    }
    return level;
}

float cueOf (const BoundaryCandidate& c, BoundaryCue cue)
{
    return c.cues[(size_t) cue];
}
} // namespace

TEST (SectionBoundaryCuesTest, StartsOfTheLevelsWithinTwoBeatsAreOneCandidate)
{
    // Beat 32 (16 s) on all three levels, one a beat late; beat 96 (48 s) on the finest only.
    const SectionLevels levels { levelOf ({ { 0.0f, 0 }, { 16.0f, 1 } }), levelOf ({ { 0.0f, 0 }, { 16.5f, 1 } }),
                                 levelOf ({ { 0.0f, 0 }, { 16.0f, 1 }, { 48.0f, 2 } }) };
    const auto candidates = collectBoundaryCandidates (levels, beatTimes());
    ASSERT_EQ (candidates.size(), 2u);
    EXPECT_FLOAT_EQ (candidates[0].time, 16.0f); // the coarsest level's time
    EXPECT_EQ (candidates[0].beat, 32);
    EXPECT_EQ (candidates[0].onLevel, (std::vector<bool> { true, true, true }));
    EXPECT_FLOAT_EQ (candidates[1].time, 48.0f);
    EXPECT_EQ (candidates[1].onLevel, (std::vector<bool> { false, false, true }));
}

TEST (SectionBoundaryCuesTest, CuesTellAChangeOfSoundFromNone)
{
    // The sound changes at beat 64 (32 s) and nowhere else; the harmony changes at beat 64 too.
    // Candidates at beat 64 (every level, the shown one) and beat 96 (one fine level).
    Block2d<float> mfcc (kBeats, 13), constantQ (kBeats, 36);
    for (int b = 0; b < kBeats; ++b)
    {
        // The sign of the pattern flips at beat 64, and the small ripple keeps neighbouring beats
        // from being identical. Coefficients with c % 3 equal to 0 carry only the ripple.
        for (int c = 0; c < 13; ++c)
            mfcc.at (b, c) = (b < 64 ? 1.0f : -1.0f) * (float) (c % 3) + 0.01f * (float) ((b * 7 + c) % 5);
        for (int k = 0; k < 36; ++k)
            constantQ.at (b, k) = (k / 3) == (b < 64 ? 0 : 7) ? 60.0f : 20.0f + (float) ((b + k) % 3);
    }
    const SectionLevels levels { levelOf ({ { 0.0f, 0 }, { 32.0f, 1 } }), levelOf ({ { 0.0f, 0 }, { 32.0f, 1 }, { 48.0f, 2 } }) };
    auto candidates = collectBoundaryCandidates (levels, beatTimes());
    ASSERT_EQ (candidates.size(), 2u);
    // The cue inputs are passed as pointers, so the times need a named variable that lives through
    // the call.
    const auto times = beatTimes();
    measureBoundaryCues (candidates, { .levels = &levels,
                                       .shownLevel = 0,
                                       .beatTimes = &times,
                                       .beatConstantQ = &constantQ,
                                       .beatMfcc = &mfcc,
                                       .affinity = nullptr,
                                       .songSeconds = kBeats * 0.5 });
    const auto& change = candidates[0];
    const auto& none = candidates[1];
    // Both levels start a section at 32 s, giving 2 / 2; only the finer one does at 48 s, giving 1
    // / 2.
    EXPECT_FLOAT_EQ (cueOf (change, BoundaryCue::levelShare), 1.0f);
    EXPECT_FLOAT_EQ (cueOf (none, BoundaryCue::levelShare), 0.5f);
    EXPECT_FLOAT_EQ (cueOf (change, BoundaryCue::coarsestLevel), 0.0f);
    EXPECT_FLOAT_EQ (cueOf (none, BoundaryCue::coarsestLevel), 1.0f);
    EXPECT_FLOAT_EQ (cueOf (change, BoundaryCue::onShownLevel), 1.0f);
    EXPECT_FLOAT_EQ (cueOf (none, BoundaryCue::onShownLevel), 0.0f);
    // 32 s of the 64 s song.
    EXPECT_FLOAT_EQ (cueOf (change, BoundaryCue::position), 0.5f);
    // 32 beats from the shared boundary at 64: on the phrase. The shared one has no other
    // boundary half the levels share.
    EXPECT_FLOAT_EQ (cueOf (none, BoundaryCue::phraseOffset), 0.0f);
    for (auto cue : { BoundaryCue::timbre8, BoundaryCue::timbre16, BoundaryCue::timbre32, BoundaryCue::harmony8,
                      BoundaryCue::harmony16, BoundaryCue::chordChange, BoundaryCue::timbreContrast16,
                      BoundaryCue::harmonyContrast16 })
        EXPECT_GT (cueOf (change, cue), 2.0f * cueOf (none, cue) + 0.1f) << boundaryCueName (cue);
    // No affinity: its cues stay 0.
    EXPECT_EQ (cueOf (change, BoundaryCue::repeatStarts), 0.0f);
    EXPECT_EQ (cueOf (change, BoundaryCue::structure8), 0.0f);
}

TEST (SectionBoundaryCuesTest, ARepeatBeginsWhereThePassagesAlikeStart)
{
    // Beats 16-31 repeat at 80-95 (and only there): a repeat starts at 16 and at 80, ends at 32.
    Block2d<float> affinity (kBeats, kBeats);
    for (int i = 0; i < 16; ++i)
        affinity.at (16 + i, 80 + i) = affinity.at (80 + i, 16 + i) = 1.0f;
    const SectionLevels levels { levelOf ({ { 0.0f, 0 }, { 8.0f, 1 }, { 16.0f, 0 }, { 28.0f, 1 } }) };
    auto candidates = collectBoundaryCandidates (levels, beatTimes());
    ASSERT_EQ (candidates.size(), 3u);
    const auto times = beatTimes();
    // Only levels, times, affinity and song length are given; the sound and harmony inputs keep
    // their defaults, as the cues checked here come from the affinity.
    measureBoundaryCues (candidates, { .levels = &levels, .beatTimes = &times, .affinity = &affinity, .songSeconds = 64.0 });
    EXPECT_GT (cueOf (candidates[0], BoundaryCue::repeatStarts), 0.9f); // beat 16
    EXPECT_LT (cueOf (candidates[0], BoundaryCue::repeatEnds), 0.1f);
    EXPECT_GT (cueOf (candidates[1], BoundaryCue::repeatEnds), 0.9f); // beat 32
    EXPECT_LT (cueOf (candidates[2], BoundaryCue::repeatStarts), 0.1f); // beat 56: nothing repeats
    EXPECT_LT (cueOf (candidates[2], BoundaryCue::repeatEnds), 0.1f);
    // The affinity pattern changes at beat 16, where the stripe begins, but is empty around beat
    // 56, so the structure cue must be higher at the former.
    EXPECT_GT (cueOf (candidates[0], BoundaryCue::structure8), cueOf (candidates[2], BoundaryCue::structure8));
}

TEST (SectionBoundaryCuesTest, TheCueFileHasAHeaderAndARowPerCandidate)
{
    // The process id keeps test processes running at the same time out of each other's folder.
    const auto folder = std::filesystem::temp_directory_path() / ("section-cues-" + std::to_string (::getpid()));
    std::filesystem::create_directories (folder);
    const auto path = (folder / "cues.tsv").string();
    BoundaryCandidate c;
    c.time = 123.456789f;
    c.cues[(size_t) BoundaryCue::levelShare] = 0.25f;
    ASSERT_TRUE (writeBoundaryCues (path, { c, c }));
    std::ifstream in (path);
    std::string header, row;
    std::getline (in, header);
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the line begins with this text.
    EXPECT_EQ (header.rfind ("time\tlevel_share\tcoarsest_level\t", 0), 0u);
    // The time column comes before the cue columns, so the number of tabs equals the number of
    // cues.
    EXPECT_EQ (std::count (header.begin(), header.end(), '\t'), kBoundaryCueCount);
    std::getline (in, row);
    // The nearest float to 123.456789 is about 123.456787. Seeing it in full shows that nine
    // significant digits are written, enough to restore any float exactly.
    EXPECT_EQ (row.rfind ("123.456787\t0.25\t0\t", 0), 0u) << row;
    // Starts at 1 because the first candidate row has already been read.
    int rows = 1;
    while (std::getline (in, row))
        ++rows;
    EXPECT_EQ (rows, 2);
    // After a successful write no file with the ".part" suffix may remain beside the finished one.
    EXPECT_FALSE (std::filesystem::exists (path + ".part"));

    // A folder that does not exist: false, and nothing written.
    const auto missing = (folder / "none" / "cues.tsv").string();
    EXPECT_FALSE (writeBoundaryCues (missing, { c }));
    EXPECT_FALSE (std::filesystem::exists (missing));
    std::filesystem::remove_all (folder);
}
