/*
 * Checks the pool that pairs each added job with a progress record, announces records to listeners
 * and drops finished ones from a timer poll. Jobs block on a shared gate, so a test can hold them
 * running, inspect the pool and then let them go or abort them. Results come back through shared
 * outcome objects that outlive the jobs, and completion is delivered on the message thread, so
 * tests pump messages until the deliveries arrive. Records made with createTask() have no job
 * behind them and are advanced by hand, which lets the poll and the abort rules be tested alone.
 */
#include <gtest/gtest.h>

#include "JobTestSupport.h"
#include "app/ProgressMonitoredThreadPool.h"

#include <string>
#include <vector>

using namespace job_test_support;

namespace
{
/** Records the pool's notifications, in order, as "started:<name>" / "finished:<name>". */
struct RecordingListener : ProgressMonitoredThreadPool::Listener
{
    void taskStarted (std::shared_ptr<ProgressMonitorTask> task) override
    {
        // The event is recorded before the hook runs, so anything the hook starts is listed after
        // the event that caused it.
        events.push_back ("started:" + task->name);
        if (onStarted) onStarted (task);
    }

    void taskFinished (std::shared_ptr<ProgressMonitorTask> task) override
    {
        events.push_back ("finished:" + task->name);
        if (onFinished) onFinished (task);
    }

    std::vector<std::string> events;
    std::function<void (std::shared_ptr<ProgressMonitorTask>)> onStarted, onFinished;
};

// Counts delivered callbacks, not calls to sendChangeMessage(): JUCE merges change messages that
// are still pending into one callback.
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

/** Captures log lines while it is the current logger. */
struct CapturingLogger : juce::Logger
{
    // The logger that was current is put back on destruction, so capture lasts for one scope.
    // Nested instances must end in reverse order, or a destroyed logger would be made current
    // again.
    CapturingLogger()  { previous = juce::Logger::getCurrentLogger(); juce::Logger::setCurrentLogger (this); }
    ~CapturingLogger() override { juce::Logger::setCurrentLogger (previous); }
    // Log lines may come from pool threads while the test reads them, so both sides take the lock
    // and getLines() hands out a copy.
    void logMessage (const juce::String& message) override { const juce::ScopedLock sl (lock); lines.add (message); }
    juce::StringArray getLines() { const juce::ScopedLock sl (lock); return lines; }

    juce::CriticalSection lock;
    juce::StringArray lines;
    juce::Logger* previous = nullptr;
};

// What a test keeps of a job it started. The job pointer itself is left out, because the job may
// be gone by the time the results are checked.
struct StartedJob
{
    std::shared_ptr<JobOutcome> outcome = std::make_shared<JobOutcome>();
    std::shared_ptr<ProgressMonitorTask> task;
};

class ProgressMonitoredThreadPoolTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        gate->signal(); // let anything still blocked finish before the pool goes
    }

    StartedJob start (const juce::String& name, bool ignoreAbort = false)
    {
        StartedJob s;
        s.task = pool.addJob (new GatedJob (name, s.outcome, gate, concurrency, ignoreAbort), true);
        return s;
    }

    // Waits for exactly n running jobs, not at least n, while messages keep being dispatched.
    bool waitForRunning (int n)
    {
        return pumpUntil ([&] { return concurrency->running.load() == n; });
    }

    std::shared_ptr<juce::WaitableEvent> gate = makeGate();
    std::shared_ptr<Concurrency> concurrency = std::make_shared<Concurrency>();
    // Declared last so that it is destroyed first, while the gate and the concurrency counter
    // still exist.
    ProgressMonitoredThreadPool pool;
};
}

