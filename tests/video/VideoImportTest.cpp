/*
 * Checks the extraction of a video's audio into memory, from the decoded samples up to the
 * background job that delivers them. Most tests generate a clip with ffmpeg, run it through Import
 * and compare the result's status, timing and samples with what the clip was built to contain.
 * Lossless audio allows exact sample counts, while AAC clips get tolerances. Failure tests pin the
 * status message and the failure kind, and some also the text shown to the user. The last test
 * goes through the thread pool instead and needs the message loop pumped before its callback can
 * arrive.
 */
#include "video/import/VideoAudioExtraction.h"
#include "video/import/VideoImportTask.h"

#include "app/ProgressMonitoredThreadPool.h"
#include "support/PumpUntil.h"
#include "support/TempFolder.h"
#include "VideoClips.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace video;
using namespace video_test;

namespace
{
/** Runs the import the way the job does (30 minutes, 2 GiB), noting the progress reports. */
struct Import
{
    AudioMemoryExtractionResult run (const juce::File& clip)
    {
        // The reports are appended and never cleared, so a test that looks at progress needs a
        // fresh Import for each run.
        return extractVideoAudioToMemory (clip, shouldCancel, [this] (double f) { progress.push_back (f); },
                                          VideoImportTask::importLimits());
    }

    // Left empty unless a test wants to stop the import.
    std::function<bool()> shouldCancel;
    std::vector<double> progress;
};

// Estimates the pitch from sign changes, of which a sine has two per period. Over two seconds, 440
// Hz gives about 1760 changes, and one more or less shifts the result by only 0.25 Hz. A sample of
// exactly zero counts as positive, so passing through it is counted once. The range needs at least
// two samples, as the divisor is the number of steps between them.
double frequency (const juce::AudioBuffer<float>& b, int channel, int from, int to)
{
    int crossings = 0;
    for (int i = from + 1; i < to; ++i)
        if ((b.getSample (channel, i - 1) < 0.0f) != (b.getSample (channel, i) < 0.0f))
            ++crossings;
    return crossings / 2.0 * 44100.0 / (to - from - 1);
}

// Turns seconds into sample positions at the output rate of 44100: 0.5 to 2.5 starts at 22050 and
// spans 88200 samples. The range has to lie inside the buffer.
float rms (const juce::AudioBuffer<float>& b, int channel, double fromSeconds, double toSeconds)
{
    const int from = (int) (fromSeconds * 44100), to = (int) (toSeconds * 44100);
    return b.getRMSLevel (channel, from, to - from);
}

// Checks the shape of the code, not its value: "(0xadabac08)" leaves "adabac08)", nine characters,
// of which the first eight must be lower-case hex digits.
bool endsWithFfmpegCode (const juce::String& message)
{
    const auto code = message.fromLastOccurrenceOf (" (0x", false, false);
    return message.endsWith (")") && code.length() == 9 && code.dropLastCharacters (1).containsOnly ("0123456789abcdef");
}

// GoogleTest constructs the fixture anew for each test, so every test gets its own temp member.
class VideoImportTest : public ::testing::Test
{
protected:
    juce::File clip (const juce::String& name) const { return temp / name; }

    testing_support::TempFolder temp;
};
} // namespace

TEST_F (VideoImportTest, A48kHzMonoTrackBecomesTwoEqualChannelsAt44100)
{
    const auto file = clip ("mono48.mp4");
    ASSERT_TRUE (makeClip (file, 3, { "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=3", "-c:a", "aac", "-ac", "1" }));
    Import import;
    const auto r = import.run (file);
    ASSERT_TRUE (r.status.wasOk()) << r.status.getErrorMessage();
    EXPECT_EQ (r.sourceSampleRate, 48000.0);
    EXPECT_EQ (r.sampleRate, 44100.0);
    EXPECT_EQ (r.numChannels, 2);
    // AAC works in frames of 1024 samples, about 21 ms at 48 kHz, so the length can be slightly
    // off three seconds.
    EXPECT_NEAR (r.durationSeconds, 3.0, 0.05);
    // Ties the buffer to the reported duration whatever the exact length turned out to be.
    EXPECT_EQ (r.audio->getNumSamples(), std::llround (r.durationSeconds * 44100.0));
    for (int i = 0; i < r.audio->getNumSamples(); i += 7)
        ASSERT_EQ (r.audio->getSample (0, i), r.audio->getSample (1, i)) << i;
    // Measures from 0.5 to 2.5 seconds, clear of the start and end of the encoded sound.
    EXPECT_NEAR (frequency (*r.audio, 0, 22050, 110250), 440.0, 2.0);
    EXPECT_FALSE (import.progress.empty());
    EXPECT_EQ (import.progress.back(), 1.0);
}

