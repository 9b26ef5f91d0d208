/*
 * Transforms known signals with a real-input FFT and checks the sign and scale of the bins, the
 * round trip and use from several threads. A signal of n samples gives n / 2 + 1 bins, with real
 * and imaginary parts in separate arrays. Neither direction divides by n, which the expected
 * values take into account.
 */
#include "signal/RealFft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;
} // namespace

TEST (RealFftTest, ACosineAndASineLandInTheirBinWithTheRightSign)
{
    constexpr int n = 64;
    std::vector<double> x (n), re (n / 2 + 1), im (n / 2 + 1);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = std::cos (2.0 * kPi * 5.0 * i / n) + 0.5 * std::sin (2.0 * kPi * 9.0 * i / n) + 0.25;

    RealFft fft (n);
    fft.forward (x.data(), re.data(), im.data());
    for (int k = 0; k <= n / 2; ++k)
    {
        SCOPED_TRACE (k);
        // With n = 64 the constant gives 0.25 * 64 = 16 in bin 0 and the cosine gives 32 in bin 5.
        // The half-height sine gives -16 in the imaginary part of bin 9, negative because the
        // forward exponent is negative.
        const double expectedRe = k == 0 ? 0.25 * n : (k == 5 ? n / 2.0 : 0.0);
        const double expectedIm = k == 9 ? -0.5 * n / 2.0 : 0.0;
        EXPECT_NEAR (re[(size_t) k], expectedRe, 1e-9);
        EXPECT_NEAR (im[(size_t) k], expectedIm, 1e-9);
    }
}

TEST (RealFftTest, TheInverseReturnsTheSignalTimesItsLengthAndLeavesItsInputAlone)
{
    // Odd lengths count too: 7 samples give 4 bins, and 1 sample gives a single bin.
    for (const int n : { 1, 7, 48, 1024 })
    {
        SCOPED_TRACE (n);
        std::vector<double> x ((size_t) n), re ((size_t) n / 2 + 1), im ((size_t) n / 2 + 1), back ((size_t) n);
        for (int i = 0; i < n; ++i)
            x[(size_t) i] = std::sin (0.37 * i) - 0.2 * (i % 3);

        RealFft fft (n);
        fft.forward (x.data(), re.data(), im.data());
        const auto reBefore = re, imBefore = im;
        fft.inverse (re.data(), im.data(), back.data());
        EXPECT_EQ (re, reBefore);
        EXPECT_EQ (im, imBefore);
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR (back[(size_t) i], n * x[(size_t) i], 1e-9 * n) << i;
    }
}

// Plans are made and destroyed under the planner lock while other threads do the same.
TEST (RealFftTest, ObjectsOnSeveralThreadsAtOnceGiveTheSameSpectrum)
{
    constexpr int n = 512;
    std::vector<double> x (n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = std::cos (0.11 * i * i);
    std::vector<double> reference (n / 2 + 1), ignored (n / 2 + 1);
    RealFft (n).forward (x.data(), reference.data(), ignored.data());

    // Sized before the threads start, so the references they capture stay valid, and each thread
    // writes only its own row.
    std::vector<std::vector<double>> results (4, std::vector<double> (n / 2 + 1));
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back ([&x, &result]
        {
            std::vector<double> im (n / 2 + 1);
            for (int round = 0; round < 20; ++round)
            {
                // Made anew each round so that construction and destruction overlap with the other
                // threads' work.
                RealFft fft (n);
                fft.forward (x.data(), result.data(), im.data());
            }
        });
    for (auto& t : threads)
        t.join();
    for (const auto& result : results)
        for (size_t k = 0; k < reference.size(); ++k)
            EXPECT_NEAR (result[k], reference[k], 1e-9) << k;
}
