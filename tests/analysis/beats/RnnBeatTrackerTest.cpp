/*
 * Checks RnnBeatTracker from loading a network to the beats it returns, mostly on generated click
 * tracks whose click times are known. The fixture has a test network made in a temporary folder
 * and keeps both its file and its bytes, so tests can load it either way; where the runtime or
 * that network cannot be had, they are skipped. The fixture's tests make their own trackers, run
 * TrackBeats or ComputeActivations on samples and compare beats, raw activations or exceptions.
 * Two tests stand apart from the fixture: one feeds hand-written activations to the static
 * downbeat lookup, the other runs the shipped network.
 */
#include "BuildPaths.h"
#include "analysis/beats/RnnBeatTracker.h"
#include "separation/OrtApiLoader.h"
#include "TestBeatModels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace
{
constexpr int kSampleRate = 11025;
// About six frames either way (0.07 * 86.13 = 6.03). The closest clicks used, at 168 BPM, are
// 0.357 s apart, so a detected beat cannot lie within the window of two clicks.
constexpr double kMatchWindowSeconds = 0.07;
// One frame is 128 samples at kSampleRate: 11025 / 128 = 86.1328125, which a double holds exactly.
constexpr double kFrameRate = 86.1328125;

/** Short noise bursts (fixed seed) at a steady tempo, starting at 1 s. */
std::vector<float> clickTrack (double bpm, double seconds, std::vector<double>& clickTimes)
{
    // The times are appended to clickTimes, which is not cleared, so callers pass an empty vector.
    // For 120 BPM and 20 s the clicks fall at 1.0, 1.5 and so on to 19.0, which makes 37; 19.5 is
    // left out because the loop needs t below seconds - 0.5.
    std::vector<float> samples ((size_t) (seconds * kSampleRate), 0.0f);
    std::mt19937 random (42);
    std::uniform_real_distribution<float> noise (-0.8f, 0.8f);
    for (double t = 1.0; t < seconds - 0.5; t += 60.0 / bpm)
    {
        clickTimes.push_back (t);
        const auto start = (size_t) std::lround (t * kSampleRate);
        // A burst is 110 samples, about 10 ms, and decays by a factor of e over 25 samples, so it
        // has nearly died away when it is cut. The second condition keeps a late burst inside the
        // buffer.
        for (size_t i = 0; i < 110 && start + i < samples.size(); ++i)
            samples[start + i] = noise (random) * std::exp (-(float) i / 25.0f);
    }
    return samples;
}

// Harmonic mean of precision and recall, with beats matched one to one. Three detected beats that
// all hit among four reference beats give precision 1, recall 0.75 and a result of 0.857.
double fMeasure (const std::vector<double>& detected, const std::vector<double>& reference)
{
    std::vector<bool> used (reference.size(), false);
    int hits = 0;
    for (double d : detected)
        for (size_t r = 0; r < reference.size(); ++r)
            if (! used[r] && std::abs (d - reference[r]) <= kMatchWindowSeconds)
            {
                // A click once matched is taken, so a second detection near it counts as a false
                // beat and lowers precision.
                used[r] = true;
                ++hits;
                break;
            }
    // Returning here also covers an empty list on either side, which would otherwise lead to a
    // division by zero below.
    if (hits == 0)
        return 0.0;
    const double precision = (double) hits / (double) detected.size();
    const double recall = (double) hits / (double) reference.size();
    return 2.0 * precision * recall / (precision + recall);
}

class RnnBeatTrackerTest : public ::testing::Test
{
protected:
    // A skip or a failed assertion here keeps the test body from running, so the bodies can rely
    // on onsetModel and onsetBytes being filled.
    void SetUp() override
    {
        if (! OrtApiLoader::isAvailable())
            GTEST_SKIP() << "ONNX Runtime library not available";
        juce::String whyNot;
        onsetModel = test_beat_models::make ("onset", folder.get(), whyNot);
        if (onsetModel == juce::File())
            GTEST_SKIP() << whyNot;
        ASSERT_TRUE (onsetModel.loadFileAsData (onsetBytes));
    }

    // Declared before the other members, so it is destroyed after them.
    testing_support::TempFolder folder;
    juce::File onsetModel;
    juce::MemoryBlock onsetBytes;
};
}

