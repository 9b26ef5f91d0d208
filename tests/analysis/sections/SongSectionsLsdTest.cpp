/*
 * Builds short synthetic songs whose section structure is known and checks what the section
 * analysis makes of them. bar() renders one bar of chords, songOf() strings bars into a pattern
 * such as ABAB and lays a beat grid over it, and constantSong() gives silence or a plain tone.
 * run() hands such a song to analyze(), and the tests read levels, segments and labels from the
 * same object once that has returned true. The tests for defaults, padding and thinning need no
 * audio.
 */
#include "analysis/sections/SongSections_LSD.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
constexpr int kRate = 11025;

// Samples and beats sit behind shared pointers, so copying a Song copies no audio. A copy that
// needs other samples must get a new vector; writing through the pointer would change the original
// as well.
struct Song
{
    std::shared_ptr<std::vector<float>> samples = std::make_shared<std::vector<float>>();
    std::shared_ptr<std::vector<double>> beats = std::make_shared<std::vector<double>>();
};

std::vector<double> beatGrid (double first, double last, double step)
{
    std::vector<double> beats;
    for (double t = first; t <= last + 1e-9; t += step)
        beats.push_back (t);
    return beats;
}

// One bar of four beats at 120 bpm: a chord per beat with a click, from fixed-seed noise.
std::vector<float> bar (const std::vector<double>& chordHz, unsigned seed)
{
    // A fresh generator per call makes bars with the same chords and seed identical sample for
    // sample, so repeated sections match exactly.
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    // Integer division gives 5512 samples, so a bar has 22048 samples and lasts 1.9998 s, not
    // quite 2 s. Exact song lengths therefore have to come from the sample count.
    const int beatLength = kRate / 2;
    std::vector<float> out ((size_t) beatLength * 4);
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double t = (double) i / kRate;
        const double hz = chordHz[(i / (size_t) beatLength) % chordHz.size()];
        // Restarts at 0 on every beat, so the noise click below decays from each beat's start;
        // after 50 ms it is down to about 5 %.
        const double inBeat = (double) (i % (size_t) beatLength) / kRate;
        float v = (float) (0.3 * std::sin (2 * M_PI * hz * t) + 0.2 * std::sin (2 * M_PI * hz * 1.5 * t)
                           + 0.1 * std::sin (2 * M_PI * hz * 2.0 * t));
        v += 0.3f * noise (random) * (float) std::exp (-inBeat * 60.0);
        out[i] = v;
    }
    return out;
}

// Sections of bars: pattern letter per section, barsPerSection bars each.
Song songOf (const std::string& pattern, int barsPerSection)
{
    Song song;
    const std::vector<std::vector<double>> chords { { 220, 277, 330, 277 }, { 392, 494, 587, 740 }, { 147, 175, 131, 110 } };
    for (char section : pattern)
    {
        // The letter picks the chord row, 'A' being row 0. A pattern may therefore use A, B and C;
        // another letter would index past the end of the table.
        const auto oneBar = bar (chords[(size_t) (section - 'A')], 17u);
        for (int b = 0; b < barsPerSection; ++b)
            song.samples->insert (song.samples->end(), oneBar.begin(), oneBar.end());
    }
    // The grid stops at least half a second before the end. For "AB" with 4 bars the length is
    // 15.9985 s, the limit 15.4985 s and the last beat 15.0 s.
    const double length = (double) song.samples->size() / kRate;
    *song.beats = beatGrid (0.5, length - 0.5, 0.5);
    return song;
}

Song constantSong (double seconds, float hz, float amplitude)
{
    Song song;
    song.samples->resize ((size_t) (seconds * kRate));
    for (size_t i = 0; i < song.samples->size(); ++i)
        (*song.samples)[i] = amplitude * (float) std::sin (2 * M_PI * hz * (double) i / kRate);
    *song.beats = beatGrid (0.5, seconds - 0.5, 0.5);
    return song;
}

