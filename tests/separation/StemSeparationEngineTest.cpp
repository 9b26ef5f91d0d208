#include "separation/StemSeparationEngine.h"

#include "StemModelFiles.h"
#include "app/ProgressMonitoredThreadPool.h"
#include "audio/AudioFileIO.h"
#include "audio/MultiMixer.h"
#include "audio/ProgressableMemoryAudioSource.h"
#include "support/PumpUntil.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFolder.h"
#include "support/TestCoreServices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using testing_support::pumpUntil;

namespace
{
ReferenceCountedBuffer::Ptr testSong (int numSamples)
{
    const auto mix = stem_models::testMix (numSamples);
    ReferenceCountedBuffer::Ptr buffer = new ReferenceCountedBuffer ("song", 44100.0, 2, numSamples, numSamples);
    for (int c = 0; c < 2; ++c)
        buffer->audio.copyFrom (c, 0, mix.data() + (size_t) c * (size_t) numSamples, numSamples);
    return buffer;
}

/** The test mix as a 16-bit WAV file. */
juce::File writeSong (const juce::File& file, int numSamples)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto song = testSong (numSamples);
    return writeAudioBufferToFile (file, song->audio, 44100, 44100, formats, 0, {}) ? file : juce::File();
}

juce::StringArray fileNames (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
        names.add (f.getFileName());
    names.sort (true);
    return names;
}

/** A stems model whose engine runs the given network as the 4-stem bundle. */
struct FileSeparation
{
    explicit FileSeparation (const juce::File& model)
    {
        core.jobPool = &pool;
        model.copyFileTo (folder / "assets4.dat");
        auto owned = std::make_unique<StemSeparationEngine>();
        owned->setModelFile (folder / "assets4.dat");
        stems.setSeparationRunner (std::move (owned));
        output.createDirectory();
    }
    ~FileSeparation() { core.jobPool = nullptr; }

    bool start (const juce::File& song)
    {
        return stems.GenerateStemsFromAudioFile (song.getFullPathName(), 4, output, ".wav", true,
                                                 [this] (int code, std::shared_ptr<MultiMixer> built)
                                                 {
                                                     ++calls;
                                                     status = code;
                                                     mixer = std::move (built);
                                                 });
    }

    testing_support::TestCoreServices core;
    // Before the pool, so that the pool stops a job still running (a test that failed early)
    // before the engine that job separates with goes.
    StemsDataModel stems { juce::ValueTree (IDs::Stems) };
    ProgressMonitoredThreadPool pool { 1 };
    testing_support::TempFolder folder;
    juce::File output = folder / "stems";
    int calls = 0, status = -1;
    std::shared_ptr<MultiMixer> mixer;
};
} // namespace

// The program's engine runs the "Separate Tracks" job; without a model file it fails and says why,
// so the user is told where the model goes instead of a guess about memory.
TEST (StemSeparationEngine, WithoutAModelTheRunFailsAndSaysWhy)
{
    testing_support::TestCoreServices core;
    ProgressMonitoredThreadPool pool { 1 };
    core.jobPool = &pool;
    testing_support::TempFolder folder;

    StemSeparationEngine engine;
    EXPECT_EQ (engine.getStemNames (4), (std::vector<juce::String> { "Drums", "Bass", "the rest", "Vocals" }));

    ReferenceCountedBuffer::Ptr buffer = new ReferenceCountedBuffer ("song", 44100.0, 2, 4410, 4410);
    StemSeparationRunner::Request request;
    request.source = std::make_shared<ProgressableMemoryAudioSource> (buffer, 44100.0);
    request.modelFolder = folder.get();
    request.outputFolder = folder.get();
    engine.setModelFile (folder.get().getChildFile ("assets4.dat"));

    int calls = 0, status = -1;
    ASSERT_TRUE (engine.launch (request, [&] (StemSeparationRunner::Result result, int code)
    {
        ++calls;
        status = code;
        EXPECT_TRUE (result.empty());
    }));
    ASSERT_TRUE (pumpUntil ([&] { return calls == 1; }));
    EXPECT_EQ (status, StemsDataModel::separationFailed);
    EXPECT_TRUE (engine.getLastFailure().contains ("assets4.dat")) << engine.getLastFailure();

    StemSeparationRunner::Request empty;
    EXPECT_FALSE (engine.launch (empty, [] (StemSeparationRunner::Result, int) {}));
    core.jobPool = nullptr;
}

