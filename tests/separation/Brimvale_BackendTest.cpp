/*
 * Runs whole separations through Brimvale_Backend with small networks, most of which have a known
 * effect, such as a fixed gain or a mask, so the expected stems follow from the mix. The usual
 * path is to get a network, copy it into a temporary folder under a name that selects the stem
 * count, pass that file to the backend and let Song::process fill a StemMap. Results are judged by
 * the samples, by the task's progress and by the log, whose capture must exist before the call it
 * watches. Tests skip when the network or the runtime is not available.
 */
#include "StemModelFiles.h"
#include "app/ProgressMonitorTask.h"
#include "separation/Brimvale_Backend.h"
#include "separation/PerformanceCores.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
// Gain networks only scale samples; mask networks send them through a transform and back, so they
// are allowed ten times the error.
constexpr float kGainTolerance = 1.0e-6f;
constexpr float kMaskTolerance = 1.0e-5f;

// A network file copied under the name the backend selects its stem count by.
juce::File installAs (const juce::File& model, const testing_support::TempFolder& folder, const juce::String& name)
{
    const auto target = folder / name;
    model.copyFileTo (target);
    return target;
}

// A stereo mix in one vector, the first channel followed by the second: sample i of the second
// channel is at numSamples + i. Stems come back in the same layout, which is why they can be
// compared with the mix index by index.
struct Song
{
    explicit Song (int samples) : numSamples (samples), mix (stem_models::testMix (samples)) {}

    bool process (Brimvale_Backend& backend, StemMap& stems, std::shared_ptr<ProgressMonitorTask> task = {}, bool gpu = false)
    {
        const float* channels[2] = { mix.data(), mix.data() + numSamples };
        return backend.Process (channels, numSamples, stems, std::move (task), gpu);
    }

    int numSamples;
    std::vector<float> mix;
};

// The largest distance between the stem and gain * mix over both channels. A stem of the wrong
// length starts at 1.0e9, above every tolerance used here, so it cannot pass on the samples it
// does have.
float worstDifference (const std::vector<float>& stem, const std::vector<float>& mix, float gain)
{
    float worst = stem.size() == mix.size() ? 0.0f : 1.0e9f;
    for (size_t i = 0; i < std::min (stem.size(), mix.size()); ++i)
        worst = std::max (worst, std::abs (stem[i] - gain * mix[i]));
    return worst;
}

// The amplitude of the frequency hz in samples [from, to) of a signal at 44100 Hz.
double amplitudeAt (const float* x, size_t from, size_t to, double hz)
{
    // Projects the signal onto a cosine and a sine of that frequency, so its phase does not
    // matter. A sine of amplitude A over N samples sums to about A * N / 2, and the factor 2 / N
    // gives A back. The range must not be empty and should span many periods, or other frequencies
    // leak into the result.
    double re = 0.0, im = 0.0;
    for (size_t i = from; i < to; ++i)
    {
        const double phase = 2.0 * M_PI * hz * (double) i / 44100.0;
        re += x[i] * std::cos (phase);
        im += x[i] * std::sin (phase);
    }
    return 2.0 * std::sqrt (re * re + im * im) / (double) (to - from);
}
} // namespace

