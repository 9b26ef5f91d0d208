/*
 * Tests the Demucs backend from its STFT helpers up to complete separation runs. The transform
 * tests call static functions and need no runtime, while the others skip when ONNX Runtime is not
 * available. The separation tests feed two-channel audio, stored one channel after the other,
 * through small generated networks whose stems have a known sum. The cancel test runs the same
 * path while a second thread keeps interrupting it.
 */
#include "StemModelFiles.h"
#include "app/ProgressMonitorTask.h"
#include "separation/ONNX_HTDemucs_Backend.h"
#include "separation/SharedOrtEnvironment.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
// Largest absolute error allowed on a single sample, for the bare transform and for the whole
// separation alike.
constexpr float kRoundTripTolerance = 1.0e-4f;

// Releases the shared environment on scope exit, including the early returns of GTEST_SKIP and
// ASSERT. Declare it before the backend: locals are destroyed in reverse order, so the backend
// then goes first.
struct ReleaseSharedEnvironment
{
    ~ReleaseSharedEnvironment() { releaseSharedOrtEnv(); }
};
} // namespace

TEST (ONNX_HTDemucs_BackendTest, StftRoundTripRestoresTheSignal)
{
    const int n = 343980;
    const auto mix = stem_models::testMix (n);
    // padAfter is 344064 + 1536 - 343980 = 1620, making the padded length 347136, or 339 hops of
    // 1024. Centred framing adds one, which gives the 340 frames expected below.
    const int padBefore = 1536, padAfter = 1024 * 336 + 1536 - n;
    const StftFraming framing { .fftSize = 4096, .hop = 1024, .centre = true, .reflect = true,
                                .padBefore = padBefore, .padAfter = padAfter };
    const auto spec = ONNX_HTDemucs_Backend::computeStft (mix.data(), n, framing);
    // A one-sided transform of 4096 points has 2049 bins, so one is left out here.
    ASSERT_EQ (spec->bins, 2048);
    ASSERT_EQ (spec->frames, 340);
    const auto back = ONNX_HTDemucs_Backend::computeIstft (*spec, framing, -1);
    // The result may be longer than the input, but a shorter one would make the loop read past its
    // end.
    ASSERT_GE (back.size(), (size_t) n);
    float worst = 0.0f;
    for (size_t i = 0; i < (size_t) n; ++i)
        worst = std::max (worst, std::abs (back[i] - mix[i]));
    EXPECT_LT (worst, kRoundTripTolerance);
}

TEST (ONNX_HTDemucs_BackendTest, NyquistIsNotFoldedIntoBinZero)
{
    // Alternating signs put the signal at half the sample rate. Packed real FFT formats store that
    // value in the imaginary slot of bin 0, where it would show up if it were not separated out.
    std::vector<float> nyquist (8192);
    for (size_t i = 0; i < nyquist.size(); ++i)
        nyquist[i] = (i % 2 == 0) ? 1.0f : -1.0f;
    const auto spec = ONNX_HTDemucs_Backend::computeStft (nyquist.data(), 8192,
                                                          { .fftSize = 4096, .hop = 1024, .centre = false, .reflect = false });
    for (int f = 0; f < spec->frames; ++f)
    {
        EXPECT_EQ (spec->at (f, 0).imag(), 0.0f);
        EXPECT_NEAR (spec->at (f, 0).real(), 0.0f, 1.0e-3f);
    }
}

TEST (ONNX_HTDemucs_BackendTest, ModelFileSelectsTheStemCount)
{
    if (! stem_models::runtimeAvailable())
        GTEST_SKIP() << "ONNX Runtime library not available";
    ONNX_HTDemucs_Backend backend;
    EXPECT_EQ (backend.getSegmentSamples(), 343980);
    EXPECT_EQ (backend.getOverlapSamples(), 4410);
    EXPECT_EQ (backend.getSegmentFrames(), 336);
    // The stem count follows from setModelFile alone, before any Process call, and a later call
    // replaces the earlier choice.
    backend.setModelFile (L"/models/assets3.dat");
    EXPECT_EQ (backend.getStemCount(), 6);
    EXPECT_EQ (backend.getStemNames().size(), 6u);
    backend.setModelFile (L"/models/assets1.dat");
    EXPECT_EQ (backend.getStemCount(), 4);
    EXPECT_EQ (backend.getSupportedStemCounts(), std::vector<int> { 4 });
}