// Aborting a running separation stops it within one chunk: it reports an abort (no failure box),
// hands on no stems and leaves no stem file behind. (A run still waiting for the backend is the
// job's concern; its test holds the backend with a gate.)
TEST (StemSeparationEngine, AbortingTheRunningSeparationStopsWithinAChunk)
{
    // 0.1 s chunks at half overlap: about 800 chunks, so the run outlasts the abort's way there.
    const auto model = stem_models::get ("gain-short.onnx", { "gain", "--stems", "3", "--chunk", "4410" });
    SKIP_WITHOUT_MODEL (model);
    testing_support::TestCoreServices core;
    ProgressMonitoredThreadPool pool { 1 };
    core.jobPool = &pool;
    testing_support::TempFolder folder;
    const auto modelFile = folder / "assets4.dat";
    ASSERT_TRUE (model.copyFileTo (modelFile));
    const auto stemsFolder = folder / "stems";
    ASSERT_TRUE (stemsFolder.createDirectory());

    StemSeparationEngine engine;
    engine.setModelFile (modelFile);
    StemSeparationRunner::Request request;
    request.source = std::make_shared<ProgressableMemoryAudioSource> (testSong (44100 * 40), 44100.0);
    request.quality = 1;
    request.modelFolder = folder.get();
    request.outputFolder = stemsFolder;

    int calls = 0, status = -1;
    ASSERT_TRUE (engine.launch (request, [&] (StemSeparationRunner::Result result, int code)
    {
        ++calls;
        status = code;
        EXPECT_TRUE (result.empty()) << "an aborted run hands on no stems";
    }));

    // The abort is sent from a thread that watches the progress, the moment the first chunk is
    // reported, rather than from the message thread after a pump.
    std::atomic<bool> over { false };
    std::atomic<double> progressAtAbort { -1.0 }, lastReported { 0.0 };
    std::thread watcher ([&]
    {
        std::shared_ptr<ProgressMonitorTask> task;
        while (! over.load() && task == nullptr)
            for (auto& t : pool.getTasks())
                if (t->getProgress() > 0.0)
                    task = t;
        if (task == nullptr)
            return;
        task->requestAbort();
        progressAtAbort = task->getProgress(); // no less than when the abort landed
        while (! over.load())
            if (const double p = task->getProgress(); p < 1.0)
                lastReported = std::max (lastReported.load(), p);
    });
    const bool delivered = pumpUntil ([&] { return calls == 1; }, 60000);
    over = true;
    watcher.join();
    ASSERT_TRUE (delivered);
    if (progressAtAbort.load() >= 1.0)
        GTEST_SKIP() << "the separation ended before its abort: nothing to judge";

    EXPECT_EQ (status, StemsDataModel::separationAborted);
    // At most one more chunk after the abort (progress moves in whole percents).
    EXPECT_LE (lastReported.load(), progressAtAbort.load() + 0.01 + 1.0e-9);
    EXPECT_TRUE (engine.getLastFailure().isEmpty()) << engine.getLastFailure();
    EXPECT_EQ (stemsFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    core.jobPool = nullptr;
}

// Separating a file straight from disk asks first on a machine short of memory: "Cancel" starts
// nothing, "Try anyways" goes on.
TEST (StemSeparationEngine, SeparatingAFileAsksFirstWhenMemoryIsShort)
{
    const auto model = stem_models::get ("gain.onnx", { "gain", "--stems", "3", "--chunk", "44100", "--gains", "0.5,0.25,0.125" });
    SKIP_WITHOUT_MODEL (model);
    FileSeparation run (model);
    const auto song = writeSong (run.folder / "song.wav", 44100);
    testing_support::ScriptedDialogs dialogs (run.core);
    StemsDataModel::physicalMemory = [] { return 3900; };
    dialogs.choiceAnswers = { 1, 0 }; // "Cancel", then "Try anyways"
    EXPECT_FALSE (run.start (song));
    EXPECT_FALSE (run.stems.isSeparating());
    EXPECT_EQ (dialogs.asked, juce::StringArray ({ "okcancel: Lyrovant - Insufficient Memory" }));
    EXPECT_TRUE (run.start (song));
    StemsDataModel::physicalMemory = nullptr;
    ASSERT_TRUE (pumpUntil ([&] { return run.calls == 1; }, 60000));
    EXPECT_EQ (run.status, StemsDataModel::separationDone);
    EXPECT_EQ (dialogs.asked.size(), 2);
}

// A song file separates straight from disk into one file per stem, which then play as a mixer.
TEST (StemSeparationEngine, AnAudioFileSeparatesIntoStemFilesThatBecomeAMixer)
{
    const auto model = stem_models::get ("gain.onnx", { "gain", "--stems", "3", "--chunk", "44100", "--gains", "0.5,0.25,0.125" });
    SKIP_WITHOUT_MODEL (model);
    FileSeparation run (model);
    const int numSamples = 44100 * 3 + 123;
    const auto song = writeSong (run.folder / "song.wav", numSamples);
    ASSERT_TRUE (song.existsAsFile());

    EXPECT_FALSE (run.start (run.folder / "missing.wav"));
    EXPECT_FALSE (run.stems.isSeparating());

    ASSERT_TRUE (run.start (song));
    EXPECT_TRUE (run.stems.isSeparating());
    ASSERT_TRUE (pumpUntil ([&] { return run.calls == 1; }, 60000));
    EXPECT_EQ (run.status, StemsDataModel::separationDone);
    EXPECT_FALSE (run.stems.isSeparating());
    EXPECT_EQ (fileNames (run.output).joinIntoString (","), "Bass.wav,Drums.wav,the rest.wav,Vocals.wav");

    ASSERT_NE (run.mixer, nullptr);
    ASSERT_EQ (run.mixer->getNumSources(), 4);
    juce::StringArray tracks;
    for (int i = 0; i < 4; ++i)
    {
        tracks.add (run.mixer->getTrackName (i));
        EXPECT_EQ (run.mixer->getTrackChannelCount (i), 2);
    }
    tracks.sort (true);
    EXPECT_EQ (tracks.joinIntoString (","), "Bass,Drums,the rest,Vocals");

    // The drums file holds a quarter of the song (both were written with 16 bits).
    double rate = 0.0;
    int error = 0;
    const auto mix = readAudioFileToStereoBuffer (song, 44100.0, rate, error);
    const auto drums = readAudioFileToStereoBuffer (run.output.getChildFile ("Drums.wav"), 44100.0, rate, error);
    ASSERT_EQ (error, 0);
    ASSERT_EQ (drums.getNumSamples(), numSamples);
    float worst = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < numSamples; ++i)
            worst = std::max (worst, std::abs (drums.getSample (c, i) - 0.25f * mix.getSample (c, i)));
    EXPECT_LT (worst, 1.0e-4f);
}