TEST_F (VideoImportTest, SixChannelsAreMixedToStereo)
{
    // A sine on the front left only, a 5.1 FLAC track at 44.1 kHz: it reaches the left channel
    // only, and the output has as many frames as the source.
    const auto file = clip ("six.mkv");
    // The six expressions are the channels in 5.1 order, front left first. FLAC is lossless and
    // the rate is already 44.1 kHz, which is why an exact frame count can be expected.
    ASSERT_TRUE (makeClip (file, 3, { "-f", "lavfi", "-i", "aevalsrc=0.8*sin(2*PI*440*t)|0|0|0|0|0:c=5.1:s=44100:d=3", "-c:a", "flac" }));
    Import import;
    const auto r = import.run (file);
    ASSERT_TRUE (r.status.wasOk()) << r.status.getErrorMessage();
    EXPECT_EQ (r.sourceSampleRate, 44100.0);
    EXPECT_EQ (r.audio->getNumSamples(), 3 * 44100);
    // The source sine has an RMS of about 0.57; the low threshold leaves room for a mix that
    // scales the channel down.
    EXPECT_GT (rms (*r.audio, 0, 0.5, 2.5), 0.1f);
    EXPECT_LT (rms (*r.audio, 1, 0.5, 2.5), 0.001f);
}

TEST_F (VideoImportTest, AudioFromHalfASecondIsPlacedOnTheVideosTimeLine)
{
    const auto file = clip ("late.mkv");
    // The offset applies to the input that follows it, so 2.5 seconds of sound run from 0.5 to 3.0
    // on the video's time line.
    ASSERT_TRUE (makeClip (file, 3, { "-itsoffset", "0.5", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2.5",
                                      "-c:a", "pcm_s16le" }));
    Import import;
    const auto r = import.run (file);
    ASSERT_TRUE (r.status.wasOk()) << r.status.getErrorMessage();
    EXPECT_DOUBLE_EQ (r.firstSampleTime, 0.5);
    EXPECT_EQ (r.firstAudioFrame, 22050);
    // The leading half second shows up in firstAudioFrame and is not counted as inserted silence.
    EXPECT_EQ (r.insertedSilenceFrames, 0);
    EXPECT_EQ (r.droppedOverlapFrames, 0);
    EXPECT_EQ (r.audio->getNumSamples(), 3 * 44100);
    EXPECT_EQ (r.audio->getMagnitude (0, 0, 22050), 0.0f);
    // One period of 440 Hz is about 100 samples at 44100, so this short stretch must already
    // contain sound.
    EXPECT_GT (r.audio->getMagnitude (0, 22050, 100), 0.0f);
}

TEST_F (VideoImportTest, AGapInTheAudioBecomesSilence)
{
    // The time stamps jump one second ahead after the first second of audio.
    const auto file = clip ("gap.mkv");
    // N counts the samples before the current audio frame, so the jump falls on the first frame
    // starting at or after one second. The backslashes keep the commas inside the expression from
    // ending the filter.
    ASSERT_TRUE (makeClip (file, 4, { "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=3",
                                      "-af", "asetpts=if(gte(N\\,44100)\\,PTS+44100\\,PTS)", "-c:a", "pcm_s16le" }));
    Import import;
    const auto r = import.run (file);
    ASSERT_TRUE (r.status.wasOk()) << r.status.getErrorMessage();
    // Matroska keeps milliseconds: the gap is a second within one millisecond.
    EXPECT_NEAR ((double) r.insertedSilenceFrames, 44100.0, 45.0);
    // Three seconds of sound plus the one second gap.
    EXPECT_NEAR (r.durationSeconds, 4.0, 0.002);
    EXPECT_NEAR (rms (*r.audio, 0, 0.2, 0.9), 0.125 / std::sqrt (2.0), 0.005); // the sine source's level, 1/8
    // Inserted silence is exactly zero. The windows here and around it stay clear of the gap's
    // edges, which lie slightly after one and two seconds.
    EXPECT_EQ (rms (*r.audio, 0, 1.1, 1.95), 0.0f);
    EXPECT_NEAR (rms (*r.audio, 0, 2.2, 3.8), 0.125 / std::sqrt (2.0), 0.005);
}

