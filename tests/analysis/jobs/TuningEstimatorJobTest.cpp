/*
 * Runs the tuning estimator's jobs on synthesised chords, degenerate signals and WAV files, and
 * checks the deviation, reference frequency and status they deliver. Results arrive through a
 * callback, so a test launches a job, pumps until the recorded call count reaches one, and only
 * then reads the values. Deviations are in semitones and map to a frequency around 440 Hz. The
 * fixture's core services outlive the test body, and one test lends them a local thread pool to
 * hold a job back.
 */
#include "analysis/jobs/TuningEstimatorJob.h"
#include "app/ProgressMonitoredThreadPool.h"
#include "jobs/JobTestSupport.h"
#include "support/TempFolder.h"
#include "support/TestCoreServices.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <random>

using analysis_test::pumpUntil;

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr int kRate = 11025;
constexpr double kCentsTolerance = 3.0;

/** Six seconds of three-note chords of harmonic tones, every note detuned by `cents`. */
std::vector<double> detunedChords (double cents, int rate = kRate, unsigned seed = 7)
{
    // The fixed default seed gives repeated calls the same phases, so signals built with equal
    // arguments are identical.
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> phase (0.0, 2.0 * kPi);
    const int chordMidi[3][3] = { { 60, 64, 67 }, { 57, 60, 64 }, { 62, 65, 69 } };
    const int chordLength = 2 * rate;
    std::vector<double> s (static_cast<size_t> (3 * chordLength), 0.0);

    for (int c = 0; c < 3; ++c)
        for (int note : chordMidi[c])
        {
            // Note 60 at 25 cents gives 440 * 2^(-8.75 / 12), about 265.4 Hz.
            const double f0 = 440.0 * std::pow (2.0, (note - 69 + cents / 100.0) / 12.0);
            for (int h = 1; h <= 4; ++h)
            {
                // One phase per partial, drawn outside the sample loop; drawing it per sample
                // would turn the tone into noise.
                const double p = phase (rng);
                for (int i = 0; i < chordLength; ++i)
                    s[static_cast<size_t> (c * chordLength + i)]
                        += 0.1 / h * std::sin (2.0 * kPi * f0 * h * i / rate + p);
            }
        }
    return s;
}

struct Result
{
    // Zero calls and the -1 values match no expected outcome, so a callback that never ran can't
    // pass for a real result.
    int calls = 0;
    double frequency = -1.0;
    double deviation = -1.0;
    TuningEstimator::CallbackStatus status = TuningEstimator::CallbackStatus::Failed;
    // Gone with the result: a delivery after a failed test (a timeout) finds it so and writes nothing.
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};

TuningEstimatorJob::Callback recordInto (Result& r)
{
    // Holds the flag weakly: a shared pointer here would keep it alive itself, and the expiry
    // check would never stop a late write through the dangling reference.
    return [&r, alive = std::weak_ptr<bool> (r.alive)] (double f, double d, TuningEstimator::CallbackStatus s)
    {
        if (alive.expired())
            return;
        ++r.calls;
        r.frequency = f;
        r.deviation = d;
        r.status = s;
    };
}

Result runNow (std::shared_ptr<const std::vector<double>> signal, int rate = kRate)
{
    Result r;
    TuningEstimatorJob::launch (std::move (signal), rate, { 0.0, 10.0 }, false, false, recordInto (r));
    // EXPECT, because ASSERT needs a function returning void; after a timeout the caller gets the
    // initial values.
    EXPECT_TRUE (pumpUntil ([&] { return r.calls == 1; }));
    return r;
}

class TuningEstimatorJobTest : public ::testing::Test
{
protected:
    testing_support::TestCoreServices core;
    // The pool is a local of the test body and is already destroyed here, also after a failed
    // ASSERT, so the pointer is cleared before the core services go.
    void TearDown() override { core.jobPool = nullptr; }
};
} // namespace

TEST_F (TuningEstimatorJobTest, FrequencyFollowsTheDeviation)
{
    struct Case
    {
        double deviation;
        double frequency;
        double tolerance;
    };

    // Each frequency is 440 * 2^(deviation / 12); zero deviation has no tolerance and must give
    // exactly 440.
    static const Case kCases[] = {
        { 0.0, 440.0, 0.0 },
        { 0.25, 446.3999, 1e-3 },
        { -0.5, 427.4741, 1e-3 },
        { 1.0, 466.1638, 1e-3 },
    };

    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.deviation);
        EXPECT_NEAR (TuningEstimatorJob::frequencyForDeviation (c.deviation), c.frequency, c.tolerance);
    }
}

TEST_F (TuningEstimatorJobTest, DetunedChordsReportTheirDeviation)
{
    for (double cents : { -30.0, 0.0, 25.0 })
    {
        SCOPED_TRACE (cents);
        const auto r = runNow (std::make_shared<const std::vector<double>> (detunedChords (cents)));
        EXPECT_EQ (r.status, TuningEstimator::CallbackStatus::Completed);
        // Semitones to cents: for -30 cents the deviation must lie between -0.33 and -0.27.
        EXPECT_NEAR (r.deviation * 100.0, cents, kCentsTolerance);
        EXPECT_NEAR (r.frequency, TuningEstimatorJob::frequencyForDeviation (r.deviation), 1e-9);
    }
}