// The network returns three stems and the backend makes the fourth, "the rest", as the mix minus
// those three: 1 - (0.5 + 0.25 + 0.125) = 0.125. Since each stem is a plain multiple of the mix, a
// wrongly weighted overlap between chunks would show as a deviation at the joins, whichever
// quality sets the overlap.
TEST (Brimvale_BackendTest, GainStemsAndResidualEqualGainTimesMixAtBothQualities)
{
    const auto model = stem_models::get ("gain.onnx", { "gain", "--stems", "3", "--chunk", "44100", "--gains", "0.5,0.25,0.125" });
    SKIP_WITHOUT_MODEL (model);
    testing_support::TempFolder folder;
    Brimvale_Backend backend;
    backend.setModelFile ((installAs (model, folder, "assets4.dat")).getFullPathName().toWideCharPointer());
    ASSERT_EQ (backend.getStemCount(), 4);

    Song song (44100 * 3 + 12345); // several 1 s chunks, the last one partly filled
    for (int quality : { 0, 1 })
    {
        SCOPED_TRACE (quality);
        backend.setQuality (quality);
        StemMap stems;
        auto task = std::make_shared<ProgressMonitorTask> ("Separate Tracks");
        ASSERT_TRUE (song.process (backend, stems, task));
        ASSERT_EQ (stems.size(), 4u);
        EXPECT_LT (worstDifference (*stems.at ("Bass"), song.mix, 0.5f), kGainTolerance);
        EXPECT_LT (worstDifference (*stems.at ("Drums"), song.mix, 0.25f), kGainTolerance);
        EXPECT_LT (worstDifference (*stems.at ("Vocals"), song.mix, 0.125f), kGainTolerance);
        EXPECT_LT (worstDifference (*stems.at ("the rest"), song.mix, 0.125f), kGainTolerance);
        EXPECT_DOUBLE_EQ (task->getProgress(), 1.0);
    }
    // The loop ended with quality 1, which overlaps by half a chunk: 352800 samples are 8 s, so 4
    // s. Quality 0 overlaps by only 0.1 s.
    EXPECT_DOUBLE_EQ (backend.chunkOverlapSeconds (352800, 44100), 4.0);
    backend.setQuality (0);
    EXPECT_DOUBLE_EQ (backend.chunkOverlapSeconds (352800, 44100), 0.1);
}

// A 6-stem file name takes all six stems from the network, while a 4-stem name expects three and
// adds the residual. A network with four outputs therefore does not fit "assets4.dat", although
// the numbers look alike.
TEST (Brimvale_BackendTest, SixStemModelAndStemCountMismatch)
{
    const auto six = stem_models::get ("gain6.onnx", { "gain", "--stems", "6", "--chunk", "44100" });
    const auto four = stem_models::get ("gain4.onnx", { "gain", "--stems", "4", "--chunk", "44100" });
    SKIP_WITHOUT_MODEL (six);
    testing_support::TempFolder folder;
    Song song (50000);

    Brimvale_Backend backend;
    backend.setModelFile (installAs (six, folder, "assets3.dat").getFullPathName().toWideCharPointer());
    EXPECT_EQ (backend.getStemCount(), 6);
    StemMap stems;
    ASSERT_TRUE (song.process (backend, stems, {}, true)); // the 6-stem bundle ignores "UseGpu"
    EXPECT_EQ (stems.size(), 6u);
    EXPECT_LT (worstDifference (*stems.at ("Piano"), song.mix, 2.0f), kGainTolerance);

    stem_models::LogCapture log;
    backend.setModelFile (installAs (four, folder, "assets4.dat").getFullPathName().toWideCharPointer());
    // A fresh map, so that it can be seen that a refused model adds no stems.
    StemMap untouched;
    EXPECT_FALSE (song.process (backend, untouched));
    EXPECT_TRUE (untouched.empty());
    EXPECT_TRUE (log.contains ("Brimvale model stem count mismatch: selected 4-stem model expects 3 model output stems, "
                               "but the model has 4"));
}

TEST (Brimvale_BackendTest, NothingToRunIsReportedClearly)
{
    // No network file is needed here, so only the runtime itself is asked for.
    if (! stem_models::runtimeAvailable())
        GTEST_SKIP() << "ONNX Runtime library not available";
    testing_support::TempFolder folder;
    Brimvale_Backend backend;
    Song song (1000);
    StemMap stems;
    EXPECT_FALSE (song.process (backend, stems)); // no model selected
    // Null channel pointers must give false as well, still with no model selected.
    const float* none[2] = { nullptr, nullptr };
    EXPECT_FALSE (backend.Process (none, 10, stems, {}, false));

    stem_models::LogCapture log;
    const auto missing = folder / "assets4.dat";
    backend.setModelFile (missing.getFullPathName().toWideCharPointer());
    EXPECT_FALSE (song.process (backend, stems));
    // The user's message names the file and the folder to put it in. getLastError returns it bare;
    // the log puts "Brimvale model load failed: " in front.
    const auto expected = "No stem separation model is installed: put the model file \"assets4.dat\" into "
                          + folder.get().getFullPathName();
    EXPECT_EQ (juce::String (backend.getLastError()), expected);
    EXPECT_TRUE (log.contains ("Brimvale model load failed: " + expected));
    EXPECT_FALSE (backend.getEngine().isModelLoaded());
}

