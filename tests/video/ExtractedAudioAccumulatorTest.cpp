/*
 * Feeds blocks of synthetic sine samples with chosen start frames into an accumulator and checks
 * the 44.1 kHz stereo buffer it returns. Each accumulator gets a source rate, a container duration
 * and limits, then takes blocks through appendInterleaved, and finish turns what was stored into a
 * result with a status, audio and counters. The start frame of a block counts in source frames and
 * decides whether silence is inserted, frames are dropped or the block is refused. The later tests
 * cover the duration limit, time stamp leaps, memory growth and the text shown for each kind of
 * failure.
 */
#include "video/import/ExtractedAudioAccumulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

using namespace video;

namespace
{
// Passed as the container duration when none is known, so the limit and leap checks have only the
// blocks themselves to go by.
constexpr double kNoDuration = 0.0;

/** Interleaved frames of a sine (channel 1 of a stereo block is the sine's negative). */
std::vector<float> sine (int frames, int channels, double rate, std::int64_t firstFrame = 0)
{
    std::vector<float> v ((size_t) (frames * channels));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
        {
            const float s = (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * (double) (firstFrame + i) / rate));
            // The opposite sign in the second channel makes swapped or duplicated channels show up
            // in a comparison.
            v[(size_t) (i * channels + c)] = c == 0 ? s : -s;
        }
    return v;
}

juce::Result append (ExtractedAudioAccumulator& a, const std::vector<float>& samples, int channels, std::int64_t start)
{
    // The size counts single samples, so it is divided by the channels to get frames: 2000 stereo
    // samples are 1000 frames.
    return a.appendInterleaved (samples.data(), (int) samples.size() / channels, start, channels);
}

AudioMemoryExtractionResult finish (ExtractedAudioAccumulator& a)
{
    return a.finish ({});
}

bool isSilent (const juce::AudioBuffer<float>& b, int from, int to)
{
    // Looks at both output channels over the half-open range from..to and compares with exact
    // zero, so even the faintest resampling residue would count as sound.
    for (int c = 0; c < 2; ++c)
        for (int i = from; i < to; ++i)
            if (b.getSample (c, i) != 0.0f)
                return false;
    return true;
}

/** A field of /proc/self/status in kB (-1 where there is none). */
long statusKb (const std::string& key)
{
    std::ifstream in ("/proc/self/status");
    std::string line;
    // The colon is part of the prefix, so a key cannot match a longer field name. std::stol skips
    // the blanks before the number and stops at the unit. If the file cannot be opened, the loop
    // never runs and -1 is returned.
    while (std::getline (in, line))
        if (line.rfind (key + ":", 0) == 0)
            return std::stol (line.substr (key.size() + 1));
    return -1;
}
} // namespace

TEST (ExtractedAudioAccumulatorTest, A44100HzSourceIsCopiedFrameForFrame)
{
    // The thirty blocks add up to 30000 frames, about 0.68 s, which stays inside the container
    // duration of 1 s.
    ExtractedAudioAccumulator a (44100.0, 1.0, {});
    const auto block = sine (1000, 2, 44100.0);
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE (append (a, block, 2, i * 1000).wasOk());
    const auto r = finish (a);
    ASSERT_TRUE (r.status.wasOk()) << r.status.getErrorMessage();
    EXPECT_EQ (r.audio->getNumSamples(), 30000);
    EXPECT_EQ (r.sourceSampleRate, 44100.0);
    EXPECT_EQ (r.sampleRate, 44100.0);
    EXPECT_EQ (r.numChannels, 2);
    // Frame 1500 is frame 500 of the second block, and interleaved stereo puts that at index 500 *
    // 2 = 1000, with the other channel at 1001.
    EXPECT_EQ (r.audio->getSample (0, 1500), block[1000]);
    EXPECT_EQ (r.audio->getSample (1, 1500), block[1001]);
    EXPECT_DOUBLE_EQ (r.durationSeconds, 30000 / 44100.0);
}

TEST (ExtractedAudioAccumulatorTest, A48000HzSourceOfNFramesYieldsTheRoundedOutputLength)
{
    // 48000 frames give exactly 44100. The other two lengths do not divide evenly: 48001 gives
    // 44100.92, rounded to 44101, and 100003 gives 91877.76, rounded to 91878.
    for (const int n : { 48000, 48001, 100003 })
    {
        ExtractedAudioAccumulator a (48000.0, kNoDuration, {});
        const auto samples = sine (n, 2, 48000.0);
        ASSERT_TRUE (append (a, samples, 2, 0).wasOk());
        const auto r = finish (a);
        ASSERT_TRUE (r.status.wasOk()) << r.status.getErrorMessage();
        EXPECT_EQ (r.audio->getNumSamples(), std::llround (n * 44100.0 / 48000.0)) << n;
        EXPECT_EQ (r.sourceSampleRate, 48000.0);
        // The resampled sine keeps its level (no filter delay at the start, no loss at the end).
        EXPECT_NEAR (r.audio->getRMSLevel (0, 1000, r.audio->getNumSamples() - 2000), 0.5 / std::sqrt (2.0), 0.01);
    }
}

