/*
 * Drives the audio model through whole loads with real WAV files, a real job pool and the message
 * loop, and checks what its listeners are told and in which order. A test writes a sine, starts a
 * load, then pumps until the recorder has a finish status, and compares the recorded events with
 * the model's state. Superseded, cancelled and failed loads are covered, as are the mono analysis
 * copy and a soundtrack handed over in memory. A test that loads repeatedly has to reset the
 * recorder first, or the wait ends at once on the previous status.
 */
#include "app/Identifiers.h"
#include "app/ProgressMonitoredThreadPool.h"
#include "model/AudioDataModel.h"
#include "model/AudioThumbnailDataModel.h"

#include "audio/AudioTestFiles.h"
#include "support/RegisteredModels.h"
#include "support/TempFolder.h"
#include "support/TestCoreServices.h"

#include <gtest/gtest.h>

using namespace audio_test_files;

namespace
{
// Turns each callback into a short string, so that the order across both listener interfaces can
// be compared as one list. Pointers are reduced to "set" or "null" because their addresses differ
// from run to run.
struct Recorder : AudioDataModel::Listener, AudioThumbnailDataModel::Listener
{
    std::vector<std::string> events;
    std::vector<std::pair<int, int>> added;
    // -1 means that no finish report has come; waitForFinish relies on real statuses being 0 or
    // more.
    int finishedStatus = -1;
    double finishedLength = -1;

    static std::string ptr (const void* p) { return p != nullptr ? "set" : "null"; }

    void audioFilenameChanged (juce::String f) override { events.push_back ("file " + juce::File (f).getFileName().toStdString()); }
    void audioSourceChanged (std::shared_ptr<juce::PositionableAudioSource> s, double len, bool stems, int reason) override
    {
        // For example "source set 3.000 song 0": pointer, length in seconds to three decimals,
        // stems or song, reason number.
        events.push_back ("source " + ptr (s.get()) + " " + juce::String (len, 3).toStdString() + (stems ? " stems " : " song ")
                          + std::to_string (reason));
    }
    // Kept apart from the events, since these ranges may come in any number between the others and
    // would make the expected list depend on chunk sizes.
    void waveformDataAdded (std::shared_ptr<juce::PositionableAudioSource>, int from, int to) override { added.push_back ({ from, to }); }
    void audioLoadFinished (int status, std::shared_ptr<juce::PositionableAudioSource> s, double len) override
    {
        finishedStatus = status;
        finishedLength = len;
        events.push_back ("finished " + std::to_string (status) + " " + ptr (s.get()));
    }
    void largeThumbnailChanged (std::shared_ptr<WaveformDisplay> d) override { events.push_back ("large " + ptr (d.get())); }
    void smallThumbnailChanged (std::shared_ptr<WaveformDisplay> d) override { events.push_back ("small " + ptr (d.get())); }
    void stemsThumbnailChanged (std::shared_ptr<WaveformDisplay> d) override { events.push_back ("stems " + ptr (d.get())); }
};

class AudioDataModelTest : public ::testing::Test
{
protected:
    // Declared first, so it is destroyed after the pool it points to; the destructor therefore has
    // to take the pointer back.
    testing_support::TestCoreServices core;
    AudioDataModelTest()
    {
        model.attachAudioThumbnailDataModel();
        model.addListener (&rec);
        thumbnails.addListener (&rec);
        core.jobPool = &pool;
    }
    ~AudioDataModelTest() override
    {
        // Jobs are stopped while the model and the recorder still exist. The listeners go last,
        // but still in the destructor's body, because the recorder is the first member to be
        // destroyed.
        pool.StopAllJobs ({});
        core.jobPool = nullptr;
        model.removeListener (&rec);
        thumbnails.removeListener (&rec);
    }

    // Uses EXPECT because a gtest ASSERT cannot stand in a function that returns a value; a failed
    // write is reported and the test goes on.
    juce::File makeWav (const juce::String& name, int channels, double rate, double seconds, double freq = 441.0)
    {
        auto f = temp / name;
        EXPECT_TRUE (writeWav (f, makeSine (channels, (int) (rate * seconds), rate, freq), rate));
        return f;
    }