TEST (Brimvale_BackendTest, AModelDeclaringAnEndlessChunkIsRefusedWithASentence)
{
    // The file can say anything; its chunk buffers would take many GiB before the first run.
    const auto model = stem_models::get ("gain-endless.onnx", { "gain", "--stems", "3", "--chunk", "2147483647" });
    SKIP_WITHOUT_MODEL (model);
    testing_support::TempFolder folder;
    Brimvale_Backend backend;
    backend.setModelFile (installAs (model, folder, "assets4.dat").getFullPathName().toWideCharPointer());
    Song song (44100);
    StemMap stems;
    stem_models::LogCapture log;
    EXPECT_FALSE (song.process (backend, stems));
    EXPECT_TRUE (stems.empty());
    EXPECT_EQ (juce::String (backend.getLastError()),
               "Stem separation failed: The stem model asks for chunks of 2147483647 samples (811.6 minutes of audio); "
               "at most 5.0 minutes are accepted, so this model cannot be used");
    // A refused model is a failure, not a cancel, and callers can tell the two apart here.
    EXPECT_FALSE (backend.wasLastRunCancelled());
}

// Stems are compared with ==, not within a tolerance: chunks that finish in another order must
// still be added up to the same bits.
TEST (Brimvale_BackendTest, AnyWorkerCountGivesTheStemsOfOneWorker)
{
    // A network whose every output sample depends on a whole frame, at half-chunk overlap: six
    // 8 s chunks, run one at a time and three at once on the runtime's shared session.
    const auto model = stem_models::get ("random.onnx", { "random", "--stems", "3", "--params", "2" });
    SKIP_WITHOUT_MODEL (model);
    testing_support::TempFolder folder;
    const auto file = installAs (model, folder, "assets4.dat");
    Song song (44100 * 20 + 777);
    StemMap reference;
    for (int workers : { 1, 3 })
    {
        SCOPED_TRACE (workers);
        Brimvale_Backend backend;
        backend.setQuality (1);
        backend.setWorkerCount (workers);
        EXPECT_EQ (backend.resolvedWorkerCount(), workers);
        backend.setModelFile (file.getFullPathName().toWideCharPointer());
        stem_models::LogCapture log;
        StemMap stems;
        ASSERT_TRUE (song.process (backend, stems));
        // Each run gets its worker's share of the cores, set on the session, not left to the runtime.
        const int share = (usableCoreCount() + workers - 1) / workers;
        // The line's exact text is known only where no performance cores are found; elsewhere its
        // worker number depends on the machine.
        if (findPerformanceCores().isEmpty())
            EXPECT_TRUE (log.contains ("Brimvale CPU intra-op threads: " + juce::String (share) + ", performance-core workers: 0"));
        EXPECT_TRUE (log.contains ("Brimvale separation workers: " + juce::String (workers) + ", intra-op threads per run: "
                                   + juce::String (share)));
        ASSERT_EQ (stems.size(), 4u);
        if (workers == 1)
        {
            // Copies the map, whose shared pointers keep the first run's samples alive after its
            // backend is gone.
            reference = stems;
            continue;
        }
        for (const auto& [name, samples] : reference)
            EXPECT_TRUE (*stems.at (name) == *samples) << name;
    }
}

