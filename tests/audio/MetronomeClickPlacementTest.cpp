// Click placement through the real playback processor: every click of a bar list with tempo and
// meter changes, and of an exact grid with pick-up bars, lands within one output sample of its
// beat's song position mapped through the spans the processor renders (speed, seeks, loop wraps),
// with the right accent, none missing and none doubled at block edges.

#include "audio/MetronomeOfflineRender.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace
{
constexpr double kRate = 44100.0;
constexpr double kTolerance = 1.0; // output samples

struct Expected
{
    double position; // song samples
    int level;
};

// ---- songs

struct Song
{
    std::shared_ptr<const BeatTimings> timings;
    std::shared_ptr<const BeatSamplePositions> positions;
    std::vector<TimeSignatureInfo> signatures;
    std::vector<Expected> clicks;
};

/** Bars of 4/4 at 120 BPM, then 3/4 at 100 BPM, then 7/8 at 150 BPM; s clicks per beat. */
Song makeBarList (int s)
{
    Song song;
    std::vector<BarBeatEntry> entries;
    std::vector<int> numerators;
    double t = 0.3;
    for (int bar = 0; bar < 30; ++bar)
    {
        const int num = bar < 10 ? 4 : (bar < 20 ? 3 : 7);
        const double beat = bar < 10 ? 0.5 : (bar < 20 ? 0.6 : 0.4);
        entries.push_back ({ (float) t, bar, 1, (int32_t) std::lround (t * kRate) });
        numerators.push_back (num);
        t += num * beat;
    }
    entries.push_back ({ (float) t, 30, 1, (int32_t) std::lround (t * kRate) });
    song.timings = std::make_shared<const BeatTimings> (entries);
    song.signatures = { { 0.0, 4, 4, 0, false },
                        { (double) entries[10].time, 3, 4, 10, false },
                        { (double) entries[20].time, 7, 8, 20, false } };

    for (size_t b = 0; b + 1 < entries.size(); ++b)
    {
        const int clicks = numerators[b] * s;
        const double interval = (double) (entries[b + 1].samplePosition - entries[b].samplePosition) / clicks;
        for (int i = 0; i < clicks; ++i)
            song.clicks.push_back ({ entries[b].samplePosition + i * interval, i == 0 ? 2 : (i % s != 0 ? 0 : 1) });
    }
    song.clicks.push_back ({ (double) entries.back().samplePosition, 2 });
    return song;
}

/** An exact grid: a two-beat pick-up bar, 4/4 bars slowing down, then 6/8 bars; s clicks per beat. */
Song makeExactGrid (int s)
{
    Song song;
    std::vector<double> times;
    std::vector<uint32_t> starts;
    std::vector<BarMeter> meters;
    double t = 0.7;
    auto addBeats = [&] (int count, double length, double growth)
    {
        for (int i = 0; i < count; ++i)
        {
            times.push_back (t);
            t += length;
            length *= growth;
        }
    };
    starts.push_back (0);
    meters.push_back ({ 4, 4, 2 }); // pick-up: beats 3 and 4 only
    addBeats (2, 0.5, 1.0);
    for (int bar = 0; bar < 12; ++bar)
    {
        starts.push_back ((uint32_t) times.size());
        meters.push_back ({ 4, 4, 0 });
        addBeats (4, 0.5 + 0.01 * bar, 1.002);
    }
    for (int bar = 0; bar < 8; ++bar)
    {
        starts.push_back ((uint32_t) times.size());
        meters.push_back ({ 6, 8, 0 });
        addBeats (6, 0.3, 1.0);
    }
    starts.push_back ((uint32_t) times.size());
    times.push_back (t);

    auto grid = ExactBeatGrid::create (ExactBeatTimes::create (times, 0, times.size()), starts, meters);
    EXPECT_NE (grid, nullptr);
    song.timings = BeatTimings::fromExactGrid (grid);
    song.positions = BeatSamplePositions::create (std::make_shared<const std::vector<double>> (times), kRate);
    const auto& p = song.positions->positions;

    for (size_t beat = 0; beat < times.size(); ++beat)
    {
        int level = 1;
        for (size_t bar = 0; bar < starts.size(); ++bar)
            if (starts[bar] == beat)
                level = (bar == meters.size() || meters[bar].leadingOffset == 0) ? 2 : 1;
        song.clicks.push_back ({ (double) p[beat], level });
        if (beat + 1 < times.size())
            for (int k = 1; k < s; ++k)
                song.clicks.push_back ({ p[beat] + (double) (p[beat + 1] - p[beat]) * k / s, 0 });
    }
    return song;
}

// ---- checks

/** Expected output samples of every click: each click position found in each span that covers
    it. Clicks that round onto one output sample merge into the strongest. */
std::map<juce::int64, std::pair<double, int>> mapThroughSpans (const Song& song, const std::vector<MetronomeOfflineRender::Span>& spans)
{
    std::map<juce::int64, std::pair<double, int>> out; // rounded sample -> (exact sample, level)
    for (const auto& span : spans)
    {
        const double end = span.position + span.numSamples * span.step;
        for (const auto& c : song.clicks)
            if (c.position >= span.position && c.position < end)
            {
                const double exact = (double) span.outputSample + (c.position - span.position) / span.step;
                const auto key = (juce::int64) std::llround (exact);
                auto [it, inserted] = out.try_emplace (key, exact, c.level);
                if (! inserted)
                    it->second.second = std::max (it->second.second, c.level);
            }
    }
    return out;
}

void checkClicks (const Song& song, const MetronomeOfflineRender::Result& r)
{
    ASSERT_TRUE (r.error.isEmpty()) << r.error;
    const auto expected = mapThroughSpans (song, r.spans);
    ASSERT_GT (expected.size(), 10u);

    std::vector<bool> used (r.clicks.size(), false);
    int missing = 0, wrongLevel = 0;
    double maxError = 0.0;
    for (const auto& [key, value] : expected)
    {
        const auto [exact, level] = value;
        // The nearest recorded click within the tolerance.
        auto it = std::lower_bound (r.clicks.begin(), r.clicks.end(), (juce::int64) std::floor (exact - kTolerance),
                                    [] (const auto& c, juce::int64 v) { return c.outputSample < v; });
        bool found = false;
        for (; it != r.clicks.end() && (double) it->outputSample <= exact + kTolerance; ++it)
        {
            const auto index = (size_t) (it - r.clicks.begin());
            if (used[index])
                continue;
            used[index] = true;
            found = true;
            maxError = std::max (maxError, std::abs ((double) it->outputSample - exact));
            if (it->level != level)
                ++wrongLevel;
            break;
        }
        if (! found)
            ++missing;
    }
    const auto extra = std::count (used.begin(), used.end(), false);
    EXPECT_EQ (missing, 0);
    EXPECT_EQ (extra, 0) << "clicks without a beat (doubled or misplaced)";
    EXPECT_EQ (wrongLevel, 0);
    EXPECT_LE (maxError, kTolerance);
}

void checkAudioOnsets (const MetronomeOfflineRender::Result& r, const std::array<int, 3>& soundsByLevel)
{
    // Each click restarts the voice: the output sample of its note-on carries the sound's first
    // sample times one mix gain, and the three sounds start at different values.
    auto firstSample = [] (int note)
    {
        const auto defs = MetronomeAudioSource::getBuiltInSounds();
        const auto& d = defs[(size_t) note - 1];
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (
            wav.createReaderFor (new juce::MemoryInputStream (d.data, (size_t) d.dataSize, false), true));
        juce::AudioBuffer<float> b (1, 1);
        reader->read (&b, 0, 1, 0, true, false);
        return b.getSample (0, 0);
    };
    float gain = 0.0f;
    int checked = 0;
    for (const auto& c : r.clicks)
    {
        if (c.outputSample >= r.audio.getNumSamples() || c.outputSample < 2048)
            continue; // the start of playback fades in
        const float first = firstSample (soundsByLevel[(size_t) (2 - c.level)]);
        if (gain == 0.0f)
            gain = r.audio.getSample (0, (int) c.outputSample) / first;
        const float want = gain * first;
        EXPECT_NEAR (r.audio.getSample (0, (int) c.outputSample), want, 1.0e-4) << "at " << c.outputSample;
        if (++checked > 60)
            break;
    }
    EXPECT_GT (checked, 10);
    EXPECT_GT (gain, 0.5f);
}

struct Case
{
    const char* name;
    bool exactGrid;
    double speed;
    int subdivisions;
    int blockSize;
    bool loop;
};

const Case kCases[] = {
    { "BarsHalfSpeed", false, 0.5, 1, 512, false },
    { "BarsSpeed075Subdivided", false, 0.75, 3, 441, true },
    { "BarsNormal", false, 1.0, 2, 512, true },
    { "BarsSpeed15", false, 1.5, 1, 256, true },
    { "BarsDoubleSpeed", false, 2.0, 4, 512, false },
    { "GridHalfSpeed", true, 0.5, 2, 512, true },
    { "GridSpeed08", true, 0.8, 1, 300, false },
    { "GridNormal", true, 1.0, 4, 512, true },
    { "GridSpeed125", true, 1.25, 3, 128, true },
    { "GridDoubleSpeed", true, 2.0, 8, 512, true },
};

void PrintTo (const Case& c, std::ostream* os) { *os << c.name; }

class MetronomeClickPlacementTest : public ::testing::TestWithParam<Case> {};
}

