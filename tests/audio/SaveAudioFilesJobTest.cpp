/*
 * Runs the stem saving job on a one-thread pool and checks the files on disk together with the
 * sequence of status reports. Each test launches a job with a callback that appends to a shared
 * list, then pumps until the last entry is the end report, and only then looks at the list and the
 * folder. The list has no lock, so the callback has to arrive on the thread that pumps.
 */
#include "app/ProgressMonitoredThreadPool.h"
#include "audio/ProgressableMemoryAudioSource.h"
#include "audio/SaveAudioFilesJob.h"
#include "support/PumpUntil.h"
#include "support/TempFolder.h"
#include "support/TestCoreServices.h"

#include <gtest/gtest.h>

using testing_support::pumpUntil;

namespace
{
// Builds a stereo 44.1 kHz source holding one constant value, so a file read back can be matched
// to its stem from any single sample.
std::shared_ptr<juce::PositionableAudioSource> stem (float value, int samples = 4410)
{
    ReferenceCountedBuffer::Ptr buffer = new ReferenceCountedBuffer ("stem", 44100.0, 2, samples, samples);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < samples; ++i)
            buffer->audio.setSample (c, i, value);
    return std::make_shared<ProgressableMemoryAudioSource> (buffer, 44100.0);
}

class SaveAudioFilesJobTest : public ::testing::Test
{
protected:
    SaveAudioFilesJobTest() { core.jobPool = &pool; }
    // The jobs are stopped in the destructor body, while the list and folder their callbacks and
    // writes use still exist. The pointer is then cleared because the pool, declared after core,
    // is destroyed before it.
    ~SaveAudioFilesJobTest() override
    {
        pool.StopAllJobs ("");
        core.jobPool = nullptr;
    }

    testing_support::TestCoreServices core;
    ProgressMonitoredThreadPool pool { 1 };
    testing_support::TempFolder folder;
    std::vector<std::pair<std::string, int>> reports;

    // The callback captures the fixture itself, so no job may report after the fixture is gone.
    SaveAudioFilesJob::Callback record()
    {
        return [this] (std::string path, SaveAudioFilesTask::CallbackStatus status) { reports.emplace_back (path, (int) status); };
    }

    // Looks at the last entry only, so it becomes true once the end report has followed all the
    // file reports.
    bool ended() const { return ! reports.empty() && reports.back().second == SaveAudioFilesTask::Ended; }
};
} // namespace

TEST_F (SaveAudioFilesJobTest, WritesTheCommonCountAndReportsEachFileThenTheEnd)
{
    const std::vector<std::string> paths { (folder / "Drums.wav").getFullPathName().toStdString(),
                                           (folder / "Bass.wav").getFullPathName().toStdString() };
    // Two paths meet three sources, so only the first two pairs are saved and the third stem is
    // ignored.
    const auto task = SaveAudioFilesJob::launch (
        { .jobName = "Saving Stems", .paths = paths, .sources = { stem (0.25f), stem (-0.5f), stem (0.1f) } }, record());
    ASSERT_TRUE (pumpUntil ([&] { return ended(); }));
    ASSERT_EQ (reports.size(), 3u);
    EXPECT_EQ (reports[0], std::make_pair (paths[0], 1));
    EXPECT_EQ (reports[1], std::make_pair (paths[1], 1));
    // The end report has an empty path and status 0; a written file has status 1 and a failed one
    // 2.
    EXPECT_EQ (reports[2], std::make_pair (std::string(), 0));
    // Waited for separately, so the test does not depend on the task already being finished when
    // the end report arrives.
    EXPECT_TRUE (pumpUntil ([&] { return task->isFinished(); }));

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (juce::File (paths[1])));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 4410);
    juce::AudioBuffer<float> back (2, 4410);
    reader->read (&back, 0, 4410, 0, true, true);
    // Reading -0.5 from the second file shows that paths and sources are paired by index. The
    // tolerance leaves room for sample rounding: one 16-bit step is about 0.00003.
    EXPECT_NEAR (back.getSample (1, 100), -0.5f, 1.0e-4f);
    EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFiles), 2); // no temporary files left
}

TEST_F (SaveAudioFilesJobTest, NoPathsOnlyReportTheEnd)
{
    SaveAudioFilesJob::launch ({ .jobName = "Saving Stems", .sources = { stem (0.1f) } }, record());
    ASSERT_TRUE (pumpUntil ([&] { return ended(); }));
    EXPECT_EQ (reports.size(), 1u);
}

TEST_F (SaveAudioFilesJobTest, UnwritableFileIsReportedAsFailedAndLeavesNothing)
{
    // A plain file stands where the path needs a folder, so the stem below it cannot be created.
    // It is also the one entry that may remain in the folder at the end.
    const auto blocked = folder / "not-a-folder";
    blocked.replaceWithText ("x");
    const std::string path = blocked.getChildFile ("Drums.wav").getFullPathName().toStdString();
    SaveAudioFilesJob::launch ({ .jobName = "Saving Stems", .paths = { path }, .sources = { stem (0.1f) } }, record());
    ASSERT_TRUE (pumpUntil ([&] { return ended(); }));
    ASSERT_EQ (reports.size(), 2u);
    EXPECT_EQ (reports[0], std::make_pair (path, 2));
    EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST_F (SaveAudioFilesJobTest, AbortStopsAfterTheFileBeingWrittenWithoutPartialFiles)
{
    std::vector<std::string> paths;
    std::vector<std::shared_ptr<juce::PositionableAudioSource>> sources;
    for (int i = 0; i < 3; ++i)
    {
        paths.push_back ((folder / ("stem" + juce::String (i) + ".wav")).getFullPathName().toStdString());
        // 44100 * 60 = 2,646,000 samples per channel make the writing long enough for the abort to
        // arrive before the first file is done.
        sources.push_back (stem (0.1f * (float) i, 44100 * 60));
    }
    // The abort comes while the first minute-long file is being written (or before the job
    // starts): that file is finished but not reported, and no other is begun.
    const auto task = SaveAudioFilesJob::launch ({ .jobName = "Saving Stems", .paths = paths, .sources = sources }, record());
    task->requestAbort();
    ASSERT_TRUE (pumpUntil ([&] { return ended(); }));
    EXPECT_EQ (reports.size(), 1u);
    const auto files = folder.get().findChildFiles (juce::File::findFiles, false);
    // None or one file is accepted, depending on whether the abort came before the job started. A
    // file that does exist must be the first one and have its full length.
    EXPECT_LE (files.size(), 1);
    for (const auto& f : files)
    {
        EXPECT_EQ (f.getFullPathName().toStdString(), paths[0]);
        juce::WavAudioFormat wav;
        // The reader takes over the released stream, and the true argument has the stream deleted
        // even if no reader can be made.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (f.createInputStream().release(), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, 44100 * 60);
    }
}
