/*
 * Runs the stem loader on a job pool with generated WAV files and checks what its callback
 * reports. A test starts a load through open(), pumps until a final status arrives, then inspects
 * the collected reports, the task names heard from the pool and the scripted dialogs. The fixture
 * puts the pool into the core services before any load starts, because open() passes none along.
 */
#include "app/ProgressMonitorTask.h"
#include "app/ProgressMonitoredThreadPool.h"
#include "audio/MultiMixer.h"
#include "model/practice/AudioStemFilesLoader.h"

#include "audio/AudioTestFiles.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFolder.h"
#include "support/TestCoreServices.h"

#include <gtest/gtest.h>

using namespace audio_test_files;

namespace
{
struct Report
{
    std::shared_ptr<MultiMixer> mixer;
    AudioStemFilesLoader::CallbackStatus status;
};

/** The job pool's task names, as they start. */
struct TaskNames : ProgressMonitoredThreadPool::Listener
{
    juce::StringArray names;
    void taskStarted (std::shared_ptr<ProgressMonitorTask> t) override { names.add (t->name); }
    void taskFinished (std::shared_ptr<ProgressMonitorTask>) override {}
};

class AudioStemFilesLoaderTest : public ::testing::Test
{
protected:
    AudioStemFilesLoaderTest()
    {
        core.jobPool = &pool;
        pool.addListener (&tasks);
    }
    ~AudioStemFilesLoaderTest() override
    {
        // The order matters: jobs stop first, while the listener and the report list still exist.
        // Members are destroyed in reverse order, so reports and tasks go before pool, and a job
        // still running then could reach dead objects.
        pool.StopAllJobs ({});
        pool.removeListener (&tasks);
        core.jobPool = nullptr;
    }

    juce::File stem (const char* name, double hz)
    {
        auto f = temp / name;
        // 44100 samples at 44100 Hz make one second, which is the total length the first test
        // expects of the mix.
        EXPECT_TRUE (writeWav (f, makeSine (2, 44100, 44100.0, hz), 44100.0));
        return f;
    }

    std::shared_ptr<ProgressMonitorTask> open (std::vector<juce::File> files, std::vector<bool> mask = {})
    {
        return AudioStemFilesLoader::OpenStemAudioFiles (
            files, true, [this] (std::shared_ptr<MultiMixer> m, AudioStemFilesLoader::CallbackStatus s, int, int) { reports.push_back ({ m, s }); },
            44100.0, false, -1.0, mask, false);
    }

    // Looks at the last report alone, so Started keeps the wait going. Clear reports before a
    // second load, or the previous final status ends the wait at once.
    bool finished() const { return ! reports.empty() && reports.back().status != AudioStemFilesLoader::Started; }

    testing_support::TestCoreServices core;
    testing_support::ScriptedDialogs dialogs { core };
    ProgressMonitoredThreadPool pool;
    TaskNames tasks;
    testing_support::TempFolder temp;
    std::vector<Report> reports;
};
} // namespace

TEST_F (AudioStemFilesLoaderTest, MaskedFilesGetSilentTracksNamedAfterTheirFiles)
{
    // A false entry in the mask skips that file: no loading job runs for it and its track has no
    // source, yet it keeps its place and name. Job names count list positions from 1, so the third
    // file stays "Loading Stem 3".
    auto task = open ({ stem ("Drums.wav", 100.0), stem ("Bass.wav", 200.0), stem ("Vocals.wav", 300.0) }, { true, false, true });
    EXPECT_EQ (task->name, "Loading Stems");
    ASSERT_TRUE (pumpUntil ([&] { return finished(); }, 10000));
    ASSERT_EQ (reports.size(), 2u);
    EXPECT_EQ (reports[0].status, AudioStemFilesLoader::Started);
    EXPECT_EQ (reports[1].status, AudioStemFilesLoader::Finished);
    EXPECT_EQ (reports[0].mixer, reports[1].mixer);
    EXPECT_TRUE (tasks.names.contains ("Loading Stem 1"));
    EXPECT_TRUE (tasks.names.contains ("Loading Stem 3"));
    EXPECT_FALSE (tasks.names.contains ("Loading Stem 2"));

    auto mix = reports[1].mixer;
    ASSERT_EQ (mix->getNumSources(), 3);
    EXPECT_EQ (mix->getTrackName (1), "Bass");
    EXPECT_TRUE (mix->hasSource (0));
    EXPECT_FALSE (mix->hasSource (1));
    EXPECT_EQ (mix->getTotalLength(), 44100);
    EXPECT_TRUE (task->isFinished());
}

TEST_F (AudioStemFilesLoaderTest, EmptyUnreadableAndAbortedLoadsEachReportOnce)
{
    open ({});
    ASSERT_TRUE (pumpUntil ([&] { return finished(); }, 5000));
    ASSERT_EQ (reports.size(), 2u) << "an empty list: ready, then finished";
    EXPECT_EQ (reports[1].mixer->getNumSources(), 0);

    reports.clear();
    (temp / "bad.wav").replaceWithText ("not audio");
    // An unreadable file on its own ends the load without a Started report, and the callback gets
    // a null mixer.
    open ({ temp / "bad.wav" });
    ASSERT_TRUE (pumpUntil ([&] { return finished(); }, 5000));
    ASSERT_EQ (reports.size(), 1u);
    EXPECT_EQ (reports[0].status, AudioStemFilesLoader::NoReader);
    EXPECT_EQ (reports[0].mixer, nullptr);
    EXPECT_TRUE (dialogs.asked.contains ("warning: Audio Stem Loader"));
    EXPECT_TRUE (dialogs.lastMessage.contains ((temp / "bad.wav").getFullPathName())) << "names the file: " << dialogs.lastMessage;

    // Of several files, the alert names each that cannot be read, and only those.
    reports.clear();
    (temp / "worse.wav").replaceWithText ("not audio either");
    open ({ stem ("Good.wav", 100.0), temp / "bad.wav", temp / "worse.wav" });
    ASSERT_TRUE (pumpUntil ([&] { return finished(); }, 5000));
    EXPECT_TRUE (dialogs.lastMessage.contains ((temp / "bad.wav").getFullPathName())) << dialogs.lastMessage;
    EXPECT_TRUE (dialogs.lastMessage.contains ((temp / "worse.wav").getFullPathName())) << dialogs.lastMessage;
    EXPECT_FALSE (dialogs.lastMessage.contains ("Good.wav")) << dialogs.lastMessage;

    reports.clear();
    auto task = open ({ stem ("A.wav", 100.0), stem ("B.wav", 200.0) });
    // The abort may land before or after Started is reported, so the checks look at the last
    // status and count final reports without fixing the total.
    task->requestAbort();
    ASSERT_TRUE (pumpUntil ([&] { return finished(); }, 5000));
    EXPECT_EQ (reports.back().status, AudioStemFilesLoader::Cancelled);
    // Keeps pumping after the final status, so that a second one arriving late would still be
    // counted.
    testing_support::pumpFor (100);
    EXPECT_EQ (std::count_if (reports.begin(), reports.end(), [] (const Report& r) { return r.status != AudioStemFilesLoader::Started; }), 1)
        << "one final report";
}
