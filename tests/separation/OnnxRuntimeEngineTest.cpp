/*
 * Tests the ONNX engine with small generated models: loading, running, cancelling, unloading and
 * the messages for rejected bundles. A test loads a model, asks the engine for an inference
 * object, and runs it with explicit shapes and a callback that copies the output out. The gain
 * model takes raw audio directly, while the mask model carries signal processing metadata and is
 * wrapped so that it is called in the same way. An inference object belongs to the model loaded
 * when it was made, so reloading makes it unusable. The final test covers the shape and thread
 * count helpers, which need no model.
 */
#include "StemModelFiles.h"
#include "separation/OnnxRuntimeEngine.h"
#include "support/ThreadPriorities.h"

#include <gtest/gtest.h>

namespace
{
juce::File gainModel()
{
    return stem_models::get ("gain.onnx", { "gain", "--stems", "3", "--chunk", "1000" });
}

juce::File maskModel()
{
    return stem_models::get ("mask.onnx", { "mask", "--stems", "3" });
}

// Makes a callback that replaces the contents of into with the output and reports success. It
// captures the vector by reference, so the vector must outlive the run.
StemInference::OutputCallback keep (std::vector<float>& into)
{
    return [&into] (const float* data, size_t count, const int64_t*, size_t)
    {
        into.assign (data, data + count);
        return juce::Result::ok();
    };
}
} // namespace

TEST (OnnxRuntimeEngineTest, RawAudioModelLoadsAndRunsOverCachedTensors)
{
    const auto file = gainModel();
    SKIP_WITHOUT_MODEL (file);
    OnnxRuntimeEngine engine;
    const auto loaded = engine.loadModel (file, {});
    ASSERT_TRUE (loaded.ok) << loaded.message;
    EXPECT_EQ (loaded.message, "Loaded ONNX model: gain.onnx\nExecution provider: CPUExecutionProvider");
    // A model that takes raw audio has no signal processing stage, so the pointer is null.
    EXPECT_EQ (engine.getDsp(), nullptr);
    const auto& info = engine.getModelInfo();
    ASSERT_EQ (info.inputs.size(), 1u);
    EXPECT_EQ (info.inputs[0].name, "audio");
    EXPECT_EQ (info.inputs[0].elementType, "float32");
    EXPECT_EQ (info.outputs[0].shapeText, "[1, 3, 2, 1000]");

    OnnxRuntimeRunContext context;
    const auto inference = engine.CreateInference (&context);
    EXPECT_EQ (inference.inputShape, (std::vector<int64_t> { 1, 2, 1000 }));
    // 2000 values fill the shape 1 x 2 x 1000. The ramp gives neighbouring samples different
    // values, so a shifted or swapped output would show.
    std::vector<float> input (2000), output;
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = (float) i * 0.001f;
    for (int run = 0; run < 2; ++run)
        ASSERT_TRUE (inference.run (input, inference.inputShape, inference.outputShape, keep (output)).wasOk());
    EXPECT_EQ (engine.getTensorCreations(), 2); // one input and one output tensor for both runs
    ASSERT_EQ (output.size(), 6000u);
    // Output is laid out as stem, channel, sample, with 2000 values per stem. Index 1999 is the
    // last sample of stem 0's second channel, at gain 0.5; index 4005 is sample 5 of stem 2's
    // first channel, at gain 0.125.
    EXPECT_FLOAT_EQ (output[1999], 0.5f * input[1999]);
    EXPECT_FLOAT_EQ (output[4000 + 5], 0.125f * input[5]);

    // One value short of what the shape promises: the run must report the mismatch, not read past
    // the end of the buffer.
    input.pop_back();
    const auto r = inference.run (input, inference.inputShape, inference.outputShape, keep (output));
    EXPECT_EQ (r.getErrorMessage(), "ONNX input tensor shape does not match the input buffer size");
}