TEST_F (RnnBeatTrackerTest, TrackingBeforeLoadingReportsAndGivesNothing)
{
    // A tracker without a model answers with a null pointer and a message on standard output, not
    // with an exception. The message is compared whole, including its line break.
    RnnBeatTracker tracker;
    testing::internal::CaptureStdout();
    const auto beats = tracker.TrackBeats (std::vector<float> (20000, 0.0f), kSampleRate);
    EXPECT_EQ (testing::internal::GetCapturedStdout(), "ERROR: Must call LoadModel() first!\n");
    EXPECT_EQ (beats, nullptr);
}

TEST_F (RnnBeatTrackerTest, ClickTracksAtKnownTempiGiveTheirBeats)
{
    RnnBeatTracker tracker;
    tracker.loadModelOnce (onsetBytes.getData(), (int) onsetBytes.getSize());
    // The later checks mean nothing without a model, so this assertion ends the test instead of
    // letting it go on.
    ASSERT_TRUE (tracker.isModelLoaded());
    EXPECT_DOUBLE_EQ (tracker.getFrameRate(), kFrameRate);

    for (const double bpm : { 70.0, 120.0, 168.0 })
    {
        SCOPED_TRACE (bpm);
        std::vector<double> clicks;
        const auto samples = clickTrack (bpm, 20.0, clicks);
        const auto beats = tracker.TrackBeats (samples, kSampleRate);
        ASSERT_NE (beats, nullptr);
        // Exactly 1.0 needs precision and recall both to be 1: no click missed and no beat added.
        // Comparing for equality is sound because 2 * 1 * 1 / (1 + 1) has no rounding.
        EXPECT_DOUBLE_EQ (fMeasure (*beats, clicks), 1.0);

        // Beat times lie on the 128-sample frame grid.
        for (double b : *beats)
            EXPECT_NEAR (b * kFrameRate, std::round (b * kFrameRate), 1e-6);
    }
}

TEST_F (RnnBeatTrackerTest, SilenceGivesAnEmptyListNotAFailure)
{
    RnnBeatTracker tracker;
    tracker.loadModelOnce (onsetBytes.getData(), (int) onsetBytes.getSize());
    // Null stands for failure and an empty list for a song without beats, so callers must be able
    // to tell the two apart.
    const auto beats = tracker.TrackBeats (std::vector<float> (5 * kSampleRate, 0.0f), kSampleRate);
    ASSERT_NE (beats, nullptr);
    EXPECT_TRUE (beats->empty());

    // Fifty samples are less than one frame of 128, and this too has to give an empty list, not
    // null.
    const auto tiny = tracker.TrackBeats (std::vector<float> (50, 0.0f), kSampleRate);
    ASSERT_NE (tiny, nullptr);
    EXPECT_TRUE (tiny->empty());
}

TEST_F (RnnBeatTrackerTest, SecondLoadOnceIgnoresOtherBytes)
{
    RnnBeatTracker tracker;
    tracker.loadModelOnce (onsetBytes.getData(), (int) onsetBytes.getSize());
    // With its terminating zero this is 12 bytes. They would throw if they were parsed, as the bad
    // model test shows, so the absence of an exception means that the second call left them alone.
    const char garbage[] = "not a model";
    EXPECT_NO_THROW (tracker.loadModelOnce (garbage, (int) sizeof (garbage)));

    std::vector<double> clicks;
    // Finding beats shows that the first network is still in use after the ignored call.
    const auto beats = tracker.TrackBeats (clickTrack (120.0, 10.0, clicks), kSampleRate);
    ASSERT_NE (beats, nullptr);
    EXPECT_FALSE (beats->empty());
}