TEST_F (TuningEstimatorJobTest, NoEstimateKeepsEqualTemperament)
{
    struct Case
    {
        const char* name;
        std::shared_ptr<const std::vector<double>> signal;
        int rate;
    };

    // The last case uses chords 30 cents sharp, so a zero deviation there comes from the missing
    // rate and not from the signal. Having nothing to estimate counts as Completed, not Failed.
    const Case kCases[] = {
        { "silence", std::make_shared<const std::vector<double>> (static_cast<size_t> (4 * kRate), 0.0), kRate },
        { "empty signal", std::make_shared<const std::vector<double>>(), kRate },
        { "no signal", nullptr, kRate },
        { "no sample rate", std::make_shared<const std::vector<double>> (detunedChords (30.0)), 0 },
    };

    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        const auto r = runNow (c.signal, c.rate);
        EXPECT_EQ (r.status, TuningEstimator::CallbackStatus::Completed);
        EXPECT_EQ (r.deviation, 0.0);
        EXPECT_EQ (r.frequency, 440.0);
    }
}

TEST_F (TuningEstimatorJobTest, AbortedJobStillDeliversItsEstimate)
{
    const auto signal = std::make_shared<const std::vector<double>> (detunedChords (20.0));
    // Taken before the pool is installed, as the unaborted result to compare with.
    const auto reference = runNow (signal);

    ProgressMonitoredThreadPool pool (1);
    core.jobPool = &pool;

    // Occupies the pool's only thread, so the estimate stays queued until the signal below.
    const auto blocker = analysis_test::occupyPoolThread();

    Result r;
    TuningEstimatorJob::launch (signal, kRate, { 0.0, 6.0 }, false, true, recordInto (r));
    // The blocker and the estimate; without both, back() could be the wrong task.
    ASSERT_EQ (pool.getTasks().size(), 2u);
    const auto record = pool.getTasks().back();
    EXPECT_EQ (record->name, "Estimate Tuning");
    // Abort comes before the release, otherwise the job could finish before the request reaches
    // it.
    record->requestAbort();
    blocker->release.signal();

    ASSERT_TRUE (pumpUntil ([&] { return r.calls == 1; }));
    EXPECT_EQ (r.status, TuningEstimator::CallbackStatus::Aborted);
    // Exact equality: the abort may change the status but not the estimate.
    EXPECT_EQ (r.deviation, reference.deviation);
    EXPECT_EQ (r.frequency, reference.frequency);
    EXPECT_TRUE (record->isFinished());
}

TEST_F (TuningEstimatorJobTest, FileFactoryReadsTheFileAndReportsUnreadableOnesAsFailed)
{
    testing_support::TempFolder temp;
    const auto wav = temp / "detuned.wav";
    {
        const auto samples = detunedChords (-25.0, 22050);
        juce::AudioBuffer<float> buffer (2, static_cast<int> (samples.size()));
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            // The partials of three notes add up to at most 0.3 * (1 + 1/2 + 1/3 + 1/4) = 0.625,
            // so 16-bit samples don't clip.
            buffer.setSample (0, i, static_cast<float> (samples[static_cast<size_t> (i)]));
            buffer.setSample (1, i, static_cast<float> (samples[static_cast<size_t> (i)]));
        }
        juce::WavAudioFormat format;
        // The writer owns the stream; leaving this block destroys both, which completes the file
        // before the job reads it.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::FileOutputStream (wav), 22050.0, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
    }

    Result fromFile;
    // The empty range must still yield an estimate from the file.
    TuningEstimatorJob::launchForFile (wav.getFullPathName(), { 0.0, 0.0 }, false, false, recordInto (fromFile));
    ASSERT_TRUE (pumpUntil ([&] { return fromFile.calls == 1; }));
    EXPECT_EQ (fromFile.status, TuningEstimator::CallbackStatus::Completed);
    EXPECT_NEAR (fromFile.deviation * 100.0, -25.0, kCentsTolerance);

    const auto garbage = temp / "garbage.wav";
    ASSERT_TRUE (garbage.replaceWithText ("not audio at all"));
    // One file exists but can't be decoded, the other doesn't exist.
    for (const auto& path : { garbage.getFullPathName(), (temp / "missing.wav").getFullPathName() })
    {
        SCOPED_TRACE (path);
        Result r;
        TuningEstimatorJob::launchForFile (path, { 0.0, 0.0 }, false, false, recordInto (r));
        // Result starts out as Failed, so the call count is what proves the failure was delivered.
        ASSERT_TRUE (pumpUntil ([&] { return r.calls == 1; }));
        EXPECT_EQ (r.status, TuningEstimator::CallbackStatus::Failed);
        EXPECT_EQ (r.frequency, 440.0);
        EXPECT_EQ (r.deviation, 0.0);
    }
}
