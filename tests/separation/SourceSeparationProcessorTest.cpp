/*
 * Calls the processor directly, without job or pool, on a backend whose Process runs a function
 * set by the test. Audio goes in as a buffer, a reader or a file path; the backend records the two
 * channels it was given, and the test compares the returned status, the messages and the console
 * output. The last tests cover the standard stem names and the order of steps when a backend is
 * replaced.
 */
#include "app/ProgressMonitorTask.h"
#include "separation/SourceSeparationProcessor.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace
{
// A backend whose Process does what the test says and records what it was given.
class ScriptedBackend : public SourceSeparation_Backend
{
public:
    // Left empty, it makes Process succeed without adding a stem.
    std::function<bool (const float**, int, StemMap&)> onProcess;
    int calls = 0;
    std::vector<float> left, right;

    std::vector<int> getSupportedStemCounts() override { return { 4 }; }
    int getStemCountForStems (const std::vector<std::string>& n) override { return standardStemCountForStems (n); }
    std::vector<std::string> getStemNames (int count) override { return standardStemNames (count); }
    std::vector<std::string> getStemNames() override { return standardStemNames (4); }
    void setModelFile (const std::wstring&) override {}
    void setModelData (const void*, int) override {}
    bool reservedQuery() override { return false; }
    void cancel() override {}
    std::string getLastError() const override { return "the model broke"; }

    bool Process (const float** channels, int numSamples, StemMap& stems, std::shared_ptr<ProgressMonitorTask>, bool) override
    {
        // Counting and copying come before the scripted function, so they hold even when that
        // function throws. The samples are copied because the channel pointers belong to the
        // caller.
        ++calls;
        left.assign (channels[0], channels[0] + numSamples);
        right.assign (channels[1], channels[1] + numSamples);
        return onProcess != nullptr ? onProcess (channels, numSamples, stems) : true;
    }
};

// A plain struct rather than a test fixture class, so that a loop can make a fresh processor and
// backend for each case.
struct Fixture
{
    Fixture()
    {
        auto b = std::make_unique<ScriptedBackend>();
        backend = b.get();
        processor.setBackend (std::move (b));
    }

    // The stems member is handed in again on each call and is not cleared here, so a later call
    // may meet what an earlier one left.
    SeparationStatus separate (const juce::AudioBuffer<float>& audio, std::shared_ptr<ProgressMonitorTask> task = {})
    {
        return processor.separateBuffer (audio, {}, stems, std::move (task));
    }

    SourceSeparationProcessor processor;
    ScriptedBackend* backend = nullptr;
    StemMap stems;
};

// Sample i of channel c is i + 1000 * c, so a value tells its place: the right channel starts at
// 1000.
juce::AudioBuffer<float> ramp (int channels, int samples)
{
    juce::AudioBuffer<float> b (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample (c, i, (float) (i + 1000 * c));
    return b;
}
} // namespace

TEST (SourceSeparationProcessorTest, MonoBufferSeparatesAsTwoEqualChannels)
{
    Fixture f;
    // The backend reads channels[1] without looking at a channel count, so the processor has to
    // supply two channels even for mono.
    EXPECT_EQ (f.separate (ramp (1, 64)), SeparationStatusCode::finished);
    EXPECT_EQ (f.backend->left, f.backend->right);
    EXPECT_EQ (f.backend->left.size(), 64u);

    // The counterpart: a right channel starting at 1000 shows that real stereo is passed on and
    // not replaced by a doubled left channel.
    EXPECT_EQ (f.separate (ramp (2, 8)), SeparationStatusCode::finished);
    EXPECT_EQ (f.backend->right[0], 1000.0f);
}

TEST (SourceSeparationProcessorTest, AbortBeforeOrAfterTheBackendGivesAborted)
{
    Fixture f;
    auto task = std::make_shared<ProgressMonitorTask> ("Separate Tracks");
    task->abortRequested = true;
    EXPECT_EQ (f.separate (ramp (2, 8), task), SeparationStatusCode::aborted);
    // No call at all: an abort already requested is noticed before the backend is started.
    EXPECT_EQ (f.backend->calls, 0);

    // An abort that arrives while the backend runs outranks its success and its failure.
    auto during = std::make_shared<ProgressMonitorTask> ("Separate Tracks");
    for (bool backendSucceeds : { true, false })
    {
        // The task is used twice. Without the reset the second round would be aborted before the
        // backend ran and would prove nothing about its failure.
        during->abortRequested = false;
        f.backend->onProcess = [&] (const float**, int, StemMap&) { during->abortRequested = true; return backendSucceeds; };
        EXPECT_EQ (f.separate (ramp (2, 8), during), SeparationStatusCode::aborted);
    }
}

TEST (SourceSeparationProcessorTest, BackendFailuresBecomeStatusThreeWithTheirLines)
{
    struct Case
    {
        const char* name;
        std::function<bool (const float**, int, StemMap&)> process;
        const char* consoleLine; // empty: none
        const char* message;
    };
    // A plain false takes its message from getLastError and prints nothing. A standard exception
    // puts its text in both the console line and the message. The int stands for a thrown type
    // that has no text, so both lines stay general.
    const Case cases[] = {
        { "returns false", [] (const float**, int, StemMap&) { return false; }, "", "the model broke" },
        { "runtime error", [] (const float**, int, StemMap&) -> bool { throw std::runtime_error ("bad tensor"); },
          "!!! Exception caught in extracting STEMS: bad tensor\n", "Stem separation failed: bad tensor" },
        { "other exception", [] (const float**, int, StemMap&) -> bool { throw 42; },
          "!!! Unknown exception caught extracting STEMS\n", "Stem separation failed." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // New for each case, so that exactly one message can be expected.
        Fixture f;
        f.backend->onProcess = c.process;
        testing::internal::CaptureStdout();
        EXPECT_EQ (f.separate (ramp (2, 8)), SeparationStatusCode::failed);
        EXPECT_EQ (testing::internal::GetCapturedStdout(), c.consoleLine);
        ASSERT_EQ (f.processor.getMessages().size(), 1u);
        EXPECT_EQ (f.processor.getMessages()[0], c.message);
    }
}

TEST (SourceSeparationProcessorTest, ReaderPathReportsTheSeparationsOutcome)
{
    testing_support::TempFolder folder;
    const auto wav = folder / "song.wav";
    {
        // The writer gets a block of its own because its destructor completes the WAV header and
        // closes the file, which is read further down.
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::FileOutputStream (wav), 44100.0, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        auto audio = ramp (2, 441);
        // The ramp reaches 440 + 1000 = 1440, far outside the range of a 16-bit file. Divided by
        // 2000 the peak is 0.72, so nothing is clipped.
        audio.applyGain (1.0f / 2000.0f);
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    Fixture f;
    f.stems["Bass"] = std::make_shared<std::vector<float>> (4, 1.0f); // left over from an earlier run
    f.backend->onProcess = [] (const float**, int, StemMap&) { return false; };
    // A failed separation is a failure, not a success with the earlier run's stems.
    EXPECT_EQ (f.processor.separateReader (std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (wav)), {},
                                           f.stems, {}),
               SeparationStatusCode::failed);

    // The default answer is success without stems. The processor calls that finished; it is the
    // job that turns it into code 3.
    f.backend->onProcess = nullptr;
    EXPECT_EQ (f.processor.separateReader (std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (wav)), {},
                                           f.stems, {}),
               SeparationStatusCode::finished);
    // As many samples as were written: the reader path passes on the whole file at its own length.
    EXPECT_EQ (f.backend->left.size(), 441u);

    EXPECT_EQ (f.processor.separateReader (nullptr, {}, f.stems, {}), SeparationStatusCode::unreadable);
    EXPECT_EQ (f.processor.separateFile ((folder / "missing.wav").getFullPathName().toStdString(), {}, f.stems, {}),
               SeparationStatusCode::unreadable);
}

TEST (SourceSeparationProcessorTest, StemNamesAndCounts)
{
    EXPECT_EQ (standardStemNames (4), (std::vector<std::string> { "Drums", "Bass", "the rest", "Vocals" }));
    EXPECT_EQ (standardStemNames (6),
               (std::vector<std::string> { "Drums", "Bass", "the rest", "Vocals", "Guitar", "Piano" }));
    // A count without a standard set gives an empty list, not the nearest set.
    EXPECT_TRUE (standardStemNames (5).empty());
    // Names are matched exactly. "Guitar" asks for the six-stem set, but "piano" in lower case and
    // "Piano " with a space are not recognised and fall back to 4.
    EXPECT_EQ (standardStemCountForStems ({ "piano" }), 4);
    EXPECT_EQ (standardStemCountForStems ({ "Drums", "Guitar" }), 6);
    EXPECT_EQ (standardStemCountForStems ({ "Piano " }), 4);
}

TEST (SourceSeparationProcessorTest, ReplacedBackendIsDestroyedAfterTheNewOneIsInPlace)
{
    struct Watched : ScriptedBackend
    {
        std::function<void()> onDestroy;
        // Calls onDestroy without checking it, so it has to be set before the object can go; an
        // empty std::function would throw from the destructor and end the program.
        ~Watched() override { onDestroy(); }
    };
    SourceSeparationProcessor processor;
    auto first = std::make_unique<Watched>();
    // Kept as a plain pointer for the comparison below; the processor becomes its owner in the
    // second setBackend.
    auto* second = new ScriptedBackend();
    SourceSeparation_Backend* installedWhenDestroyed = nullptr;
    // Asks the processor for its backend at the very moment the old one dies. Both captured locals
    // are still alive then, because the second setBackend triggers it.
    first->onDestroy = [&] { installedWhenDestroyed = processor.getBackend(); };
    processor.setBackend (std::move (first));
    processor.setBackend (std::unique_ptr<SourceSeparation_Backend> (second));
    EXPECT_EQ (installedWhenDestroyed, second);
}
