/*
 * Exercises reading files into stereo buffers, writing buffers to files and the MP3 format that
 * runs an external lame program. Most write tests make a sine, write it, read it back and compare
 * length, level or pitch. ScopedEncoder swaps the program and time limit, which are global, and
 * clears the shared run log, so it has to be in place before the format is fetched or a file
 * written. Shell scripts stand in for an encoder that fails or hangs, while two tests need a real
 * lame on the machine.
 */
#include "audio/AudioFileIO.h"
#include "audio/LAMEEncoderAudioFormat.h"
#include "audio/SongAudioFormats.h"

#include "AudioTestFiles.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

using namespace audio_test_files;

namespace
{
// Restores the real encoder after a test that swapped it.
struct ScopedEncoder
{
    // An empty file and a time-out of 0 are the same values the destructor sets, so ScopedEncoder
    // ({}) selects the real encoder.
    explicit ScopedEncoder (const juce::File& program, int timeoutMs = 0)
    {
        setLameExecutableForTesting (program);
        setLameTimeoutForTesting (timeoutMs);
        // The log is shared by all runs; clearing it lets a test count the lines of its own run.
        LameRunLog().clear();
    }
    // As a destructor this also runs when an ASSERT returns early, so a fake encoder cannot leak
    // into the next test.
    ~ScopedEncoder()
    {
        setLameExecutableForTesting ({});
        setLameTimeoutForTesting (0);
    }
};

// The script needs plain "\n" endings and no byte order mark: the kernel looks for "#!" in the
// first two bytes and would take a carriage return as part of the interpreter's name. The
// permission is set last because the file must exist first.
juce::File makeScript (const juce::File& file, const juce::String& body)
{
    file.replaceWithText ("#!/bin/sh\n" + body + "\n", false, false, "\n");
    file.setExecutePermission (true);
    return file;
}

struct Formats
{
    Formats() { SongAudioFormats::registerSongAudioFormats (manager); }
    juce::AudioFormatManager manager;
};
}

TEST (AudioFileIOTest, ReadsToStereoAtTheAskedRate)
{
    testing_support::TempFolder temp;
    // A target of 0 keeps the file's own rate. Files last 10 seconds, so 480000 samples at 48000
    // become 480000 * 44100 / 48000 = 441000.
    struct Case { const char* name; int channels; double fileRate; double target; double expectRate; int expectSamples; };
    static const Case kCases[] = {
        { "48k stereo at 44.1k", 2, 48000, 44100, 44100, 441000 },
        { "mono at own rate", 1, 44100, 0, 44100, 441000 },
        { "mono converted", 1, 48000, 44100, 44100, 441000 },
        { "same rate given", 2, 44100, 44100, 44100, 441000 },
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        auto wav = temp / "in.wav";
        ASSERT_TRUE (writeWav (wav, makeSine (c.channels, (int) (c.fileRate * 10), c.fileRate, 440.0), c.fileRate));
        // Values that no successful read returns, so the checks prove that both outputs were
        // written.
        double rate = -1;
        int error = -1;
        auto b = readAudioFileToStereoBuffer (wav, c.target, rate, error);
        EXPECT_EQ (error, 0);
        EXPECT_DOUBLE_EQ (rate, c.expectRate);
        EXPECT_EQ (b.getNumChannels(), 2);
        EXPECT_EQ (b.getNumSamples(), c.expectSamples);
        // The right channel is measured, so a mono file passes only if its signal was copied
        // there. Skipping 1000 samples avoids the start of the converted signal.
        EXPECT_NEAR (estimateFrequency (b.getReadPointer (1, 1000), 40000, rate), 440.0, 2.0);
        if (c.channels == 1)
        {
            EXPECT_FLOAT_EQ (b.getSample (1, 5000), b.getSample (0, 5000));
        }
    }

    // On failure the error becomes 1 and the rate keeps the caller's value; 123 makes any write to
    // it visible.
    double rate = 123;
    int error = 0;
    auto none = readAudioFileToStereoBuffer (temp / "missing.wav", 44100, rate, error);
    EXPECT_EQ (error, 1);
    EXPECT_EQ (rate, 123);
    EXPECT_EQ (none.getNumSamples(), 0);
}