// The callback returns true to ask for a stop. Own parameters cannot be passed here; a test that
// needs them calls analyze() directly.
bool run (SongSections_LSD& lsd, const Song& song, std::function<bool (int)> progress = {},
          const std::string& debugFolder = {}, bool debug = false)
{
    return lsd.analyze ({ .samples = song.samples,
                          .sampleRate = kRate,
                          .beatTimesInSeconds = song.beats,
                          .bpm = 120.0f,
                          .debugFolder = debugFolder,
                          .debug = debug },
                        std::move (progress));
}

// Holds the cleaned and the raw segments of each level to the same rules: start at 0, reach the
// end of the song, positive length, and a label that is the id as text. A failed ASSERT returns
// from this helper only, so the calling test goes on.
void expectWellFormedLevels (const SongSections_LSD& lsd, double songLength)
{
    ASSERT_EQ (lsd.getNumLevels(), 12);
    for (int level = 0; level < lsd.getNumLevels(); ++level)
    {
        SCOPED_TRACE (level);
        for (const auto& segments : { lsd.getCleanedSegments (level), [&]
                                      {
                                          std::vector<SectionSegment> raw;
                                          lsd.getSegments (level, raw);
                                          return raw;
                                      }() })
        {
            ASSERT_FALSE (segments.empty());
            EXPECT_EQ (segments.front().start, 0.0f);
            EXPECT_NEAR (segments.back().end, songLength, 1e-3);
            for (const auto& s : segments)
            {
                EXPECT_TRUE (std::isfinite (s.start) && std::isfinite (s.end));
                EXPECT_LT (s.start, s.end);
                EXPECT_GE (s.id, 0);
                EXPECT_LE (s.id, 12);
                EXPECT_EQ (s.label, std::to_string (s.id));
            }
        }
    }
}
} // namespace

TEST (SongSectionsLsdTest, SettingsDefaultsAndDerivedValues)
{
    const LsdSettings defaults;
    EXPECT_EQ (defaults.lagFilterWidth, 13);
    EXPECT_EQ (defaults.recurrenceWidth, 1);
    EXPECT_EQ (defaults.eigenvectorFilterWidth, 7);
    EXPECT_EQ (defaults.numMelBands, 128);
    EXPECT_EQ (defaults.numMfcc, 13);
    EXPECT_TRUE (defaults.useCosineDistance);
    EXPECT_EQ (defaults.pathWeight, -1.0f);
    EXPECT_TRUE (defaults.cleanSegments);
    EXPECT_EQ (defaults.numNeighbours, -1);
    EXPECT_EQ (defaults.secondsPerSection, 30);

    for (int meter : { 0, 4, 8, 12 })
        EXPECT_EQ (SongSections_LSD::beatsPerBarForMeter (meter), 4) << meter;
    for (int meter : { 2, 3, 5, 6, 7 })
        EXPECT_EQ (SongSections_LSD::beatsPerBarForMeter (meter), 3) << meter;

    // At 120 bpm a beat lasts 0.5 s, so these are 31, 15 and 7 beats: one beat less than 8, 4 and
    // 2 bars of four. For level 0 that is 8 * 4 * 0.5 - 0.5 = 15.5 s.
    const float expected[] = { 15.5f, 7.5f, 7.5f, 7.5f, 7.5f, 7.5f, 7.5f, 3.5f, 3.5f, 3.5f, 3.5f, 3.5f };
    for (int level = 0; level < 12; ++level)
        EXPECT_FLOAT_EQ (SongSections_LSD::minimumSectionSeconds (level, 4, 120.0f), expected[level]) << level;
}

