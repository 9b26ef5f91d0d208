// Recognition on synthesized progressions with known chords and boundaries, through the built-in
// template models: the figures printed here are the ones the thresholds below were set from.

#include "analysis/chords/ChordRecognizer.h"
#include "music/ChordLabels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

namespace
{
constexpr int kRate = 11025;
constexpr double kPi = 3.14159265358979323846;
constexpr double kRideLevel = 0.1;

struct TrueChord
{
    int root;       // pitch class
    bool minor;
    bool seventh;   // adds the minor seventh
    int bassOffset; // semitones above the root sounding in the bass (0: root position)
};

/** A chord per bar, played as four struck beats of decaying harmonic tones (three voices
    around middle C and the bass two octaves below), with a little noise (fixed seed). */
std::vector<double> renderProgression (const std::vector<TrueChord>& chords, double barSeconds, double a4Hz)
{
    const auto barSamples = (size_t) (barSeconds * kRate);
    const auto beatSamples = barSamples / 4;
    std::vector<double> s (chords.size() * barSamples, 0.0);
    std::mt19937 random (11);
    std::normal_distribution<double> noise (0.0, 0.01);

    for (size_t c = 0; c < chords.size(); ++c)
    {
        const auto& chord = chords[c];
        std::vector<int> notes;
        for (int interval : { 0, chord.minor ? 3 : 4, 7 })
            notes.push_back (60 + (chord.root + interval) % 12);
        if (chord.seventh)
            notes.push_back (60 + (chord.root + 10) % 12);
        const int bass = 36 + (chord.root + chord.bassOffset) % 12;

        for (size_t beat = 0; beat < 4; ++beat)
            for (size_t i = 0; i < beatSamples; ++i)
            {
                const size_t at = c * barSamples + beat * beatSamples + i;
                const double t = (double) i / kRate;
                const double envelope = std::exp (-2.5 * t) * std::min (1.0, t * 200.0);
                double v = 0.0;
                for (int note : notes)
                {
                    const double w = 2.0 * kPi * a4Hz * std::pow (2.0, (note - 69) / 12.0) * (double) at / kRate;
                    v += 0.12 * std::sin (w) + 0.05 * std::sin (2.0 * w) + 0.025 * std::sin (3.0 * w);
                }
                const double wb = 2.0 * kPi * a4Hz * std::pow (2.0, (bass - 69) / 12.0) * (double) at / kRate;
                v += 0.2 * std::sin (wb) + 0.08 * std::sin (2.0 * wb);
                s[at] = envelope * v + noise (random);
            }
    }
    return s;
}

/** Adds a ride cymbal struck on every beat whose six partials are square waves at fixed,
    inharmonic frequencies above fundamentalHz: steady lines under every chord, much louder than
    the chord tones, as a synthesizer's ride cymbal sounds. */
void addRide (std::vector<double>& samples, double beatSeconds, double fundamentalHz, double level)
{
    const auto beatSamples = (size_t) (beatSeconds * kRate);
    for (size_t at = 0; at < samples.size(); ++at)
    {
        const double t = (double) (at % beatSamples) / kRate;
        double v = 0.0;
        for (const double ratio : { 1.0, 1.48, 1.71, 2.13, 2.76, 3.31 })
            v += std::sin (2.0 * kPi * fundamentalHz * ratio * (double) at / kRate) >= 0.0 ? 1.0 : -1.0;
        samples[at] += level * v * std::exp (-t / 0.5);
    }
}

/** Root and major/minor class of a label, as a majmin evaluation compares them; -1 root for
    no chord. Sevenths count as their triad. */
std::pair<int, bool> majMin (const std::string& label)
{
    int root = -1, bass = 0;
    std::string quality;
    ChordQualityTemplate tones {};
    parseChordLabel (label, root, quality, bass, tones);
    return { root, ! isMajorQuality (quality.c_str()) };
}

struct Measure
{
    double majMinAccuracy = 0.0; // share of the song's time with the right root and third
    double worstBoundaryError = 0.0; // seconds from each true chord change to the nearest recognised one
};

Measure measure (const std::vector<ChordClassifier::LabeledSegment>& segments, const std::vector<TrueChord>& truth,
                 double barSeconds)
{
    Measure m;
    const double step = 0.01;
    const double length = barSeconds * (double) truth.size();
    int right = 0, total = 0;
    for (double t = step / 2; t < length; t += step, ++total)
    {
        const auto& expected = truth[(size_t) (t / barSeconds)];
        for (const auto& s : segments)
            if (t >= s.startTime && t < s.endTime)
            {
                const auto [root, minor] = majMin (s.label);
                right += root == expected.root && minor == expected.minor ? 1 : 0;
                break;
            }
    }
    m.majMinAccuracy = (double) right / total;

    for (size_t c = 1; c < truth.size(); ++c)
    {
        const double change = barSeconds * (double) c;
        double nearest = length;
        for (size_t i = 1; i < segments.size(); ++i)
            nearest = std::min (nearest, std::abs (segments[i].startTime - change));
        m.worstBoundaryError = std::max (m.worstBoundaryError, nearest);
    }
    return m;
}

struct ProgressionCase
{
    const char* name;
    std::vector<TrueChord> chords;
    double a4Hz;
};

const std::vector<TrueChord> kPopProgression {
    { 0, false, false, 0 }, { 9, true, false, 0 }, { 5, false, false, 0 }, { 7, false, true, 0 },
    { 4, true, false, 0 },  { 2, false, false, 0 }, { 10, false, false, 0 }, { 7, false, false, 0 },
};

const std::vector<TrueChord> kMinorAndInversions {
    { 9, true, false, 0 }, { 2, true, true, 0 }, { 7, false, true, 0 }, { 0, false, false, 4 },
    { 5, false, false, 0 }, { 11, true, false, 0 }, { 4, false, true, 0 }, { 9, true, false, 0 },
};

TEST (ChordRecognitionAccuracyTest, NamesSynthesizedProgressionsAndTheirChanges)
{
    const ProgressionCase cases[] = {
        { "pop progression at A4 = 440 Hz", kPopProgression, 440.0 },
        { "pop progression at A4 = 452 Hz", kPopProgression, 452.0 },
        { "minor key with sevenths and an inversion at A4 = 430 Hz", kMinorAndInversions, 430.0 },
    };
    constexpr double kBarSeconds = 2.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto samples = renderProgression (c.chords, kBarSeconds, c.a4Hz);
        const auto outcome = recognizeChords (samples, kRate, nullptr, {});
        ASSERT_EQ (outcome.status, ChordRecognizer::recognized) << outcome.errorText;
        const auto m = measure (outcome.segments, c.chords, kBarSeconds);
        std::printf ("%s: majmin accuracy %.3f, worst chord-change error %.3f s, %zu segments for %zu chords\n", c.name,
                     m.majMinAccuracy, m.worstBoundaryError, outcome.segments.size(), c.chords.size());
        for (const auto& s : outcome.segments)
            std::printf ("    %7.3f %7.3f %s\n", s.startTime, s.endTime, s.label.c_str());

        // The template models measure 0.964 to 0.965 here, with chord changes at most 0.32 s off
        // (the HMM holds a chord a few frames into the next one).
        EXPECT_GE (m.majMinAccuracy, 0.90);
        EXPECT_LE (m.worstBoundaryError, 0.5);
    }
}
TEST (ChordRecognitionAccuracyTest, ASteadyRideCymbalDoesNotNameTheChords)
{
    // Left in, the ride's partials over 371 Hz (F#, C#, D#, G, C) pull the pop progression
    // towards one chord (majmin 0.525 before its lines were turned down, 0.863 after); over
    // 458 Hz they mislead less, and turning them down must not cost the chord tones near them
    // (0.979 before, 0.987 after).
    struct RideCase
    {
        const char* name;
        std::vector<TrueChord> chords;
        double fundamentalHz;
    };
    const RideCase cases[] = {
        { "pop progression under a ride at 371 Hz", kPopProgression, 371.0 },
        { "minor key under a ride at 458 Hz", kMinorAndInversions, 458.0 },
    };
    constexpr double kBarSeconds = 2.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Played four times (64 s): a line must hold over a span longer than a held chord does.
        std::vector<TrueChord> chords;
        for (int pass = 0; pass < 4; ++pass)
            chords.insert (chords.end(), c.chords.begin(), c.chords.end());
        auto samples = renderProgression (chords, kBarSeconds, 440.0);
        addRide (samples, kBarSeconds / 4.0, c.fundamentalHz, kRideLevel);
        const auto outcome = recognizeChords (samples, kRate, nullptr, {});
        ASSERT_EQ (outcome.status, ChordRecognizer::recognized) << outcome.errorText;
        const auto m = measure (outcome.segments, chords, kBarSeconds);
        std::printf ("%s: majmin accuracy %.3f\n", c.name, m.majMinAccuracy);
        for (const auto& s : outcome.segments)
            std::printf ("    %7.3f %7.3f %s\n", s.startTime, s.endTime, s.label.c_str());
        EXPECT_GE (m.majMinAccuracy, 0.80);
    }
}

