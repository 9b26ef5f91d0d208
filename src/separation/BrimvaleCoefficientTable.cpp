// Built with -ffp-contract=off and without fast-math (see CMakeLists.txt): the table's digest is
// checked bit for bit at every model load, so no multiply-add may be fused and no sum reordered.
#include "separation/BrimvaleCpuDsp.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
constexpr int kWindowSize = BrimvaleCpuDsp::kAnalysisFftSize;

// The periodic Hann window as the training tool rounded it. The "p2" export differs from "p1" in
// the last bit of every 512th value (from 7 on), which the digest tells apart.
std::vector<float> analysisWindow (bool profileP2)
{
    std::vector<float> w (kWindowSize);
    const double pi = 3.14159265358979323846;
    for (int n = 0; n < kWindowSize; ++n)
        w[(size_t) n] = static_cast<float> (0.5 - 0.5 * std::cos (2.0 * pi * n / kWindowSize));
    if (profileP2)
        for (int n = 7; n < kWindowSize; n += 512)
            w[(size_t) n] = std::nextafter (w[(size_t) n], 1.0f);
    return w;
}
} // namespace

std::vector<float> BrimvaleCpuDsp::generateCoefficientTable (bool profileP2)
{
    std::vector<float> table ((size_t) kCoefficientCount, 0.0f);
    const auto window = analysisWindow (profileP2);
    std::copy (window.begin(), window.end(), table.begin());

    // 16777215 x 2^-37: the largest float below 1/8192.
    const float synthesisScale = std::ldexp (16777215.0f, -37);
    std::vector<float> w2 ((size_t) kMaskFftSize);
    for (size_t k = 0; k < (size_t) kMaskFftSize; ++k)
    {
        const float w = table[2 * k];
        table[4096 + k] = w;
        table[6144 + k] = w * synthesisScale;
        w2[k] = w * w;
    }

    float* norm = table.data() + 8192;
    for (int f = kFrames - 1; f >= 0; --f)
        for (int k = 0; k < kMaskFftSize; ++k)
            norm[(size_t) (kHop * f + k)] += w2[(size_t) k];

    const float smallest = std::numeric_limits<float>::min();
    for (size_t i = 0; i < (size_t) kOverlapAddLength; ++i)
    {
        if (norm[i] <= smallest)
            norm[i] = 1.0f;
        if (profileP2)
        {
            volatile float inverse = 1.0f / norm[i];
            norm[i] = 1.0f / inverse;
        }
    }
    return table;
}

std::string BrimvaleCpuDsp::digestOf (const std::vector<float>& table)
{
    // The bytes as stored on a little-endian machine, which is what the digest was made from.
    static_assert (sizeof (float) == 4);
    std::vector<unsigned char> bytes (table.size() * 4);
    for (size_t i = 0; i < table.size(); ++i)
    {
        std::uint32_t bits = 0;
        std::memcpy (&bits, &table[i], 4);
        for (int b = 0; b < 4; ++b)
            bytes[i * 4 + (size_t) b] = static_cast<unsigned char> (bits >> (8 * b));
    }
    return juce::SHA256 (bytes.data(), bytes.size()).toHexString().toLowerCase().toStdString();
}
