/*
 * Checks the FE_package signal functions against results that can be worked out by hand: scale
 * conversions, a histogram, spectra, correlation and the split of a signal into harmonic and
 * percussive parts. Callers own the buffers and pass frame and bin counts that must fit the
 * signal, window and hop, so the sizes in the tests follow from that arithmetic. The transform
 * tests lead up to the last one, which uses stft and istft as the reference for hpss.
 */
#include "analysis/beats/FePackage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace
{
constexpr double kTolerance = 1e-9;
}

TEST (FePackageTest, ScaleConversionsRoundTrip)
{
    // With the flag false the scale is linear up to 1000 Hz at 200/3 Hz per mel, so 1000 Hz gives
    // 15. Above that it is logarithmic, which is why the loop below has values on both sides of
    // the break.
    EXPECT_DOUBLE_EQ (FE_package::hz2mel (1000.0, false), 15.0);
    EXPECT_NEAR (FE_package::mel2hz (15.0, false), 1000.0, kTolerance);
    for (double f : { 20.0, 440.0, 999.0, 1000.0, 4000.0 })
        for (bool htk : { false, true })
            EXPECT_NEAR (FE_package::mel2hz (FE_package::hz2mel (f, htk), htk), f, 1e-6) << f << " htk " << htk;

    // Octaves count from a sixteenth of the tuning pitch: 440 / 16 = 27.5 Hz is octave 0, and 440
    // Hz lies four doublings higher.
    EXPECT_NEAR (FE_package::hz2oct (27.5), 0.0, kTolerance);
    EXPECT_NEAR (FE_package::oct2hz (4.0), 440.0, kTolerance);
    EXPECT_NEAR (FE_package::hz2oct (440.0, 440.0), 4.0, kTolerance);
}

TEST (FePackageTest, HistogramCountsSharedEdgesInTheLowerBin)
{
    const double edges[] = { 0.0, 1.0, 2.0 };
    // The value 1.0 sits on the shared edge and goes to bin 0, while 1.5 and 2.0 go to bin 1. The
    // last two lie beyond the top edge and are not counted.
    const double values[] = { 1.0, 1.5, 2.0, 3.0, std::numeric_limits<double>::max() };
    // The nines show that histc overwrites the counts and does not add to them.
    int counts[2] = { 9, 9 };
    EXPECT_TRUE (FE_package::histc (edges, 3, values, 5, counts));
    EXPECT_EQ (counts[0], 1);
    EXPECT_EQ (counts[1], 2);
}

TEST (FePackageTest, SpectrogramOfConstantSignalKeepsEnergyAtTheBottom)
{
    const std::vector<double> ones (64, 1.0);
    // Five frames fit because (64 - 16) / 12 + 1 = 5, and a real transform of 16 points has 16 / 2
    // + 1 = 9 bins.
    std::vector<double> hann ((size_t) 5 * 9), rect ((size_t) 5 * 9);
    FE_package::spectrogram (ones.data(), 64, 16, 16, 12, hann.data(), 5, 9);
    FE_package::spectrogram (ones.data(), 64, 16, 0, 12, rect.data(), 5, 9);
    for (int t = 0; t < 5; ++t)
        for (int k = 0; k < 9; ++k)
        {
            // A Hann window spreads a constant into bin 1 as well, so the check starts at bin 2
            // here and at bin 1 for the rectangular window.
            if (k > 1)
            {
                EXPECT_NEAR (hann[(size_t) (t * 9 + k)], 0.0, kTolerance);
            }
            if (k > 0)
            {
                EXPECT_NEAR (rect[(size_t) (t * 9 + k)], 0.0, kTolerance);
            }
        }
    // Sixteen ones add up to 16 in bin 0, and 16 squared is 256: the output is power, not
    // magnitude.
    EXPECT_NEAR (rect[0], 256.0, kTolerance);
}