TEST (ChordRecognitionAccuracyTest, NamesTheSameChordsAtEveryTuning)
{
    std::vector<std::vector<std::string>> labelsByTuning;
    for (const double a4Hz : { 430.0, 440.0, 452.0 })
    {
        const auto outcome = recognizeChords (renderProgression (kPopProgression, 2.0, a4Hz), kRate, nullptr, {});
        ASSERT_EQ (outcome.status, ChordRecognizer::recognized) << outcome.errorText;
        EXPECT_NEAR (outcome.referenceFrequency, a4Hz, 1.0);
        std::vector<std::string> labels;
        for (const auto& s : outcome.segments)
            labels.push_back (s.label);
        labelsByTuning.push_back (labels);
    }
    EXPECT_EQ (labelsByTuning[0], labelsByTuning[1]);
    EXPECT_EQ (labelsByTuning[2], labelsByTuning[1]);
}
} // namespace

TEST (ChordRecognitionAccuracyTest, EveryChordMethodNamesTheProgression)
{
    struct MethodCase
    {
        const char* name;
        ChordMethod method;
    };
    const MethodCase cases[] = {
        { "chord models", ChordMethod::models },
        { "chord models led by the bass line", ChordMethod::modelsWithBassLine },
        { "chord templates", ChordMethod::templates },
    };
    const auto samples = renderProgression (kPopProgression, 2.0, 440.0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ChordRecognitionRequest request;
        request.method = c.method;
        const auto outcome = recognizeChords (samples, kRate, nullptr, request);
        ASSERT_EQ (outcome.status, ChordRecognizer::recognized) << outcome.errorText;
        const auto m = measure (outcome.segments, kPopProgression, 2.0);
        std::printf ("%s: majmin accuracy %.3f, worst chord-change error %.3f s, %zu segments\n", c.name,
                     m.majMinAccuracy, m.worstBoundaryError, outcome.segments.size());
        EXPECT_GE (m.majMinAccuracy, 0.85);
        EXPECT_LE (m.worstBoundaryError, 0.5);
    }
}

TEST (ChordRecognitionAccuracyTest, TheBassLineGivesChordsTheirSoundingBassNote)
{
    ChordRecognitionRequest request;
    request.method = ChordMethod::modelsWithBassLine;
    const auto outcome = recognizeChords (renderProgression (kMinorAndInversions, 2.0, 440.0), kRate, nullptr, request);
    ASSERT_EQ (outcome.status, ChordRecognizer::recognized) << outcome.errorText;
    const auto chordAt = [&outcome] (double t)
    {
        for (const auto& chord : outcome.chords)
            if (t >= chord.startTime && t < chord.endTime)
                return chord;
        return RecognizedChord {};
    };
    // Bar 4 is C major over its third; bar 1 A minor and bar 5 F major in root position.
    const auto inversion = chordAt (7.0);
    EXPECT_EQ (inversion.rootPitchClass, 0) << inversion.label;
    EXPECT_EQ (inversion.bassPitchClass, 4) << inversion.label;
    for (const double t : { 1.0, 9.0 })
    {
        const auto chord = chordAt (t);
        EXPECT_EQ (chord.bassPitchClass, chord.rootPitchClass) << chord.label;
    }
}
