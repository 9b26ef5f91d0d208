// The running half of OnnxRuntimeEngine: stem inferences and their run paths.
#include "separation/OnnxRuntimeEngine.h"

#include "separation/OrtApiLoader.h"
#include "separation/PerformanceCores.h"

namespace
{
// Fetches the function table through the loader on each call, so a runtime library that cannot be
// loaded surfaces here as an exception. The entry points below that call it inside a try block
// report that as a failed result.
const OrtApi& api()
{
    return OrtApiLoader::getApi();
}

// Turns a failed runtime status into an exception, so the code after a checked call can rely on
// its out-parameters. A null status means success.
void check (OrtStatus* status)
{
    OrtApiLoader::throwOnError (status);
}

// A success drops its message, because an ok juce::Result carries none; "ONNX inference completed"
// therefore never reaches a StemInference caller.
juce::Result toResult (const OnnxRuntimeResult& r)
{
    return r.ok ? juce::Result::ok() : juce::Result::fail (r.message);
}

// Local run options for a run without a context; released with the guard.
struct RunOptionsFor
{
    explicit RunOptionsFor (OnnxRuntimeRunContext* context)
    {
        // The context's options are borrowed and stay out of local, so the destructor does not
        // release them. They may be null when the context could not create them; the runtime then
        // runs with its defaults.
        if (context != nullptr)
            options = context->getRunOptions();
        else
        {
            check (api().CreateRunOptions (&local));
            options = local;
        }
    }
    ~RunOptionsFor()
    {
        if (local != nullptr)
            api().ReleaseRunOptions (local);
    }
    OrtRunOptions* options = nullptr;
    OrtRunOptions* local = nullptr;
};
} // namespace

void OnnxRuntimeEngine::ensureMemoryInfo()
{
    // The lock makes the test and the creation one step: of two workers arriving together, the
    // second finds the pointer set and creates nothing.
    const std::lock_guard<std::mutex> lock (memoryInfoMutex);
    if (memoryInfo == nullptr)
        check (api().CreateCpuMemoryInfo (OrtArenaAllocator, OrtMemTypeDefault, &memoryInfo));
}

// Makes the slot's input tensor fit shape and count, reusing it when both are unchanged. The
// tensor wraps inputBuffer instead of owning a copy, so the caller can refill the buffer between
// runs without creating a new tensor. It does not copy the samples itself; runOn does that
// afterwards.
OnnxLoadResult OnnxRuntimeEngine::prepareInputTensor (RunSlot& slot, const std::vector<int64_t>& shape, size_t count)
{
    const auto valid = validateTensorShape (shape, "input");
    if (! valid.ok)
        return { false, valid.message };
    // The shape must describe exactly the samples given: {1, 2, 1000} needs count 2000, and 1999
    // is refused before the slot is touched.
    if (valid.elementCount != count)
        return { false, "ONNX input tensor shape does not match the input buffer size" };
    if (slot.inputValue != nullptr && slot.inputShape == shape && slot.inputBuffer.size() == count)
        return { true, "ONNX input tensor is ready" };

    // The old tensor points into inputBuffer, which the assign below may reallocate, so it has to
    // go first.
    if (slot.inputValue != nullptr)
        api().ReleaseValue (slot.inputValue);
    // Null until creation succeeds: if a call below throws, the next run fails the reuse test and
    // builds the tensor again, even though shape and buffer already match.
    slot.inputValue = nullptr;
    slot.inputShape = shape;
    slot.inputBuffer.assign (count, 0.0f);
    ensureMemoryInfo();
    // The runtime keeps the buffer's address and does not take ownership. inputBuffer must
    // therefore not be resized while inputValue exists.
    check (api().CreateTensorWithDataAsOrtValue (memoryInfo, slot.inputBuffer.data(), count * sizeof (float), slot.inputShape.data(),
                                                 slot.inputShape.size(), ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &slot.inputValue));
    ++tensorCreations;
    return { true, "ONNX input tensor is ready" };
}

// The output counterpart of prepareInputTensor, with the same order of release, null, resize and
// create. There is no caller's buffer to compare with, so the element count comes from the shape
// alone: {1, 4, 500} gives a buffer of 2000 floats.
OnnxLoadResult OnnxRuntimeEngine::prepareOutputTensor (RunSlot& slot, const std::vector<int64_t>& shape)
{
    const auto valid = validateTensorShape (shape, "output");
    if (! valid.ok)
        return { false, valid.message };
    const auto count = static_cast<size_t> (valid.elementCount);
    if (slot.outputValue != nullptr && slot.outputShape == shape && slot.outputBuffer.size() == count)
        return { true, "ONNX output tensor is ready" };

    if (slot.outputValue != nullptr)
        api().ReleaseValue (slot.outputValue);
    slot.outputValue = nullptr;
    slot.outputShape = shape;
    slot.outputBuffer.assign (count, 0.0f);
    ensureMemoryInfo();
    check (api().CreateTensorWithDataAsOrtValue (memoryInfo, slot.outputBuffer.data(), count * sizeof (float),
                                                 slot.outputShape.data(), slot.outputShape.size(),
                                                 ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &slot.outputValue));
    ++tensorCreations;
    return { true, "ONNX output tensor is ready" };
}