TEST (ONNX_HTDemucs_BackendTest, FakeNetworksSumToTheMix)
{
    if (! stem_models::runtimeAvailable())
        GTEST_SKIP() << "ONNX Runtime library not available";
    const ReleaseSharedEnvironment releaseAtEnd;
    // Two segments: the second starts at 343980 - 4410 and fades in.
    const int n = 343980 + 150000;
    auto mix = stem_models::testMix (n);
    for (auto& v : mix)
        v += 0.05f; // a level offset, which the backend removes and restores
    // Taken over both channels together, and summed in double because nearly a million floats are
    // added.
    double mean = 0.0;
    for (float v : mix)
        mean += v;
    mean /= (double) mix.size();

    // Both variants keep the file name assets1.dat, which gives four stems in the test above.
    for (const char* branch : { "spec", "wave" })
    {
        SCOPED_TRACE (branch);
        const auto model = stem_models::get ("assets1.dat", { "htdemucs", "--stems", "4", "--branch", branch });
        if (model == juce::File())
            GTEST_SKIP() << "cannot build the test network";
        ONNX_HTDemucs_Backend backend;
        backend.setModelFile (model.getFullPathName().toWideCharPointer());
        const float* channels[2] = { mix.data(), mix.data() + n };
        StemMap stems;
        auto task = std::make_shared<ProgressMonitorTask> ("Separate Tracks");
        ASSERT_TRUE (backend.Process (channels, n, stems, task, false));
        EXPECT_DOUBLE_EQ (task->getProgress(), 1.0);
        ASSERT_EQ (stems.size(), 4u);
        // Each stem holds a quarter of the normalised mix, and the level restoration adds the mean
        // to every stem: the stems sum to the mix plus three times its mean.
        float worst = 0.0f;
        // Keeping only the worst sample gives one failure message instead of one per sample. An
        // index of n or more lies in the second channel.
        size_t worstAt = 0;
        for (size_t i = 0; i < mix.size(); ++i)
        {
            double sum = 0.0;
            for (const auto& [name, samples] : stems)
                sum += (*samples)[i];
            const float e = (float) std::abs (sum - 3.0 * mean - mix[i]);
            if (e > worst)
            {
                worst = e;
                worstAt = i;
            }
        }
        EXPECT_LT (worst, kRoundTripTolerance) << "at sample " << worstAt;
    }
}

TEST (ONNX_HTDemucs_BackendTest, CancelWorksBeforeAndDuringTheRun)
{
    if (! stem_models::runtimeAvailable())
        GTEST_SKIP() << "ONNX Runtime library not available";
    const auto model = stem_models::get ("assets1.dat", { "htdemucs", "--stems", "4", "--branch", "wave" });
    SKIP_WITHOUT_MODEL (model);
    const ReleaseSharedEnvironment releaseAtEnd;
    ONNX_HTDemucs_Backend backend;
    backend.cancel(); // no session yet: nothing to terminate, and no harm
    backend.setModelFile (model.getFullPathName().toWideCharPointer());

    // Ten segments; cancels keep coming from another thread from the start, while the session
    // is still being made and while segments run.
    const int n = 10 * 339570;
    const auto mix = stem_models::testMix (n);
    const float* channels[2] = { mix.data(), mix.data() + n };
    StemMap stems;
    auto task = std::make_shared<ProgressMonitorTask> ("Separate Tracks");
    std::atomic<bool> done { false };
    // The lambda holds references to locals, so the thread must be joined before they go. Keep
    // ASSERT macros out of the stretch up to join: an early return would destroy a joinable thread
    // and terminate the program.
    std::thread canceller ([&]
    {
        while (! done)
        {
            backend.cancel();
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });
    const bool separated = backend.Process (channels, n, stems, task, false);
    done = true;
    canceller.join();
    EXPECT_FALSE (separated);
    // A cancelled run must not hand over the stems of the segments it did finish.
    EXPECT_TRUE (stems.empty());
    EXPECT_LT (task->getProgress(), 1.0);
}