TEST (FePackageTest, CorrelationAndConvolution)
{
    const double x[] = { 1.0, 2.0 }, y[] = { 1.0, 1.0 };
    double c[3];
    FE_package::conv (x, 2, y, 2, c);
    EXPECT_NEAR (c[0], 1.0, kTolerance);
    EXPECT_NEAR (c[1], 3.0, kTolerance);
    EXPECT_NEAR (c[2], 2.0, kTolerance);

    const double s[] = { 0.5, -1.0, 2.0, 0.25, 1.5 };
    // Lags -4 to 4 need 2 * 4 + 1 = 9 places, with lag 0 in the middle at r[4].
    double r[9];
    FE_package::xcorr (s, 5, s, 5, r, 4);
    for (int m = 1; m <= 4; ++m)
    {
        EXPECT_NEAR (r[4 + m], r[4 - m], kTolerance);
        EXPECT_LT (r[4 + m], r[4]);
        double direct = 0.0;
        for (int n = 0; n + m < 5; ++n)
            direct += s[n + m] * s[n];
        EXPECT_NEAR (r[4 + m], direct, kTolerance);
    }
}

TEST (FePackageTest, RectangularShortTimeTransformInvertsExactly)
{
    std::vector<double> x (64);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin (0.3 * (double) i) + 0.1 * (double) (i % 5);
    std::vector<std::complex<double>> spectrum (4 * 9);
    // The hop equals the window length, so the four frames tile the 64 samples without overlap or
    // gaps and each sample can be recovered from a single frame.
    FE_package::stft (x.data(), 64, 16, 0, 16, spectrum.data(), 4, 9);
    std::vector<double> back (64);
    FE_package::istft (spectrum.data(), 4, 9, 16, 0, 16, back.data());
    for (size_t i = 0; i < x.size(); ++i)
        EXPECT_NEAR (back[i], 16.0 * x[i], 1e-9) << i; // the inverse transform is unscaled
}

TEST (FePackageTest, HpssSplitsSteadyToneFromClicks)
{
    constexpr int n = 16384;
    std::vector<double> tone (n), clicks (n, 0.0);
    for (int i = 0; i < n; ++i)
        tone[(size_t) i] = 0.5 * std::sin (2.0 * 3.14159265358979 * 440.0 * i / 11025.0);
    for (int i = 1000; i < n; i += 2500)
        clicks[(size_t) i] = 1.0;

    const HpssParams params { 512, 512, 128, 0.3, 0.3, 30 };
    // (16384 - 512) / 128 + 1 = 125 frames, which resynthesise to 124 * 128 + 512 = 16384 samples,
    // so nothing of the input is cut off at the end.
    const int T = (n - 512) / 128 + 1;
    const int outLength = (T - 1) * 128 + 512;

    auto energies = [&] (const std::vector<double>& x)
    {
        std::vector<double> h ((size_t) outLength), p ((size_t) outLength);
        FE_package::hpss (x.data(), n, params, h.data(), p.data());
        double eh = 0.0, ep = 0.0;
        for (int i = 0; i < outLength; ++i)
        {
            eh += h[(size_t) i] * h[(size_t) i];
            ep += p[(size_t) i] * p[(size_t) i];
        }
        return std::pair { eh, ep };
    };
    const auto [toneHarmonic, tonePercussive] = energies (tone);
    EXPECT_GT (toneHarmonic, 20.0 * tonePercussive);
    const auto [clickHarmonic, clickPercussive] = energies (clicks);
    EXPECT_GT (clickPercussive, 5.0 * clickHarmonic);

    // The two parts add up to the plain resynthesis.
    std::vector<double> h ((size_t) outLength), p ((size_t) outLength), whole ((size_t) outLength);
    std::vector<double> mix (n);
    for (int i = 0; i < n; ++i)
        mix[(size_t) i] = tone[(size_t) i] + clicks[(size_t) i];
    FE_package::hpss (mix.data(), n, params, h.data(), p.data());
    // 257 is 512 / 2 + 1 bins for each frame.
    std::vector<std::complex<double>> spectrum ((size_t) T * 257);
    FE_package::stft (mix.data(), n, 512, 512, 128, spectrum.data(), T, 257);
    // The sum is compared with this resynthesis and not with the mix itself, because istft does
    // not undo the transform's scale.
    FE_package::istft (spectrum.data(), T, 257, 512, 512, 128, whole.data());
    // The step of 97 shares no factor with the hop of 128, so the samples checked fall at varying
    // places within a hop.
    for (int i = 0; i < outLength; i += 97)
        EXPECT_NEAR (h[(size_t) i] + p[(size_t) i], whole[(size_t) i], 1e-6) << i;
}