TEST (OnnxRuntimeEngineTest, RuntimeThreadsYieldToTheAudioCallback)
{
    // Started by the runtime itself, its threads took the loading thread's priority: the audio
    // callback's, which they then shared the cores with while separating.
    const auto file = gainModel();
    SKIP_WITHOUT_MODEL (file);
    {
        // The runtime library starts one idle thread of its own, once, on its first load.
        OnnxRuntimeEngine first;
        ASSERT_TRUE (first.loadModel (file, {}).ok);
    }
    // Taken after the first engine is gone, so ids that appear later belong to the session made
    // below.
    const auto before = test_threads::processThreadIds();
    OnnxRuntimeEngine engine;
    OnnxRuntimeLoadOptions options;
    options.intraOpThreads = 3; // the calling thread and two of the runtime's
    const auto loaded = engine.loadModel (file, options);
    ASSERT_TRUE (loaded.ok) << loaded.message;
    int started = 0;
    for (const int id : test_threads::processThreadIds())
        if (before.count (id) == 0)
        {
            ++started;
            // The expected niceness is worked out relative to the calling thread, so the test does
            // not depend on the priority it was started with.
            EXPECT_EQ (test_threads::niceOf (id), test_threads::helperNiceFromHere()) << "thread " << id;
        }
    EXPECT_EQ (started, 2);

    // They still run and end with the session.
    OnnxRuntimeRunContext context;
    const auto inference = engine.CreateInference (&context);
    std::vector<float> input (2000, 0.5f), output;
    ASSERT_TRUE (inference.run (input, inference.inputShape, inference.outputShape, keep (output)).wasOk());
    EXPECT_FLOAT_EQ (output[0], 0.25f);
    engine.unloadModel();
    // The set must equal the snapshot again, which fails if a helper thread outlives unloadModel.
    EXPECT_EQ (test_threads::processThreadIdsOnceOnly (before), before);
}

TEST (OnnxRuntimeEngineTest, CancelStopsRunsUntilReset)
{
    const auto file = gainModel();
    SKIP_WITHOUT_MODEL (file);
    OnnxRuntimeEngine engine;
    ASSERT_TRUE (engine.loadModel (file, {}).ok);
    OnnxRuntimeRunContext context;
    const auto inference = engine.CreateInference (&context);
    std::vector<float> input (2000, 0.5f), output;

    // Cancelled before the run begins: the request is kept in the context, so a run started
    // afterwards fails too. The inference was created earlier and still sees the change, which
    // means it refers to the context and the context must outlive it.
    context.requestCancel();
    const auto r = inference.run (input, inference.inputShape, inference.outputShape, keep (output));
    EXPECT_TRUE (r.failed());
    // Only the prefix is fixed; the rest of the text is left open.
    EXPECT_TRUE (r.getErrorMessage().startsWith ("ONNX inference failed: ")) << r.getErrorMessage();
    EXPECT_TRUE (inference.isCancelled());

    // The same inference object works again after the reset, with no need to reload the model or
    // create another.
    context.resetCancel();
    EXPECT_FALSE (inference.isCancelled());
    EXPECT_TRUE (inference.run (input, inference.inputShape, inference.outputShape, keep (output)).wasOk());
}

TEST (OnnxRuntimeEngineTest, BundleRulesGiveTheirMessages)
{
    struct Case
    {
        const char* fault;
        const char* message;
    };
    const Case cases[] = {
        { "no-metadata", "ONNX model load failed: Brimvale neural-only model is missing its embedded DSP metadata" },
        { "two-outputs", "ONNX model load failed: Brimvale external DSP requires a complete CPU or CUDA model bundle" },
        { "name-mismatch", "ONNX model load failed: Brimvale DSP: model node names do not match metadata" },
        { "version", "ONNX model load failed: Brimvale DSP: unsupported metadata version" },
        { "profile", "ONNX model load failed: Brimvale DSP: unsupported DSP profile" },
        { "stems", "ONNX model load failed: Brimvale DSP: invalid stem count" },
        { "output-shape", "ONNX model load failed: Brimvale DSP: model tensor dimensions do not match metadata" },
    };
    if (! stem_models::runtimeAvailable())
        GTEST_SKIP() << "ONNX Runtime library not available";
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fault);
        const auto file = stem_models::get ("bad.onnx", { "mask-bad", "--fault", c.fault });
        if (file == juce::File())
            GTEST_SKIP() << "cannot build the test network";
        OnnxRuntimeEngine engine;
        // A good model goes in first so that the check after the failed load means something: on
        // an empty engine, isModelLoaded would be false anyway.
        ASSERT_TRUE (engine.loadModel (gainModel(), {}).ok);
        const auto r = engine.loadModel (file, {});
        EXPECT_FALSE (r.ok);
        EXPECT_EQ (r.message, c.message);
        EXPECT_FALSE (engine.isModelLoaded()); // the model loaded before is gone too
    }

    OnnxRuntimeEngine engine;
    const juce::File missing ("/nonexistent/assets4.dat");
    // A missing file is reported with its full path and without the "load failed" prefix that the
    // rejected bundles get.
    EXPECT_EQ (engine.loadModel (missing, {}).message, "ONNX model file does not exist: /nonexistent/assets4.dat");
}