TEST_F (RnnBeatTrackerTest, DoubleSamplesTrackAsTheirFloatCopy)
{
    RnnBeatTracker tracker;
    tracker.loadModelOnce (onsetBytes.getData(), (int) onsetBytes.getSize());

    // Doubles that are no floats (the song's analysis copy), and the float copy of them.
    std::vector<double> clicks;
    const auto track = clickTrack (120.0, 10.0, clicks);
    std::vector<double> doubles (track.size());
    for (size_t i = 0; i < track.size(); ++i)
        doubles[i] = 0.7 * (double) track[i] + 1e-3 * std::sin (0.01 * (double) i);
    const std::vector<float> floats (doubles.begin(), doubles.end());

    BeatTrackingResult fromFloats, fromDoubles;
    // The same tracker runs both versions one after the other, so this also needs a run to leave
    // nothing behind that changes the next.
    ASSERT_TRUE (tracker.ComputeActivations (floats.data(), (unsigned) floats.size(), kSampleRate, fromFloats));
    ASSERT_TRUE (tracker.ComputeActivations (doubles.data(), (unsigned) doubles.size(), kSampleRate, fromDoubles));
    // Compared without tolerance: the double input has to be narrowed to the same floats as the
    // copy made above, before any other arithmetic, or small differences could show in the
    // activations.
    EXPECT_EQ (*fromDoubles.outputs["beats_act"], *fromFloats.outputs["beats_act"]);
    EXPECT_EQ (*fromDoubles.beatTimes, *fromFloats.beatTimes);
    const auto beats = tracker.TrackBeats (doubles, kSampleRate);
    ASSERT_NE (beats, nullptr);
    EXPECT_EQ (*beats, *fromFloats.beatTimes);
    EXPECT_FALSE (beats->empty());
}

TEST_F (RnnBeatTrackerTest, BadModelIsAnErrorAndKeepsTheLoadedOne)
{
    RnnBeatTracker tracker;
    const char garbage[] = "not a model";
    // A failed first load must not count as the one load that loadModelOnce allows: the tracker
    // still reports no model and accepts a good file further down.
    EXPECT_THROW (tracker.loadModelOnce (garbage, (int) sizeof (garbage)), OrtException);
    EXPECT_FALSE (tracker.isModelLoaded());
    EXPECT_THROW (tracker.LoadModel (nullptr, 0), OrtException);
    EXPECT_THROW (tracker.LoadModelFromFile (folder.get().getChildFile ("missing.onnx").getFullPathName().toStdString()),
                  OrtException);

    ASSERT_TRUE (tracker.LoadModelFromFile (onsetModel.getFullPathName().toStdString()));
    // LoadModel, unlike loadModelOnce, does try to replace a loaded network. When the new bytes
    // are refused, the old network has to stay usable, which the run below proves.
    EXPECT_THROW (tracker.LoadModel (garbage, (int) sizeof (garbage)), OrtException);
    std::vector<double> clicks;
    BeatTrackingResult result;
    const auto samples = clickTrack (120.0, 8.0, clicks);
    EXPECT_TRUE (tracker.ComputeActivations (samples.data(), (unsigned) samples.size(), kSampleRate, result));
    // Checked before the lookup, since operator[] on a map adds an empty entry for a missing key
    // and the pointer read from it would be null.
    ASSERT_EQ (result.outputs.count ("beats_act"), 1u);
    // Only whole frames count: 8 s is 88200 samples, and 88200 / 128 = 689.06 gives 689
    // activations.
    EXPECT_EQ (result.outputs["beats_act"]->size(), samples.size() / 128);
}