// Aborting a separation from a file leaves the stems folder as it was: no new or half-written
// stem file, and an older stem file of the same name untouched.
TEST (StemSeparationEngine, AnAbortedFileSeparationLeavesNoStemFiles)
{
    const auto model = stem_models::get ("gain-short.onnx", { "gain", "--stems", "3", "--chunk", "4410" });
    SKIP_WITHOUT_MODEL (model);
    FileSeparation run (model);
    const auto song = writeSong (run.folder / "song.wav", 44100 * 40);
    ASSERT_TRUE ((run.output.getChildFile ("Bass.wav")).replaceWithText ("older stem"));

    ASSERT_TRUE (run.start (song));
    std::shared_ptr<ProgressMonitorTask> task;
    ASSERT_TRUE (pumpUntil ([&]
    {
        for (auto& t : run.pool.getTasks())
            if (t->getProgress() > 0.0)
                task = t;
        return task != nullptr;
    }, 60000));
    task->requestAbort();
    const bool separatedBeforeTheAbort = task->getProgress() >= 1.0;
    ASSERT_TRUE (pumpUntil ([&] { return run.calls == 1; }, 60000));
    if (separatedBeforeTheAbort && run.status == StemsDataModel::separationDone)
        GTEST_SKIP() << "the separation ended before the abort: nothing to judge";
    EXPECT_EQ (run.status, StemsDataModel::separationAborted);
    EXPECT_EQ (run.mixer, nullptr);
    EXPECT_EQ (fileNames (run.output).joinIntoString (","), "Bass.wav");
    EXPECT_EQ ((run.output.getChildFile ("Bass.wav")).loadFileAsString(), "older stem");
}

// A network whose output is NaN or infinite, or a model file that is no network at all, fails the
// separation with a reason the user is shown; no stem file is written and no flat stems are made.
TEST (StemSeparationEngine, AModelGivingNonFiniteOutputOrNoModelAtAllFailsWithAReason)
{
    struct Case
    {
        const char* name;
        juce::StringArray kind;
        const char* reason;
    };
    const Case cases[] = {
        { "nan.onnx", { "gain", "--stems", "3", "--chunk", "44100", "--gains", "0.5,nan,0.125" }, "non-finite" },
        { "inf.onnx", { "gain", "--stems", "3", "--chunk", "44100", "--gains", "inf,0.25,0.125" }, "non-finite" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto model = stem_models::get (c.name, c.kind);
        SKIP_WITHOUT_MODEL (model);
        FileSeparation run (model);
        const auto song = writeSong (run.folder / "song.wav", 44100 * 2);
        ASSERT_TRUE (run.start (song));
        ASSERT_TRUE (pumpUntil ([&] { return run.calls == 1; }, 60000));
        EXPECT_EQ (run.status, StemsDataModel::separationFailed);
        EXPECT_EQ (run.mixer, nullptr);
        EXPECT_TRUE (run.stems.getSeparationRunner().getLastFailure().contains (c.reason))
            << run.stems.getSeparationRunner().getLastFailure();
        EXPECT_EQ (run.output.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }

    // Bytes that are no network.
    const auto anyModel = stem_models::get ("gain.onnx", { "gain", "--stems", "3", "--chunk", "44100", "--gains", "0.5,0.25,0.125" });
    SKIP_WITHOUT_MODEL (anyModel);
    FileSeparation run (anyModel);
    ASSERT_TRUE ((run.folder / "assets4.dat").replaceWithText ("not a network"));
    const auto song = writeSong (run.folder / "song.wav", 44100);
    ASSERT_TRUE (run.start (song));
    ASSERT_TRUE (pumpUntil ([&] { return run.calls == 1; }, 60000));
    EXPECT_EQ (run.status, StemsDataModel::separationFailed);
    EXPECT_FALSE (run.stems.getSeparationRunner().getLastFailure().isEmpty());
    EXPECT_EQ (run.output.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}