// Grows the list up to the requested worker: with one slot present, slotFor (2) adds slots 1 and 2
// and returns the last. The slots sit behind unique_ptr, so references handed out earlier stay
// valid when the vector reallocates. The growth takes no lock, so it must not overlap with another
// call.
OnnxRuntimeEngine::RunSlot& OnnxRuntimeEngine::slotFor (int worker)
{
    while (static_cast<int> (slots.size()) <= worker)
        slots.push_back (std::make_unique<RunSlot>());
    return *slots[static_cast<size_t> (worker)];
}

OnnxRuntimeResult OnnxRuntimeEngine::run (const std::vector<float>& input, const std::vector<int64_t>& inShape,
                                          const std::vector<int64_t>& outShape, const OutputFunction& onOutput,
                                          OnnxRuntimeRunContext* context)
{
    return runOn (slotFor (0), input, inShape, outShape, onOutput, context);
}

// Checks the arguments, prepares the slot's two tensors, copies the input in, runs the network and
// passes the result to onOutput before returning. All working memory belongs to the slot, so runs
// on different slots do not overwrite each other, while two runs on one slot would.
OnnxRuntimeResult OnnxRuntimeEngine::runOn (RunSlot& slot, const std::vector<float>& input,
                                            const std::vector<int64_t>& inShape, const std::vector<int64_t>& outShape,
                                            const OutputFunction& onOutput, OnnxRuntimeRunContext* context)
{
    if (session == nullptr)
        return { false, "ONNX model is not loaded" };
    if (inputName.empty() || outputName.empty())
        return { false, "ONNX model does not expose primary input/output names" };
    if (input.empty())
        return { false, "ONNX input tensor is empty" };
    if (inShape.empty())
        return { false, "ONNX input tensor shape is empty" };
    if (onOutput == nullptr)
        return { false, "ONNX output callback is empty" };

    try
    {
        ensureMemoryInfo();
        if (auto r = prepareInputTensor (slot, inShape, input.size()); ! r.ok)
            return { false, r.message };
        if (auto r = prepareOutputTensor (slot, outShape); ! r.ok)
            return { false, r.message };
        // The sizes agree because prepareInputTensor has just matched the buffer to input.size().
        // The copy is needed on reuse too, since the tensor still holds the previous chunk.
        std::copy (input.begin(), input.end(), slot.inputBuffer.begin());

        // Several workers' runs may share the session and the run options: the runtime allows
        // concurrent runs, and a terminate request stops every run that uses the options.
        const RunOptionsFor runOptions (context);
        const char* inNames[] = { inputName.c_str() };
        const char* outNames[] = { outputName.c_str() };
        const OrtValue* inputs[] = { slot.inputValue };
        // Passing an existing tensor makes the runtime write into outputBuffer instead of
        // allocating an output, so outShape must be the shape the model really produces.
        OrtValue* outputs[] = { slot.outputValue };
        check (api().Run (session, runOptions.options, inNames, inputs, 1, outNames, 1, outputs));

        // The callback gets the slot's own memory, which the next run on this slot overwrites; it
        // must copy whatever it wants to keep.
        const auto r = onOutput (slot.outputBuffer.data(), slot.outputBuffer.size(), slot.outputShape.data(),
                                 slot.outputShape.size());
        if (! r.ok)
            return r;
        return { true, "ONNX inference completed" };
    }
    catch (const std::exception& e)
    {
        return { false, "ONNX inference failed: " + juce::String (e.what()) };
    }
}