TEST_F (ProgressMonitoredThreadPoolTest, AddJobRegistersAndAnnouncesRecordBeforeTheJobRuns)
{
    RecordingListener listener;
    pool.addListener (&listener);
    pool.addListener (&listener); // registering twice changes nothing

    // Both flags start at the value that fails the test, so a callback that does not run is caught
    // too.
    bool jobHadRecordWhenAnnounced = false, jobStartedBeforeAnnounced = true;
    std::shared_ptr<JobOutcome> outcome = std::make_shared<JobOutcome>();
    // The raw pointer may be used in the callback because the closed gate keeps the job from
    // finishing before it is announced.
    auto* job = new GatedJob ("Load song", outcome, gate);

    listener.onStarted = [&] (std::shared_ptr<ProgressMonitorTask> t)
    {
        jobHadRecordWhenAnnounced = (job->getTask() == t);
        jobStartedBeforeAnnounced = outcome->started;
        // The record must already be in the list, at its end, when listeners hear of it.
        EXPECT_EQ (pool.getTasks().back(), t);
    };

    auto task = pool.addJob (job, true);

    ASSERT_NE (task, nullptr);
    EXPECT_EQ (task->name, "Load song");
    EXPECT_TRUE (jobHadRecordWhenAnnounced);
    EXPECT_FALSE (jobStartedBeforeAnnounced);
    EXPECT_EQ (listener.events, (std::vector<std::string> { "started:Load song" }));
    EXPECT_TRUE (pool.isTimerRunning());

    gate->signal();
    // The outcome and the record list are waited for together, as the result may be delivered
    // before the poll has dropped the record.
    ASSERT_TRUE (pumpUntil ([&] { return outcome->deliveries == 1 && pool.getTasks().empty(); }));
    EXPECT_FALSE (outcome->aborted);
    EXPECT_TRUE (outcome->onMessageThread);
    EXPECT_EQ (listener.events, (std::vector<std::string> { "started:Load song", "finished:Load song" }));
    EXPECT_FALSE (pool.isTimerRunning()) << "an idle pool runs no timer";

    // The listener is a local and dies before the fixture's pool, so it must be unregistered here.
    pool.removeListener (&listener);
}

TEST_F (ProgressMonitoredThreadPoolTest, RunsAtMostThreeJobsAtOnceAndQueuesTheRest)
{
    std::vector<StartedJob> jobs;

    for (int i = 0; i < 5; ++i)
        jobs.push_back (start ("Job " + juce::String (i)));

    ASSERT_TRUE (waitForRunning (3));
    // Gives a wrongly started fourth job time to show up before the count is checked again.
    pumpFor (100);
    EXPECT_EQ (concurrency->running.load(), 3);
    // Counts queued jobs as well: three running plus two waiting.
    EXPECT_EQ (pool.getNumJobs(), 5);
    EXPECT_FALSE (jobs[3].outcome->started.load());
    EXPECT_FALSE (jobs[4].outcome->started.load());

    gate->signal();
    ASSERT_TRUE (pumpUntil ([&] { for (auto& j : jobs) if (j.outcome->deliveries != 1) return false; return true; }));
    // The peak covers the whole run, including the moment when the two queued jobs take over from
    // finished ones.
    EXPECT_EQ (concurrency->maxRunning.load(), 3);

    for (auto& j : jobs)
        EXPECT_FALSE (j.outcome->aborted);
}

TEST_F (ProgressMonitoredThreadPoolTest, StopAllJobsAbortsRunningAndCompletesDroppedQueuedJobs)
{
    CapturingLogger log;
    std::vector<StartedJob> jobs;

    // One job more than the three that run at once, so the job at index 3 is still queued when the
    // stop comes.
    for (int i = 0; i < 4; ++i)
        jobs.push_back (start ("Analyse " + juce::String (i)));

    ASSERT_TRUE (waitForRunning (3));
    ASSERT_FALSE (jobs[3].outcome->started.load());

    pool.StopAllJobs ("");

    // Checked without pumping: StopAllJobs() returns after the jobs have left the pool. The gate
    // is still closed, so the running ones ended through the abort.
    EXPECT_EQ (pool.getNumJobs(), 0);

    // Every requester hears back, including the one whose job was dropped before it ran.
    ASSERT_TRUE (pumpUntil ([&] { for (auto& j : jobs) if (j.outcome->deliveries != 1) return false; return true; }));

    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_TRUE (jobs[(size_t) i].outcome->aborted);
        EXPECT_TRUE (jobs[(size_t) i].outcome->onMessageThread);
        // The dropped job's record has to be finished as well, otherwise the poll would keep it
        // listed and the timer would go on running.
        EXPECT_TRUE (jobs[(size_t) i].task->isFinished());
        EXPECT_TRUE (jobs[(size_t) i].task->abortRequested.load());
    }

    EXPECT_FALSE (jobs[3].outcome->started.load());
    EXPECT_TRUE (jobs[3].outcome->dropped);

    ASSERT_TRUE (pumpUntil ([&] { return pool.getTasks().empty(); }));
    EXPECT_FALSE (pool.isTimerRunning());

    // Running jobs are listed, queued ones are not.
    auto lines = log.getLines();
    // The order in which running jobs are logged is not relied on. A case-sensitive sort puts "J"
    // before "^" before "v", which gives the order expected below; the unsorted lines are then
    // checked for the opening and closing entries.
    lines.sort (false);
    EXPECT_EQ (lines, juce::StringArray ({ "Job: Analyse 0", "Job: Analyse 1", "Job: Analyse 2",
                                           "^--ProgressMonitoredThreadPool.StopAllJobs: num=0",
                                           "v--ProgressMonitoredThreadPool.StopAllJobs: num=4" }));
    EXPECT_TRUE (log.getLines()[0].startsWith ("v--"));
    EXPECT_TRUE (log.getLines()[4].startsWith ("^--"));
}

