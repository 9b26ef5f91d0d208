/*
 * Checks the audio features used for section analysis, from padding and short-time spectra through
 * mel bands and decibels to cepstral coefficients. The stages are first tested alone on signals
 * whose results can be worked out by hand. The mel spectrogram is then compared with the same
 * result assembled from the separately tested STFT and filter bank, so a failure in those stages
 * tends to show up there as well. Matrix layouts differ along the way: the STFT has one row per
 * frame, the mel spectrogram one column per frame, and the MFCC result one vector per frame.
 */
#include "analysis/sections/SectionAudioFeatures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr float kTolerance = 1e-4f;
const std::vector<float> kFour { 1, 2, 3, 4 };
} // namespace

TEST (SectionAudioFeaturesTest, CentredStftFrameAndBinCounts)
{
    const std::vector<float> second (11025, 0.25f);
    const auto spectrum = stft (second, 1024, 256, "hann", true, "reflect");
    // Centring adds half a window at each end, so the padding cancels the window length and 11025
    // / 256 = 43 whole hops remain, plus the first frame. The columns are the 1024 / 2 + 1 bins of
    // a real transform.
    EXPECT_EQ (spectrum.rows(), 44); // (11025 + 1024 - 1024) / 256 + 1
    EXPECT_EQ (spectrum.cols(), 513);

    const std::vector<float> oneWindow (1024, 1.0f);
    // The window name has no effect here: the sum checked below is still that of a Hann window.
    const auto single = stft (oneWindow, 1024, 256, "ignored", false, "reflect");
    ASSERT_EQ (single.rows(), 1);
    // The periodic Hann window sums to n / 2.
    EXPECT_NEAR (single (0, 0).real(), 512.0f, 1e-2f);
    EXPECT_NEAR (single (0, 0).imag(), 0.0f, 1e-3f);

    const std::vector<float> tooShort (100, 1.0f);
    // A signal shorter than one window yields zero frames when it is not centred.
    EXPECT_EQ (stft (tooShort, 1024, 256, "hann", false, "reflect").rows(), 0);
}

