/*
 * Tests loading audio files in the background into a shared buffer that can be played while it
 * fills. A load either fails before any job exists, with one report, or runs as a job that reports
 * Started, Progress and an end status through a callback. Those reports travel over the message
 * thread, so a test has to pump the message loop with pumpUntil before looking at them. FakeReader
 * supplies constant audio with chosen header values and delays, which makes bad headers, aborts
 * and races repeatable without files. The fixture lends its thread pool to the core services for
 * the length of a test.
 */
#include "app/ProgressMonitoredThreadPool.h"
#include "audio/AudioFileLoader.h"
#include "audio/LoadAudioJob.h"
#include "audio/ProgressableMemoryAudioSource.h"

#include "AudioTestFiles.h"
#include "support/TempFolder.h"
#include "support/TestCoreServices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sys/stat.h>
#include <thread>

using namespace audio_test_files;

namespace
{
struct Report
{
    // The counted pointer keeps the buffer alive after the job that filled it has gone.
    ReferenceCountedBuffer::Ptr buffer;
    AudioFileLoader::CallbackStatus status;
    int samples;
    int requestId;
};

struct Recorder
{
    std::vector<Report> reports;

    // The callback holds a pointer to this recorder, so the recorder must stay in place until the
    // load has ended. Reports are added and read on the message thread alone, hence no lock.
    AudioFileLoader::Callback callback()
    {
        return [this] (ReferenceCountedBuffer::Ptr b, AudioFileLoader::CallbackStatus s, int n, int id)
        {
            EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
            reports.push_back ({ b, s, n, id });
        };
    }

    // Relies on the order of the enum: Started and Progress come before Finished, while the
    // failure and cancel values come after it. A new status must be placed accordingly, or waits
    // end too early or not at all.
    bool finished() const { return ! reports.empty() && reports.back().status >= AudioFileLoader::Finished; }
    // Valid only once a report has arrived, since back() on an empty vector is undefined; tests
    // wait for finished() first.
    const Report& last() const { return reports.back(); }
};

// Delivers a constant signal, slowly, with whatever header values the test wants.
class FakeReader : public juce::AudioFormatReader
{
public:
    // There is no stream behind the reader and the header values are stored unchecked, so a test
    // can claim any rate, channel count or length.
    FakeReader (double rate, unsigned channels, juce::int64 length, int sleepMs = 0)
        : juce::AudioFormatReader (nullptr, "Fake"), delayMs (sleepMs)
    {
        sampleRate = rate;
        numChannels = channels;
        lengthInSamples = length;
        bitsPerSample = 32;
        usesFloatingPointData = true;
    }

    // The int pointers really carry floats because usesFloatingPointData is set, hence the cast.
    // The file position is ignored as the signal is the same everywhere, and null channels are
    // skipped, which JUCE allows callers to pass.
    bool readSamples (int* const* dest, int numDest, int offset, juce::int64, int n) override
    {
        if (delayMs > 0)
            juce::Thread::sleep (delayMs);
        for (int c = 0; c < numDest; ++c)
            if (dest[c] != nullptr)
                juce::FloatVectorOperations::fill (reinterpret_cast<float*> (dest[c]) + offset, 0.25f, n);
        return true;
    }

    int delayMs;
};

class AudioFileLoaderTest : public ::testing::Test
{
protected:
    testing_support::TestCoreServices core;
    void SetUp() override { core.jobPool = &pool; }
    void TearDown() override
    {
        // Jobs are stopped while the pool is still registered and the fixture's members still
        // exist; only then is the pointer cleared.
        pool.StopAllJobs ({});
        core.jobPool = nullptr;
    }

    ProgressMonitoredThreadPool pool;
    testing_support::TempFolder temp;
};
}