TEST (ExtractedAudioAccumulatorTest, AMonoSourceGivesTwoIdenticalChannels)
{
    ExtractedAudioAccumulator a (44100.0, kNoDuration, {});
    ASSERT_TRUE (append (a, sine (5000, 1, 44100.0), 1, 0).wasOk());
    const auto r = finish (a);
    ASSERT_TRUE (r.status.wasOk());
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ (r.audio->getSample (0, i), r.audio->getSample (1, i)) << i;
    // Two silent channels would also be identical, so the level shows that the samples really
    // arrived.
    EXPECT_GT (r.audio->getRMSLevel (0, 0, 5000), 0.3f);
}

TEST (ExtractedAudioAccumulatorTest, AudioFromHalfASecondLeavesLeadingSilenceThatIsNoGap)
{
    ExtractedAudioAccumulator a (44100.0, kNoDuration, {});
    ASSERT_TRUE (append (a, sine (4410, 2, 44100.0), 2, 22050).wasOk());
    // finish takes a partly filled result and keeps what the caller already set, here the time of
    // the first sample.
    AudioMemoryExtractionResult partial;
    partial.firstSampleTime = 0.5;
    const auto r = a.finish (partial);
    ASSERT_TRUE (r.status.wasOk());
    EXPECT_EQ (r.firstAudioFrame, 22050);
    // Silence before the first audio is reported through firstAudioFrame alone; the inserted count
    // is for gaps between blocks.
    EXPECT_EQ (r.insertedSilenceFrames, 0);
    EXPECT_EQ (r.firstSampleTime, 0.5);
    EXPECT_EQ (r.audio->getNumSamples(), 22050 + 4410);
    EXPECT_TRUE (isSilent (*r.audio, 0, 22050));
    // The sine starts at zero, so frame 22050 itself is silent and a few more frames are needed to
    // find sound.
    EXPECT_FALSE (isSilent (*r.audio, 22050, 22060));
}

TEST (ExtractedAudioAccumulatorTest, GapsBecomeSilenceAndOverlapsAndTimeBeforeZeroAreDropped)
{
    ExtractedAudioAccumulator a (44100.0, kNoDuration, {});
    // 0.1 s before time 0: those 4410 frames go.
    ASSERT_TRUE (append (a, sine (10000, 2, 44100.0), 2, -4410).wasOk());
    // Next block 1000 frames after the end: silence fills the gap.
    ASSERT_TRUE (append (a, sine (2000, 2, 44100.0), 2, 5590 + 1000).wasOk());
    // The next one overlaps the last by 300 frames: its first 300 go.
    ASSERT_TRUE (append (a, sine (2000, 2, 44100.0), 2, 8590 - 300).wasOk());
    // The timeline so far: 5590 frames left of the first block, silence up to 6590, the second
    // block up to 8590, then the last 1700 frames of the third, ending at 10290.
    const auto r = finish (a);
    ASSERT_TRUE (r.status.wasOk());
    EXPECT_EQ (r.insertedSilenceFrames, 1000);
    // Frames before time zero and frames overlapping earlier output share one counter.
    EXPECT_EQ (r.droppedOverlapFrames, 4410 + 300);
    EXPECT_EQ (r.firstAudioFrame, 0);
    EXPECT_EQ (r.audio->getNumSamples(), 5590 + 1000 + 2000 + 1700);
    EXPECT_TRUE (isSilent (*r.audio, 5590, 6590));
}

TEST (ExtractedAudioAccumulatorTest, FailuresHaveTheirMessagesAndKinds)
{
    {
        // The constructor cannot return an error, so a bad rate is reported by the first append,
        // and finish repeats the same message.
        ExtractedAudioAccumulator a (0.0, kNoDuration, {});
        const auto r = append (a, sine (10, 2, 44100.0), 2, 0);
        EXPECT_EQ (r.getErrorMessage(), "The decoded audio sample rate is invalid");
        EXPECT_EQ (finish (a).status.getErrorMessage(), "The decoded audio sample rate is invalid");
    }
    {
        ExtractedAudioAccumulator a (44100.0, kNoDuration, {});
        EXPECT_EQ (append (a, sine (10, 3, 44100.0), 3, 0).getErrorMessage(), "The decoded audio must be mono or stereo PCM");
    }
    {
        // Samples that held no frames only: nothing was decoded, but the video had a stream.
        ExtractedAudioAccumulator a (44100.0, kNoDuration, {});
        // Gives the call a valid pointer although the frame count is zero.
        const float none[2] {};
        ASSERT_TRUE (a.appendInterleaved (none, 0, 0, 2).wasOk());
        const auto r = finish (a);
        EXPECT_EQ (r.status.getErrorMessage(), "The video did not produce any decoded audio samples");
        EXPECT_FALSE (r.noDecodableAudio);
        EXPECT_EQ (r.audio, nullptr);
    }
}

