/*
 * Runs separation jobs on a real pool against a backend the test can hold at a gate, and checks
 * the code and stems that reach the callback. A launched job calls Process on a pool thread; the
 * result then comes back on the message thread, which is why the tests pump until the delivery has
 * been counted. The codes seen here are 0 for stems, 1 for an abort, 3 for a failed or empty
 * separation and 99 for no source.
 */
#include "app/ProgressMonitoredThreadPool.h"
#include "audio/ProgressableMemoryAudioSource.h"
#include "separation/SourceSeparationJob.h"
#include "separation/SourceSeparationProcessor.h"
#include "support/PumpUntil.h"
#include "support/TestCoreServices.h"

#include <gtest/gtest.h>

#include <atomic>

using testing_support::pumpUntil;

namespace
{
// A backend whose Process waits for `release` (or a cancel) and then answers as scripted.
class GatedBackend : public SourceSeparation_Backend
{
public:
    std::atomic<bool> started { false }, released { false }, cancelled { false };
    std::atomic<const ProgressMonitorTask*> runningTask { nullptr };
    // Plain members, unlike the atomics above, so a test sets them before it launches a job and
    // leaves them alone while Process may run.
    bool answer = true;
    bool fillStems = true;

    std::vector<int> getSupportedStemCounts() override { return { 4 }; }
    int getStemCountForStems (const std::vector<std::string>& n) override { return standardStemCountForStems (n); }
    std::vector<std::string> getStemNames (int count) override { return standardStemNames (count); }
    std::vector<std::string> getStemNames() override { return standardStemNames (4); }
    void setModelFile (const std::wstring&) override {}
    void setModelData (const void*, int) override {}
    bool reservedQuery() override { return false; }
    void cancel() override { cancelled = true; }
    std::string getLastError() const override { return answer ? "" : "No stem separation model is installed"; }

    // Fills the stems whatever the answer is, and even after a cancel. That lets the tests show
    // that the job itself withholds the stems of a failed or aborted run.
    bool Process (const float** channels, int numSamples, StemMap& stems, std::shared_ptr<ProgressMonitorTask> task, bool) override
    {
        // Stored before started is raised, so a test that has seen started can rely on finding the
        // task here.
        runningTask = task.get();
        started = true;
        while (! released && ! cancelled)
            juce::Thread::sleep (1);
        if (fillStems)
            stems["Bass"] = std::make_shared<std::vector<float>> (channels[0], channels[0] + numSamples);
        return answer;
    }
};

// What the callback saw. The code starts at -1, a value no test expects, so a missing delivery
// cannot pass for a result.
struct Delivery
{
    int calls = 0;
    int code = -1;
    StemMap stems;
    bool loggedFirst = false;
    bool onMessageThread = false;
};

class LogLines : public juce::Logger
{
public:
    LogLines() { juce::Logger::setCurrentLogger (this); }
    // JUCE keeps a plain pointer to the current logger, so it must be taken back before this
    // object goes.
    ~LogLines() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String& m) override { lines.add (m); }
    juce::StringArray lines;
};

class SourceSeparationJobTest : public ::testing::Test
{
protected:
    SourceSeparationJobTest()
    {
        auto b = std::make_unique<GatedBackend>();
        // The processor owns the backend; this pointer stays valid as long as that backend is not
        // replaced.
        backend = b.get();
        processor.setBackend (std::move (b));
        core.jobPool = &pool;
    }
    ~SourceSeparationJobTest() override
    {
        // Opens the gate first: a Process still waiting in its loop would otherwise hold up the
        // stopping of the pool. The jobs have to end here, in the body, because the processor is
        // declared after the pool and is destroyed before it.
        backend->released = true;
        pool.StopAllJobs ("");
        core.jobPool = nullptr;
    }

    // The callback keeps a reference to d, so d has to live until the delivery. The stems are
    // copied as a map of shared pointers and outlast the call.
    SourceSeparationJob::Callback recordInto (Delivery& d)
    {
        return [&d, this] (SourceSeparationProcessor* p, StemMap& stems, int code)
        {
            ++d.calls;
            d.code = code;
            d.stems = stems;
            // Looked up at the time of the call, which proves that the line was logged before the
            // delivery and not merely at some point.
            d.loggedFirst = log.lines.contains ("Stem separation completed...");
            d.onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
            EXPECT_EQ (p, &processor);
        };
    }

    std::shared_ptr<ProgressableMemoryAudioSource> song (int samples = 100)
    {
        ReferenceCountedBuffer::Ptr buffer = new ReferenceCountedBuffer ("song", 44100.0, 2, samples, samples);
        // Sample i of the left channel is i, so sample 99 of a stem copied from it must be 99.
        for (int i = 0; i < samples; ++i)
            buffer->audio.setSample (0, i, (float) i);
        return std::make_shared<ProgressableMemoryAudioSource> (buffer, 44100.0);
    }

    testing_support::TestCoreServices core;
    // Two threads let a second job start while the first is held in the backend, as the queued run
    // test needs.
    ProgressMonitoredThreadPool pool { 2 };
    SourceSeparationProcessor processor;
    GatedBackend* backend = nullptr;
    LogLines log;
};
} // namespace