    bool waitForFinish() { return pumpUntil ([this] { return rec.finishedStatus >= 0; }); }

    testing_support::TempFolder temp;
    testing_support::RegisteredModels models;
    AudioThumbnailDataModel& thumbnails = models.thumbnails;
    AudioDataModel& model = models.audio;
    ProgressMonitoredThreadPool pool;
    Recorder rec;
};
}

TEST_F (AudioDataModelTest, WorkingRateIsAlways44100)
{
    // The stored 48000 must be replaced in the tree as well, not just ignored by the getter.
    juce::ValueTree tree (IDs::AudioData);
    tree.setProperty (IDs::sampleRate, 48000.0, nullptr);
    AudioDataModel other (tree);
    EXPECT_DOUBLE_EQ (other.getSampleRate(), 44100.0);
    EXPECT_DOUBLE_EQ ((double) tree[IDs::sampleRate], 44100.0);
}

TEST_F (AudioDataModelTest, PrimaryLoadReportsInOrderAndFillsTheDisplays)
{
    auto file = makeWav ("song.wav", 2, 48000.0, 3.0);
    auto task = model.LoadPrimaryAudio (file.getFullPathName(), true);
    ASSERT_NE (task, nullptr);
    ASSERT_TRUE (waitForFinish());

    // The old displays and source are cleared before the new file name is announced, and the
    // displays exist before the source that fills them. Only this prefix and the last event are
    // fixed; what comes between is left open.
    const std::vector<std::string> expectedStart { "large null", "small null", "stems null", "source null 0.000 song 6",
                                                   "file song.wav", "large set", "small set",
                                                   "source set 3.000 song 0" };
    ASSERT_GE (rec.events.size(), expectedStart.size() + 1);
    EXPECT_EQ (std::vector<std::string> (rec.events.begin(), rec.events.begin() + (long) expectedStart.size()), expectedStart);
    EXPECT_EQ (rec.events.back(), "finished 2 set");
    EXPECT_DOUBLE_EQ (rec.finishedLength, 3.0);
    EXPECT_DOUBLE_EQ (model.getAudioLength(), 3.0);
    EXPECT_EQ (model.getAudioFilename(), file.getFullPathName());

    ASSERT_FALSE (rec.added.empty());
    EXPECT_EQ (rec.added.front().first, 0);
    // Each range starts where the one before ended: no gap, no overlap.
    for (size_t i = 1; i < rec.added.size(); ++i)
        EXPECT_EQ (rec.added[i].first, rec.added[i - 1].second);
    // Counted at the working rate, not the file's: 3 s x 44100 = 132300, although the file holds 3
    // x 48000 = 144000 frames.
    EXPECT_EQ (rec.added.back().second, 132300);
    ASSERT_NE (model.getSongWaveform(), nullptr);
    EXPECT_EQ (model.getSongWaveform()->getSamplesAdded(), 132300);
    EXPECT_EQ (model.getOverviewWaveform()->getData()->samplesPerBlock, 67);
    EXPECT_EQ (model.getSongWaveform()->getMinMaxSupplier(), model.getPrimarySource().get());
    EXPECT_EQ (thumbnails.getLargeThumbnail(), model.getSongWaveform());
    EXPECT_EQ (model.getPrimarySource()->getTotalLength(), 132300);
}

