/*
 * Checks the MP3 and MP4 readers against sines of known length, pitch and phase. make writes a
 * WAV, converts it with lame or ffmpeg and returns the file with its source length; openWith then
 * opens it through the format under test. The tests compare what the reader reports and decodes
 * with that source. Further tests cover seeking, reading past the end and input that is not audio.
 */
#include "audio/MP3AudioFormatFast.h"
#include "audio/MP4AudioFormat.h"
#include "audio/MP4Reader.h"

#include "AudioTestFiles.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

using namespace audio_test_files;

namespace
{
// Ownership of the stream leaves the unique_ptr here: the reader takes it, or the format deletes
// it when opening fails, because the last argument is true.
std::unique_ptr<juce::AudioFormatReader> openWith (juce::AudioFormat& format, const juce::File& f)
{
    return std::unique_ptr<juce::AudioFormatReader> (format.createReaderFor (f.createInputStream().release(), true));
}

// One sine file per test, converted from a WAV written here.
struct Made
{
    // The file lies in this folder, so a test keeps its Made for as long as it reads.
    testing_support::TempFolder temp;
    juce::File file;
    int length = 0;
};

// Failures are recorded with EXPECT because ASSERT needs a void function; the test goes on and
// then stops at its own check for a null reader.
std::unique_ptr<Made> make (const juce::String& name, int channels, double rate, double seconds)
{
    auto m = std::make_unique<Made>();
    m->length = (int) (rate * seconds);
    auto wav = m->temp / "source.wav";
    EXPECT_TRUE (writeWav (wav, makeSine (channels, m->length, rate, 440.0), rate));
    m->file = m->temp / name;
    EXPECT_TRUE (convert (wav, m->file)) << name;
    return m;
}
}

TEST (MP3ReaderFastTest, DecodesGaplessWithTheExactLengthAndFormat)
{
    struct Case { const char* name; int channels; double rate; };
    static const Case kCases[] = { { "stereo 44100", 2, 44100.0 }, { "mono 48000", 1, 48000.0 } };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        auto m = make ("song.mp3", c.channels, c.rate, 3.0);
        MP3AudioFormatFast format;
        auto reader = openWith (format, m->file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ ((int) reader->numChannels, c.channels);
        EXPECT_DOUBLE_EQ (reader->sampleRate, c.rate);
        EXPECT_EQ (reader->bitsPerSample, 32u);
        EXPECT_TRUE (reader->usesFloatingPointData);
        // lame's delay and padding are removed: the decoded length is the source's length.
        EXPECT_EQ (reader->lengthInSamples, m->length);

        juce::AudioBuffer<float> b (c.channels, m->length);
        ASSERT_TRUE (reader->read (&b, 0, m->length, 0, true, true));
        // The window starts 2000 samples in, clear of the start of the file. One crossing more or
        // less shifts the estimate by about 0.55 Hz at 44100, so 2 Hz leaves room for three.
        EXPECT_NEAR (estimateFrequency (b.getReadPointer (0, 2000), 40000, c.rate), 440.0, 2.0);
        // A sine of amplitude 0.5 has an RMS of about 0.354, so a wrong output scale shows up
        // here.
        EXPECT_NEAR (rms (b.getReadPointer (0, 2000), 40000), 0.5f / std::sqrt (2.0f), 0.03f);
        // No encoder delay at the start: the first samples follow the sine's phase (sin 0 = 0, rising).
        EXPECT_NEAR (b.getSample (0, 0), 0.0f, 0.05f);
        // At 44100 Hz the source has 0.5 * sin (0.627), about 0.29, at sample 10.
        EXPECT_GT (b.getSample (0, 10), 0.1f);
    }
}

TEST (MP3ReaderFastTest, ReadsAtTheAskedPositionAndPadsPastTheEnd)
{
    auto m = make ("song.mp3", 2, 44100.0, 2.0);
    MP3AudioFormatFast format;
    auto reader = openWith (format, m->file);
    ASSERT_NE (reader, nullptr);

    juce::AudioBuffer<float> whole (2, m->length);
    reader->read (&whole, 0, m->length, 0, true, true);

    juce::AudioBuffer<float> part (2, 1000);
    // This read jumps back from the end of the file to sample 30000, and must match the same span
    // of the straight read.
    reader->read (&part, 0, 1000, 30000, true, true);
    for (int i = 0; i < 1000; i += 97)
        EXPECT_FLOAT_EQ (part.getSample (0, i), whole.getSample (0, 30000 + i));

    juce::AudioBuffer<float> tail (2, 1000);
    tail.applyGain (0.0f);
    // The 9.0 fill makes sure that the zeroes checked below were written by the reader and were
    // not there before.
    juce::FloatVectorOperations::fill (tail.getWritePointer (0), 9.0f, 1000);
    // Starts at 88100 of 88200 samples: the first 100 are audio and the other 900 lie past the
    // end.
    reader->read (&tail, 0, 1000, m->length - 100, true, true);
    EXPECT_EQ (tail.getMagnitude (0, 100, 900), 0.0f);
}