TEST (ExtractedAudioAccumulatorTest, AContainerOfExactly1800SecondsPassesAndOneMillisecondMoreIsRefused)
{
    ExtractedAudioAccumulator exact (44100.0, 1800.0, { 1800.0, 2147483648ull });
    EXPECT_TRUE (append (exact, sine (100, 2, 44100.0), 2, 0).wasOk());
    // 1800 s * 44100 frames per second = 79380000 frames.
    EXPECT_EQ (exact.getMaxOutputFrames(), 79380000);

    ExtractedAudioAccumulator longer (44100.0, 1800.001, { 1800.0, 2147483648ull });
    // The block is only 100 frames long, so it is the container duration that gets this refused,
    // before much audio has been decoded.
    const auto r = append (longer, sine (100, 2, 44100.0), 2, 0);
    EXPECT_EQ (r.getErrorMessage(), "The video exceeds Lyrovant's 30-minute video duration limit");
    EXPECT_EQ (longer.lastFailure(), ExtractionFailure::durationLimit);
}

TEST (ExtractedAudioAccumulatorTest, WithoutADurationTheOutputStopsAtTheLimit)
{
    ExtractedAudioAccumulator a (48000.0, kNoDuration, { 10.0, 2147483648ull });
    const auto block = sine (4800, 2, 48000.0);
    juce::Result r = juce::Result::ok();
    int blocks = 0;
    // The cap of 200 blocks ends the loop even if the limit never takes effect.
    for (; blocks < 200 && r.wasOk(); ++blocks)
        r = append (a, block, 2, blocks * 4800);
    EXPECT_EQ (r.getErrorMessage(), durationLimitMessage());
    EXPECT_EQ (a.lastFailure(), ExtractionFailure::durationLimit);
    // It fails with the block that crosses 10 s, not earlier.
    EXPECT_EQ (blocks, 101);
    EXPECT_LE (a.getOutputFramesWritten(), 441000);
}

TEST (ExtractedAudioAccumulatorTest, ATimeStampLeapingFarAheadIsDamageNotTheDurationLimit)
{
    {
        // Past the container's end.
        ExtractedAudioAccumulator a (44100.0, 20.0, {});
        ASSERT_TRUE (append (a, sine (44100, 2, 44100.0), 2, 0).wasOk());
        const auto r = append (a, sine (1024, 2, 44100.0), 2, (std::int64_t) 4000 * 44100);
        EXPECT_EQ (r.getErrorMessage(), "The video's audio time stamps leap from 1.00 s to 4000.00 s, past the end of "
                                        "the video at 20.00 s; the file may be damaged");
        EXPECT_EQ (a.lastFailure(), ExtractionFailure::timelineLeap);
        // Nothing of the leap was filled.
        EXPECT_EQ (a.getOutputFramesWritten(), 44100);
    }
    {
        // A gap inside the container's length is silence, however long.
        ExtractedAudioAccumulator a (44100.0, 600.0, {});
        ASSERT_TRUE (append (a, sine (100, 2, 44100.0), 2, 0).wasOk());
        EXPECT_TRUE (append (a, sine (100, 2, 44100.0), 2, (std::int64_t) 500 * 44100).wasOk());
    }
    {
        // Without a duration: minutes ahead is damage, a minute of silence is not.
        ExtractedAudioAccumulator a (48000.0, kNoDuration, {});
        ASSERT_TRUE (append (a, sine (480, 2, 48000.0), 2, 0).wasOk());
        EXPECT_TRUE (append (a, sine (480, 2, 48000.0), 2, (std::int64_t) 60 * 48000).wasOk());
        // The block before ended at 60 s + 480 / 48000 s = 60.01 s, so this leap is about 240 s,
        // against the 60 s accepted above.
        const auto r = append (a, sine (480, 2, 48000.0), 2, (std::int64_t) 300 * 48000);
        EXPECT_EQ (r.getErrorMessage(), "The video's audio time stamps leap from 60.01 s to 300.00 s; the file may be damaged");
        EXPECT_EQ (a.lastFailure(), ExtractionFailure::timelineLeap);
    }
}

