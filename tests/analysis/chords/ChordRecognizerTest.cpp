/*
 * Checks chord recognition from samples to labels. Helpers synthesise notes, clicks, noise and
 * riffs at 11025 Hz, and the tests run them through ChordRecognizer::recognize or recognizeChords,
 * then look at the status, the error text and the chords. Tests that call recognize directly build
 * the recognizer first and attach a classifier to it, while the others pass a
 * ChordRecognitionRequest and let recognizeChords do the setup. Table tests cover the helpers for
 * file names and labels.
 */
#include "analysis/chords/ChordRecognizer.h"
#include "analysis/chords/TemplateChordModels.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <random>
#include <map>
#include <string_view>

namespace
{
constexpr int kRate = 11025;
constexpr double kPi = 3.14159265358979323846;

/** Notes with three harmonics each, tuned to a4Hz, for the given seconds. */
std::vector<double> notesSignal (const std::vector<int>& notes, double seconds, double a4Hz = 440.0)
{
    std::vector<double> s ((size_t) (seconds * kRate), 0.0);
    for (int note : notes)
    {
        // Equal temperament counted from note 69, the A at a4Hz: note 60 at 440 Hz is 440 * 2^(-9
        // / 12), about 261.63 Hz.
        const double f = a4Hz * std::pow (2.0, (note - 69) / 12.0);
        for (size_t i = 0; i < s.size(); ++i)
        {
            const double w = 2.0 * kPi * f * (double) i / kRate;
            // One note peaks at no more than 0.15 + 0.06 + 0.03 = 0.24, so the four-note signals
            // used below stay within 0.96, under full scale.
            s[i] += 0.15 * std::sin (w) + 0.06 * std::sin (2.0 * w) + 0.03 * std::sin (3.0 * w);
        }
    }
    return s;
}

// Starts from the feature settings stored with the built-in models, so the tests extract features
// with the models' own settings, and only turns the output switches off.
ChordFeatureSettings builtInFeatureSettings()
{
    ChordRecognitionModelData data;
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile in
    // a function that returns something.
    EXPECT_TRUE (loadChordModels (data, {}));
    auto s = data.featureSettings;
    s.verbose = false;
    s.writeFeatures = false;
    return s;
}

ChordClassifierSettings quietClassifierSettings()
{
    ChordClassifierSettings s;
    s.verbose = false;
    s.writeLabFiles = false;
    return s;
}

/** A recognizer on the built-in models, as the chord analysis sets it up. */
std::unique_ptr<ChordRecognizer> builtInRecognizer()
{
    auto r = std::make_unique<ChordRecognizer> (builtInFeatureSettings(), 440.0, 0.0f);
    // The classifier is constructed from the recognizer's extractor, so the recognizer has to
    // exist first. Without a classifier, recognize returns failed.
    r->classifier = std::make_unique<ChordClassifier> (quietClassifierSettings(), r->extractor);
    auto data = std::make_shared<ChordRecognitionModelData>();
    EXPECT_TRUE (loadChordModels (*data, {}));
    EXPECT_TRUE (r->classifier->setModelData (data));
    return r;
}

TEST (ChordRecognizerTest, BaseNameOfPath)
{
    struct Case
    {
        const char* path;
        bool withoutExtension;
        const char* expected;
    };
    // Both kinds of slash separate folders, and an extension is looked for only after the last
    // one: a/b.c/d gives d, because that dot belongs to a folder.
    const Case cases[] = {
        { "E:\\music\\song.mp3", true, "song" },
        { "/a/b/.hidden", false, ".hidden" },
        { "/a/b/.hidden", true, "" },
        { "a/b.c/d", true, "d" },
        { "plain.txt", true, "plain" },
        { "", true, "" },
        { "/a/b/", false, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (baseNameOfPath (c.path, c.withoutExtension), c.expected) << c.path << " " << c.withoutExtension;
}

TEST (ChordRecognizerTest, EstimatesTheTuningReference)
{
    // 452 Hz lies 12 * log2(452 / 440), about 0.466 semitones, above 440 Hz. The estimate may miss
    // that by 0.02 semitones.
    const auto [reference, deviation] = estimateTuningReference (notesSignal ({ 57, 64, 69, 76 }, 3.0, 452.0), kRate);
    EXPECT_NEAR (deviation, 12.0 * std::log2 (452.0 / 440.0), 0.02);
    // The pair must agree far more closely than the estimate is accurate, because the reference is
    // the same deviation expressed in Hz.
    EXPECT_NEAR (reference, 440.0 * std::pow (2.0, deviation / 12.0), 1e-9);

    // With nothing to measure, in an empty signal or a second of zeros, the result is exactly 440
    // Hz and no deviation, hence the comparison without tolerance.
    for (const auto& samples : { std::vector<double>(), std::vector<double> (kRate, 0.0) })
    {
        const auto [r, d] = estimateTuningReference (samples, kRate);
        EXPECT_EQ (d, 0.0);
        EXPECT_EQ (r, 440.0);
    }
}

// Each block builds a fresh recognizer, because a run leaves its traces in the object: errorText,
// the extractor's spectrogram and the classifier's bands.
TEST (ChordRecognizerTest, RecognizeReportsMissingModelsStopsAndFailures)
{
    const auto samples = notesSignal ({ 60, 64, 67 }, 2.0);
    {
        SCOPED_TRACE ("models that cannot be loaded");
        ChordRecognizer r (builtInFeatureSettings(), 440.0, 0.0f);
        testing_support::TempFolder folder;
        // The new folder holds no none.bin, so loading fails on every machine. The empty labelPath
        // checked below shows that the failed run set no label file.
        r.classifier = std::make_unique<ChordClassifier> ((folder / "none.bin").getFullPathName().toStdString(), 5);
        EXPECT_EQ (r.recognize (samples, kRate, "RefName", nullptr, 440.0f, 0.0f, {}), ChordRecognizer::modelsMissing);
        EXPECT_EQ (r.errorText, "ERROR: Model file was not found.");
        EXPECT_TRUE (r.classifier->labelPath.empty());
    }
    {
        SCOPED_TRACE ("a stop at 5: no spectrogram");
        auto r = builtInRecognizer();
        // The callback receives the progress and returns true to stop. 5 is the first value
        // reported, so the run ends before there is a spectrogram.
        EXPECT_EQ (r->recognize (samples, kRate, "RefName", nullptr, 440.0f, 0.0f, [] (int p) { return p == 5; }), ChordRecognizer::aborted);
        EXPECT_EQ (r->extractor.spectrogram, nullptr);
    }
    {
        SCOPED_TRACE ("a stop during classification is a stop, not a result");
        auto r = builtInRecognizer();
        EXPECT_EQ (r->recognize (samples, kRate, "RefName", nullptr, 440.0f, 0.0f, [] (int p) { return p == 70; }), ChordRecognizer::aborted);
    }
    {
        SCOPED_TRACE ("input the extractor refuses");
        auto r = builtInRecognizer();
        // A sample rate of 0 ends as failed with a text, a different status from modelsMissing, so
        // a caller can tell bad input from model trouble.
        EXPECT_EQ (r->recognize (samples, 0, "RefName", nullptr, 440.0f, 0.0f, {}), ChordRecognizer::failed);
        EXPECT_FALSE (r->errorText.empty());
    }
    {
        SCOPED_TRACE ("no classifier");
        ChordRecognizer r (builtInFeatureSettings(), 440.0, 0.0f);
        EXPECT_EQ (r.recognize (samples, kRate, "RefName", nullptr, 440.0f, 0.0f, {}), ChordRecognizer::failed);
    }
    {
        SCOPED_TRACE ("no model data: the classifier loads the built-in models");
        ChordRecognizer r (builtInFeatureSettings(), 440.0, 0.0f);
        // setModelData is not called here, so recognize itself has to fill the classifier's bands,
        // five with the built-in models.
        r.classifier = std::make_unique<ChordClassifier> (quietClassifierSettings(), r.extractor);
        std::vector<int> reported;
        EXPECT_EQ (r.recognize (samples, kRate, "RefName", nullptr, 440.0f, 0.0f, [&] (int p) { reported.push_back (p); return false; }),
                   ChordRecognizer::recognized);
        EXPECT_EQ (r.classifier->bandClassifiers.size(), 5u);
        // Fatal, because front() and back() are undefined on an empty vector. Progress starts at
        // 5, ends at 97 and may repeat a value but not go back.
        ASSERT_GE (reported.size(), 4u);
        EXPECT_EQ (reported.front(), 5);
        EXPECT_EQ (reported.back(), 97);
        EXPECT_TRUE (std::is_sorted (reported.begin(), reported.end()));
    }
}

TEST (ChordRecognizerTest, SmallTuningDeviationsAreIgnored)
{
    const auto samples = notesSignal ({ 60, 64, 67 }, 1.0);
    struct Case
    {
        double deviation;
        float expected;
    };
    // Deviations of 0.03 and -0.05 semitones count as in tune and become 0, while 0.06 reaches the
    // extractor unchanged. The cut therefore still includes -0.05.
    for (const auto& c : { Case { 0.03, 0.0f }, Case { -0.05, 0.0f }, Case { 0.06, 0.06f } })
    {
        ChordRecognitionRequest request;
        // Frequency and deviation must describe the same tuning: 0.06 semitones is 440 * 2^(0.06 /
        // 12), about 441.53 Hz.
        request.referenceFrequency = 440.0 * std::pow (2.0, c.deviation / 12.0);
        request.tuningDeviation = c.deviation;
        const auto outcome = recognizeChords (samples, kRate, nullptr, request);
        ASSERT_EQ (outcome.status, ChordRecognizer::recognized);
        EXPECT_FLOAT_EQ (outcome.recognizer->extractor.tuningDeviation, c.expected) << c.deviation;
    }
}

TEST (ChordRecognizerTest, OddInputGivesNoChordsOrAClearError)
{
    struct Case
    {
        std::string_view name;
        std::vector<double> samples;
        int status;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        { "no samples", {}, ChordRecognizer::recognized },
        { "fewer samples than a frame", std::vector<double> (100, 0.1), ChordRecognizer::recognized },
        { "silence", std::vector<double> (3 * kRate, 0.0), ChordRecognizer::recognized },
        { "not a number", std::vector<double> (2 * kRate, nan), ChordRecognizer::recognized },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto outcome = recognizeChords (c.samples, kRate, nullptr, {});
        EXPECT_EQ (outcome.status, c.status) << outcome.errorText;
        // An empty chord list passes this loop, which is accepted for the very short signals. N
        // has neither root nor bass, shown by -1 for both.
        for (const auto& chord : outcome.chords)
        {
            EXPECT_EQ (chord.label, "N");
            EXPECT_EQ (chord.rootPitchClass, -1);
            EXPECT_EQ (chord.bassPitchClass, -1);
        }
        // Signals of a second or more must give chords, and the last one ends with the last sample
        // and not at a frame border: 33075 samples of silence end at 3.0 seconds.
        if (c.samples.size() >= (size_t) kRate)
        {
            ASSERT_FALSE (outcome.chords.empty());
            EXPECT_NEAR (outcome.chords.back().endTime, (double) c.samples.size() / kRate, 1e-9) << "reaches the song's end";
        }
    }
}

/** Noise bursts every half second, each decaying within a few milliseconds (a drum click). */
std::vector<double> clickSignal (double seconds, unsigned seed)
{
    std::vector<double> s ((size_t) (seconds * kRate), 0.0);
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> noise (-1.0, 1.0);
    // Integer division puts the first burst at sample 2756 and the others 5512 apart, which makes
    // 16 bursts in 8 seconds. A burst is cut after 700 samples, where exp(-700 / 90) is about
    // 0.0004, so the cut leaves almost no step. The inner bound also ends a burst at the end of
    // the signal.
    for (size_t start = kRate / 4; start < s.size(); start += kRate / 2)
        for (size_t i = 0; i < 700 && start + i < s.size(); ++i)
            s[start + i] = 0.8 * noise (random) * std::exp (-(double) i / 90.0);
    return s;
}

// Steady noise between -0.3 and 0.3, without the silent gaps that clickSignal has. The fixed seed
// makes a run repeatable.
std::vector<double> noiseSignal (double seconds, unsigned seed)
{
    std::vector<double> s ((size_t) (seconds * kRate));
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> noise (-0.3, 0.3);
    for (auto& v : s)
        v = noise (random);
    return s;
}

/** The chords of samples (at kRate) with the built-in models, tuned to A = 440 Hz. */
ChordRecognitionOutcome recognizeInTune (const std::vector<double>& samples)
{
    ChordRecognitionRequest request;
    request.referenceFrequency = 440.0;
    return recognizeChords (samples, kRate, nullptr, request);
}

/** The label that covers most of the time. */
std::string longestLabel (const std::vector<RecognizedChord>& chords)
{
    // Durations are summed per label, since a chord can come back in several segments: C for 1 s,
    // G for 3 s and C for 1 s gives G.
    std::map<std::string, double> time;
    for (const auto& c : chords)
        time[c.label] += c.endTime - c.startTime;
    std::string best;
    // The map is walked in label order and only a strictly longer time wins, so a tie keeps the
    // label that sorts first. time[best] finds an existing entry and inserts nothing during the
    // walk. Without chords the result is an empty string.
    for (const auto& [label, seconds] : time)
        if (best.empty() || seconds > time[best])
            best = label;
    return best;
}

// Unpitched sound must be N from start to end, while a triad only has to hold more time than any
// other label. The lowest note doubles the root an octave down: 48 under 60 for C, 45 under 57 for
// A.
TEST (ChordRecognizerTest, BuiltInModelsCallUnpitchedSoundNoChordAndHearTriads)
{
    struct Case
    {
        std::string_view name;
        std::vector<double> samples;
        std::string expected; // the label of most of the time
        bool onlyThat;        // and no other label at all
    };
    const Case cases[] = {
        { "drum clicks", clickSignal (8.0, 3), "N", true },
        { "white noise", noiseSignal (4.0, 5), "N", true },
        { "C major over C", notesSignal ({ 48, 60, 64, 67 }, 4.0), "C", false },
        { "A minor over A", notesSignal ({ 45, 57, 60, 64 }, 4.0), "A:m", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto outcome = recognizeInTune (c.samples);
        ASSERT_EQ (outcome.status, ChordRecognizer::recognized) << outcome.errorText;
        ASSERT_FALSE (outcome.chords.empty());
        EXPECT_EQ (longestLabel (outcome.chords), c.expected);
        if (c.onlyThat)
            for (const auto& chord : outcome.chords)
                EXPECT_EQ (chord.label, c.expected) << chord.startTime;
    }
}

/** A riff of single notes (pure tones, as a sine lead's or a synth bass's: one pitch class a
    frame, no chord under them), each `noteSeconds` long and fading, round and round for the
    given seconds, at peak level `gain`. */
std::vector<double> riffSignal (const std::vector<int>& notes, double noteSeconds, double seconds, double gain)
{
    std::vector<double> s ((size_t) (seconds * kRate), 0.0);
    // Must come out above zero, because the loop divides by it. For the same reason notes must not
    // be empty.
    const auto noteLength = (size_t) (noteSeconds * kRate);
    for (size_t i = 0; i < s.size(); ++i)
    {
        // The division counts the notes played so far and the remainder wraps round the list: with
        // four notes of 1 second, sample 55125 is number 5, so notes[1].
        const int note = notes[(i / noteLength) % notes.size()];
        const double f = 440.0 * std::pow (2.0, (note - 69) / 12.0);
        const double w = 2.0 * kPi * f * (double) i / kRate;
        // The fade restarts with each note, so a 1-second note begins at full gain and ends at
        // exp(-2), about 0.135 of it. The sine's phase runs on i and does not restart.
        const double sinceAttack = (double) (i % noteLength) / kRate;
        s[i] = gain * std::exp (-2.0 * sinceAttack) * std::sin (w);
    }
    return s;
}

std::vector<double> scaled (std::vector<double> s, double gain)
{
    for (auto& v : s)
        v *= gain;
    return s;
}

/** Seconds labelled "N". */
double noChordSeconds (const std::vector<RecognizedChord>& chords)
{
    double seconds = 0.0;
    for (const auto& c : chords)
        if (c.label == "N")
            seconds += c.endTime - c.startTime;
    return seconds;
}

// Bounds the share of N from both sides: mostNoChord catches sound heard as silence, leastNoChord
// catches silence heard as a chord. Two values of 1.0 demand N throughout; 0.1 and 0.0 allow at
// most a tenth.
TEST (ChordRecognizerTest, NoChordIsDecidedOnHowLoudAFrameIsNotOnTheShapeOfItsChroma)
{
    struct Case
    {
        std::string_view name;
        std::vector<double> samples;
        double mostNoChord;  // the share of the time that may be "N"
        double leastNoChord; // the share of the time that must be "N"
        std::string expected; // the label of most of the time, or "" for any chord
    };
    const Case cases[] = {
        // A loud lead line (A, E, D, A, one pure tone at a time): no silence. The rule on the
        // normalised chroma heard half of it as silence, "N".
        { "a single-note riff", riffSignal ({ 69, 76, 74, 69 }, 1.0, 8.0, 0.9), 0.1, 0.0, "" },
        // C major 40 dB below full scale: quiet, but a chord.
        { "a quiet triad", scaled (notesSignal ({ 48, 60, 64, 67 }, 4.0), 0.01), 0.1, 0.0, "C" },
        { "real silence", std::vector<double> ((size_t) (4 * kRate), 0.0), 1.0, 1.0, "N" },
        { "a drum break", clickSignal (8.0, 3), 1.0, 1.0, "N" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto outcome = recognizeInTune (c.samples);
        ASSERT_EQ (outcome.status, ChordRecognizer::recognized) << outcome.errorText;
        ASSERT_FALSE (outcome.chords.empty());
        // The share is taken over the span the chords cover, which relies on their being in time
        // order.
        const double seconds = outcome.chords.back().endTime - outcome.chords.front().startTime;
        const double share = noChordSeconds (outcome.chords) / seconds;
        // The small margin absorbs rounding, since durations added one by one can differ slightly
        // from the end minus the start.
        EXPECT_LE (share, c.mostNoChord + 1.0e-9);
        EXPECT_GE (share, c.leastNoChord - 1.0e-9);
        if (! c.expected.empty())
            EXPECT_EQ (longestLabel (outcome.chords), c.expected);
    }
}

TEST (ChordRecognizerTest, AModelFileThatCannotBeReadIsAnError)
{
    testing_support::TempFolder folder;
    const auto file = folder / "chordmodels.bin";
    ASSERT_TRUE (file.replaceWithText ("not a model bundle"));

    ChordRecognitionRequest request;
    // The request names the folder, and chordmodels.bin is found inside it. The file exists but
    // holds plain text, so this covers unreadable contents, which share the status modelsMissing
    // with an absent file.
    request.modelPath = folder.get().getFullPathName().toStdString();
    const auto outcome = recognizeChords (notesSignal ({ 60, 64, 67 }, 1.0), kRate, nullptr, request);
    EXPECT_EQ (outcome.status, ChordRecognizer::modelsMissing);
    EXPECT_NE (outcome.errorText.find ("chordmodels.bin"), std::string::npos) << outcome.errorText;
    EXPECT_TRUE (outcome.chords.empty());
}

TEST (ChordRecognizerTest, RootAndBassOfLabels)
{
    struct Case
    {
        const char* label;
        int root;
        int bass;
    };
    // Pitch classes count from C = 0. Without a slash the bass equals the root; with one, the
    // interval is added modulo 12: G/3 is 7 + 4 = 11, and A:m/b3 is 9 + 3 = 12, which wraps to 0.
    // N and X have no root, so both values are -1.
    const Case cases[] = {
        { "N", -1, -1 }, { "C", 0, 0 }, { "Eb:m7", 3, 3 }, { "G/3", 7, 11 }, { "A:m/b3", 9, 0 }, { "D/b7", 2, 0 }, { "X", -1, -1 },
    };
    for (const auto& c : cases)
    {
        const auto [root, bass] = chordRootAndBass (c.label);
        EXPECT_EQ (root, c.root) << c.label;
        EXPECT_EQ (bass, c.bass) << c.label;
    }
}
TEST (ChordRecognizerTest, StandardLabelsSpellQualitiesOut)
{
    // Short qualities become long ones, a bare root gains maj, and a bass after the slash is kept.
    // b9 and #9 are written as additions to a 7 chord, #11 as one to a 9 chord. Labels already in
    // the long form, such as C:hdim7 and G:maj7, come back unchanged.
    const std::pair<const char*, const char*> cases[] = {
        { "N", "N" },           { "", "N" },
        { "C", "C:maj" },       { "A:m", "A:min" },
        { "Eb:m7", "Eb:min7" }, { "C:mM7", "C:minmaj7" },
        { "C:6", "C:maj6" },    { "C/3", "C:maj/3" },
        { "Db:m/b3", "Db:min/b3" }, { "C:hdim7", "C:hdim7" },
        { "C:b9", "C:7(b9)" },  { "C:#9", "C:7(#9)" },
        { "C:#11", "C:9(#11)" }, { "G:maj7", "G:maj7" },
        { "C:M7", "C:maj7" },   { "F#:sus4", "F#:sus4" },
    };
    for (const auto& [label, expected] : cases)
        EXPECT_EQ (standardChordLabel (label), expected) << label;
}
} // namespace