TEST (SongSectionsLsdTest, BeatBoundariesKeepTheTailAfterTheLastWholeSecond)
{
    const double length = 1000000.0 / kRate; // 90.70 s
    std::vector<int> frames { 3, 100 };
    std::vector<double> times { 0.07, 89.6 };
    // Frames and times are padded as pairs: frame 0 at 0 s in front, frame 3906 at the song length
    // behind.
    SongSections_LSD::padBeatBoundaries (frames, times, length, 3906);
    EXPECT_EQ (frames, (std::vector<int> { 0, 3, 100, 3906 }));
    EXPECT_EQ (times.front(), 0.0);
    EXPECT_DOUBLE_EQ (times.back(), length);

    std::vector<int> onZero { 0, 100 };
    std::vector<double> late { 0.01, 90.2 };
    SongSections_LSD::padBeatBoundaries (onZero, late, length, 3906);
    EXPECT_EQ (onZero, (std::vector<int> { 0, 100, 3906 })); // 90.2 s is before the end
    std::vector<int> atEnd { 0, 100 };
    // 90.8 s lies past the 90.70 s end, so nothing is added; an end boundary here would make the
    // times run backwards.
    std::vector<double> last { 0.0, 90.8 };
    SongSections_LSD::padBeatBoundaries (atEnd, last, length, 3906);
    EXPECT_EQ (atEnd.size(), 2u);
}

