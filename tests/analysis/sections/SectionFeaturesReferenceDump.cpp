// Prints the section analysis's filter bank, DCT and MFCC of fixed inputs, with the inputs,
// as JSON; section_features_reference_test.py checks them against numpy/scipy.

#include "analysis/sections/SectionAudioFeatures.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace
{
// Deterministic noise in [-1, 1).
struct Lcg
{
    std::uint32_t state = 12345u;
    float next()
    {
        state = state * 1664525u + 1013904223u;
        return (float) (state >> 8) / 8388608.0f - 1.0f;
    }
};

void printArray (const char* name, const float* values, size_t count, bool last = false)
{
    std::printf ("\"%s\": [", name);
    for (size_t i = 0; i < count; ++i)
        std::printf (i == 0 ? "%.9g" : ",%.9g", (double) values[i]);
    std::printf ("]%s\n", last ? "" : ",");
}

void printMatrix (const char* name, const SpectralMatrix& m)
{
    std::vector<float> rowMajor ((size_t) m.size());
    for (Eigen::Index r = 0; r < m.rows(); ++r)
        for (Eigen::Index c = 0; c < m.cols(); ++c)
            rowMajor[(size_t) (r * m.cols() + c)] = m (r, c);
    std::printf ("\"%s_shape\": [%d, %d],\n", name, (int) m.rows(), (int) m.cols());
    printArray (name, rowMajor.data(), rowMajor.size());
}
} // namespace

int main()
{
    Lcg noise;
    std::printf ("{\n");

    for (int rate : { 11025, 22050 })
    {
        const int nFft = rate == 11025 ? 1024 : 2048;
        const auto bank = melFilterBank ((unsigned int) rate, (unsigned int) nFft, 128, 0, rate / 2);
        printMatrix (rate == 11025 ? "mel_11025" : "mel_22050", bank);
    }

    SpectralMatrix dctInput (6, 40);
    for (Eigen::Index i = 0; i < dctInput.size(); ++i)
        dctInput.data()[i] = noise.next() * 50.0f;
    printMatrix ("dct_input", dctInput);
    printMatrix ("dct_ortho", dctII (dctInput, true, 2));
    printMatrix ("dct_plain", dctII (dctInput, false, 2));

    // Two seconds of chords over soft noise, at both analysis rates.
    for (int rate : { 11025, 22050 })
    {
        std::vector<float> signal ((size_t) rate * 2);
        for (size_t i = 0; i < signal.size(); ++i)
        {
            const double t = (double) i / rate;
            const double f = t < 1.0 ? 220.0 : 329.63;
            signal[i] = (float) (0.5 * std::sin (2.0 * M_PI * f * t) + 0.25 * std::sin (2.0 * M_PI * 2.5 * f * t))
                      + 0.01f * noise.next();
        }
        const int nFft = rate == 11025 ? 1024 : 2048;
        const int hop = rate == 11025 ? 256 : 512;
        const auto coefficients
            = mfcc (signal, { .mel = { .sampleRate = rate, .nFft = nFft, .hop = hop, .fmaxHz = rate / 2 }, .nMfcc = 13 });
        std::vector<float> flat;
        for (const auto& frame : coefficients)
            flat.insert (flat.end(), frame.begin(), frame.end());
        const bool last = rate == 22050;
        std::printf ("\"mfcc_%d_frames\": %d,\n", rate, (int) coefficients.size());
        printArray (rate == 11025 ? "signal_11025" : "signal_22050", signal.data(), signal.size());
        printArray (rate == 11025 ? "mfcc_11025" : "mfcc_22050", flat.data(), flat.size(), last);
    }

    std::printf ("}\n");
    return 0;
}