TEST_F (AudioFileLoaderTest, EveryFormatLoadsToTheWorkingRateWithOrderedReports)
{
    // A tolerance of 0 asks for the exact length, even from MP3 and Ogg. AAC works in frames of
    // 1024 samples, and 2200 leaves room for about two frames of padding.
    struct Case { const char* file; int channels; double rate; double lengthTolerance; };
    static const Case kCases[] = {
        { "a.wav", 2, 44100.0, 0 },   { "b.wav", 1, 48000.0, 0 },   { "c.aiff", 2, 44100.0, 0 },
        { "d.flac", 2, 48000.0, 0 },  { "e.ogg", 2, 44100.0, 0 },   { "f.MOGG", 2, 44100.0, 0 },
        { "g.mp3", 2, 44100.0, 0 },   { "h.mp3", 1, 48000.0, 0 },   { "i.m4a", 2, 48000.0, 2200 },
        { "j.m4a", 1, 44100.0, 2200 },
    };

    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.file);
        const int sourceLength = (int) (c.rate * 3.0);
        auto wav = temp / (juce::String (c.file) + ".src.wav");
        ASSERT_TRUE (writeWav (wav, makeSine (c.channels, sourceLength, c.rate, 440.0), c.rate));
        auto file = temp / c.file;
        if (file.getFileExtension() == ".wav")
            ASSERT_TRUE (wav.copyFileTo (file));
        else
            ASSERT_TRUE (convert (wav, file));

        Recorder rec;
        // A target rate of 0 means the working rate, so the 48000 Hz files arrive at 44100 too.
        auto task = AudioFileLoader::OpenAudioFile (file.getFullPathName(), true, rec.callback(), 0, 7, "Load Audio");
        ASSERT_NE (task, nullptr);
        EXPECT_EQ (task->name, "Load Audio");
        ASSERT_TRUE (pumpUntil ([&] { return rec.finished(); }));

        // Three seconds at 48000 are 144000 samples, giving 144000 * 44100 / 48000 = 132300. The
        // product is about 6.4e9, too large for 32 bits, hence the int64.
        const auto expected = (int) ((juce::int64) sourceLength * 44100 / (juce::int64) c.rate);
        ASSERT_GE (rec.reports.size(), 3u);
        EXPECT_EQ (rec.reports.front().status, AudioFileLoader::Started);
        EXPECT_EQ (rec.reports.front().samples, 0);
        int previous = 0;
        // The first and last reports are checked apart. What lies between must be Progress with a
        // strictly growing count, so no block is reported twice. Writing i + 1 < size avoids
        // subtracting from an unsigned size.
        for (size_t i = 1; i + 1 < rec.reports.size(); ++i)
        {
            EXPECT_EQ (rec.reports[i].status, AudioFileLoader::Progress);
            EXPECT_GT (rec.reports[i].samples, previous);
            previous = rec.reports[i].samples;
        }
        const auto& end = rec.last();
        EXPECT_EQ (end.status, AudioFileLoader::Finished);
        EXPECT_EQ (end.requestId, 7);
        auto buffer = end.buffer;
        ASSERT_NE (buffer, nullptr);
        EXPECT_EQ (buffer->name, "allAudio");
        EXPECT_DOUBLE_EQ (buffer->sampleRate, 44100.0);
        // Mono stays mono in the buffer; the second side is made only on playback, as checked at
        // the end of the loop.
        EXPECT_EQ (buffer->getNumChannels(), c.channels);
        EXPECT_NEAR (buffer->getNumSamples(), expected, c.lengthTolerance);
        EXPECT_EQ (end.samples, buffer->getNumSamples());
        // The ready count is how far playback may read, so after a full load it has to cover the
        // whole buffer.
        EXPECT_EQ (buffer->getReadyCount(), buffer->getNumSamples());
        EXPECT_NEAR (estimateFrequency (buffer->audio.getReadPointer (0, 8000), 44100, 44100.0), 440.0, 2.0);
        // A sine with peak 0.5 has an RMS of 0.5 / sqrt (2) = 0.3536. Starting at sample 8000
        // keeps codec start-up out of the measurement.
        EXPECT_NEAR (rms (buffer->audio.getReadPointer (0, 8000), 44100), 0.3536f, 0.03f);
        // The task may be marked as finished a little after the Finished report, so this is waited
        // for rather than checked at once.
        EXPECT_TRUE (pumpUntil ([&] { return task->isFinished(); }));

        // A mono song plays on both sides.
        ProgressableMemoryAudioSource source (buffer, 0);
        juce::AudioBuffer<float> out (2, 512);
        source.setNextReadPosition (10000);
        source.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, 512));
        EXPECT_GT (out.getRMSLevel (1, 0, 512), 0.2f);
    }
}