TEST_P (MetronomeClickPlacementTest, EveryClickLandsOnItsBeatThroughSeeksAndLoopWraps)
{
    const auto& c = GetParam();
    const auto song = c.exactGrid ? makeExactGrid (c.subdivisions) : makeBarList (c.subdivisions);

    MetronomeOfflineRender::Settings s;
    s.speed = c.speed;
    s.subdivisions = c.subdivisions;
    s.blockSize = c.blockSize;
    s.startSeconds = 0.1;
    s.sounds = { 10, 3, 4 };
    s.outputSamples = (juce::int64) (24.0 * kRate);
    if (c.loop)
    {
        // A loop that wraps several times, entered by a seek and left by another seek.
        s.loop = true;
        s.loopStart = 5.13;
        s.loopEnd = 7.9;
        s.seeks = { { (juce::int64) (3 * kRate), 5.0 }, { (juce::int64) (16 * kRate), 1.0 } };
    }
    else
    {
        // Seeks forwards and backwards, one into the middle of a bar, some off the block grid.
        s.seeks = { { (juce::int64) (2.5 * kRate), 9.77 }, { (juce::int64) (7 * kRate + 100), 3.0 },
                    { (juce::int64) (12 * kRate), 14.41 }, { (juce::int64) (18 * kRate + 7), 20.0 } };
    }

    const auto r = MetronomeOfflineRender::render (song.timings, song.positions, song.signatures, nullptr, s);
    checkClicks (song, r);
    checkAudioOnsets (r, s.sounds);

    // The spans cover the output without gaps, so no click could hide between them.
    juce::int64 next = 0;
    for (const auto& span : r.spans)
    {
        ASSERT_EQ (span.outputSample, next);
        next += span.numSamples;
    }
    EXPECT_EQ (next, s.outputSamples);
}