TEST (SectionAudioFeaturesTest, PaddingModes)
{
    struct Case
    {
        const char* mode;
        std::vector<float> expected;
    };
    // "reflect" mirrors around the end sample without repeating it, "symmetric" repeats it, and
    // "edge" holds it. Mode names are case-sensitive: "Reflect" is not recognised and falls back
    // to filling with the constant, here 0.
    const Case cases[] = {
        { "reflect", { 3, 2, 1, 2, 3, 4, 3, 2 } },
        { "symmetric", { 2, 1, 1, 2, 3, 4, 4, 3 } },
        { "edge", { 1, 1, 1, 2, 3, 4, 4, 4 } },
        { "Reflect", { 0, 0, 1, 2, 3, 4, 0, 0 } },
        { "constant", { 0, 0, 1, 2, 3, 4, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        EXPECT_EQ (padSignal (kFour, 2, 2, c.mode, 0.0f), c.expected);
    }

    // Mirrors longer than the signal keep reflecting instead of reading out of range.
    EXPECT_EQ (padSignal ({ 1, 2 }, 3, 3, "reflect", 0.0f), (std::vector<float> { 2, 1, 2, 1, 2, 1, 2, 1 }));
}

TEST (SectionAudioFeaturesTest, MelFilterBankShapeAndWeights)
{
    const auto bank = melFilterBank (11025, 1024, 128, 0, 5512);
    ASSERT_EQ (bank.rows(), 128);
    ASSERT_EQ (bank.cols(), 513);
    EXPECT_GE (bank.minCoeff(), 0.0f);
    for (int band = 0; band < 128; ++band)
    {
        // The lowest filter rises from 0 Hz, so the constant part of the signal enters no band.
        EXPECT_EQ (bank (band, 0), 0.0f);
        // Bins are about 10.8 Hz apart, and a low band narrower than that could fall between two
        // of them. Such a band would have no weight and stay silent for any input.
        EXPECT_GT (bank.row (band).sum(), 0.0f) << band;
    }
}

TEST (SectionAudioFeaturesTest, PowerToDbFloorsEightyDecibelsBelowTheMaximum)
{
    SpectralMatrix power (2, 3);
    // Relative to the maximum of 1, the value 1e-9 would be -90 dB and zero would have no finite
    // level; both are raised to -80.
    power << 1.0f, 0.1f, 1e-3f, 1e-9f, 0.0f, 1e-20f;
    const auto db = powerToDb (power);
    EXPECT_NEAR (db (0, 0), 0.0f, kTolerance);
    EXPECT_NEAR (db (0, 1), -10.0f, kTolerance);
    EXPECT_NEAR (db (0, 2), -30.0f, kTolerance);
    EXPECT_NEAR (db (1, 0), -80.0f, kTolerance);
    EXPECT_NEAR (db (1, 1), -80.0f, kTolerance);
    EXPECT_GE (db.minCoeff(), -80.0f);
}

TEST (SectionAudioFeaturesTest, OrthonormalDctOfAConstantRow)
{
    const int n = 16;
    SpectralMatrix row = SpectralMatrix::Constant (1, n, 3.0f);
    const auto y = dctII (row, true, 2);
    // The orthonormal first coefficient is the sum divided by sqrt (n): 16 * 3 / 4 = 12, the same
    // as 3 * sqrt (16). The other cosines sum to zero over a constant row.
    EXPECT_NEAR (y (0, 0), 3.0f * std::sqrt ((float) n), kTolerance);
    for (int k = 1; k < n; ++k)
        EXPECT_NEAR (y (0, k), 0.0f, kTolerance) << k;
}

// The mel spectrogram is made a block of frames at a time without the padded copy or the whole
// spectrum: it equals the filter bank applied to the whole centred STFT, edges and block seams included.
TEST (SectionAudioFeaturesTest, MelSpectrogramEqualsTheFilterBankOverTheWholeSpectrum)
{
    std::vector<float> chirp (11025 * 8 + 77); // 345 centred frames: a whole block and a part
    for (size_t i = 0; i < chirp.size(); ++i)
        chirp[i] = std::sin (0.00002f * (float) (i * i) / 11025.0f + 0.3f) * (0.5f + 0.5f * std::sin (0.001f * (float) i));
    for (const char* mode : { "reflect", "symmetric", "edge", "constant" })
        for (const float power : { 2.0f, 1.0f, 1.5f })
        {
            const auto spectrum = stft (chirp, 1024, 256, "hann", true, mode);
            SpectralMatrix magnitude = spectrum.cwiseAbs();
            magnitude = magnitude.unaryExpr ([power] (float m) { return std::pow (m, power); });
            // Bands by bins times bins by frames gives bands by frames, hence the transpose. The
            // result is stored in a SpectralMatrix rather than auto because an Eigen product is a
            // lazy expression that refers to its operands, and the filter bank is a temporary.
            const SpectralMatrix expected = melFilterBank (11025, 1024, 128, 0, 5512) * magnitude.transpose();
            const auto mel = melSpectrogram (chirp, { .sampleRate = 11025,
                                                      .nFft = 1024,
                                                      .hop = 256,
                                                      .padMode = mode,
                                                      .power = power,
                                                      .nMels = 128,
                                                      .fmaxHz = 5512 });
            ASSERT_EQ (mel.rows(), expected.rows()) << mode;
            ASSERT_EQ (mel.cols(), expected.cols()) << mode;
            const float scale = expected.cwiseAbs().maxCoeff();
            // The tolerance scales with the largest expected cell, since the range of values
            // changes strongly with the exponent.
            EXPECT_LE ((mel - expected).cwiseAbs().maxCoeff(), 1e-5f * scale) << mode << " power " << power;
        }

    // Double samples are read as the floats they round to: the results of their float copy,
    // padding included.
    std::vector<double> doubles (chirp.size());
    for (size_t i = 0; i < chirp.size(); ++i)
        doubles[i] = (double) chirp[i] * (1.0 + 1e-9 * (double) (i % 3));
    const std::vector<float> floats (doubles.begin(), doubles.end());
    for (const char* mode : { "reflect", "symmetric", "edge", "constant" })
    {
        const MfccSettings settings { .mel = { .padMode = mode } };
        const SpectralMatrix fromFloats = melSpectrogram (floats, settings.mel);
        const SpectralMatrix fromDoubles = melSpectrogram (doubles, settings.mel);
        EXPECT_TRUE (fromDoubles == fromFloats) << mode;
        EXPECT_EQ (mfcc (doubles, settings), mfcc (floats, settings)) << mode;
    }

    // Short or impossible input: no frames, and a signal shorter than the padding still pads.
    EXPECT_EQ (melSpectrogram (std::vector<float> (100, 1.0f), { .nFft = 1024, .hop = 256, .centre = false }).cols(), 0);
    EXPECT_EQ (melSpectrogram (kFour, { .nFft = 1, .hop = 256, .nMels = 16 }).cols(), 0);
    const auto tiny = melSpectrogram (kFour, { .nFft = 1024, .hop = 256, .nMels = 16 });
    // The four samples give 4 / 256 + 1 = 1 centred frame. The reference spells out rate, range,
    // padding and a power of 2, so the settings omitted in the call above must behave like these.
    const SpectralMatrix tinyExpected = melFilterBank (11025, 1024, 16, 0, 5512)
                              * SpectralMatrix (stft (kFour, 1024, 256, "hann", true, "reflect").cwiseAbs2()).transpose();
    ASSERT_EQ (tiny.cols(), tinyExpected.cols());
    EXPECT_LE ((tiny - tinyExpected).cwiseAbs().maxCoeff(), 1e-5f * tinyExpected.cwiseAbs().maxCoeff());
}

TEST (SectionAudioFeaturesTest, MfccHasOneVectorPerCentredFrame)
{
    std::vector<float> tone (22050);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = std::sin (0.1f * (float) i);
    const MfccSettings settings { .mel = { .sampleRate = 11025, .nFft = 1024, .hop = 256, .nMels = 128, .fmaxHz = 5512 },
                                  .nMfcc = 13 };
    const auto coefficients = mfcc (tone, settings);
    ASSERT_EQ (coefficients.size(), 87u); // 22050 / 256 + 1
    for (const auto& frame : coefficients)
    {
        ASSERT_EQ (frame.size(), 13u);
        for (float v : frame)
            ASSERT_TRUE (std::isfinite (v));
    }

    // Silence is finite too: every cell sits at the -100 dB floor.
    const auto silent = mfcc (std::vector<float> (4096, 0.0f), settings);
    ASSERT_FALSE (silent.empty());
    // The row of 128 bands at -100 dB goes through the orthonormal DCT, giving -100 * 128 / sqrt
    // (128) = -100 * sqrt (128) for the first coefficient and zero for the next.
    EXPECT_NEAR (silent[0][0], -100.0f * std::sqrt (128.0f), 1e-2f);
    EXPECT_NEAR (silent[0][1], 0.0f, 1e-3f);
}

TEST (SectionAudioFeaturesTest, Notes)
{
    EXPECT_FLOAT_EQ (midiToHz (69, 440.0f), 440.0f);
    // Note 24 lies 45 semitones below 69: 440 * 2^(-45 / 12) is about 32.70 Hz.
    EXPECT_NEAR (midiToHz (24, 440.0f), 32.7032f, 1e-3f);
}