TEST_F (AudioFileLoaderTest, ResampledLoadReadsInScaledBlocks)
{
    FakeReader r48 (48000.0, 2, 100000), r44 (44100.0, 2, 100000);
    // A block is scaled so that it yields about 32768 samples after conversion: 32768 * 48000 /
    // 44100 = 35665.3, cut to 35665. The total goes the other way: 100000 * 44100 / 48000 = 91875.
    // Equal rates leave both unchanged.
    EXPECT_EQ (LoadAudioJob::computeBlockSize (r48, 44100.0), 35665);
    EXPECT_EQ (LoadAudioJob::computeTotalSamples (r48, 44100.0), 91875);
    EXPECT_EQ (LoadAudioJob::computeBlockSize (r44, 44100.0), 32768);
    EXPECT_EQ (LoadAudioJob::computeTotalSamples (r44, 44100.0), 100000);
}

TEST_F (AudioFileLoaderTest, MissingUnreadableAndEmptyFilesReportWithoutAJob)
{
    // The extension is right but the content is not, so the file must be refused by what it holds.
    auto text = temp / "notes.wav";
    text.replaceWithText ("this is no audio");
    auto unknown = temp / "thing.xyz";
    unknown.replaceWithText ("?");
    // Opening either would block (a FIFO without a writer) or never end.
    auto fifo = temp / "pipe.mp3";
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    auto device = temp / "zero.wav";
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (device, true));

    struct Case { const char* name; juce::String path; AudioFileLoader::CallbackStatus status; };
    const Case cases[] = {
        { "missing", (temp / "nope.wav").getFullPathName(), AudioFileLoader::FileNotFound },
        { "empty path", {}, AudioFileLoader::FileNotFound },
        { "not audio", text.getFullPathName(), AudioFileLoader::NoReader },
        { "unknown extension", unknown.getFullPathName(), AudioFileLoader::NoReader },
        { "FIFO", fifo.getFullPathName(), AudioFileLoader::NoReader },
        { "device", device.getFullPathName(), AudioFileLoader::NoReader },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Recorder rec;
        // A null task says that no job was started; the reason comes only through the callback,
        // even for a load that fails at once.
        EXPECT_EQ (AudioFileLoader::OpenAudioFile (c.path, true, rec.callback(), 44100, 3, "Load Audio"), nullptr);
        EXPECT_TRUE (rec.reports.empty()) << "reports arrive asynchronously";
        ASSERT_TRUE (pumpUntil ([&] { return rec.finished(); }));
        ASSERT_EQ (rec.reports.size(), 1u);
        EXPECT_EQ (rec.last().status, c.status);
        EXPECT_EQ (rec.last().buffer, nullptr);
        EXPECT_EQ (rec.last().requestId, 3);
    }
}