TEST_F (VideoImportTest, AVideoWithoutAudioHasNoDecodableAudio)
{
    const auto file = clip ("silent.mp4");
    // With no audio arguments the clip has a picture stream only.
    ASSERT_TRUE (makeClip (file, 2, {}));
    Import import;
    const auto r = import.run (file);
    EXPECT_EQ (r.status.getErrorMessage(), "The video does not contain a readable audio stream: Stream not found (0xadabac08)");
    EXPECT_TRUE (r.noDecodableAudio);
    EXPECT_EQ (r.failure, ExtractionFailure::noDecodableAudio);
    // No buffer exists after this failure, so the pointer has to be checked before use.
    EXPECT_EQ (r.audio, nullptr);
    EXPECT_TRUE (describeExtractionFailure (r).startsWith ("This video does not contain an audio track that Lyrovant can decode."));
}

TEST_F (VideoImportTest, WithoutAContainerDurationTheImportReportsProgressOnlyAtTheEnd)
{
    // Matroska written to a pipe carries no duration.
    const auto file = clip ("piped.mkv");
    // The muxer cannot seek back in a pipe to fill in the duration, and the pipe is why this goes
    // through shell instead of the ffmpeg helper. The quotes keep a path with spaces in one piece.
    ASSERT_TRUE (shell ("ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=size=16x16:rate=5:duration=4 -f lavfi "
                        "-i sine=frequency=440:sample_rate=48000:duration=4 -c:v mpeg4 -c:a aac -f matroska - | cat > '"
                        + file.getFullPathName() + "'"));
    Import import;
    const auto r = import.run (file);
    ASSERT_TRUE (r.status.wasOk()) << r.status.getErrorMessage();
    EXPECT_NEAR (r.durationSeconds, 4.0, 0.05);
    // Without a total length there is no fraction to report on the way, so the closing 1.0 is the
    // only entry.
    EXPECT_EQ (import.progress, std::vector<double> { 1.0 });
}

TEST_F (VideoImportTest, ProgressFollowsMediaTimeAtMostEveryTenthOfASecond)
{
    const auto file = clip ("progress.mkv");
    ASSERT_TRUE (makeClip (file, 4, { "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=4", "-c:a", "pcm_s16le" }));
    Import import;
    ASSERT_TRUE (import.run (file).status.wasOk());
    // Reports every tenth of a second would come to about 40 for four seconds; asking for 20
    // leaves slack and also shows that progress is not just reported at the end.
    ASSERT_GE (import.progress.size(), 20u);
    EXPECT_EQ (import.progress.back(), 1.0);
    // The last report is left out, because the closing 1.0 may follow its predecessor by less than
    // a full step. That step is 0.1 / 4 = 0.025, with a small allowance for rounding.
    for (size_t i = 1; i + 1 < import.progress.size(); ++i)
    {
        EXPECT_GE (import.progress[i] - import.progress[i - 1], 0.1 / 4.0 - 1e-9) << i;
        EXPECT_GE (import.progress[i], 0.0);
        EXPECT_LE (import.progress[i], 1.0);
    }
}

TEST_F (VideoImportTest, ThirtyMinutesAreTakenAndOneSecondMoreIsRefusedBeforeDecoding)
{
    for (const int seconds : { 1801, 1800 })
    {
        const auto file = clip ("long" + juce::String (seconds) + ".mkv");
        // One picture per second and 8 kHz sound keep these half-hour clips small and quick to
        // make.
        ASSERT_TRUE (ffmpeg ({ "-f", "lavfi", "-i", "color=c=gray:size=16x16:rate=1:duration=" + juce::String (seconds), "-f", "lavfi",
                               "-i", "sine=frequency=440:sample_rate=8000:duration=" + juce::String (seconds), "-c:v", "mpeg4",
                               "-c:a", "pcm_s16le", file.getFullPathName() }));
        Import import;
        // The accepted clip is not decoded whole: the import is stopped once it is under way.
        import.shouldCancel = [&import] { return ! import.progress.empty() && import.progress.back() > 0.01; };
        const auto r = import.run (file);
        if (seconds == 1801)
        {
            EXPECT_EQ (r.status.getErrorMessage(), "The video exceeds Lyrovant's 30-minute video duration limit");
            EXPECT_EQ (r.failure, ExtractionFailure::durationLimit);
            // No progress at all shows that the refusal came before decoding.
            EXPECT_TRUE (import.progress.empty());
            EXPECT_EQ (describeExtractionFailure (r), "Lyrovant can import videos up to 30 minutes long. Choose a shorter video "
                                                      "or split this video before importing it.");
        }
        else
        {
            // Ending as cancelled proves that exactly 1800 seconds passed the length check, so the
            // limit is inclusive.
            EXPECT_EQ (r.status.getErrorMessage(), "Video audio extraction was cancelled");
            EXPECT_EQ (r.failure, ExtractionFailure::cancelled);
            ASSERT_FALSE (import.progress.empty());
        }
    }
}