TEST (SongSectionsLsdTest, LongBeatGridsAreThinnedToTheMostSteps)
{
    struct Case
    {
        const char* name;
        size_t boundaries, mostSteps;
        std::vector<int> expected; // frames kept (boundary k is at frame 10 k)
    };
    // The expected frames fit a stride of steps / mostSteps rounded up, with the last boundary
    // kept even off the stride. 8 boundaries are 7 steps; with at most 3 the stride is 3, giving
    // boundaries 0, 3 and 6, then 7 for the end.
    const Case cases[] = {
        { "within the limit", 5, 4, { 0, 10, 20, 30, 40 } },
        { "one step over: every second boundary", 6, 4, { 0, 20, 40, 50 } },
        { "three times over", 13, 4, { 0, 30, 60, 90, 120 } },
        { "uneven remainder keeps the end", 8, 3, { 0, 30, 60, 70 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<int> frames;
        std::vector<double> times;
        for (size_t k = 0; k < c.boundaries; ++k)
        {
            frames.push_back ((int) k * 10);
            times.push_back ((double) k * 0.5);
        }
        SongSections_LSD::thinBeatBoundaries (frames, times, c.mostSteps);
        EXPECT_EQ (frames, c.expected);
        ASSERT_EQ (times.size(), frames.size());
        for (size_t k = 0; k < frames.size(); ++k)
            EXPECT_DOUBLE_EQ (times[k], frames[k] * 0.05);
        EXPECT_LE (frames.size() - 1, c.mostSteps);
    }
}

TEST (SongSectionsLsdTest, TooFewBeatsFailAtOnceWithoutProgress)
{
    auto song = constantSong (12.0, 220.0f, 0.5f);
    int calls = 0;
    const auto counting = [&calls] (int)
    {
        ++calls;
        return false;
    };

    SongSections_LSD early;
    *song.beats = beatGrid (0.5, 9.99, 0.5);
    // These 19 beats, the last moved from 9.5 to 9.99 s, are refused; the 20 beats ending at 10.0
    // s further down are accepted.
    song.beats->back() = 9.99;
    EXPECT_FALSE (run (early, song, counting));
    EXPECT_EQ (calls, 0);

    SongSections_LSD none;
    song.beats->clear();
    EXPECT_FALSE (run (none, song, counting));
    // No beat list at all is refused just like an empty one. calls is not reset in between, so the
    // next check covers both.
    EXPECT_FALSE (none.analyze ({ .samples = song.samples, .sampleRate = kRate, .bpm = 120.0f }, counting));
    EXPECT_EQ (calls, 0);

    SongSections_LSD justEnough;
    *song.beats = beatGrid (0.5, 10.0, 0.5);
    EXPECT_TRUE (run (justEnough, song, counting));
    EXPECT_GT (calls, 0);
}

TEST (SongSectionsLsdTest, ProgressStepsAndStopRequests)
{
    const auto song = songOf ("AB", 4);
    std::vector<int> calls;
    SongSections_LSD lsd;
    ASSERT_TRUE (run (lsd, song,
                      [&calls] (int p)
                      {
                          calls.push_back (p);
                          return false;
                      }));
    EXPECT_EQ (calls, (std::vector<int> { 10, 20, 30, 50, 60, 70, 75, 95 }));
    // 15.9985 s: the song keeps its last, incomplete second.
    EXPECT_DOUBLE_EQ (lsd.songLengthSeconds, (double) song.samples->size() / kRate);
    EXPECT_LT (lsd.songLengthSeconds, 16.0);
    EXPECT_GT (lsd.songLengthSeconds, 15.99);

    for (int stopAt : { 10, 20, 50, 60, 70, 75, 95 })
    {
        SongSections_LSD stopped;
        EXPECT_FALSE (run (stopped, song, [stopAt] (int p) { return p == stopAt; })) << stopAt;
    }
}

TEST (SongSectionsLsdTest, FindsRepeatedSectionsDeterministically)
{
    const auto song = songOf ("ABAB", 6); // four 12-second sections
    SongSections_LSD first, second;
    ASSERT_TRUE (run (first, song));
    ASSERT_TRUE (run (second, song));
    // Exact equality, not closeness: two objects given the same song must end with the same
    // labels, so a random start in the clustering would show here.
    EXPECT_EQ (first.clusterLabels->data, second.clusterLabels->data);
    expectWellFormedLevels (first, (double) song.samples->size() / kRate);

    // The coarsest level tells the two kinds of section apart at their boundaries.
    std::vector<SectionSegment> coarse;
    first.getSegments (0, coarse);
    ASSERT_GE (coarse.size(), 4u);
    std::vector<float> starts;
    for (const auto& s : coarse)
        starts.push_back (s.start);
    for (float boundary : { 12.0f, 24.0f, 36.0f })
        EXPECT_TRUE (std::any_of (starts.begin(), starts.end(), [boundary] (float s) { return std::abs (s - boundary) <= 1.0f; }))
            << boundary;
    // Finds the section holding time t, start included and end not. -1 means that no section holds
    // it; if every lookup failed, the EXPECT_NE at the end would notice.
    auto idAt = [&coarse] (float t)
    {
        for (const auto& s : coarse)
            if (s.start <= t && t < s.end)
                return s.id;
        return -1;
    };
    EXPECT_EQ (idAt (6.0f), idAt (30.0f));
    EXPECT_EQ (idAt (18.0f), idAt (42.0f));
    EXPECT_NE (idAt (6.0f), idAt (18.0f));
}

TEST (SongSectionsLsdTest, DoubleSamplesGiveTheResultsOfTheirFloatCopy)
{
    // The song as the job holds it (doubles that are no floats), and the float copy the job
    // used to make of it.
    const auto song = songOf ("ABAC", 6);
    auto doubles = std::make_shared<std::vector<double>> (song.samples->size());
    // The factor adds at most 6e-9 of the value, less than half a float step, so rounding to float
    // gives the original sample back although the doubles differ from it.
    for (size_t i = 0; i < doubles->size(); ++i)
        (*doubles)[i] = (double) (*song.samples)[i] * (1.0 + 1e-9 * (double) (i % 7));
    Song copied = song;
    copied.samples = std::make_shared<std::vector<float>> (doubles->size());
    for (size_t i = 0; i < doubles->size(); ++i)
        (*copied.samples)[i] = (float) (*doubles)[i];

    SongSections_LSD fromFloats, fromDoubles;
    ASSERT_TRUE (run (fromFloats, copied));
    ASSERT_TRUE (fromDoubles.analyze ({ .analysisSamples = doubles,
                                        .sampleRate = kRate,
                                        .beatTimesInSeconds = song.beats,
                                        .bpm = 120.0f },
                                      {}));
    EXPECT_EQ (fromFloats.clusterLabels->data, fromDoubles.clusterLabels->data);
    ASSERT_EQ (fromFloats.getNumLevels(), fromDoubles.getNumLevels());
    for (int level = 0; level < fromFloats.getNumLevels(); ++level)
    {
        const auto a = fromFloats.getCleanedSegments (level), b = fromDoubles.getCleanedSegments (level);
        ASSERT_EQ (a.size(), b.size()) << level;
        for (size_t k = 0; k < a.size(); ++k)
        {
            EXPECT_EQ (a[k].start, b[k].start) << level << " " << k;
            EXPECT_EQ (a[k].id, b[k].id) << level << " " << k;
        }
    }
    EXPECT_FALSE (fromDoubles.analyze ({ .sampleRate = kRate, .beatTimesInSeconds = song.beats, .bpm = 120.0f }, {}));
}

TEST (SongSectionsLsdTest, DegenerateSongsGiveFiniteSections)
{
    struct Case
    {
        const char* name;
        Song song;
    };
    // None of these songs has a section change to find. Silence also has no energy, where dividing
    // by a norm or a maximum would give NaN; the finite checks in the helper would show it.
    const Case cases[] = {
        { "silence", constantSong (24.0, 220.0f, 0.0f) },
        { "steady tone", constantSong (24.0, 220.0f, 0.5f) },
        { "exactly looped bar", songOf ("AAAAAA", 2) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SongSections_LSD lsd;
        ASSERT_TRUE (run (lsd, c.song));
        expectWellFormedLevels (lsd, (double) c.song.samples->size() / kRate);
    }
}

TEST (SongSectionsLsdTest, DiagnosticDumpsNeverEndTheAnalysis)
{
    const auto song = songOf ("AB", 4);
    testing_support::TempFolder temp;
    const auto folder = temp / "debug";
    SongSections_LSD lsd;
    ASSERT_TRUE (run (lsd, song, {}, folder.getFullPathName().toStdString(), true));
    for (const char* name : { "power.mat", "harmMag.mat", "constQ.pspec", "mfcc.mat", "constQ.beatchroma",
                              "ssm.mat", "combined.mat", "eigenvectors_smoothed.mat", "all_clusters.mat", "beats.vec",
                              "merged/fused_level2.sections", "merged/alignfused_level13.sections" })
        EXPECT_TRUE (folder.getChildFile (name).existsAsFile()) << name;

    // Without the debug flag nothing is written.
    const auto quiet = temp / "quiet";
    SongSections_LSD silentRun;
    ASSERT_TRUE (run (silentRun, song, {}, quiet.getFullPathName().toStdString(), false));
    EXPECT_FALSE (quiet.exists());

    // A debug folder that cannot be made (a file is in the way) is logged, not thrown.
    const auto blocker = temp / "blocker";
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    SongSections_LSD blocked;
    // Declared outside because EXPECT_NO_THROW puts its statement into a block of its own.
    // Starting at false, it stays false if run() throws.
    bool ok = false;
    EXPECT_NO_THROW (ok = run (blocked, song, {}, blocker.getChildFile ("debug").getFullPathName().toStdString(), true));
    EXPECT_TRUE (ok);
    EXPECT_EQ (blocked.getNumLevels(), 12);
}

TEST (SongSectionsLsdTest, UncleanedRunsAndPreferredLevel)
{
    const auto song = songOf ("ABAB", 6);
    // Passed by address, so it has to live until analyze() returns. With cleaning off, the raw
    // segments are still there but the cleaned list stays empty.
    LsdParameters raw;
    raw.cleanSegments = false;
    SongSections_LSD lsd;
    ASSERT_TRUE (lsd.analyze ({ .samples = song.samples,
                               .sampleRate = kRate,
                               .beatTimesInSeconds = song.beats,
                               .bpm = 120.0f,
                               .parameters = &raw },
                             {}));
    EXPECT_TRUE (lsd.getCleanedSegments (0).empty());
    std::vector<SectionSegment> segments;
    lsd.getSegments (11, segments);
    EXPECT_FALSE (segments.empty());
    const int preferred = lsd.preferredLevel();
    EXPECT_GE (preferred, 0);
    EXPECT_LE (preferred, 11);
    // Two labels of equal share have an entropy of ln 2 = 0.693. The margin of 0.1 still accepts a
    // split of about 28 to 72, which gives 0.593.
    EXPECT_NEAR (lsd.labelEntropy (2), std::log (2.0), 0.1); // two equal halves
}