TEST_F (AudioFileLoaderTest, NonFiniteAndAbsurdSamplesOfAFloatFileLoadAsSilence)
{
    // A float file with NaN, infinities and samples of 3e38 among ordinary samples, at the
    // working rate and at another (the resampler would smear them over their neighbours).
    for (const double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        auto audio = makeSine (2, 20000, rate, 440.0);
        // Since 97 is odd, i alternates between even and odd, which gives the right channel both
        // signs of infinity.
        for (int i = 0; i < audio.getNumSamples(); i += 97)
        {
            audio.setSample (0, i, std::numeric_limits<float>::quiet_NaN());
            audio.setSample (1, i, i % 2 == 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity());
        }
        // 3e38 lies below the float maximum of about 3.4e38, so it is finite and a test for NaN
        // and infinity alone would let it through. The odd step of 101 spreads these samples over
        // both channels.
        for (int i = 50; i < audio.getNumSamples(); i += 101)
            audio.setSample (i % 2, i, i % 3 == 0 ? 3.0e38f : -3.0e38f);
        const auto wav = temp / ("nan" + juce::String ((int) rate) + ".wav");
        ASSERT_TRUE (writeWav (wav, audio, rate, 32));

        Recorder rec;
        AudioFileLoader::OpenAudioFile (wav.getFullPathName(), false, rec.callback(), 44100, 0, "Load Audio");
        ASSERT_TRUE (pumpUntil ([&] { return rec.finished(); }));
        ASSERT_EQ (rec.last().status, AudioFileLoader::Finished);
        const auto& loaded = rec.last().buffer->audio;
        // The ordinary peak is 0.5, so a limit of 2 leaves room for ripple from the resampler. A
        // comparison with NaN is false, which is why the test asks for "within the limit" and
        // counts the rest.
        int unusable = 0;
        for (int ch = 0; ch < loaded.getNumChannels(); ++ch)
            for (int i = 0; i < rec.last().samples; ++i)
                unusable += std::abs (loaded.getSample (ch, i)) <= 2.0f ? 0 : 1; // NaN too
        EXPECT_EQ (unusable, 0);
        EXPECT_GT (rms (loaded.getReadPointer (0), rec.last().samples), 0.2f) << "the ordinary samples are kept";
    }
}

TEST_F (AudioFileLoaderTest, ZeroSampleFileStartsAndFinishesEmpty)
{
    auto wav = temp / "empty.wav";
    ASSERT_TRUE (writeWav (wav, juce::AudioBuffer<float> (2, 0), 44100.0));
    Recorder rec;
    AudioFileLoader::OpenAudioFile (wav.getFullPathName(), true, rec.callback(), 44100, 0, "Load Audio");
    ASSERT_TRUE (pumpUntil ([&] { return rec.finished(); }));
    // No samples means no Progress report, so the usual minimum of three reports does not hold
    // here. Callers must accept a Finished with 0 samples.
    ASSERT_EQ (rec.reports.size(), 2u);
    EXPECT_EQ (rec.reports[0].status, AudioFileLoader::Started);
    EXPECT_EQ (rec.reports[1].status, AudioFileLoader::Finished);
    EXPECT_EQ (rec.reports[1].samples, 0);
}

TEST_F (AudioFileLoaderTest, AbsurdHeadersAreRefusedBeforeAnythingIsAllocated)
{
    struct Case { const char* name; double rate; unsigned channels; juce::int64 length; };
    // The last cases pass simple range checks. 2000000000 samples fit an int, but 64 float
    // channels of them need 512 GB. 100000 samples at 1 Hz become 4.41e9 at 44100 Hz, more than an
    // int can count, so the length after resampling has to be checked as well.
    static const Case kCases[] = {
        { "zero rate", 0.0, 2, 1000 },
        { "negative rate", -44100.0, 2, 1000 },
        { "rate not a number", std::nan (""), 2, 1000 },
        { "absurd rate", 1.0e12, 2, 1000 },
        { "no channels", 44100.0, 0, 1000 },
        { "too many channels", 44100.0, 100000, 1000 },
        { "negative length", 44100.0, 2, -5 },
        { "longer than an int", 44100.0, 2, (juce::int64) 1 << 40 },
        { "larger than memory", 44100.0, 64, 2000000000 },
        { "tiny rate blows up when resampled", 1.0, 2, 100000 },
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        juce::String error;
        // The header is checked once directly, for its error text, and once through the job start,
        // where the same refusal must come back as a null task and a NoReader report.
        FakeReader probe (c.rate, c.channels, c.length);
        EXPECT_FALSE (AudioFileLoader::checkReaderHeader (probe, 44100.0, error));
        EXPECT_FALSE (error.isEmpty());

        Recorder rec;
        auto task = AudioFileLoader::startLoadAudioJob (std::make_unique<FakeReader> (c.rate, c.channels, c.length),
                                                        44100.0, rec.callback(), 1, true, "Load Audio");
        EXPECT_EQ (task, nullptr);
        ASSERT_TRUE (pumpUntil ([&] { return rec.finished(); }));
        EXPECT_EQ (rec.last().status, AudioFileLoader::NoReader);
    }
}