// Tells the configured worker count from the runs that memory allows at once: the log still says 3
// workers, but the thread share is worked out for one run.
TEST (Brimvale_BackendTest, ChunksThatFitFewAtOnceShareEveryCore)
{
    // A 45 s chunk leaves memory for one run at a time: that run gets the cores of all three
    // workers, not a third of them.
    const auto model = stem_models::get ("gain-45s.onnx", { "gain", "--stems", "3", "--chunk", "1984500" });
    SKIP_WITHOUT_MODEL (model);
    // The rest of the test relies on this: if the budget let two runs through, the share expected
    // below would be wrong.
    ASSERT_EQ (Brimvale_Backend::workersWithinMemory (3, 1984500, 44100 * 20, 4), 1);
    testing_support::TempFolder folder;
    Brimvale_Backend backend;
    backend.setQuality (1);
    backend.setWorkerCount (3);
    backend.setModelFile (installAs (model, folder, "assets4.dat").getFullPathName().toWideCharPointer());
    Song song (44100 * 20);
    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE (run);
        // A new capture for each round; otherwise the line logged in the first round would be
        // found again in the second, where it must be missing.
        stem_models::LogCapture log;
        StemMap stems;
        ASSERT_TRUE (song.process (backend, stems));
        EXPECT_EQ (stems.size(), 4u);
        const auto line = "Brimvale separation workers: 3, intra-op threads per run: ";
        if (run == 0)
            EXPECT_TRUE (log.contains (line + juce::String (std::max (1, usableCoreCount()))));
        else // the session made for this song serves the next one of its length as it stands
            EXPECT_FALSE (log.containsStartOf (line));
    }
}