INSTANTIATE_TEST_SUITE_P (Songs, MetronomeClickPlacementTest, ::testing::ValuesIn (kCases),
                          [] (const ::testing::TestParamInfo<Case>& p) { return std::string (p.param.name); });

TEST (MetronomeFreeRunningTest, ClicksEvery22050SamplesAt120BpmForTenMinutesWithoutDrift)
{
    MetronomeOfflineRender::Settings s;
    s.freeRunning = true;
    s.bpm = 120.0f;
    s.beatsPerBar = 4;
    s.subdivisions = 1;
    s.keepAudio = false;
    s.outputSamples = (juce::int64) (600.0 * kRate);
    const auto r = MetronomeOfflineRender::render (nullptr, nullptr, {}, nullptr, s);
    ASSERT_TRUE (r.error.isEmpty());
    ASSERT_EQ (r.clicks.size(), 1200u);
    for (size_t i = 0; i < r.clicks.size(); ++i)
    {
        ASSERT_EQ (r.clicks[i].outputSample, (juce::int64) i * 22050) << "click " << i;
        ASSERT_EQ (r.clicks[i].level, i % 4 == 0 ? 2 : 1) << "click " << i;
    }
}

TEST (MetronomeFreeRunningTest, FractionalBarsLoseNoSamplesAt97Bpm)
{
    // 97 BPM in 7/4: 27,278.35... samples per beat. Truncating each bar would drift by about
    // a third of a sample per bar; over ten minutes that is tens of samples.
    MetronomeOfflineRender::Settings s;
    s.freeRunning = true;
    s.bpm = 97.0f;
    s.beatsPerBar = 7;
    s.subdivisions = 3;
    s.blockSize = 480;
    s.keepAudio = false;
    s.outputSamples = (juce::int64) (600.0 * kRate);
    const auto r = MetronomeOfflineRender::render (nullptr, nullptr, {}, nullptr, s);
    const double perClick = kRate * 60.0 / (double) 97.0f / 3.0;
    ASSERT_GT (r.clicks.size(), 2900u);
    for (size_t i = 0; i < r.clicks.size(); ++i)
    {
        const double exact = (double) i * perClick;
        ASSERT_GE ((double) r.clicks[i].outputSample, exact - 1.0e-6) << "click " << i;
        ASSERT_LT ((double) r.clicks[i].outputSample, exact + 1.0) << "click " << i;
        ASSERT_EQ (r.clicks[i].level, i % 21 == 0 ? 2 : (i % 3 == 0 ? 1 : 0)) << "click " << i;
    }
}
