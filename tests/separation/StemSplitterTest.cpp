/*
 * These tests drive the splitter with fake models in place of a neural network, so that each
 * expected stem can be worked out from the input. A fake hands out a StemInference holding shapes
 * and a run function; separate() feeds it chunks, and the fake passes its output back through a
 * callback while its buffer still exists. One fake is linear, which lets stems be compared with
 * the scaled mix; the other is non-linear and counts its runs atomically, for the tests with
 * several workers. Audio is planar throughout: all samples of one channel, then the next. A rate
 * of 1000 Hz with chunks of 1000 samples keeps the arithmetic simple, 0.1 s being 100 samples.
 */
#include "separation/StemSplitter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

namespace
{
// Absolute tolerance for float rounding where cross-faded chunks are summed; the tests that need
// bit-exact results compare with == instead.
constexpr float kTolerance = 1.0e-6f;

// A model of chunk length `chunk` whose stem s is gains[s] x input; counts its runs.
struct GainModel
{
    explicit GainModel (std::vector<float> g) : gains (std::move (g)) {}

    std::vector<float> gains;
    int chunk = 1000;
    int runs = 0;
    // Receives the zero-based index of the run about to start, because it is called before runs is
    // incremented.
    std::function<void (int run)> beforeRun;
    // May change the values or the length of the output; the element count passed on is taken
    // afterwards, so a shortened vector is reported as shorter.
    std::function<void (std::vector<float>&)> alterOutput;
    // While empty, the shape the splitter asked for is passed back. Setting it changes only the
    // reported shape, not the data.
    std::vector<int64_t> outputShapeOverride;