TEST_F (AudioFileLoaderTest, AbsurdWavHeaderOnDiskGivesNoReader)
{
    // A WAV header whose sample rate field is 0, followed by a little data.
    juce::MemoryOutputStream m;
    // The RIFF size counts what follows it: 4 for "WAVE", 24 for the format chunk, 8 for the data
    // chunk's header and 400 bytes of data.
    m.write ("RIFF", 4); m.writeInt (36 + 400); m.write ("WAVE", 4);
    m.write ("fmt ", 4); m.writeInt (16); m.writeShort (1); m.writeShort (2);
    // In order: sample rate, bytes per second, bytes per frame and bits per sample. Only the two
    // rates are wrong, so nothing else can cause the refusal.
    m.writeInt (0); m.writeInt (0); m.writeShort (4); m.writeShort (16);
    m.write ("data", 4); m.writeInt (400);
    for (int i = 0; i < 400; ++i) m.writeByte (0);
    auto wav = temp / "zero-rate.wav";
    ASSERT_TRUE (wav.replaceWithData (m.getData(), m.getDataSize()));

    Recorder rec;
    AudioFileLoader::OpenAudioFile (wav.getFullPathName(), true, rec.callback(), 44100, 0, "Load Audio");
    ASSERT_TRUE (pumpUntil ([&] { return rec.finished(); }));
    EXPECT_EQ (rec.last().status, AudioFileLoader::NoReader);
}

TEST_F (AudioFileLoaderTest, WavClaimingMoreDataThanItHoldsLoadsWhatIsThere)
{
    // 16-bit stereo, 1000 frames of data, but the data chunk claims almost 4 GB.
    juce::MemoryOutputStream m;
    m.write ("RIFF", 4); m.writeInt (-1); m.write ("WAVE", 4);
    m.write ("fmt ", 4); m.writeInt (16); m.writeShort (1); m.writeShort (2);
    m.writeInt (44100); m.writeInt (44100 * 4); m.writeShort (4); m.writeShort (16);
    // 0xfffffff0 is 4294967280 bytes, which read as a signed int would be -16.
    m.write ("data", 4); m.writeInt ((int) 0xfffffff0);
    // 8192 / 32768 = 0.25, the value expected at sample 500 below.
    for (int i = 0; i < 1000; ++i) { m.writeShort (8192); m.writeShort (8192); }
    auto wav = temp / "unfinished.wav";
    ASSERT_TRUE (wav.replaceWithData (m.getData(), m.getDataSize()));

    auto reader = AudioFileLoader::createReaderFor (wav, 44100);
    ASSERT_NE (reader, nullptr);
    // The file has 44 header bytes and 4000 data bytes; 4044 / 4 bytes per frame = 1011. The
    // length is therefore held to what a file of this size could contain, not to the exact 1000
    // frames.
    EXPECT_LE (reader->lengthInSamples, 1011);

    Recorder rec;
    AudioFileLoader::OpenAudioFile (wav.getFullPathName(), true, rec.callback(), 44100, 0, "Load Audio");
    ASSERT_TRUE (pumpUntil ([&] { return rec.finished(); }));
    EXPECT_EQ (rec.last().status, AudioFileLoader::Finished);
    EXPECT_LE (rec.last().buffer->getNumSamples(), 1011);
    EXPECT_NEAR (rec.last().buffer->audio.getSample (0, 500), 0.25f, 0.001f);
}

TEST_F (AudioFileLoaderTest, CompressedHeaderClaimingImpossibleLengthIsRefused)
{
    juce::String error;
    // The sane case is 300 s in 5 MB, about 140 kbit/s, an ordinary compressed rate. The absurd
    // one is over six hours in 10000 bytes, less than 4 bits per second.
    FakeReader sane (44100.0, 2, 44100 * 300), absurd (44100.0, 2, 1000000000);
    EXPECT_TRUE (AudioFileLoader::checkLengthAgainstFileSize (sane, 5 * 1024 * 1024, error));
    EXPECT_FALSE (AudioFileLoader::checkLengthAgainstFileSize (absurd, 10000, error));
    EXPECT_TRUE (error.contains ("far more audio"));
}