TEST_F (SourceSeparationJobTest, SeparatesTheSongOnThePoolAndDeliversTheStems)
{
    Delivery d;
    backend->released = true;
    const auto task = SourceSeparationJob::launch (
        song(), { .modelLocation = "data", .outputLocation = "stems", .processor = &processor }, recordInto (d));
    ASSERT_NE (task, nullptr);
    EXPECT_EQ (task->name, "Separate Tracks");
    ASSERT_TRUE (pumpUntil ([&] { return d.calls == 1; }));
    EXPECT_EQ (d.code, 0);
    ASSERT_EQ (d.stems.size(), 1u);
    EXPECT_EQ ((*d.stems.at ("Bass"))[99], 99.0f);
    EXPECT_TRUE (d.loggedFirst);
    EXPECT_TRUE (d.onMessageThread);
    // Waited for separately, since the callback may come before the task counts as finished.
    EXPECT_TRUE (pumpUntil ([&] { return task->isFinished(); }));
}

TEST_F (SourceSeparationJobTest, OutcomesOtherThanSuccess)
{
    struct Case
    {
        const char* name;
        bool withSource, answer, fillStems;
        int expected;
    };
    // A backend that claims success without stems ends like a failure, with 3. The failing one
    // does fill a stem, and that stem must not be delivered.
    const Case cases[] = {
        { "no source", false, true, true, 99 },
        { "success without stems", true, true, false, 3 },
        { "backend failure", true, false, true, 3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        backend->answer = c.answer;
        backend->fillStems = c.fillStems;
        backend->released = true;
        Delivery d;
        SourceSeparationJob::launch (c.withSource ? song() : nullptr, { .processor = &processor }, recordInto (d));
        ASSERT_TRUE (pumpUntil ([&] { return d.calls == 1; }));
        EXPECT_EQ (d.code, c.expected);
        EXPECT_TRUE (d.stems.empty());
        EXPECT_TRUE (d.loggedFirst);
    }
    // The reason reaches the log and stays with the processor for the requester.
    EXPECT_TRUE (log.lines.contains ("    No stem separation model is installed"));
    ASSERT_EQ (processor.getMessages().size(), 1u);
}

TEST_F (SourceSeparationJobTest, AbortDuringTheInferenceCancelsTheBackend)
{
    Delivery d;
    backend->answer = true; // the backend even claims success after its cancel
    const auto task = SourceSeparationJob::launch (song(), { .processor = &processor }, recordInto (d));
    // Without this wait the abort could land before Process is entered, and the cancel would go
    // untested.
    ASSERT_TRUE (pumpUntil ([&] { return backend->started.load(); }));
    task->requestAbort();
    // Checked without pumping: the cancel is sent from within requestAbort. The gate stays shut in
    // this test, so that cancel is what ends Process.
    EXPECT_TRUE (backend->cancelled.load());
    ASSERT_TRUE (pumpUntil ([&] { return d.calls == 1; }));
    EXPECT_EQ (d.code, 1);
    EXPECT_TRUE (d.stems.empty());
}

// Two runs share the backend: aborting the one still waiting for it ends that one at once and
// leaves the running one alone, which then finishes with its stems.
TEST_F (SourceSeparationJobTest, AbortingAQueuedRunLeavesTheRunningOneGoing)
{
    Delivery first, second;
    const auto a = SourceSeparationJob::launch (song(), { .processor = &processor }, recordInto (first));
    const auto b = SourceSeparationJob::launch (song(), { .processor = &processor }, recordInto (second));
    ASSERT_TRUE (pumpUntil ([&] { return backend->started.load(); }));
    // Either job may reach the backend first on two threads, so the roles are given out by
    // comparing tasks, not by launch order.
    const bool aRuns = backend->runningTask.load() == a.get();
    ASSERT_TRUE (aRuns || backend->runningTask.load() == b.get());
    auto& queued = aRuns ? b : a;
    auto& running = aRuns ? a : b;
    Delivery& queuedDelivery = aRuns ? second : first;
    Delivery& runningDelivery = aRuns ? first : second;

    // The gate is still shut, so a delivery now shows that the queued run did not wait for the
    // running one.
    queued->requestAbort();
    ASSERT_TRUE (pumpUntil ([&] { return queuedDelivery.calls == 1; }));
    EXPECT_EQ (queuedDelivery.code, 1);
    EXPECT_TRUE (queuedDelivery.stems.empty());
    EXPECT_FALSE (backend->cancelled.load()) << "the running run was cancelled with the queued one";
    EXPECT_FALSE (running->isFinished());
    EXPECT_EQ (runningDelivery.calls, 0);

    backend->released = true;
    ASSERT_TRUE (pumpUntil ([&] { return runningDelivery.calls == 1; }));
    EXPECT_EQ (runningDelivery.code, 0);
    EXPECT_EQ (runningDelivery.stems.count ("Bass"), 1u);
    EXPECT_EQ (backend->runningTask.load(), running.get()) << "the aborted run never reached the backend";
}

TEST_F (SourceSeparationJobTest, ReaderSourceThatCannotBeReadGivesTwo)
{
    Delivery d;
    // Sixteen bytes without a WAV header, so createReaderFor gives null and deletes the stream.
    // The stream does not copy the block, which therefore has to outlive it.
    juce::MemoryBlock notAudio ("not audio at all", 16);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (new juce::MemoryInputStream (notAudio, false), true));
    // A reader the format refuses is no reader: the job then has no source at all.
    SourceSeparationJob::launchFromReader (std::move (reader), { .processor = &processor }, recordInto (d));
    ASSERT_TRUE (pumpUntil ([&] { return d.calls == 1; }));
    EXPECT_EQ (d.code, 99);
}