TEST_F (AudioDataModelTest, ASecondLoadMakesTheFirstOneStale)
{
    auto longFile = makeWav ("long.wav", 2, 44100.0, 30.0);
    auto shortFile = makeWav ("short.wav", 1, 44100.0, 1.0);
    // Both loads start before the message loop runs again, so the first is overtaken before any
    // report of it can be delivered there.
    model.LoadPrimaryAudio (longFile.getFullPathName(), true);
    model.LoadPrimaryAudio (shortFile.getFullPathName(), true);
    ASSERT_TRUE (waitForFinish());
    // Let the first job run out; none of its reports may arrive.
    pumpUntil ([this] { return pool.getNumJobs() == 0; });
    // An empty pool does not mean that every posted message was delivered. This condition is never
    // met, so the loop runs for the whole timeout and a late report would show up.
    pumpUntil ([] { return false; }, 200);

    EXPECT_EQ (std::count (rec.events.begin(), rec.events.end(), "finished 2 set"), 1);
    EXPECT_EQ (std::count (rec.events.begin(), rec.events.end(), "source set 30.000 song 0"), 0);
    EXPECT_DOUBLE_EQ (model.getAudioLength(), 1.0);
    EXPECT_EQ (model.getPrimarySource()->getNumChannels(), 1);
    // The short file has 1 s x 44100 samples; a range ending beyond that could only come from the
    // 30 s file.
    for (auto& range : rec.added)
        EXPECT_LE (range.second, 44100);
}

TEST_F (AudioDataModelTest, FailedLoadsClearTheModel)
{
    auto notAudio = temp / "text.wav";
    notAudio.replaceWithText ("hello");
    struct Case { const char* name; juce::String path; int status; };
    const Case cases[] = { { "missing", (temp / "missing.wav").getFullPathName(), AudioFileLoader::FileNotFound },
                           { "unreadable", notAudio.getFullPathName(), AudioFileLoader::NoReader } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Assigned in place, so the recorder stays registered under the same address while its
        // status returns to -1.
        rec = {};
        // A load that cannot start returns no task, yet its finish is still reported to the
        // listeners.
        EXPECT_EQ (model.LoadPrimaryAudio (c.path, true), nullptr);
        ASSERT_TRUE (waitForFinish());
        EXPECT_EQ (rec.finishedStatus, c.status);
        EXPECT_EQ (rec.events.back(), "finished " + std::to_string (c.status) + " null");
        EXPECT_EQ (model.getPrimarySource(), nullptr);
        EXPECT_DOUBLE_EQ (model.getAudioLength(), 0.0);
        EXPECT_EQ (model.getSongWaveform(), nullptr);
    }

    rec = {};
    EXPECT_EQ (model.LoadPrimaryAudio ({}, true), nullptr);
    EXPECT_EQ (model.getAudioFilename(), "");
}

TEST_F (AudioDataModelTest, CancelledRequestChangesNothingMore)
{
    auto file = makeWav ("song.wav", 2, 44100.0, 2.0);
    model.LoadPrimaryAudio (file.getFullPathName(), true);
    model.cancelPendingLoad();
    pumpUntil ([this] { return pool.getNumJobs() == 0; });
    pumpUntil ([] { return false; }, 200);
    // Cancelling is silent: listeners get no finish report, not even one with a failure status.
    EXPECT_EQ (rec.finishedStatus, -1);
    EXPECT_EQ (model.getPrimarySource(), nullptr);
}