TEST_F (AudioFileLoaderTest, AbortAfterTheThirdBlockCancelsAndKeepsWhatWasRead)
{
    Recorder rec;
    std::shared_ptr<ProgressMonitorTask> task;
    // The task is captured by reference because it is assigned only after the job has started; the
    // null check covers a report that comes before that.
    auto callback = [&rec, &task] (ReferenceCountedBuffer::Ptr b, AudioFileLoader::CallbackStatus s, int n, int id)
    {
        rec.reports.push_back ({ b, s, n, id });
        if (s == AudioFileLoader::Progress && n == 3 * AudioFileLoader::kBlockSize && task != nullptr)
            task->requestAbort();
    };
    // 20 blocks, 30 ms each: the abort lands long before the end.
    task = AudioFileLoader::startLoadAudioJob (std::make_unique<FakeReader> (44100.0, 2, 20 * AudioFileLoader::kBlockSize, 30),
                                               44100.0, callback, 9, true, "Load Audio");
    ASSERT_NE (task, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return rec.finished(); }));
    const auto& end = rec.last();
    EXPECT_EQ (end.status, AudioFileLoader::Cancelled);
    // The loader may read further blocks between the third report and the moment it sees the
    // abort, so only a range can be expected.
    EXPECT_GE (end.samples, 3 * AudioFileLoader::kBlockSize);
    EXPECT_LT (end.samples, 20 * AudioFileLoader::kBlockSize);
    EXPECT_EQ (end.buffer->getReadyCount(), end.samples);
    // The last sample counted as ready must really have been written, also when a load is cut
    // short.
    EXPECT_FLOAT_EQ (end.buffer->audio.getSample (1, end.samples - 1), 0.25f);
    EXPECT_TRUE (pumpUntil ([&] { return task->isFinished(); }));
}

TEST_F (AudioFileLoaderTest, LoadDroppedFromTheQueueStillEndsItsCallersWait)
{
    // One thread, busy with a slow load: the second load waits in the queue and is dropped there.
    ProgressMonitoredThreadPool onePool (1);
    // The loader takes its pool from the core services, so the replacement must be set before the
    // loads start.
    core.jobPool = &onePool;
    Recorder running, queued;
    AudioFileLoader::startLoadAudioJob (std::make_unique<FakeReader> (44100.0, 1, 20 * AudioFileLoader::kBlockSize, 30),
                                        44100.0, running.callback(), 1, true, "Load Audio");
    AudioFileLoader::startLoadAudioJob (std::make_unique<FakeReader> (44100.0, 1, AudioFileLoader::kBlockSize), 44100.0,
                                        queued.callback(), 2, true, "Load Audio");
    // Jobs are stopped before the fixture's pool is put back, and the local pool must not stay
    // registered because it is destroyed when this test returns.
    onePool.StopAllJobs ({});
    core.jobPool = &pool;

    ASSERT_TRUE (pumpUntil ([&] { return queued.finished() && running.finished(); }));
    ASSERT_EQ (queued.reports.size(), 1u) << "a job that never ran reports only its end";
    EXPECT_EQ (queued.last().status, AudioFileLoader::Cancelled);
    EXPECT_EQ (queued.last().buffer, nullptr);
    EXPECT_EQ (queued.last().samples, 0);
    // The request id is what lets a caller match this end to its load, since there is no buffer to
    // go by.
    EXPECT_EQ (queued.last().requestId, 2);
    EXPECT_EQ (running.last().status, AudioFileLoader::Cancelled) << "the running one was stopped midway";
}