TEST_F (VideoImportTest, DamagedAudioPacketsFailWithFfmpegsTextAndCode)
{
    const auto file = clip ("damaged.mp4");
    ASSERT_TRUE (makeClip (file, 4, { "-f", "lavfi", "-i", "sine=frequency=440:beep_factor=4:sample_rate=44100:duration=4", "-c:a", "aac" }));
    // At 1024 samples a packet, packets 60 to 79 cover roughly 1.4 to 1.9 seconds. The sound
    // before them is intact, so the failure arises in mid-stream and not on opening.
    ASSERT_TRUE (damageAudioPackets (file, 60, 80));
    Import import;
    const auto r = import.run (file);
    ASSERT_TRUE (r.status.failed());
    EXPECT_TRUE (r.status.getErrorMessage().startsWith ("Audio decoding failed: ")) << r.status.getErrorMessage();
    // Which decoder error the damage causes is left open; only the prefix and the form of the code
    // are fixed.
    EXPECT_TRUE (endsWithFfmpegCode (r.status.getErrorMessage())) << r.status.getErrorMessage();
    EXPECT_EQ (r.failure, ExtractionFailure::decodingFailed);
    EXPECT_FALSE (r.noDecodableAudio);
    EXPECT_TRUE (describeExtractionFailure (r).startsWith ("Lyrovant could not decode this video's audio. The audio codec may not "
                                                           "be supported or the file may be damaged.\n\nDetails: Audio decoding failed: "));
}

TEST_F (VideoImportTest, MissingAndUnreadableFilesAreRefused)
{
    Import import;
    EXPECT_EQ (import.run (clip ("nowhere.mp4")).status.getErrorMessage(), "The source video does not exist");

    const auto text = clip ("text.mp4");
    // The file exists, so it gets past the existence check and fails when opened as media.
    ASSERT_TRUE (text.replaceWithText ("not a video at all"));
    const auto r = import.run (text);
    EXPECT_EQ (r.status.getErrorMessage(),
               "Could not open the video for audio extraction: Invalid data found when processing input (0xbebbb1b7)");
    EXPECT_EQ (r.failure, ExtractionFailure::decodingFailed);
}

TEST_F (VideoImportTest, TheJobDeliversOnTheMessageThreadAndACancelledOneDeliversNothing)
{
    const auto file = clip ("job.mp4");
    ASSERT_TRUE (makeClip (file, 2, { "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2", "-c:a", "aac" }));

    ProgressMonitoredThreadPool pool (1);

    // A gate holds the one worker, so the import is stopped before it reads anything.
    juce::WaitableEvent open;
    struct Gate final : JobWithTaskMonitoring
    {
        explicit Gate (juce::WaitableEvent& e) : JobWithTaskMonitoring ("Gate"), event (e) {}
        // The time limit lets the worker go on even if the signal never came.
        JobStatus runJob() override { event.wait (20000); return completeJob ({}); }
        juce::WaitableEvent& event;
    };
    pool.addJob (new Gate (open), true);
    int cancelledCalls = 0;
    auto cancelled = pool.addJob (new VideoImportTask (file, [&] (AudioMemoryExtractionResult) { ++cancelledCalls; }), true);
    EXPECT_EQ (cancelled->name, "Extracting Video Audio");
    // The abort is requested before the gate opens, so the worker cannot have started this import.
    // A signal given before the gate begins to wait is not lost, as the event stays set until a
    // wait consumes it.
    cancelled->requestAbort();
    open.signal();

    std::optional<AudioMemoryExtractionResult> delivered;
    bool onMessageThread = false;
    auto task = pool.addJob (new VideoImportTask (file, [&] (AudioMemoryExtractionResult r)
                                                  {
                                                      onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
                                                      // Copies the result out, since the parameter ends
                                                      // with the callback.
                                                      delivered = r;
                                                  }), true);
    // The test body itself occupies the message thread, so the callback can only run while
    // messages are pumped here. Both jobs must be over before the checks below mean anything.
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return delivered.has_value() && cancelled->isFinished(); }, 60000));
    // Gives a wrongly sent callback of the cancelled job time to arrive before the count is
    // checked.
    testing_support::pumpFor (200);
    EXPECT_TRUE (onMessageThread);
    EXPECT_TRUE (delivered->status.wasOk()) << delivered->status.getErrorMessage();
    EXPECT_NEAR (delivered->durationSeconds, 2.0, 0.05);
    EXPECT_TRUE (task->isFinished());
    EXPECT_EQ (cancelledCalls, 0);
}
