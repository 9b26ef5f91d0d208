/*
 * Runs key detection jobs from launch to callback and checks which chords they read, which key
 * they name and what they answer when stopped. The fixture tests fill the registered chords model,
 * launch a job whose callback writes into a local Result, then pump the message loop, because the
 * answer arrives only there. Tests that need a job to stay queued first register a one-thread pool
 * and occupy its thread. The last test needs a registry without the chords model, so it does
 * without the fixture.
 */
#include "analysis/jobs/KeyDetectorJob.h"
#include "app/Identifiers.h"
#include "app/ProgressMonitoredThreadPool.h"
#include "jobs/JobTestSupport.h"
#include "model/ChordsDataModel.h"
#include "support/RegisteredModels.h"
#include "support/TestCoreServices.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using analysis_test::pumpUntil;

namespace
{
// Lays the labels end to end as markers 2 s long, so three labels cover 0-2, 2-4 and 4-6 s. No
// labels give a tree without children.
juce::ValueTree chordList (const std::vector<std::string>& labels)
{
    juce::ValueTree chords ("Chords");
    double t = 0.0;
    for (const auto& label : labels)
    {
        juce::ValueTree marker ("Marker");
        marker.setProperty (IDs::startTime, t, nullptr);
        marker.setProperty (IDs::endTime, t + 2.0, nullptr);
        marker.setProperty (IDs::markerText, juce::String (label), nullptr);
        chords.appendChild (marker, nullptr);
        t += 2.0;
    }
    return chords;
}

struct Result
{
    int calls = 0;
    juce::ValueTree tree;
    // Differs from the empty name a job delivers when it finds no key, so an answer without a key
    // can be told from no answer.
    std::string name = "unset";
    KeyDetectorTask::CallbackStatus status = KeyDetectorTask::CallbackStatus::Aborted;
    // Gone with the result: a delivery after a failed test (a timeout) finds it so and writes nothing.
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};

KeyDetectorJob::Callback recordInto (Result& r)
{
    // r is held by reference and its flag only weakly: a shared_ptr here would keep the flag
    // alive, and expired() would never turn true.
    return [&r, alive = std::weak_ptr<bool> (r.alive)] (juce::ValueTree tree, std::string name, KeyDetectorTask::CallbackStatus status)
    {
        if (alive.expired())
            return;
        ++r.calls;
        r.tree = tree;
        r.name = name;
        r.status = status;
    };
}

class KeyDetectorJobTest : public ::testing::Test
{
protected:
    testing_support::TestCoreServices core;
    // A test's pool is a local of its body and already destroyed here, so the pointer is cleared
    // before core goes.
    ~KeyDetectorJobTest() override { core.jobPool = nullptr; }

    void setChords (const std::vector<std::string>& labels)
    {
        chords.getChords().removeAllChildren (nullptr);
        // A ValueTree has at most one parent, and these markers already belong to the temporary
        // list, so the model gets copies.
        for (auto marker : chordList (labels))
            chords.getChords().appendChild (marker.createCopy(), nullptr);
    }

    testing_support::RegisteredModels models;
    ChordsDataModel& chords = models.chords;
};
} // namespace

TEST_F (KeyDetectorJobTest, NamesTheKeyOfTheModelsChords)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> labels;
        const char* key;
    };

    // With no usable chord the job still completes and delivers a Key tree; only the name and the
    // property are empty.
    static const Case kCases[] = {
        { "G major", { "G", "D", "E:min", "C" }, "G" },
        { "A minor", { "A:min", "D:min", "E" }, "Am" },
        { "no chords", {}, "" },
        { "only N", { "N", "N" }, "" },
    };

    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        setChords (c.labels);
        Result r;
        KeyDetectorJob::launch (nullptr, { 0.0, 0.0 }, 0, 0.0, false, recordInto (r));
        EXPECT_EQ (r.calls, 0);   // delivered only through the message loop
        ASSERT_TRUE (pumpUntil ([&] { return r.calls == 1; }));
        EXPECT_EQ (r.status, KeyDetectorTask::CallbackStatus::Completed);
        EXPECT_EQ (r.name, c.key);
        EXPECT_TRUE (r.tree.hasType ("Key"));
        EXPECT_EQ (r.tree.getProperty (IDs::Key).toString().toStdString(), c.key);
    }
}