TEST_F (ProgressMonitoredThreadPoolTest, StopAllJobsKeepsJobsNamedKeepName)
{
    CapturingLogger log;
    auto saving = start ("Saving Stems");
    auto other = start ("Load song");
    auto queuedSaving = std::make_shared<JobOutcome>();

    ASSERT_TRUE (waitForRunning (2));

    pool.StopAllJobs ("Saving Stems");

    // The kept job is still waiting at the gate: neither its record nor its loop has noticed the
    // stop.
    EXPECT_FALSE (saving.task->abortRequested.load());
    EXPECT_FALSE (saving.outcome->exitedLoop.load());
    EXPECT_TRUE (other.task->abortRequested.load());
    EXPECT_EQ (pool.getNumJobs(), 1);
    EXPECT_TRUE (log.getLines().contains ("^--ProgressMonitoredThreadPool.StopAllJobs: num=1"));

    // Needed for the kept job; the other one has already ended through its abort.
    gate->signal();
    ASSERT_TRUE (pumpUntil ([&] { return saving.outcome->deliveries == 1 && other.outcome->deliveries == 1; }));
    EXPECT_FALSE (saving.outcome->aborted) << "the kept job completes normally";
    EXPECT_TRUE (other.outcome->aborted);
}

TEST_F (ProgressMonitoredThreadPoolTest, StopAllJobsLeavesFinishedAndKeptRecordsAlone)
{
    CapturingLogger log;

    struct Case { const char* name; const char* taskName; double progress; const char* keep; bool expectAbort; };
    // Negative progress counts as unfinished and is aborted. An empty keep name keeps nothing, not
    // even a record whose own name is empty.
    static const Case kCases[] = {
        { "unfinished",          "record",  0.5, "",       true },
        { "negative progress",   "record", -1.0, "",       true },
        { "finished at 1.0",     "record",  1.0, "",       false },
        { "named keepName",      "record",  0.5, "record", false },
        { "other name than keep","record",  0.5, "Saving", true },
        { "nameless, keep none", "",        0.5, "",       true },
    };

    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        auto task = pool.createTask (c.taskName);
        int onAbortCalls = 0;
        task->onAbort = [&] { ++onAbortCalls; };
        task->setProgress (c.progress);

        pool.StopAllJobs (c.keep);

        EXPECT_EQ (task->abortRequested.load(), c.expectAbort);
        EXPECT_EQ (onAbortCalls, c.expectAbort ? 1 : 0);
        // Finishing the record keeps later rows from aborting it again. The callback is cleared
        // because it refers to onAbortCalls, which ends with this pass, while the pool may still
        // hold the record.
        task->setProgress (1.0);
        task->onAbort = nullptr;
    }
}

// AllButJobSelector with an empty name would spare a nameless job, as the last row of its own test
// shows, so StopAllJobs() has to treat an empty name separately.
TEST_F (ProgressMonitoredThreadPoolTest, StopAllJobsWithEmptyNameAlsoStopsNamelessJobs)
{
    CapturingLogger log;
    auto nameless = start ("");
    ASSERT_TRUE (waitForRunning (1));

    pool.StopAllJobs ("");

    EXPECT_EQ (pool.getNumJobs(), 0);
    ASSERT_TRUE (pumpUntil ([&] { return nameless.outcome->deliveries == 1; }));
    EXPECT_TRUE (nameless.outcome->aborted);
}