// Unlike runOn, this uses no slot: the input tensor wraps the caller's vector and the output is
// allocated by the runtime, so both values are created and released per call. The output's type
// and shape are unknown beforehand and are checked before onOutput sees the data.
OnnxRuntimeResult OnnxRuntimeEngine::runNamed (const char* const* inName, const char* const* outName,
                                               const std::vector<float>& input, const std::vector<int64_t>& inShape,
                                               const OutputFunction& onOutput, OnnxRuntimeRunContext* context)
{
    if (session == nullptr)
        return { false, "ONNX model is not loaded" };
    if (input.empty())
        return { false, "ONNX input tensor is empty" };
    if (inShape.empty())
        return { false, "ONNX input tensor shape is empty" };
    if (onOutput == nullptr)
        return { false, "ONNX output callback is empty" };
    if (inName == nullptr || outName == nullptr || *inName == nullptr || *outName == nullptr)
        return { false, "ONNX input/output names are empty" };

    OrtValue* in = nullptr;
    OrtValue* out = nullptr;
    // Each exit after the tensors exist has to call this. It nulls both pointers, so a repeated
    // call does nothing.
    auto releaseValues = [&]
    {
        if (in != nullptr)
            api().ReleaseValue (in);
        if (out != nullptr)
            api().ReleaseValue (out);
        in = out = nullptr;
    };
    try
    {
        const auto valid = validateTensorShape (inShape, "input");
        if (! valid.ok)
            return { false, valid.message };
        if (valid.elementCount != input.size())
            return { false, "ONNX input tensor shape does not match the input buffer size" };
        // The wrapped vector has to stay alive and unchanged until the run is over, as the tensor
        // refers to its memory.
        ensureMemoryInfo();
        // The runtime only reads the input; wrapping the caller's buffer saves a copy.
        check (api().CreateTensorWithDataAsOrtValue (memoryInfo, const_cast<float*> (input.data()),
                                                     input.size() * sizeof (float), inShape.data(), inShape.size(),
                                                     ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &in));
        const RunOptionsFor runOptions (context);
        const OrtValue* inputs[] = { in };
        // A null out asks the runtime to allocate the output; the value then belongs to this
        // function.
        check (api().Run (session, runOptions.options, inName, inputs, 1, outName, 1, &out));

        int isTensor = 0;
        if (out == nullptr || api().IsTensor (out, &isTensor) != nullptr || isTensor == 0)
        {
            releaseValues();
            return { false, "ONNX output is not a single tensor" };
        }
        OrtTensorTypeAndShapeInfo* info = nullptr;
        check (api().GetTensorTypeAndShape (out, &info));
        // The info object is separate from the output value and needs its own release; the guard
        // covers the early returns and the exceptions thrown by check.
        std::unique_ptr<OrtTensorTypeAndShapeInfo, void (*) (OrtTensorTypeAndShapeInfo*)> infoGuard (
            info, [] (OrtTensorTypeAndShapeInfo* i) { api().ReleaseTensorTypeAndShapeInfo (i); });
        ONNXTensorElementDataType type {};
        check (api().GetTensorElementType (info, &type));
        if (type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
        {
            releaseValues();
            return { false, "ONNX output tensor is not float32" };
        }
        size_t rank = 0, count = 0;
        check (api().GetDimensionsCount (info, &rank));
        // Rank 8 still passes; rank 9 is refused before the dimensions are read.
        if (rank > 8)
        {
            releaseValues();
            return { false, "ONNX output rank is larger than supported" };
        }
        // A scalar has rank 0: dims stays empty and the dimension query is skipped, while the
        // element count is 1.
        std::vector<int64_t> dims (rank);
        if (rank > 0)
            check (api().GetDimensions (info, dims.data(), rank));
        check (api().GetTensorShapeElementCount (info, &count));
        float* data = nullptr;
        check (api().GetTensorMutableData (out, reinterpret_cast<void**> (&data)));

        // data points into the output value, so the callback must finish with it before
        // releaseValues runs.
        const auto r = onOutput (data, count, dims.data(), rank);
        releaseValues();
        if (! r.ok)
            return r;
        return { true, "ONNX inference completed" };
    }
    catch (const std::exception& e)
    {
        releaseValues();
        return { false, "ONNX inference failed: " + juce::String (e.what()) };
    }
}

// Packs the loaded model into closures over this engine and the context. Both are held as plain
// pointers and must outlive the returned record. Without a session, or without a described input
// and output, the record stays empty.
StemInference OnnxRuntimeEngine::CreateInference (OnnxRuntimeRunContext* context)
{
    StemInference inference;
    if (session == nullptr || modelInfo.inputs.empty() || modelInfo.outputs.empty())
        return inference;

    // A dimension without a fixed size is -1 here. Passed on unchanged it fails the shape check in
    // the prepare functions, so the caller has to put in a real size.
    inference.inputShape = modelInfo.inputs[0].shape;
    inference.outputShape = modelInfo.outputs[0].shape;
    inference.isCancelled = [context] { return context != nullptr && context->isCancelRequested(); };

    if (dsp != nullptr)
    {
        // With signal processing the caller sees waveform shapes, not the network's own;
        // runDspInference translates between them.
        inference.inputShape = dsp->getAudioShape();
        inference.outputShape = dsp->getOutputShape();
        // The generation is captured by value so that a closure kept across a model change can be
        // recognised as stale. The core mask is looked up once here, not for each chunk.
        inference.run = [this, context, cancelled = inference.isCancelled, captured = generation,
                         mask = findPerformanceCores().mask] (const std::vector<float>& input,
                                                               const std::vector<int64_t>& inShape,
                                                               const std::vector<int64_t>& outShape,
                                                               const StemInference::OutputCallback& onOutput)
        {
            return runDspInference (context, cancelled, captured, mask, input, inShape, outShape, onOutput);
        };
        // makeWorkerRun stays empty on this path: Analyze and Synthesize work on the engine's
        // single BrimvaleCpuDsp, whose buffers cannot serve two chunks at once.
        return inference;
    }

    auto runOnSlot = [this, context] (RunSlot* slot) -> StemInference::RunFunction
    {
        return [this, context, slot] (const std::vector<float>& input, const std::vector<int64_t>& inShape,
                                      const std::vector<int64_t>& outShape, const StemInference::OutputCallback& onOutput)
        {
            OutputFunction wrapped;
            // An absent callback leaves wrapped empty, so runOn reports it instead of calling an
            // empty function. Capturing onOutput by reference is enough because runOn calls
            // wrapped before it returns.
            if (onOutput != nullptr)
                wrapped = [&onOutput] (const float* data, size_t count, const int64_t* shape, size_t rank)
                {
                    const auto r = onOutput (data, count, shape, rank);
                    return OnnxRuntimeResult { r.wasOk(), r.getErrorMessage() };
                };
            return toResult (runOn (*slot, input, inShape, outShape, wrapped, context));
        };
    };
    // Worker 0 gets this same slot from makeWorkerRun, so run and worker 0's function must not be
    // in progress together.
    inference.run = runOnSlot (&slotFor (0));
    // A CUDA session replays one captured graph: its runs stay one at a time.
    if (modelInfo.provider == "CPUExecutionProvider")
        inference.makeWorkerRun = [this, runOnSlot] (int worker) { return runOnSlot (&slotFor (worker)); };
    return inference;
}

// Runs one waveform chunk in three steps: Analyze turns the samples into features, runNamed feeds
// those to the network, and Synthesize turns the network's output into stem audio inside the
// output callback. onOutput therefore receives the finished audio, not the raw tensor.
juce::Result OnnxRuntimeEngine::runDspInference (OnnxRuntimeRunContext* context, const std::function<bool()>& isCancelled,
                                                 uint64_t capturedGeneration, uint64_t coreMask,
                                                 const std::vector<float>& input, const std::vector<int64_t>& inShape,
                                                 const std::vector<int64_t>& outShape,
                                                 const StemInference::OutputCallback& onOutput)
{
    // For example, a closure made at generation 3 fails once the engine is at 4, even if the new
    // model has the same shapes.
    if (session == nullptr || dsp == nullptr || generation != capturedGeneration)
        return juce::Result::fail ("Brimvale DSP inference is stale; the model was unloaded or replaced");
    if (inShape != dsp->getAudioShape() || outShape != dsp->getOutputShape())
        return juce::Result::fail ("Brimvale DSP waveform shape mismatch");

    // Restored on every return and when an exception unwinds.
    const ScopedThreadAffinity pin (coreMask);
    try
    {
        if (! dsp->Analyze (input, isCancelled))
            return juce::Result::fail ("Brimvale separation cancelled");

        auto* processor = dsp.get();
        // Synthesis happens inside the callback because the network's output exists only until
        // runNamed releases it. A cancel here comes back as a failed result through runNamed.
        OutputFunction synthesize = [processor, &isCancelled, &onOutput] (const float* data, size_t count,
                                                                          const int64_t* shape, size_t rank)
        {
            if (! processor->Synthesize (data, count, shape, rank, isCancelled))
                return OnnxRuntimeResult { false, "Brimvale separation cancelled" };
            const auto& audio = processor->getStemAudio();
            const auto& shapeOut = processor->getOutputShape();
            // A missing callback counts as success here, whereas the path without signal
            // processing rejects it.
            const auto r = onOutput != nullptr ? onOutput (audio.data(), audio.size(), shapeOut.data(), shapeOut.size())
                                               : juce::Result::ok();
            return OnnxRuntimeResult { r.wasOk(), r.getErrorMessage() };
        };

        const char* inNames[] = { inputName.c_str() };
        const char* outNames[] = { outputName.c_str() };
        // The network gets its own input shape from the model, not inShape, which describes the
        // waveform. The feature count must match that shape or runNamed refuses the run.
        const auto r = runNamed (inNames, outNames, dsp->getFeatures(), modelInfo.inputs[0].shape, synthesize, context);
        return toResult (r);
    }
    catch (const std::exception& e)
    {
        return juce::Result::fail (e.what());
    }
}