TEST_F (RnnBeatTrackerTest, NetworksOfAnotherFormFailWithRuntimeError)
{
    // "wrongname": no "beats" output; "badtempo": a "tempo" output of one row, not one per frame;
    // "baddownbeats": a "downbeats" output of three dimensions.
    for (const char* kind : { "wrongname", "badtempo", "baddownbeats" })
    {
        SCOPED_TRACE (kind);
        juce::String whyNot;
        const auto wrong = test_beat_models::make (kind, folder.get(), whyNot);
        // SetUp has already made one network by this point, so failing to make another is an error
        // and not a reason to skip.
        ASSERT_NE (wrong, juce::File()) << whyNot;

        RnnBeatTracker tracker;
        // The load stands outside the EXPECT_THROW, so an exception here fails the test; the wrong
        // form is expected to show when the network is run.
        tracker.LoadModelFromFile (wrong.getFullPathName().toStdString());
        const std::vector<float> samples (20000, 0.0f);
        BeatTrackingResult result;
        EXPECT_THROW (tracker.ComputeActivations (samples.data(), (unsigned) samples.size(), kSampleRate, result),
                      OrtException);
    }
}

TEST_F (RnnBeatTrackerTest, TempoOutputReachesTheDecoder)
{
    // The clicks come at 120 BPM; the network's tempo output says 60 for every frame.
    juce::String whyNot;
    const auto model = test_beat_models::make ("tempo60", folder.get(), whyNot);
    ASSERT_NE (model, juce::File()) << whyNot;
    std::vector<double> clicks;
    const auto samples = clickTrack (120.0, 20.0, clicks);

    struct Case
    {
        const char* name;
        double tempoWeight;
        size_t expectedBeats;
    };
    // The 20 s track has 37 clicks, so the cases expect 37 beats, and 37 / 2 = 18 when the decoder
    // follows the network's 60 BPM. The tolerance of one beat below leaves room at the ends of the
    // song.
    const Case cases[] = { { "tempo output ignored", 0.0, clicks.size() }, { "tempo output weighed", 0.2, clicks.size() / 2 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new tracker for each case keeps the decoder settings of one from reaching the next.
        RnnBeatTracker tracker;
        BeatDecoderSettings settings;
        settings.tempoWeight = c.tempoWeight;
        tracker.setDecoderSettings (settings);
        ASSERT_TRUE (tracker.LoadModelFromFile (model.getFullPathName().toStdString()));
        EXPECT_TRUE (tracker.hasTempoOutput());
        BeatTrackingResult result;
        ASSERT_TRUE (tracker.ComputeActivations (samples.data(), (unsigned) samples.size(), kSampleRate, result));
        ASSERT_EQ (result.tempoClasses, 36u);
        ASSERT_EQ (result.outputs.count ("tempo_act"), 1u);
        // The tempo output is one flat array with 36 values for each frame, so its length is 36
        // times that of the beat activation.
        EXPECT_EQ (result.outputs["tempo_act"]->size(), result.outputs["beats_act"]->size() * 36);
        EXPECT_NEAR ((double) result.beatTimes->size(), (double) c.expectedBeats, 1.0);
    }
}

TEST_F (RnnBeatTrackerTest, ADownbeatOutputIsReadBesideBeatsThatStayAsTheyWere)
{
    // "downbeats" is the onset network with a downbeat output of half its beat activation. A long
    // song is run in stretches: every stretch's frames of both outputs must land in place.
    juce::String whyNot;
    const auto model = test_beat_models::make ("downbeats", folder.get(), whyNot);
    ASSERT_NE (model, juce::File()) << whyNot;
    // At 128 samples a frame, 20 s gives 1722 frames and 400 s gives 34453.
    for (const double seconds : { 20.0, 400.0 })
    {
        SCOPED_TRACE (seconds);
        std::vector<double> clicks;
        const auto samples = clickTrack (120.0, seconds, clicks);
        RnnBeatTracker plain, withDownbeats;
        plain.LoadModelFromFile (onsetModel.getFullPathName().toStdString());
        withDownbeats.LoadModelFromFile (model.getFullPathName().toStdString());
        EXPECT_FALSE (plain.hasDownbeatOutput());
        EXPECT_TRUE (withDownbeats.hasDownbeatOutput());
        BeatTrackingResult a, b;
        ASSERT_TRUE (plain.ComputeActivations (samples.data(), (unsigned) samples.size(), kSampleRate, a));
        ASSERT_TRUE (withDownbeats.ComputeActivations (samples.data(), (unsigned) samples.size(), kSampleRate, b));
        EXPECT_EQ (a.outputs.count ("downbeats_act"), 0u);
        // Without a downbeat output the lookup gives an empty list, even though this result does
        // hold beats.
        EXPECT_TRUE (RnnBeatTracker::downbeatsAtBeats (a, kFrameRate).empty());
        EXPECT_EQ (*a.beatTimes, *b.beatTimes);
        EXPECT_EQ (*a.outputs.at ("beats_act"), *b.outputs.at ("beats_act"));
        ASSERT_EQ (b.outputs.count ("downbeats_act"), 1u);
        const auto& beats = *b.outputs.at ("beats_act");
        const auto& downbeats = *b.outputs.at ("downbeats_act");
        ASSERT_EQ (downbeats.size(), beats.size());
        // Mismatches are counted so that a shifted stretch gives one failure with a total, not
        // thousands of messages. Halving a float of ordinary size is exact, so the values can be
        // compared with !=.
        size_t wrong = 0;
        for (size_t k = 0; k < beats.size(); ++k)
            wrong += downbeats[k] != 0.5f * beats[k] ? 1 : 0;
        EXPECT_EQ (wrong, 0u) << "frames whose downbeat value is not that frame's";
        EXPECT_EQ (RnnBeatTracker::downbeatsAtBeats (b, kFrameRate).size(), b.beatTimes->size());
    }
}

TEST (RnnBeatTrackerDownbeatsTest, EachBeatTakesTheLargestValueOfItsFrameAndItsNeighbours)
{
    // At ten frames a second a beat at 0.2 s is frame 2, and the largest of frames 1 to 3 is
    // taken. The beat at 0.9 s would be frame 9 of a five-frame song, and it gets the 0.6 found at
    // the last frame.
    const double rate = 10.0; // frames per second
    struct Case
    {
        const char* name;
        std::vector<float> perFrame;
        std::vector<double> beatTimes;
        std::vector<float> expected;
    };
    const Case cases[] = {
        { "the beat's own frame", { 0.1f, 0.2f, 0.9f, 0.2f, 0.1f }, { 0.2 }, { 0.9f } },
        { "a peak a frame before or after", { 0.8f, 0.1f, 0.1f, 0.1f, 0.7f }, { 0.1, 0.3 }, { 0.8f, 0.7f } },
        { "two frames away does not count", { 0.9f, 0.1f, 0.2f, 0.1f, 0.9f }, { 0.2 }, { 0.2f } },
        { "beats at and beyond the ends", { 0.3f, 0.1f, 0.1f, 0.1f, 0.6f }, { 0.0, 0.4, 0.9 }, { 0.3f, 0.6f, 0.6f } },
        { "no downbeat output", {}, { 0.1, 0.2 }, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BeatTrackingResult result;
        result.beatTimes = std::make_shared<std::vector<double>> (c.beatTimes);
        // A network without downbeats is represented by leaving the key out, not by storing an
        // empty vector.
        if (! c.perFrame.empty())
            result.outputs["downbeats_act"] = std::make_shared<std::vector<float>> (c.perFrame);
        EXPECT_EQ (RnnBeatTracker::downbeatsAtBeats (result, rate), c.expected);
    }
}

TEST_F (RnnBeatTrackerTest, TheNetworkHearsSilenceBeyondTheSongsEnds)
{
    // The network's convolution pads with zeros, a rise from silence after its mid level is
    // taken off: run on the song alone it marks the last frame. Every stretch of a long song
    // is run too (the first and last ones are the song's edges).
    juce::String whyNot;
    const auto model = test_beat_models::make ("lookahead", folder.get(), whyNot);
    ASSERT_NE (model, juce::File()) << whyNot;
    RnnBeatTracker tracker;
    tracker.LoadModelFromFile (model.getFullPathName().toStdString());
    for (const double seconds : { 10.0, 400.0 })
    {
        SCOPED_TRACE (seconds);
        const std::vector<float> silence ((size_t) (seconds * kSampleRate), 0.0f);
        BeatTrackingResult result;
        ASSERT_TRUE (tracker.ComputeActivations (silence.data(), (unsigned) silence.size(), kSampleRate, result));
        const auto& activations = *result.outputs.at ("beats_act");
        // max_element on an empty range returns its end, which must not be dereferenced.
        ASSERT_FALSE (activations.empty());
        // The activations are checked as well as the beats, because a single peak at an edge could
        // be dropped by the decoder and go unnoticed.
        EXPECT_LT (*std::max_element (activations.begin(), activations.end()), 0.01f);
        EXPECT_TRUE (result.beatTimes->empty());
    }
}

TEST_F (RnnBeatTrackerTest, UnsupportedSampleRateGivesNothing)
{
    RnnBeatTracker tracker;
    tracker.loadModelOnce (onsetBytes.getData(), (int) onsetBytes.getSize());
    testing::internal::CaptureStdout();
    // The rate is refused with null although a model is loaded. The output is captured only to
    // keep it out of the test log; its text is not compared.
    EXPECT_EQ (tracker.TrackBeats (std::vector<float> (48000, 0.0f), 48000), nullptr);
    testing::internal::GetCapturedStdout();
    // The hop grows with the rate so that the frame rate stays the same: 44100 / 512, 22050 / 256
    // and 11025 / 128 are all 86.1328125.
    EXPECT_EQ (RnnBeatTracker::hopSizeForSampleRate (44100.0), 512);
    EXPECT_EQ (RnnBeatTracker::hopSizeForSampleRate (22050.0), 256);
    EXPECT_EQ (RnnBeatTracker::hopSizeForSampleRate (11025.0), 128);
}

TEST (RnnBeatTrackerShippedModelTest, SteadyToneAndSilenceGetNoBeats)
{
    // The built-in network gives a flat activation above the decoder's threshold for a
    // signal without onsets; it once came out as beats at about 65 BPM.
    if (! OrtApiLoader::isAvailable())
        GTEST_SKIP() << "ONNX Runtime library not available";
    const auto model = juce::File (LYROVANT_SOURCE_DIR).getChildFile ("src/resources/models/beats.onnx");
    ASSERT_TRUE (model.existsAsFile());
    juce::MemoryBlock bytes;
    ASSERT_TRUE (model.loadFileAsData (bytes));
    RnnBeatTracker tracker;
    tracker.loadModelOnce (bytes.getData(), (int) bytes.getSize());

    const auto length = (size_t) (30 * kSampleRate);
    std::vector<float> sine (length);
    for (size_t i = 0; i < length; ++i)
        sine[i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * (double) i / kSampleRate);
    std::vector<float> fadedSine (sine);
    // Both ends are scaled in one pass over the first second's indices: the gain is 0 at the
    // outermost samples and rises linearly, reaching about one half after 5512 samples.
    for (size_t i = 0; i < (size_t) kSampleRate; ++i) // a soft start and end, as a recording would have
    {
        fadedSine[i] *= (float) i / (float) kSampleRate;
        fadedSine[length - 1 - i] *= (float) i / (float) kSampleRate;
    }

    struct Case
    {
        const char* name;
        std::vector<float> samples;
    };
    const Case cases[] = { { "440 Hz sine", sine }, { "faded 440 Hz sine", fadedSine },
                           { "silence", std::vector<float> (length, 0.0f) } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto beats = tracker.TrackBeats (c.samples, kSampleRate);
        ASSERT_NE (beats, nullptr);
        EXPECT_TRUE (beats->empty()) << beats->size() << " beats";
    }

    // The same network still finds the beats of a click track.
    std::vector<double> clicks;
    const auto beats = tracker.TrackBeats (clickTrack (120.0, 20.0, clicks), kSampleRate);
    ASSERT_NE (beats, nullptr);
    // With 37 clicks and no false beats, three misses still pass (2 * 34 / (34 + 37) = 0.958) and
    // four do not (0.943).
    EXPECT_GT (fMeasure (*beats, clicks), 0.95);
}