TEST_F (ProgressMonitoredThreadPoolTest, PollDropsFinishedRecordsInOrderWithOneChangeMessage)
{
    RecordingListener listener;
    pool.addListener (&listener);
    auto a = pool.createTask ("A");
    auto b = pool.createTask ("B");
    auto c = pool.createTask ("C");
    pumpFor (20); // flush the change messages of createTask

    ChangeCounter changes;
    pool.addChangeListener (&changes);

    // B finishes before A, yet the events below read A, B: the poll goes through records in the
    // order they were created. The 2.0 given to A is stored as 1.0 and counts as finished.
    b->setProgress (1.0);
    a->setProgress (2.0);
    // Calling the poll directly handles both records in one pass. No messages are pumped between
    // the two reports, so the timer cannot pick up B alone and cause a second change message.
    pool.timerCallback();
    pumpFor (50);

    EXPECT_EQ (listener.events, (std::vector<std::string> { "finished:A", "finished:B" }));
    EXPECT_EQ (changes.count, 1);
    EXPECT_EQ (pool.getTasks(), (std::vector<std::shared_ptr<ProgressMonitorTask>> { c }));
    EXPECT_TRUE (pool.isTimerRunning());

    // A record never advanced stays, and so does the poll.
    pumpFor (250);
    EXPECT_EQ (pool.getTasks().size(), 1u);
    EXPECT_TRUE (pool.isTimerRunning());

    c->setProgress (1.0);
    ASSERT_TRUE (pumpUntil ([&] { return ! pool.isTimerRunning(); }));
    EXPECT_TRUE (pool.getTasks().empty());

    pool.removeChangeListener (&changes);
    pool.removeListener (&listener);
}

TEST_F (ProgressMonitoredThreadPoolTest, ListenerMayStartAnotherJobWhenOneFinishes)
{
    RecordingListener listener;
    pool.addListener (&listener);
    std::shared_ptr<ProgressMonitorTask> next;
    // The listener adds a record while the poll is still reporting. The new record must survive
    // that pass, and the timer must keep running for it.
    listener.onFinished = [&] (std::shared_ptr<ProgressMonitorTask> t)
    {
        // Without the name check, finishing "second" below would create yet another record.
        if (t->name == "first")
            next = pool.createTask ("second");
    };

    auto first = pool.createTask ("first");
    first->setProgress (1.0);
    pool.timerCallback();

    ASSERT_NE (next, nullptr);
    EXPECT_EQ (pool.getTasks(), (std::vector<std::shared_ptr<ProgressMonitorTask>> { next }));
    EXPECT_TRUE (pool.isTimerRunning());
    next->setProgress (1.0);
    pool.timerCallback();
    pool.removeListener (&listener);
}

TEST (ProgressMonitoredThreadPoolLifetimeTest, DestroyingThePoolCompletesQueuedJobsCallbacks)
{
    auto gate = makeGate();
    std::vector<std::shared_ptr<JobOutcome>> outcomes;
    std::vector<std::shared_ptr<ProgressMonitorTask>> tasks;
    {
        // With one thread, the first job runs and the other two stay queued. The gate is not
        // opened, so leaving this scope has to abort the first and drop the others.
        ProgressMonitoredThreadPool pool (1);

        for (int i = 0; i < 3; ++i)
        {
            outcomes.push_back (std::make_shared<JobOutcome>());
            tasks.push_back (pool.addJob (new GatedJob ("Job", outcomes.back(), gate), true));
        }

        ASSERT_TRUE (pumpUntil ([&] { return outcomes[0]->started.load(); }));
    }

    // The pool is already gone here, so the completion callbacks must be deliverable without it.
    ASSERT_TRUE (pumpUntil ([&] { for (auto& o : outcomes) if (o->deliveries != 1) return false; return true; }));

    for (size_t i = 0; i < outcomes.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_TRUE (outcomes[i]->aborted);
        EXPECT_TRUE (tasks[i]->isFinished());
    }

    EXPECT_FALSE (outcomes[0]->dropped);
    EXPECT_TRUE (outcomes[1]->dropped);
    EXPECT_TRUE (outcomes[2]->dropped);
}

TEST (AllButJobSelectorTest, SelectsEveryJobWhoseNameDiffersExactly)
{
    struct NamedJob : juce::ThreadPoolJob
    {
        explicit NamedJob (const juce::String& n) : juce::ThreadPoolJob (n) {}
        JobStatus runJob() override { return jobHasFinished; }
    };

    struct Case { const char* job; const char* keep; bool selected; };
    // true means the job is picked for removal. Names are compared whole and with case, so "saving
    // stems" and "Saving Stems 2" are both picked when "Saving Stems" is kept.
    static const Case kCases[] = {
        { "Saving Stems", "Saving Stems", false },
        { "saving stems", "Saving Stems", true },
        { "Saving Stems 2", "Saving Stems", true },
        { "Load", "", true },
        { "", "", false },
    };

    for (const auto& c : kCases)
    {
        SCOPED_TRACE (std::string (c.job) + " / " + c.keep);
        NamedJob job (c.job);
        AllButJobSelector selector (c.keep);
        EXPECT_EQ (selector.isJobSuitable (&job), c.selected);
    }
}