TEST (OnnxRuntimeEngineTest, SignalProcessingBundleRunsAsRawAudioAndGoesStaleOnReload)
{
    const auto file = maskModel();
    SKIP_WITHOUT_MODEL (file);
    OnnxRuntimeEngine engine;
    engine.setDspWorkerCount (2);
    ASSERT_TRUE (engine.loadModel (file, {}).ok) << engine.getStatusText();
    ASSERT_NE (engine.getDsp(), nullptr);
    // A null context is accepted; such an inference simply has no context through which to cancel
    // it.
    const auto first = engine.CreateInference (nullptr);
    EXPECT_EQ (first.inputShape, (std::vector<int64_t> { 1, 2, 352800 }));
    EXPECT_EQ (first.outputShape, (std::vector<int64_t> { 1, 3, 2, 352800 }));

    const auto audio = stem_models::testMix (352800);
    std::vector<float> output;
    ASSERT_TRUE (first.run (audio, first.inputShape, first.outputShape, keep (output)).wasOk());
    ASSERT_EQ (output.size(), 3u * audio.size());
    // Stem 2 of this network returns the mix unchanged, and it starts at 2 * 705600 = 1411200.
    // Checking every 97th sample keeps the loop short, and since 97 does not divide the channel
    // length, the two channels are probed at different positions.
    for (size_t i = 0; i < audio.size(); i += 97)
        ASSERT_NEAR (output[2 * audio.size() + i], audio[i], 1.0e-5);

    // The buffer is still full length and only the shape is wrong, so this message comes from the
    // signal processing stage and not from the raw tensor check.
    EXPECT_EQ (first.run (audio, { 1, 2, 1000 }, first.outputShape, keep (output)).getErrorMessage(),
               "Brimvale DSP waveform shape mismatch");
    // Even reloading the same file counts as a new generation. The old inference must then refuse
    // to run, although the new model has identical shapes.
    const auto generation = engine.getGeneration();
    ASSERT_TRUE (engine.loadModel (file, {}).ok);
    EXPECT_EQ (engine.getGeneration(), generation + 1);
    EXPECT_EQ (first.run (audio, first.inputShape, first.outputShape, keep (output)).getErrorMessage(),
               "Brimvale DSP inference is stale; the model was unloaded or replaced");

    engine.unloadModel();
    // With no model loaded the returned object has an empty run function, so callers must test it
    // before calling.
    EXPECT_EQ (engine.CreateInference (nullptr).run, nullptr);
}

TEST (OnnxRuntimeEngineTest, ShapesAndThreadCounts)
{
    struct ShapeCase
    {
        std::vector<int64_t> shape;
        const char* message;
    };
    // Zero and negative dimensions are both refused. The two dimensions of 2^40 are valid one by
    // one, but their product, 2^80, does not fit in 64 bits, so the multiplication has to be
    // checked for overflow.
    for (const auto& c : { ShapeCase { {}, "ONNX input tensor shape is empty" },
                           ShapeCase { { 1, 0, 5 }, "ONNX input tensor shape contains an invalid dimension" },
                           ShapeCase { { 1, -1, 5 }, "ONNX input tensor shape contains an invalid dimension" },
                           ShapeCase { { 1ll << 40, 1ll << 40 }, "ONNX input tensor shape is too large" },
                           ShapeCase { { 1, 2, 352800 }, "ONNX tensor shape is valid" } })
        EXPECT_EQ (validateTensorShape (c.shape, "input").message, c.message);
    // 1 * 2 * 352800 = 705600 elements, counted over all dimensions and not per channel.
    EXPECT_EQ (validateTensorShape ({ 1, 2, 352800 }, "input").elementCount, 705600u);

    struct ThreadCase
    {
        int hw, cap, cores, coreCap, expected;
    };
    // With cores at 0, 24 hardware threads give 12, half of them and below the cap of 16; 64 give
    // 8, where the cap decides; and 8 give 0. With 16 cores the result is 16, falling to 12 when
    // coreCap is 12.
    for (const auto& c : { ThreadCase { 24, 16, 0, 16, 12 }, ThreadCase { 8, 16, 0, 16, 0 }, ThreadCase { 64, 8, 0, 0, 8 },
                           ThreadCase { 24, 16, 16, 16, 16 }, ThreadCase { 24, 16, 16, 12, 12 } })
        EXPECT_EQ (chooseIntraOpThreads (c.hw, c.cap, c.cores, c.coreCap), c.expected) << c.hw << " " << c.cores;
}