TEST (AudioFileIOTest, WritesAtTheTargetRateAndReplacesTheOldFileOnlyWhenComplete)
{
    testing_support::TempFolder temp;
    Formats f;
    auto sine = makeSine (2, 44100, 44100.0, 440.0);

    // Nothing here creates "sub", so the writer has to make missing parent folders.
    auto same = (temp / "sub").getChildFile ("same.flac");
    ASSERT_TRUE (writeAudioBufferToFile (same, sine, 44100, 44100, f.manager, 0, {}));
    double rate = 0;
    int error = 0;
    auto back = readAudioFileToStereoBuffer (same, 0, rate, error);
    EXPECT_EQ (back.getNumSamples(), 44100);
    // FLAC is lossless, so only rounding to the sample format remains; a 16-bit step is 1 / 32768,
    // about 3e-5, well inside the tolerance.
    EXPECT_NEAR (back.getSample (0, 100), sine.getSample (0, 100), 1.0e-4);

    auto up = temp / "up.wav";
    ASSERT_TRUE (writeAudioBufferToFile (up, sine, 44100, 48000, f.manager, 0, {}));
    back = readAudioFileToStereoBuffer (up, 0, rate, error);
    EXPECT_DOUBLE_EQ (rate, 48000.0);
    EXPECT_EQ (back.getNumSamples(), 48000);
    // No filter delay: the converted sine starts in phase with the source.
    EXPECT_NEAR (back.getSample (0, 480), 0.5f * (float) std::sin (2.0 * M_PI * 440.0 * 480 / 48000.0), 0.02f);
    EXPECT_NEAR (estimateFrequency (back.getReadPointer (0, 1000), 40000, 48000.0), 440.0, 2.0);
}

TEST (AudioFileIOTest, FailedWriteKeepsTheExistingFile)
{
    testing_support::TempFolder temp;
    Formats f;
    auto target = temp / "song.mp3";
    target.replaceWithText ("previous good file");

    // This encoder exists but fails, unlike a missing one: the write returns false and does not
    // fall back to WAV. The two files counted below are the old song and this script.
    ScopedEncoder failing (makeScript (temp / "lame", "echo broken >&2; exit 3"));
    EXPECT_FALSE (writeAudioBufferToFile (target, makeSine (2, 4410, 44100.0, 440.0), 44100, 44100, f.manager, 4, {}));
    EXPECT_EQ (target.loadFileAsString(), "previous good file");
    EXPECT_EQ (temp.get().getNumberOfChildFiles (juce::File::findFiles), 2) << "no temporary files left behind";
}

TEST (AudioFileIOTest, Mp3GoesThroughTheEncoderAndFallsBackToWav)
{
    testing_support::TempFolder temp;
    Formats f;
    auto sine = makeSine (2, 44100, 44100.0, 440.0);
    {
        ScopedEncoder real ({});
        ASSERT_NE (getLameEncoderFormat(), nullptr);
        auto mp3 = temp / "song.mp3";
        ASSERT_TRUE (writeAudioBufferToFile (mp3, sine, 44100, 44100, f.manager, 4, {}));
        double rate = 0;
        int error = 0;
        auto back = readAudioFileToStereoBuffer (mp3, 0, rate, error);
        EXPECT_EQ (error, 0);
        // MP3 codes whole frames of 1152 samples and 44100 is no multiple of that, so an exact
        // length means the padding was cut off again.
        EXPECT_EQ (back.getNumSamples(), 44100);
    }
    {
        ScopedEncoder missing (temp / "no-such-lame");
        EXPECT_EQ (getLameEncoderFormat(), nullptr);
        // The write succeeds under another name: the extension changes to .wav, so a true result
        // does not mean that the requested path exists.
        ASSERT_TRUE (writeAudioBufferToFile (temp / "other.mp3", sine, 44100, 44100, f.manager, 4, {}));
        EXPECT_TRUE ((temp / "other.wav").existsAsFile());
        EXPECT_FALSE ((temp / "other.mp3").existsAsFile());
    }
}