TEST_F (AudioDataModelTest, AnalysisCopyIsMono11kAndPeakNormalised)
{
    struct Case { const char* name; int channels; float amplitude; };
    static const Case kCases[] = { { "mono", 1, 0.5f },
                                   { "stereo", 2, 0.5f },
                                   { "silent", 2, 0.0f },
                                   { "near silent", 1, 0.0005f } };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        rec = {};
        auto f = temp / (juce::String (c.name) + ".wav");
        ASSERT_TRUE (writeWav (f, makeSine (c.channels, 44100, 44100.0, 441.0, c.amplitude), 44100.0));
        model.LoadPrimaryAudio (f.getFullPathName(), true);
        ASSERT_TRUE (waitForFinish());

        // With false the call only looks for an existing copy; with true it makes one.
        EXPECT_EQ (model.getAudioBufferMono11k (false), nullptr);
        auto copy = model.getAudioBufferMono11k (true);
        ASSERT_NE (copy, nullptr);
        // One second at 44100 Hz becomes 44100 / 4 = 11025 samples, followed by 4 extra ones.
        EXPECT_EQ (copy->size(), 11025u + 4u);
        double peak = 0;
        for (auto v : *copy)
        {
            // Silence has a peak of 0, and scaling by its inverse would fill the copy with NaN or
            // infinity.
            ASSERT_TRUE (std::isfinite (v));
            peak = std::max (peak, std::abs (v));
        }
        if (c.amplitude == 0.0f)
            EXPECT_EQ (peak, 0.0);
        else
        {
            // A near-silent song is raised by the largest gain only, not to full scale.
            // (16-bit samples of so small a sine are a few per cent off its amplitude.)
            if (c.amplitude * AudioDataModel::kMaxAnalysisGain < 0.99)
            {
                EXPECT_NEAR (peak, c.amplitude * AudioDataModel::kMaxAnalysisGain, 0.003);
            }
            else
            {
                // Raising 0.5 to 0.99 takes a gain of 1.98; the near-silent 0.0005 would need
                // 1980.
                EXPECT_NEAR (peak, 0.99, 1e-9);
            }
            // Leaves out the 4 extra samples. The estimate then skips the first 500 and reads
            // 10000, ending at 10500 of 11025.
            std::vector<float> f32 (copy->begin(), copy->begin() + 11025);
            EXPECT_NEAR (estimateFrequency (f32.data() + 500, 10000, 11025.0), 441.0, 3.0);
            // Aligned with the song: the sine's first rising zero crossing stays at the start.
            if (c.channels == 1)
            {
                // At 11025 Hz a 441 Hz sine has 25 samples per period, so in a full-scale copy a
                // shift of one sample would already give about sin (2 pi / 25) = 0.25 here.
                EXPECT_NEAR ((*copy)[0], 0.0, 0.1);
            }
        }
        // Compares the pointers: a second request returns the same copy.
        EXPECT_EQ (model.getAudioBufferMono11k (true), copy) << "made once";
    }
}

TEST_F (AudioDataModelTest, VideoSoundtrackIsCheckedThenFillsTheDisplaysOverSeveralTurns)
{
    struct Case { const char* name; int channels; int samples; double rate; const char* error; };
    static const Case kCases[] = {
        { "mono", 1, 1000, 44100.0, "The extracted video audio is empty or is not stereo" },
        { "empty", 2, 0, 44100.0, "The extracted video audio is empty or is not stereo" },
        { "48k", 2, 1000, 48000.0, "The extracted video audio is not 44.1 kHz" },
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        auto r = model.loadExtractedVideoAudio ("video.mp4", std::make_shared<juce::AudioBuffer<float>> (c.channels, c.samples), c.rate);
        EXPECT_TRUE (r.failed());
        EXPECT_EQ (r.getErrorMessage(), c.error);
    }
    // The checks run before anything is cleared, so a song loaded earlier would survive a refused
    // soundtrack.
    EXPECT_TRUE (rec.events.empty()) << "a refused soundtrack leaves the model alone";
    EXPECT_EQ (model.loadExtractedVideoAudio ("x", nullptr, 44100.0).getErrorMessage(), "The extracted video audio is empty or is not stereo");

    auto given = std::make_shared<juce::AudioBuffer<float>> (makeSine (2, 441000, 44100.0, 441.0));
    ASSERT_TRUE (model.loadExtractedVideoAudio ((temp / "video.mp4").getFullPathName(), given, 44100.0).wasOk());
    // The caller's shared buffer object remains but is left empty, so its samples cannot be used
    // after a successful call.
    EXPECT_EQ (given->getNumSamples(), 0) << "moved, not copied";
    EXPECT_EQ (rec.finishedStatus, -1) << "the rest arrives over later message-loop turns";
    ASSERT_TRUE (waitForFinish());
    EXPECT_EQ (rec.finishedStatus, 2);
    EXPECT_DOUBLE_EQ (rec.finishedLength, 10.0);
    // The 441000 samples arrive in five ranges; this count depends on the chunk size, so changing
    // that size changes it too.
    EXPECT_EQ (rec.added.size(), 5u);
    EXPECT_EQ (model.getSongWaveform()->getSamplesAdded(), 441000);
}