    // The run function captures this, so the model must stay alive and in place for as long as the
    // returned object is used. In return, fields changed after this call still affect later runs.
    StemInference inference()
    {
        StemInference inf;
        inf.inputShape = { 1, 2, chunk };
        inf.outputShape = { 1, (int64_t) gains.size(), 2, chunk };
        inf.run = [this] (const std::vector<float>& input, const std::vector<int64_t>&, const std::vector<int64_t>& outShape,
                          const StemInference::OutputCallback& onOutput)
        {
            if (beforeRun)
                beforeRun (runs);
            ++runs;
            // The input holds both channels of a chunk, 2000 values here, so three gains give 6000
            // values: stem by stem, and channel by channel within a stem.
            std::vector<float> out (gains.size() * input.size());
            for (size_t s = 0; s < gains.size(); ++s)
                for (size_t i = 0; i < input.size(); ++i)
                    out[s * input.size() + i] = gains[s] * input[i];
            if (alterOutput)
                alterOutput (out);
            const auto& shape = outputShapeOverride.empty() ? outShape : outputShapeOverride;
            // The buffer is local to this call, so the receiver has to use or copy the data before
            // the callback returns.
            return onOutput (out.data(), out.size(), shape.data(), shape.size());
        };
        return inf;
    }
};

// Each channel has its own frequency and offset, so swapped or mixed channels show up in a
// comparison. Channel 0 starts at exactly 0 and channel 1 at 0.1; ParallelModel relies on that
// zero to recognise the first chunk.
std::vector<float> testSignal (int channels, int samples)
{
    std::vector<float> x ((size_t) channels * (size_t) samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            x[(size_t) c * (size_t) samples + (size_t) i] = std::sin (0.01f * (float) i * (float) (c + 1)) + 0.1f * (float) c;
    return x;
}

// Builds a splitter whose stems are named s0, s1 and so on. The stem count must match the number
// of gains in the model, since a differing output shape is rejected.
StemSplitter makeSplitter (double overlapSeconds, int stems, int rate = 1000)
{
    StemSplitter::Config config;
    config.sampleRate = rate;
    config.setOverlapSeconds (overlapSeconds);
    // Emptied first so that the list holds exactly the names added below.
    config.stemNames.clear();
    for (int s = 0; s < stems; ++s)
        config.stemNames.add ("s" + juce::String (s));
    return StemSplitter (config);
}
} // namespace

TEST (StemSplitterTest, GainStemsEqualGainTimesMixAcrossChunkSeams)
{
    // Overlap 0 (plain concatenation), a short cross-fade and half a chunk; songs that end on,
    // just after and well inside a chunk.
    for (double overlap : { 0.0, 0.1, 0.5 })
        for (int samples : { 1000, 4321, 9001 })
        {
            SCOPED_TRACE (testing::Message() << "overlap " << overlap << " samples " << samples);
            // The gains include a negative one and one that lifts the signal above 1.0, so a lost
            // sign or clipping would be noticed.
            GainModel model ({ 0.5f, -0.25f, 2.0f });
            const auto splitter = makeSplitter (overlap, 3);
            const auto audio = testSignal (2, samples);
            // The two empty arguments are the progress and cancel callbacks; separation has to
            // work without either.
            const auto result = splitter.separate (model.inference(), audio, 2, samples, 1000.0, {}, {});
            ASSERT_TRUE (result.ok) << result.message;
            EXPECT_EQ (result.message, "Separated 3 stems");
            EXPECT_EQ (result.numSamples, samples);
            for (int s = 0; s < 3; ++s)
            {
                const auto& stem = *result.stems.at ("s" + std::to_string (s));
                ASSERT_EQ (stem.size(), audio.size());
                // Cross-fade weights have to add up to 1 at every sample for this to hold,
                // including at the song's first and last samples.
                for (size_t i = 0; i < audio.size(); ++i)
                    ASSERT_NEAR (stem[i], model.gains[(size_t) s] * audio[i], kTolerance) << "sample " << i;
            }
        }
}

TEST (StemSplitterTest, ChunkPlanFollowsTheOverlap)
{
    StemSplitter::Config config;
    config.setOverlapSeconds (0.1);
    config.stemNames = { "a", "b", "c", "d" };
    const StemSplitter splitter (config);
    // At 44100 Hz an overlap of 0.1 s is 4410 samples, so each chunk starts 348390 samples after
    // the one before. The minute of audio, 2646000 samples, is lengthened by one overlap at each
    // end to 2654820.
    const auto plan = splitter.makeChunkPlan ({ 1, 2, 352800 }, 44100 * 60);
    EXPECT_EQ (plan.overlap, 4410);
    EXPECT_EQ (plan.hop, 352800 - 4410);
    EXPECT_EQ (plan.fade, 4410);
    EXPECT_TRUE (plan.padded);
    EXPECT_EQ (plan.length, 44100 * 60 + 8820);
    EXPECT_EQ (plan.outputShape, (std::vector<int64_t> { 1, 4, 2, 352800 }));

    // 8820 is exactly twice the overlap: a song of that length is not yet padded, which pins the
    // comparison at its boundary.
    EXPECT_FALSE (splitter.makeChunkPlan ({ 1, 2, 352800 }, 8820).padded);

    // A song of nearly 2^31 samples (13.5 hours at 44100 Hz): lengths and counts do not wrap.
    const int64_t longest = 2147483000;
    // The padded length, 2147491820, is above the largest 32-bit signed value, 2147483647, so
    // 32-bit arithmetic would wrap here. Rounding up the division by the hop of 348390 gives 6165
    // chunks.
    const auto big = splitter.makeChunkPlan ({ 1, 2, 352800 }, longest);
    EXPECT_EQ (big.length, longest + 8820);
    EXPECT_EQ (big.chunkCount, (longest + 8820 + big.hop - 1) / big.hop);
    EXPECT_EQ (splitter.makeChunkPlan ({ 1, 2 }, 100).chunkSamples, 352800); // shape without a length
    // A negative overlap is raised to zero, not stored as given.
    config.setOverlapSeconds (-1.0);
    EXPECT_EQ (config.getOverlapSeconds(), 0.0);
    // Four divisions mean a hop of a quarter chunk, 88200 samples; the remaining 264600 samples
    // overlap, which is 6 seconds.
    config.setOverlapFromDivisions (4);
    EXPECT_DOUBLE_EQ (config.getOverlapSeconds(), (352800 - 88200) / 44100.0);
}

// Stems are stereo whatever the source: a mono source is copied to both channels, and from three
// channels the first two are used.
TEST (StemSplitterTest, MonoAndThreeChannelSources)
{
    GainModel model ({ 1.0f });
    const auto splitter = makeSplitter (0.1, 1);
    const auto mono = testSignal (1, 2500);
    auto r = splitter.separate (model.inference(), mono, 1, 2500, 1000.0, {}, {});
    ASSERT_TRUE (r.ok);
    const auto& stem = *r.stems.at ("s0");
    for (size_t i = 0; i < 2500; ++i)
    {
        ASSERT_NEAR (stem[i], mono[i], kTolerance);
        // The second stem channel starts at index 2500, right after the 2500 samples of the first.
        ASSERT_NEAR (stem[2500 + i], mono[i], kTolerance);
    }

    const auto three = testSignal (3, 2500);
    r = splitter.separate (model.inference(), three, 3, 2500, 1000.0, {}, {});
    ASSERT_TRUE (r.ok);
    // 5000 values are two channels of 2500, so the same index addresses the stem and the first two
    // source channels; the third channel starts at 5000 and is not reached.
    for (size_t i = 0; i < 5000; ++i)
        ASSERT_NEAR ((*r.stems.at ("s0"))[i], three[i], kTolerance);
}

// Every case has to end as a failure, not as a cancel, with its exact message and no stems. The
// cases cover checks made on the arguments and declared shapes as well as checks on what a run
// returns.
TEST (StemSplitterTest, BadInputAndModelOutputFailWithTheirMessages)
{
    struct Case
    {
        const char* name;
        // Works on references, so a case can spoil the model, the inference object, the channel
        // count or the rate without touching the others.
        std::function<void (GainModel&, StemInference&, int& channels, double& rate)> setUp;
        std::string message;
    };
    // Some figures follow from the common set-up of 2 channels, 3000 samples and 1000 Hz. Claiming
    // 5 channels needs 15000 values where 6000 exist. Dropping one element leaves 3999 against a
    // shape of 4000. A chunk of 2147483647 samples lasts 2147483647 / 60000 = 35791.4 minutes.
    const Case cases[] = {
        { "no model", [] (GainModel&, StemInference& inf, int&, double&) { inf = {}; },
          "Stem model is not loaded or has no input/output tensor metadata" },
        { "wrong rate", [] (GainModel&, StemInference&, int&, double& rate) { rate = 48000.0; },
          "Expected 1000 Hz audio, got 48000 Hz" },
        { "no channels", [] (GainModel&, StemInference&, int& channels, double&) { channels = 0; }, "Audio buffer is empty" },
        { "short vector", [] (GainModel&, StemInference&, int& channels, double&) { channels = 5; },
          "Audio sample vector is smaller than the supplied channel/sample dimensions" },
        { "rank 3", [] (GainModel& m, StemInference&, int&, double&) { m.outputShapeOverride = { 1, 2, 1000 }; },
          "Expected ONNX output rank 4, got rank 3" },
        { "stem count", [] (GainModel& m, StemInference&, int&, double&) { m.outputShapeOverride = { 1, 4, 2, 1000 }; },
          "Unexpected Stem model output shape: [1, 4, 2, 1000]" },
        { "element count", [] (GainModel& m, StemInference&, int&, double&)
          { m.alterOutput = [] (std::vector<float>& out) { out.pop_back(); }; },
          "Stem model output tensor element count does not match the expected stem output" },
        // A model file can declare any input length: one of 2^31 - 1 samples would take many GiB.
        { "chunk of 2^31 - 1 samples", [] (GainModel&, StemInference& inf, int&, double&) { inf.inputShape = { 1, 2, 2147483647 }; },
          "The stem model asks for chunks of 2147483647 samples (35791.4 minutes of audio); at most 5.0 minutes are "
          "accepted, so this model cannot be used" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        GainModel model ({ 1.0f, 1.0f });
        auto inf = model.inference();
        int channels = 2;
        double rate = 1000.0;
        // The inference object already exists here, yet changes a case makes to the model still
        // count, because the run function reads the model's fields when it is called.
        c.setUp (model, inf, channels, rate);
        const auto audio = testSignal (2, 3000);
        const auto r = makeSplitter (0.1, 2).separate (inf, audio, channels, 3000, rate, {}, {});
        EXPECT_FALSE (r.ok);
        EXPECT_FALSE (r.cancelled);
        EXPECT_EQ (r.message, c.message);
        EXPECT_TRUE (r.stems.empty());
    }
}

TEST (StemSplitterTest, NonFiniteModelOutput)
{
    GainModel model ({ 1.0f });
    // Index 5 is an early sample of the first channel, well inside the 500-sample song.
    model.alterOutput = [] (std::vector<float>& out) { out[5] = std::numeric_limits<float>::quiet_NaN(); };
    const auto audio = testSignal (2, 500);
    auto splitter = makeSplitter (0.0, 1);
    // Both settings must give the same failure, so restoring the level after the model may neither
    // hide the bad value nor change the message.
    for (bool normalize : { false, true })
    {
        SCOPED_TRACE (normalize ? "normalised" : "as given");
        StemSplitter::Config config = splitter.getConfig();
        config.normalize = normalize;
        const auto r = StemSplitter (config).separate (model.inference(), audio, 2, 500, 1000.0, {}, {});
        EXPECT_FALSE (r.ok);
        EXPECT_FALSE (r.cancelled);
        EXPECT_EQ (r.message, "Stem model produced non-finite samples");
        EXPECT_TRUE (r.stems.empty());
    }

    // Infinity too.
    model.alterOutput = [] (std::vector<float>& out) { out.back() = -std::numeric_limits<float>::infinity(); };
    EXPECT_FALSE (splitter.separate (model.inference(), audio, 2, 500, 1000.0, {}, {}).ok);
}

// The model is linear, so the factor used to normalise cancels out when the level is restored, but
// the mean does not: it is removed before the gain and added back whole. A sample 1.0 above the
// mean therefore comes back 0.5 above it.
TEST (StemSplitterTest, NormalisedInputIsRestoredToItsLevel)
{
    GainModel model ({ 0.5f });
    StemSplitter::Config config;
    config.sampleRate = 1000;
    config.setOverlapSeconds (0.2);
    config.normalize = true;
    config.stemNames = { "only" };
    auto audio = testSignal (2, 3500);
    // Moves the signal well away from zero mean and unit level, so that skipping either step of
    // the restoring would be visible.
    for (auto& v : audio)
        v = 3.0f * v + 0.7f;
    const auto r = StemSplitter (config).separate (model.inference(), audio, 2, 3500, 1000.0, {}, {});
    ASSERT_TRUE (r.ok) << r.message;
    // Normalising, scaling by 0.5 and restoring gives 0.5 (x - mean) + mean.
    double mean = 0.0;
    // Averages the two channels first, the second one starting at index 3500, which gives one mean
    // shared by both.
    for (size_t i = 0; i < 3500; ++i)
        mean += (audio[i] + audio[3500 + i]) / 2.0;
    mean /= 3500.0;
    // The tolerance is wider than elsewhere because the samples are larger and pass through extra
    // float steps.
    for (size_t i = 0; i < audio.size(); ++i)
        ASSERT_NEAR ((*r.stems.at ("only"))[i], 0.5 * (audio[i] - mean) + mean, 1.0e-4);
}

TEST (StemSplitterTest, CancelStopsBetweenOrDuringChunks)
{
    // 10 chunks of 1000 samples, no overlap.
    struct Case
    {
        const char* name;
        bool duringRun;
        int expectedPercent;
        int expectedChunks;
    };
    // In the first case the progress callback requests the stop at 20 percent, after two of ten
    // chunks, so no third run begins. In the second the request comes as the third run starts;
    // this model ignores it and finishes, so that chunk is counted and the report says 30 percent.
    for (const auto& c : { Case { "before the third chunk", false, 20, 2 }, Case { "inside the third run", true, 30, 3 } })
    {
        SCOPED_TRACE (c.name);
        GainModel model ({ 1.0f });
        std::atomic<bool> stop { false };
        std::vector<std::pair<juce::String, int>> reports;
        if (c.duringRun)
            model.beforeRun = [&] (int run) { if (run == 2) stop = true; };
        const auto audio = testSignal (2, 10000);
        const auto r = makeSplitter (0.0, 1).separate (
            model.inference(), audio, 2, 10000, 1000.0,
            [&] (const juce::String& stage, int percent)
            {
                reports.emplace_back (stage, percent);
                if (! c.duringRun && percent == 20)
                    stop = true;
            },
            [&] { return stop.load(); });
        EXPECT_FALSE (r.ok);
        EXPECT_TRUE (r.cancelled);
        EXPECT_EQ (r.message, "Aborted");
        EXPECT_EQ (r.chunkCount, c.expectedChunks);
        EXPECT_TRUE (r.stems.empty());
        EXPECT_EQ (model.runs, c.expectedChunks);
        ASSERT_FALSE (reports.empty());
        // The last report names the cancel and keeps the percentage reached, instead of jumping to
        // 0 or 100.
        EXPECT_EQ (reports.back(), std::make_pair (juce::String ("Aborted"), c.expectedPercent));
    }
}

TEST (StemSplitterTest, ShortFinalChunkIsMirroredOrZeroFilled)
{
    // Two chunks of 1000 without overlap: the second holds 700 (mirrored) or 300 (zeros) samples.
    for (int tail : { 700, 300 })
    {
        SCOPED_TRACE (tail);
        GainModel model ({ 1.0f });
        std::vector<float> lastInput;
        auto inf = model.inference();
        // A copy of the original function, captured by value below. Calling inf.run from inside
        // its own replacement would recurse without end.
        auto run = inf.run;
        inf.run = [&, run] (const std::vector<float>& in, const std::vector<int64_t>& a, const std::vector<int64_t>& b,
                            const StemInference::OutputCallback& cb)
        {
            // Overwritten on each run, so after separate() it holds the input of the final chunk.
            lastInput = in;
            return run (in, a, b, cb);
        };
        const int n = 1000 + tail;
        const auto audio = testSignal (2, n);
        ASSERT_TRUE (makeSplitter (0.0, 1).separate (inf, audio, 2, n, 1000.0, {}, {}).ok);
        for (int j = tail; j < 1000; ++j)
        {
            // Mirroring leaves out the edge sample: with 700 samples, position 700 repeats 698 and
            // position 999 repeats 399. With 300 samples the mirror would need index -1 from
            // position 599 on, so the rest is zeros. Only the first channel is examined.
            const float expected = tail > 501 ? lastInput[(size_t) (2 * tail - 2 - j)] : 0.0f;
            // Exact equality is right here, since filled positions are plain copies or zeros.
            ASSERT_EQ (lastInput[(size_t) j], expected) << j;
        }
    }
}

namespace
{
// A model whose stems depend on the whole chunk non-linearly (a chunk-wide level and a curve),
// so that any change in what a chunk sees or how chunks are summed shows in the stems. Its
// worker runs count what they do, for the cancel cases.
struct ParallelModel
{
    int chunk = 1000;
    // Atomic because the runs of several workers update them at the same time. inRun counts the
    // runs not yet returned, including time spent in the output callback.
    std::atomic<int> started { 0 }, delivered { 0 }, inRun { 0 }, startedAfterStop { 0 };
    std::atomic<bool>* stop = nullptr;
    // When set, stop must be set as well, because a held run reads it in a loop.
    std::function<bool (bool firstChunk)> holdUntilStop; // true: the run waits for the stop
    // Compared with the order in which runs start, not with the chunk number; -1 never matches.
    int failAtRun = -1;

    // Each call gives a separate function object over the same model, so the counters add up over
    // all workers.
    StemInference::RunFunction runFunction()
    {
        return [this] (const std::vector<float>& input, const std::vector<int64_t>&, const std::vector<int64_t>& outShape,
                       const StemInference::OutputCallback& onOutput) -> juce::Result
        {
            const int index = started++;
            if (stop != nullptr && stop->load())
                ++startedAfterStop;
            ++inRun;
            // Lowers the count on every way out, early failures included. The destructor runs only
            // after the returned expression is evaluated, so a run still waiting inside onOutput
            // counts as being in its run.
            struct Leave
            {
                std::atomic<int>& n;
                ~Leave() { --n; }
            } leave { inRun };
            // Without overlap only the first chunk starts where the test signal does, at 0.
            if (holdUntilStop != nullptr && holdUntilStop (input[0] == 0.0f))
            {
                while (! stop->load())
                    std::this_thread::yield();
                return juce::Result::fail ("terminated"); // as the runtime reports a terminated run
            }
            if (index == failAtRun)
                return juce::Result::fail ("the network broke");
            double level = 0.0;
            for (float v : input)
                level += (double) v * v;
            // The factor is 1 / (1 + RMS) over both channels of the chunk: an RMS of 1 gives 0.5.
            // One different input sample therefore alters the whole chunk's output.
            const float scale = (float) (1.0 / (1.0 + std::sqrt (level / (double) input.size())));
            std::vector<float> out (2 * input.size());
            for (size_t i = 0; i < input.size(); ++i)
            {
                out[i] = std::tanh (2.0f * input[i]) * scale;
                out[input.size() + i] = input[i] * input[i] - scale;
            }
            // Counted before the callback, because the callback may block until the chunk's turn
            // comes; the cancel test waits to see three such runs.
            ++delivered;
            return onOutput (out.data(), out.size(), outShape.data(), outShape.size());
        };
    }

    StemInference inference (bool offersWorkers = true)
    {
        StemInference inf;
        inf.inputShape = { 1, 2, chunk };
        inf.outputShape = { 1, 2, 2, chunk };
        inf.run = runFunction();
        // Left unset when no workers are offered, which leaves the splitter with the single run
        // function.
        if (offersWorkers)
            inf.makeWorkerRun = [this] (int) { return runFunction(); };
        return inf;
    }
};

StemSplitter parallelSplitter (int workers, double overlapSeconds, int divisions = 0)
{
    StemSplitter::Config config;
    config.sampleRate = 1000;
    config.chunkSamples = 1000;
    config.workers = workers;
    config.stemNames = { "a", "b" };
    // A positive division count takes precedence and overlapSeconds is then ignored. With 4
    // divisions the 1000-sample chunks start 250 samples apart and overlap by 750.
    if (divisions > 0)
        config.setOverlapFromDivisions (divisions);
    else
        config.setOverlapSeconds (overlapSeconds);
    return StemSplitter (config);
}
} // namespace

TEST (StemSplitterTest, WorkersGiveTheStemsOfOneWorkerSampleForSample)
{
    // Overlaps at which one sample is covered by one, two and four chunks: sums of more than two
    // terms change with their order, so the chunks must be added in chunk order.
    struct Case
    {
        const char* name;
        double overlapSeconds;
        int divisions;
    };
    const Case cases[] = { { "no overlap", 0.0, 0 }, { "0.1 s", 0.1, 0 }, { "half a chunk", 0.5, 0 }, { "three quarters", 0.0, 4 } };
    // The extra 123 samples make the length no multiple of any hop used here, so the last chunk is
    // a partial one.
    const int n = 20000 + 123;
    const auto audio = testSignal (2, n);
    for (const auto& c : cases)
    {
        ParallelModel reference;
        // The result of a single worker is the reference for every worker count at this overlap.
        const auto one = parallelSplitter (1, c.overlapSeconds, c.divisions).separate (reference.inference(), audio, 2, n, 1000.0, {}, {});
        ASSERT_TRUE (one.ok) << one.message;
        for (int workers : { 2, 3, 8 })
        {
            SCOPED_TRACE (std::string (c.name) + ", " + std::to_string (workers) + " workers");
            ParallelModel model;
            std::vector<int> percents;
            const auto many = parallelSplitter (workers, c.overlapSeconds, c.divisions)
                                  .separate (model.inference(), audio, 2, n, 1000.0,
                                             [&] (const juce::String& stage, int percent)
                                             {
                                                 EXPECT_EQ (stage, "Processing");
                                                 percents.push_back (percent);
                                             },
                                             {});
            ASSERT_TRUE (many.ok) << many.message;
            EXPECT_EQ (many.chunkCount, one.chunkCount);
            // As many runs as chunks: no chunk is computed twice or skipped when workers share
            // them out.
            EXPECT_EQ (model.started.load(), one.chunkCount);
            for (const auto& name : { "a", "b" })
                EXPECT_TRUE (*many.stems.at (name) == *one.stems.at (name)) << name;
            // Progress must not go backwards even though chunks may finish out of order, and there
            // is exactly one report per chunk, ending at 100.
            EXPECT_TRUE (std::is_sorted (percents.begin(), percents.end()));
            ASSERT_EQ ((int) percents.size(), one.chunkCount);
            EXPECT_EQ (percents.back(), 100);
        }
    }
}

TEST (StemSplitterTest, ACancelStopsEveryWorker)
{
    // 4 workers on 30 chunks. Either every worker is inside a run when the cancel comes (the
    // runtime ends them all), or the first chunk's run is held while the later ones have their
    // output and wait for their turn to add it.
    struct Case
    {
        const char* name;
        std::function<bool (bool)> hold;
        std::function<bool (const ParallelModel&)> readyToCancel;
    };
    // In the second case chunk 0 never delivers, and output is added in chunk order, so the other
    // three workers are stuck behind it: four runs active, three of them with output.
    const Case cases[] = {
        { "all inside their runs", [] (bool) { return true; }, [] (const ParallelModel& m) { return m.inRun.load() == 4; } },
        { "three waiting for their turn", [] (bool firstChunk) { return firstChunk; },
          [] (const ParallelModel& m) { return m.inRun.load() == 4 && m.delivered.load() == 3; } },
    };
    const int n = 30000;
    const auto audio = testSignal (2, n);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::atomic<bool> stop { false };
        ParallelModel model;
        model.stop = &stop;
        model.holdUntilStop = c.hold;
        // Polling the counters ties the cancel to a known state of the workers instead of to a
        // delay, which would depend on the speed of the machine.
        std::thread canceller ([&]
        {
            while (! c.readyToCancel (model))
                std::this_thread::yield();
            stop = true;
        });
        std::vector<std::pair<juce::String, int>> reports;
        // Guards the list so that the callback may come from any thread.
        std::mutex reportsMutex;
        const auto r = parallelSplitter (4, 0.0).separate (
            model.inference(), audio, 2, n, 1000.0,
            [&] (const juce::String& stage, int percent)
            {
                const std::lock_guard<std::mutex> lock (reportsMutex);
                reports.emplace_back (stage, percent);
            },
            [&] { return stop.load(); });
        // Joined before the first ASSERT below: a failing ASSERT returns from the test, and
        // destroying a thread that is still joinable ends the program.
        canceller.join();
        EXPECT_FALSE (r.ok);
        EXPECT_TRUE (r.cancelled);
        EXPECT_EQ (r.message, "Aborted");
        EXPECT_TRUE (r.stems.empty());
        EXPECT_EQ (model.inRun.load(), 0);            // every run had returned
        EXPECT_EQ (model.startedAfterStop.load(), 0); // and none began after the cancel
        // One run per worker, and no worker went on to a second chunk.
        EXPECT_EQ (model.started.load(), 4);
        EXPECT_EQ (r.chunkCount, 1); // the chunk the cancel cut short; nothing was added
        ASSERT_FALSE (reports.empty());
        // One of 30 chunks is 3.33 percent, reported as 3.
        EXPECT_EQ (reports.back(), std::make_pair (juce::String ("Aborted"), 3));
    }
}

TEST (StemSplitterTest, AFailedChunkStopsEveryWorkerWithItsMessage)
{
    // With worker runs on offer and without: the same failure, the same message.
    const int n = 30000;
    const auto audio = testSignal (2, n);
    for (bool offersWorkers : { true, false })
    {
        SCOPED_TRACE (offersWorkers ? "four workers" : "one worker: the model offers no worker runs");
        ParallelModel model;
        // The sixth run to start fails, whichever chunk it carries.
        model.failAtRun = 5;
        const auto r = parallelSplitter (4, 0.1).separate (model.inference (offersWorkers), audio, 2, n, 1000.0, {}, {});
        EXPECT_FALSE (r.ok);
        EXPECT_FALSE (r.cancelled);
        EXPECT_EQ (r.message, "the network broke");
        EXPECT_TRUE (r.stems.empty());
        EXPECT_EQ (model.inRun.load(), 0);
        // Runs 0 to 5 make six. With four workers the other three may each have begun one more
        // before they learn of the failure, hence at most nine; a single worker stops at six.
        EXPECT_LE (model.started.load(), offersWorkers ? 5 + 4 : 6);
    }
}