TEST (LAMEEncoderAudioFormatTest, QualityAndTagsBecomeSeparateArguments)
{
    LAMEEncoderAudioFormat format (juce::File ("/usr/bin/lame"));
    EXPECT_EQ (format.getQualityOptions().size(), 24);

    struct Case { const char* name; int quality; juce::StringArray expected; };
    const Case cases[] = {
        { "default vbr", 4, { "/usr/bin/lame", "--quiet", "--vbr-new", "-V", "4" } },
        { "best vbr", 0, { "/usr/bin/lame", "--quiet", "--vbr-new", "-V", "0" } },
        { "128 cbr", 18, { "/usr/bin/lame", "--quiet", "--cbr", "-b", "128" } },
        { "out of range", 99, { "/usr/bin/lame", "--quiet", "--vbr-new", "-V", "4" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (format.buildArguments (c.quality, {}), c.expected);
    }

    juce::StringPairArray meta;
    meta.set ("id3title", "Title; rm -rf / $(x)");
    meta.set ("id3artist", "");
    auto args = format.buildArguments (4, meta);
    // Five arguments for the quality plus "--tt" and its value make 7; the empty artist adds none.
    // The title stays one unquoted element, spaces and all.
    EXPECT_EQ (args.size(), 7);
    EXPECT_EQ (args[5], "--tt");
    EXPECT_EQ (args[6], "Title; rm -rf / $(x)");
}

TEST (LAMEEncoderAudioFormatTest, TitlesReachTheEncoderLiterallyNeverThroughAShell)
{
    testing_support::TempFolder temp;
    ScopedEncoder real ({});
    auto* format = getLameEncoderFormat();
    ASSERT_NE (format, nullptr);

    // Were any shell to parse this title, the command substitution would create the file "pwned",
    // whose absence is checked below.
    const juce::String title = "Evil \"$(touch " + (temp / "pwned").getFullPathName() + ")\"; `id` & more";
    juce::StringPairArray meta;
    meta.set ("id3title", title);

    auto target = temp / "tagged.mp3";
    {
        juce::MemoryBlock data;
        std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (new juce::MemoryOutputStream (data, false), 44100, 2, 16, meta, 4));
        ASSERT_NE (writer, nullptr);
        auto sine = makeSine (2, 22050, 44100.0, 440.0);
        writer->writeFromAudioSampleBuffer (sine, 0, sine.getNumSamples());
        // Destroying the writer ends the encode and releases its stream, so the block may be read
        // only afterwards.
        writer.reset();
        ASSERT_GT (data.getSize(), 100u);
        target.replaceWithData (data.getData(), data.getSize());
    }
    EXPECT_FALSE ((temp / "pwned").exists());
    juce::MemoryBlock bytes;
    ASSERT_TRUE (target.loadFileAsData (bytes));
    // lame stores the title tag as UTF-16LE.
    std::string utf16;
    // An ASCII character becomes its byte and a zero, so "E" is 45 00 in hex. This holds for ASCII
    // only, which includes the temporary path inside the title.
    for (auto ch : title)
        utf16 += { (char) ch, '\0' };
    const auto* begin = static_cast<const char*> (bytes.getData());
    const auto* end = begin + bytes.getSize();
    EXPECT_NE (std::search (begin, end, utf16.begin(), utf16.end()), end) << "the title arrives as one literal argument";
}

TEST (LAMEEncoderAudioFormatTest, FailingOrHangingEncoderIsTriedTwiceAndLogged)
{
    testing_support::TempFolder temp;
    struct Case { const char* name; const char* script; const char* expectLine; };
    static const Case kCases[] = {
        { "non-zero exit", "exit 7", "exit code: 7" },
        { "hangs", "sleep 30", "LAME finished: 0" },
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        // The limit is 400 ms, so two tries of the hanging script take about 0.8 s, far below both
        // the 5 s bound and the script's own 30 s.
        ScopedEncoder fake (makeScript (temp / "lame", c.script), 400);
        auto* format = getLameEncoderFormat();
        ASSERT_NE (format, nullptr);

        juce::MemoryBlock data;
        const auto start = juce::Time::getMillisecondCounter();
        {
            std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (new juce::MemoryOutputStream (data, false), 44100, 2, 16, {}, 4));
            // No samples are written; creating and destroying the writer is enough to run the
            // encoder.
            ASSERT_NE (writer, nullptr);
        }
        EXPECT_LT (juce::Time::getMillisecondCounter() - start, 5000u) << "the time-out works";
        EXPECT_EQ (data.getSize(), 0u);
        // Two tries at three lines apiece: the first line holds the command and the second the
        // outcome.
        EXPECT_EQ (LameRunLog().size(), 6) << LameRunLog().joinIntoString ("\n");
        EXPECT_TRUE (LameRunLog()[1].contains (c.expectLine)) << LameRunLog().joinIntoString ("\n");
        EXPECT_TRUE (LameRunLog()[0].startsWith ("LAME cmd: "));
    }
}