TEST (ExtractedAudioAccumulatorTest, WithoutADurationTheOutputGrowsInBoundedSteps)
{
    // Ten minutes at 48 kHz in decoder-sized blocks, no container duration: the store never holds
    // more than a quarter above the output, also while the result is made, and neither does the
    // process (its peak resident memory is reset first).
    const auto rssBefore = statusKb ("VmRSS");
    bool canResetPeak = false;
    {
        std::ofstream reset ("/proc/self/clear_refs");
        reset << "5";
        // The stream buffers its output; without the flush, good() would say nothing about whether
        // the write was accepted.
        reset.flush();
        canResetPeak = reset.good();
    }
    const auto block = sine (1024, 2, 48000.0);
    std::int64_t outputBytes = 0;
    {
        ExtractedAudioAccumulator a (48000.0, kNoDuration, {});
        // 28800000 source frames make exactly 28125 blocks, and the result is 26460000 stereo
        // frames, about 212 MB.
        const int blocks = 600 * 48000 / 1024;
        for (int i = 0; i < blocks; ++i)
            ASSERT_TRUE (append (a, block, 2, (std::int64_t) i * 1024).wasOk());
        const auto r = finish (a);
        ASSERT_TRUE (r.status.wasOk());
        outputBytes = (std::int64_t) r.audio->getNumSamples() * 2 * (std::int64_t) sizeof (float);
        EXPECT_LE ((double) a.getPeakOutputBytes(), 1.25 * (double) outputBytes);
        // The lower bound keeps the upper one meaningful: a peak counter that missed part of the
        // store would fall below the size of the output.
        EXPECT_GE ((double) a.getPeakOutputBytes(), 1.0 * (double) outputBytes);

        const auto peakKb = statusKb ("VmHWM");
       #if JUCE_LINUX
        // On Linux the measurement must work, or the check below would be skipped unnoticed.
        // Elsewhere statusKb may give -1 and the check is left out.
        ASSERT_TRUE (canResetPeak && rssBefore > 0 && peakKb > 0);
       #endif
        if (canResetPeak && rssBefore > 0 && peakKb > 0)
        {
            // The 16 MiB on top leave room for memory of the process that is not part of the
            // output store.
            EXPECT_LE ((double) (peakKb - rssBefore) * 1024.0, 1.25 * (double) outputBytes + 16.0 * 1024 * 1024)
                << "peak " << peakKb << " kB, before " << rssBefore << " kB, output " << outputBytes / 1024 << " kB";
        }
    }
}

TEST (ExtractedAudioAccumulatorTest, TheAlertIsChosenByTheKindNotByWordsOfTheMessage)
{
    const auto memory = AudioMemoryExtractionResult::failed (ExtractionFailure::outOfMemory, "Audio decoding failed: Cannot (0x0000000c)");
    EXPECT_TRUE (describeExtractionFailure (memory).startsWith ("There is not enough available memory to extract this video's audio."));
    EXPECT_TRUE (describeExtractionFailure (memory).endsWith ("\n\nDetails: Audio decoding failed: Cannot (0x0000000c)"));

    // The message mentions both memory and the duration limit, yet the text has to follow the kind
    // decodingFailed.
    const auto words = AudioMemoryExtractionResult::failed (ExtractionFailure::decodingFailed, "could not allocate memory for the video duration limit");
    EXPECT_TRUE (describeExtractionFailure (words).startsWith ("Lyrovant could not decode this video's audio. The audio codec may "
                                                               "not be supported or the file may be damaged.\n\nDetails: could not"));

    const auto limit = AudioMemoryExtractionResult::failed (ExtractionFailure::durationLimit, durationLimitMessage());
    // Compared as a whole, because this kind adds no details after its text.
    EXPECT_EQ (describeExtractionFailure (limit), "Lyrovant can import videos up to 30 minutes long. Choose a shorter video or "
                                                  "split this video before importing it.");

    const auto none = AudioMemoryExtractionResult::failed (ExtractionFailure::noDecodableAudio, "x");
    // failed() derives this flag from the kind; the leap below leaves it false.
    EXPECT_TRUE (none.noDecodableAudio);
    EXPECT_EQ (describeExtractionFailure (none), "This video does not contain an audio track that Lyrovant can decode. Choose a "
                                                 "video with a supported audio track.\n\nDetails: x");

    const auto leap = AudioMemoryExtractionResult::failed (ExtractionFailure::timelineLeap, "leap");
    EXPECT_FALSE (leap.noDecodableAudio);
    // A leap shares its opening sentence with decodingFailed.
    EXPECT_TRUE (describeExtractionFailure (leap).startsWith ("Lyrovant could not decode this video's audio."));
}