TEST (MP3ReaderFastTest, NonMp3AndEmptyStreamsGiveNoReaderAndTheStreamBack)
{
    testing_support::TempFolder temp;
    auto text = temp / "not.mp3";
    text.replaceWithText (juce::String::repeatedString ("not an mp3 at all ", 4000));
    auto empty = temp / "empty.mp3";
    empty.create();

    MP3AudioFormatFast format;
    for (auto& f : { text, empty })
    {
        SCOPED_TRACE (f.getFileName());
        auto stream = f.createInputStream();
        // With false the format must leave a refused stream alone, so get() is passed and the
        // unique_ptr still deletes it.
        EXPECT_EQ (format.createReaderFor (stream.get(), false), nullptr);
        EXPECT_NE (stream, nullptr); // still ours: deleteStreamIfOpeningFails was false
    }
}

TEST (MP4ReaderTest, DecodesAacInM4aAndOtherContainers)
{
    struct Case { const char* name; int channels; double rate; };
    // Surround files are read whole too (the song model turns more than two channels into stems).
    static const Case kCases[] = { { "song.m4a", 2, 48000.0 }, { "mono.m4a", 1, 44100.0 }, { "raw.aac", 2, 44100.0 },
                                   { "surround.m4a", 6, 48000.0 } };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        auto m = make (c.name, c.channels, c.rate, 3.0);
        MP4AudioFormat format;
        auto reader = openWith (format, m->file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ ((int) reader->numChannels, c.channels);
        EXPECT_DOUBLE_EQ (reader->sampleRate, c.rate);
        EXPECT_TRUE (reader->usesFloatingPointData);
        // Allows 50 ms, or 2400 samples at 48000 Hz, for raw.aac; the .m4a cases must match
        // exactly further down.
        EXPECT_NEAR ((double) reader->lengthInSamples, m->length, c.rate * 0.05);

        const int n = (int) reader->lengthInSamples;
        juce::AudioBuffer<float> b (c.channels, n);
        EXPECT_TRUE (reader->read (&b, 0, n, 0, true, true));
        EXPECT_NEAR (estimateFrequency (b.getReadPointer (0, 4000), 40000, c.rate), 440.0, 2.0);
        // The cast is unchecked and relies on MP4AudioFormat creating MP4Reader objects. The error
        // flag is looked at after the whole file has been read, so it covers every block.
        EXPECT_FALSE (static_cast<MP4Reader*> (reader.get())->hasReadError());
        if (juce::String (c.name).endsWith (".m4a"))
        {
            // The encoder's priming samples are skipped: the sine starts at phase 0, rising.
            EXPECT_NEAR (b.getSample (0, 0), 0.0f, 0.05f);
            EXPECT_GT (b.getSample (0, 10), 0.1f);
            EXPECT_EQ (reader->lengthInSamples, m->length);
        }
    }
}

TEST (MP4ReaderTest, RereadingAnEarlierPositionGivesTheSameSamples)
{
    auto m = make ("song.m4a", 2, 44100.0, 2.0);
    MP4AudioFormat format;
    auto reader = openWith (format, m->file);
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> a (2, 500), b (2, 500);
    reader->read (&a, 0, 500, 20000, true, true);
    // The first read ended at 20500, so the reader has to go back 500 samples to serve this one.
    reader->read (&b, 0, 500, 20000, true, true);
    // Channel 1 is compared because its phase differs from channel 0, where makeSine starts at
    // zero.
    for (int i = 0; i < 500; i += 50)
        EXPECT_FLOAT_EQ (a.getSample (1, i), b.getSample (1, i));
}

TEST (MP4ReaderTest, ReadPastTheEndIsZeroesAndSucceeds)
{
    auto m = make ("song.m4a", 2, 44100.0, 1.0);
    MP4AudioFormat format;
    auto reader = openWith (format, m->file);
    ASSERT_NE (reader, nullptr);
    const int n = (int) reader->lengthInSamples;
    juce::AudioBuffer<float> b (2, n + 6000);
    // Prefilled with 9.0, so the 6000 samples after the end are zero only if the reader clears
    // them.
    juce::FloatVectorOperations::fill (b.getWritePointer (0), 9.0f, n + 6000);
    EXPECT_TRUE (reader->read (&b, 0, n + 6000, 0, true, true));
    EXPECT_EQ (b.getMagnitude (0, n, 6000), 0.0f);
}

TEST (MP4ReaderTest, GarbageGivesNoReader)
{
    testing_support::TempFolder temp;
    auto f = temp / "bad.m4a";
    f.replaceWithText (juce::String::repeatedString ("garbage ", 5000));
    MP4AudioFormat format;
    // The stream stays owned here, as false is passed below, and is freed when the test ends.
    auto stream = f.createInputStream();
    EXPECT_EQ (format.createReaderFor (stream.get(), false), nullptr);
}