TEST (Brimvale_BackendTest, ChunksAtOnceStayWithinTheMemoryBudget)
{
    // Each run in flight holds the network's working memory: long songs leave room for fewer.
    struct Case
    {
        const char* name;
        int workers;
        int64_t seconds;
        int expected;
    };
    // The result is the smaller of what the workers and the memory allow, and at least 1. A
    // 4-minute song has room for 5 runs of 8 s chunks, so 8 workers are cut to 5 and 2 stay 2. The
    // 3-hour song still gets 1, since with 0 it could never be separated.
    const Case cases[] = {
        { "4-minute song, 8 cores", 8, 240, 5 },
        { "4-minute song, 2 cores", 2, 240, 2 },
        { "10-minute song, 8 cores", 8, 600, 1 },
        { "30 s song, 64 cores", 64, 30, 7 },
        { "3-hour song", 8, 3 * 3600, 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Brimvale_Backend::workersWithinMemory (c.workers, 352800, c.seconds * 44100, 3), c.expected) << c.name;
}

// Asking for the GPU where its model file is missing must not fail the separation: the call
// succeeds, the log gives the reasons and the stems are those of the CPU model. The first two
// messages are matched by their start because more text follows.
TEST (Brimvale_BackendTest, GpuWithoutSupportPackageFallsBackToTheCpu)
{
    const auto model = stem_models::get ("gain.onnx", { "gain", "--stems", "3", "--chunk", "44100", "--gains", "0.5,0.25,0.125" });
    SKIP_WITHOUT_MODEL (model);
    testing_support::TempFolder folder;
    Brimvale_Backend backend;
    backend.setModelFile (installAs (model, folder, "assets4.dat").getFullPathName().toWideCharPointer());
    stem_models::LogCapture log;
    Song song (30000);
    StemMap stems;
    ASSERT_TRUE (song.process (backend, stems, {}, true));
    EXPECT_TRUE (log.containsStartOf ("Brimvale CUDA unavailable; using the CPU model. ONNX model file does not exist: "));
    EXPECT_TRUE (log.containsStartOf ("Disabling use GPU. Brimvale GPU model file is missing: "));
    EXPECT_TRUE (log.contains ("Brimvale inference provider: CPUExecutionProvider"));
    EXPECT_LT (worstDifference (*stems.at ("the rest"), song.mix, 0.125f), kGainTolerance);
}

TEST (Brimvale_BackendTest, CancelStopsWithinOneChunkAndKeepsTheStems)
{
    // 0.1 s chunks at half overlap: about 800 chunks, so the run outlasts the cancel's way here.
    const auto model = stem_models::get ("gain-short.onnx", { "gain", "--stems", "3", "--chunk", "4410" });
    SKIP_WITHOUT_MODEL (model);
    testing_support::TempFolder folder;
    Brimvale_Backend backend;
    backend.setQuality (1);
    backend.setModelFile (installAs (model, folder, "assets4.dat").getFullPathName().toWideCharPointer());

    Song song (44100 * 40);
    auto task = std::make_shared<ProgressMonitorTask> ("Separate Tracks");
    StemMap stems;
    // An earlier result the cancelled run must leave alone. The copy below shares its pointer, and
    // comparing the maps compares pointers, so a replaced entry shows even if its samples are
    // equal.
    stems["Bass"] = std::make_shared<std::vector<float>> (3, 1.0f);
    const auto before = stems;
    std::atomic<double> progressAtCancel { -1.0 };
    std::thread canceller ([&]
    {
        // Waits for the first progress, so that the cancel hits a run that is under way.
        while (task->getProgress() <= 0.0)
        {
        }
        backend.cancel();
        progressAtCancel = task->getProgress(); // no less than when the cancel landed
    });
    stem_models::LogCapture log;
    const bool separated = song.process (backend, stems, task);
    canceller.join();
    if (progressAtCancel.load() >= 1.0)
        GTEST_SKIP() << "the separation ended before the cancel thread got to run: nothing to judge";
    EXPECT_FALSE (separated);
    EXPECT_EQ (stems, before);
    // The splitter reports "Aborted" with the chunks it completed: at most one after the cancel
    // (progress is a whole percentage, hence the extra percent).
    EXPECT_LE (task->getProgress(), progressAtCancel.load() + 0.01 + 1.0e-9);
    // A cancel is not logged as a failure.
    EXPECT_FALSE (log.containsStartOf ("Brimvale stem separation failed"));

    // The next call starts afresh.
    Song shortSong (20000);
    // The earlier cancel must not stick to the backend and stop this run too.
    EXPECT_TRUE (shortSong.process (backend, stems));
}

// Two threads share one backend and a third caller changes its model. The runs may go in either
// order, and the second may start before or after the change; both files are copies of one
// network, so the expected gains hold in each case.
TEST (Brimvale_BackendTest, ConcurrentCallsAreSerialisedAndModelChangesWait)
{
    const auto model = stem_models::get ("gain.onnx", { "gain", "--stems", "3", "--chunk", "44100", "--gains", "0.5,0.25,0.125" });
    SKIP_WITHOUT_MODEL (model);
    testing_support::TempFolder folder;
    Brimvale_Backend backend;
    backend.setModelFile (installAs (model, folder, "assets4.dat").getFullPathName().toWideCharPointer());

    Song song (44100 * 12 + 77);
    StemMap results[2];
    bool ok[2] = {};
    auto task = std::make_shared<ProgressMonitorTask> ("Separate Tracks");
    std::thread first ([&] { ok[0] = song.process (backend, results[0], task); });
    std::thread second ([&] { ok[1] = song.process (backend, results[1]); });

    // Only the first run reports to this task, so progress above 0 means it has got hold of the
    // backend and the model change below comes after its start.
    while (task->getProgress() <= 0.0)
        std::this_thread::yield();
    // Selecting another model while a separation runs waits for it to end: the first run's last
    // progress report (1.0) comes before it lets go of the backend.
    testing_support::TempFolder other;
    backend.setModelFile (installAs (model, other, "assets4.dat").getFullPathName().toWideCharPointer());
    // Read before the joins: after first.join() the progress would be 1.0 even if the change had
    // not waited.
    const bool finishedBeforeChange = task->getProgress() >= 1.0;
    first.join();
    second.join();
    EXPECT_TRUE (finishedBeforeChange);

    for (int i = 0; i < 2; ++i)
    {
        ASSERT_TRUE (ok[i]);
        EXPECT_LT (worstDifference (*results[i].at ("Drums"), song.mix, 0.25f), kGainTolerance);
        EXPECT_LT (worstDifference (*results[i].at ("the rest"), song.mix, 0.125f), kGainTolerance);
    }
}

// These networks return masks, and the backend turns them into audio. With a mask of 1, each of
// the three stems equals the mix, so the residual is 1 - 3 = -2 times the mix. It carries the
// errors of all three stems, hence three times the tolerance.
TEST (Brimvale_BackendTest, NeuralOnlyBundleReconstructsAndLowPasses)
{
    const auto unit = stem_models::get ("mask.onnx", { "mask", "--stems", "3" });
    const auto lowPass = stem_models::get ("lowpass.onnx", { "mask", "--stems", "3", "--cutoff", "100" });
    SKIP_WITHOUT_MODEL (unit);
    testing_support::TempFolder folder;
    Song song (352800 + 100000);

    Brimvale_Backend backend;
    backend.setQuality (0);
    backend.setModelFile (installAs (unit, folder, "assets4.dat").getFullPathName().toWideCharPointer());
    StemMap stems;
    ASSERT_TRUE (song.process (backend, stems));
    EXPECT_LT (worstDifference (*stems.at ("Vocals"), song.mix, 1.0f), kMaskTolerance);
    EXPECT_LT (worstDifference (*stems.at ("the rest"), song.mix, -2.0f), 3.0f * kMaskTolerance);

    // Cut-off at bin 100 of 2048 (2153 Hz): 440 Hz passes, 3000 Hz does not.
    testing_support::TempFolder other;
    backend.setModelFile (installAs (lowPass, other, "assets4.dat").getFullPathName().toWideCharPointer());
    ASSERT_TRUE (song.process (backend, stems));
    const float* bass = stems.at ("Bass")->data();
    // The range avoids both ends of the song but spans sample 352800, where its first 8 s end. It
    // stays below the 452800 samples of one channel, so nothing of the second channel is read.
    const size_t from = 20000, to = 420000;
    EXPECT_NEAR (amplitudeAt (bass, from, to, 440.0), amplitudeAt (song.mix.data(), from, to, 440.0), 0.002);
    // Makes sure the mix has a 3000 Hz tone at all; without it the next check would pass with
    // nothing filtered out.
    EXPECT_GT (amplitudeAt (song.mix.data(), from, to, 3000.0), 0.15);
    EXPECT_LT (amplitudeAt (bass, from, to, 3000.0), 0.002);
}

// Calls the residual step directly, without a separation, so the model path need not exist: its
// file name alone selects four stems.
TEST (Brimvale_BackendTest, ResidualAndModelFileRules)
{
    if (! stem_models::runtimeAvailable())
        GTEST_SKIP() << "ONNX Runtime library not available";
    Brimvale_Backend backend;
    backend.setModelFile (L"/models/assets4.dat");
    std::vector<float> silence (8, 0.0f);
    StemMap stems;
    for (const char* name : { "Bass", "Drums", "Vocals" })
        stems[name] = std::make_shared<std::vector<float>> (8, 0.25f);
    (*stems["Drums"])[3] = std::nanf ("");
    // Two channels of 4 samples each. Silence minus three stems of 0.25 gives -0.75, and index 3,
    // where Drums is not a number, must come out as 0 rather than pass the bad value on.
    ASSERT_TRUE (backend.synthesizeResidualStem (silence, 4, stems));
    EXPECT_FLOAT_EQ ((*stems.at ("the rest"))[0], -0.75f);
    EXPECT_EQ ((*stems.at ("the rest"))[3], 0.0f);

    stem_models::LogCapture log;
    // With one of the three stems gone the residual would contain that stem's sound, so the call
    // fails instead.
    stems.erase ("Vocals");
    EXPECT_FALSE (backend.synthesizeResidualStem (silence, 4, stems));
    EXPECT_TRUE (log.contains ("Brimvale 4-stem residual synthesis failed: missing Bass, Drums, or Vocals output"));

    // "assets3" alone does not decide: assets3.dat has 6 stems, but assets3fmx.dat and
    // assets3f32.onnx have 4. An unknown name counts as 6.
    for (const auto& [name, count] : { std::pair<const char*, int> { "assets4.dat", 4 }, { "assets3.dat", 6 },
                                       { "assets3fmx.dat", 4 }, { "assets3f32.onnx", 4 }, { "other.dat", 6 } })
        EXPECT_EQ (Brimvale_Backend::stemCountForModelFile (juce::File ("/m").getChildFile (name)), count) << name;
    // The list of stem names and the network's outputs have different orders: Drums comes first
    // here, Bass in getModelStemNames. Using one order for the other would swap the two stems.
    // Without an argument six names come back, although the selected file has four stems.
    EXPECT_EQ (backend.getStemNames (4), (std::vector<std::string> { "Drums", "Bass", "the rest", "Vocals" }));
    EXPECT_EQ (backend.getStemNames().size(), 6u);
    EXPECT_EQ (backend.getModelStemNames(), (std::vector<std::string> { "Bass", "Drums", "Vocals" }));
}