TEST_F (AudioFileLoaderTest, ForegroundLoadRunsNowAndStillReportsOnTheMessageThread)
{
    Recorder rec;
    auto task = AudioFileLoader::startLoadAudioJob (std::make_unique<FakeReader> (22050.0, 1, 22050), 0.0,
                                                    rec.callback(), 2, false, "Load Audio");
    // Here null does not mean failure: a foreground load is over by the time the call returns, so
    // there is no task to watch.
    EXPECT_EQ (task, nullptr);
    EXPECT_TRUE (rec.reports.empty());
    ASSERT_TRUE (pumpUntil ([&] { return rec.finished(); }));
    EXPECT_EQ (rec.last().status, AudioFileLoader::Finished);
    // The target rate of 0 again means 44100, so 22050 samples at 22050 Hz double to 44100.
    EXPECT_EQ (rec.last().buffer->getNumSamples(), 44100);
    EXPECT_NEAR (rec.last().buffer->audio.getSample (0, 22050), 0.25f, 0.01f);
}

TEST (CleanUpSongTitleForLabelMatchTest, CleansTitlesAsLabelFilesAreNamed)
{
    struct Case { const char* in; bool lower; const char* out; };
    // A leading "01" or "7" counts as a track number and is dropped, but the four digits of "1999"
    // stay as part of the title. Bracketed parts vanish and punctuation becomes a space, with no
    // doubled or trailing spaces left: "Rock'n, Roll?" gives "Rock n Roll". A blank title gives an
    // empty string.
    static const Case kCases[] = {
        { "01_My-Song (Live) [Remastered]", true, "my song" },
        { "1999 Song", false, "1999 Song" },
        { "Rock'n, Roll?", false, "Rock n Roll" },
        { "7 Seas", false, "Seas" },
        { "Mr. Blue Sky", false, "Mr Blue Sky" },
        { "   ", true, "" },
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.in);
        EXPECT_EQ (cleanUpSongTitleForLabelMatch (c.in, c.lower), c.out);
    }
}

TEST_F (AudioFileLoaderTest, PlayingAndSeekingWhileLoadingSeesOnlyLoadedAudio)
{
    // Loader, audio thread and message thread on one buffer at once: the player only ever sees
    // loaded samples (0.25) or silence past the frontier, never anything else.
    ReferenceCountedBuffer::Ptr buffer;
    Recorder rec;
    auto callback = [&buffer, &rec] (ReferenceCountedBuffer::Ptr b, AudioFileLoader::CallbackStatus s, int n, int id)
    {
        // Started already carries the buffer, so playback can begin while the job is still filling
        // it.
        if (s == AudioFileLoader::Started)
            buffer = b;
        rec.reports.push_back ({ b, s, n, id });
    };
    // Reader and target share one rate, so no resampling takes place and 0.25 arrives exactly.
    // That is what allows the exact float comparison in the audio thread.
    AudioFileLoader::startLoadAudioJob (std::make_unique<FakeReader> (44100.0, 2, 40 * AudioFileLoader::kBlockSize, 2),
                                        44100.0, callback, 0, true, "Load Audio");
    ASSERT_TRUE (pumpUntil ([&] { return buffer != nullptr; }));

    ProgressableMemoryAudioSource source (buffer, 0);
    // These two are touched by both threads, hence atomic.
    std::atomic<bool> stop { false };
    std::atomic<int> badSamples { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, 512);
        while (! stop.load())
        {
            source.getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, 512));
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    if (const float v = block.getSample (c, i); v != 0.0f && v != 0.25f)
                        ++badSamples;
        }
    });

    // A fixed seed gives the same sequence of seek positions on each run.
    juce::Random random (42);
    pumpUntil ([&]
    {
        // The condition doubles as the seek: it moves the position whenever pumpUntil evaluates
        // it, often beyond what has been loaded so far.
        source.setNextReadPosition (random.nextInt (40 * AudioFileLoader::kBlockSize));
        return rec.finished();
    }, 30000);
    stop = true;
    // The thread uses locals of this test and must be joined before they go; destroying a joinable
    // std::thread ends the program. For that reason no ASSERT, which could return early, stands
    // between its start and this line.
    audio.join();

    EXPECT_EQ (rec.last().status, AudioFileLoader::Finished);
    EXPECT_EQ (badSamples.load(), 0);
    EXPECT_LE (source.getNextReadPosition(), source.getTotalLength());
}