TEST_F (KeyDetectorJobTest, JobReadsTheChordsAsTheyWereWhenItWasLaunched)
{
    ProgressMonitoredThreadPool pool (1);
    core.jobPool = &pool;
    const auto blocker = analysis_test::occupyPoolThread();

    setChords ({ "G", "D", "E:min", "C" });
    Result r;
    KeyDetectorJob::launchForFile ("C:\\songs\\song.mp3", { 0.0, 0.0 }, 0, 0.0, true, recordInto (r));
    // The running blocker counts as a task too, so the waiting job is the second and last.
    ASSERT_EQ (pool.getTasks().size(), 2u);
    EXPECT_EQ (pool.getTasks().back()->name, "Detect Key");

    // The message thread changes the chords while the job waits: the job keeps its own copy.
    setChords ({ "A:min", "D:min", "E" });
    blocker->release.signal();

    ASSERT_TRUE (pumpUntil ([&] { return r.calls == 1; }));
    EXPECT_EQ (r.status, KeyDetectorTask::CallbackStatus::Completed);
    // The chords set after the launch are the "A minor" row of the table above and would give
    // "Am", so "G" can come only from the earlier ones.
    EXPECT_EQ (r.name, "G");
}

TEST_F (KeyDetectorJobTest, AbortedJobReportsAbortedAndDroppedJobStillAnswers)
{
    ProgressMonitoredThreadPool pool (1);
    core.jobPool = &pool;
    setChords ({ "C", "F", "G" });

    // Aborted before it ran: the key is still computed and delivered, marked Aborted.
    {
        const auto blocker = analysis_test::occupyPoolThread();
        Result r;
        KeyDetectorJob::launch (nullptr, { 0.0, 0.0 }, 0, 0.0, true, recordInto (r));
        pool.getTasks().back()->requestAbort();
        blocker->release.signal();
        ASSERT_TRUE (pumpUntil ([&] { return r.calls == 1; }));
        EXPECT_EQ (r.status, KeyDetectorTask::CallbackStatus::Aborted);
        EXPECT_EQ (r.name, "C");
    }

    // Dropped from the queue: answered as aborted with no key.
    {
        const auto blocker = analysis_test::occupyPoolThread();
        Result r;
        KeyDetectorJob::launch (nullptr, { 0.0, 0.0 }, 0, 0.0, true, recordInto (r));
        // The blocker still holds the only thread, so the key job is dropped before it can compute
        // anything; in the block above the same chords gave "C".
        pool.StopAllJobs ("");
        ASSERT_TRUE (pumpUntil ([&] { return r.calls == 1; }));
        EXPECT_EQ (r.status, KeyDetectorTask::CallbackStatus::Aborted);
        EXPECT_EQ (r.name, "");
    }
}

TEST (KeyDetectorJobStandaloneTest, LaunchWithoutChordsModelThrowsTheStoreError)
{
    testing_support::RegisteredModels models { testing_support::RegisteredModels::Options().without<ChordsDataModel>() };
    Result r;
    try
    {
        KeyDetectorJob::launch (nullptr, { 0.0, 0.0 }, 0, 0.0, false, recordInto (r));
        FAIL() << "expected the store's error";
    }
    catch (const char* message)
    {
        EXPECT_STREQ (message, "DataModelStore::Get: data model name was not found.");
    }
    // Gives a delivery that was posted in spite of the throw time to arrive and be counted.
    analysis_test::pumpFor (20);
    EXPECT_EQ (r.calls, 0);
}
