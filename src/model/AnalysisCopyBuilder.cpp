#include "model/AnalysisCopyBuilder.h"

#include "audio/SpeexResampler.h"

#include <algorithm>
#include <cmath>

namespace
{
// Input samples per resampler call.
constexpr int kScratch = 32768;
}

juce::int64 AnalysisCopyBuilder::copyLength (double inputRate, juce::int64 totalFrames)
{
    return inputRate > 0.0 ? (juce::int64) std::llround ((double) totalFrames * kRate / inputRate) : 0;
}

AnalysisCopyBuilder::AnalysisCopyBuilder (double inputRate, juce::int64 totalFrames)
{
    owed = std::max<juce::int64> (0, copyLength (inputRate, totalFrames));
    result = std::make_shared<std::vector<double>> ((size_t) owed + 4, 0.0);

    resampler = std::make_unique<SpeexResampler> (1, inputRate, kRate, 4);
    if (! resampler->isValid() || owed <= 0)
    {
        owed = 0;
        return;
    }
    // Without the filter delay the analysis copy lines up with the song's samples.
    resampler->skipZeros();
    input.assign ((size_t) kScratch, 0.0f);
    const double ratio = kRate / inputRate;
    output.assign ((size_t) std::ceil (kScratch * std::max (1.0, ratio)) + 64, 0.0f);
}

AnalysisCopyBuilder::~AnalysisCopyBuilder() = default;

void AnalysisCopyBuilder::resampleScratch (unsigned count)
{
    unsigned inLen = count;
    unsigned outLen = (unsigned) std::min<juce::int64> (owed, (juce::int64) output.size());
    resampler->processChannel (0, input.data(), inLen, output.data(), outLen);
    for (unsigned i = 0; i < outLen && written < result->size(); ++i)
        (*result)[written++] = output[i];
    owed -= (juce::int64) outLen;
    if (outLen == 0 && count > 0 && inLen == 0)
        owed = 0; // the resampler takes nothing more: what is left stays silent
}

void AnalysisCopyBuilder::addFrames (const float* const* channels, int numChannels, int numFrames)
{
    for (int done = 0; done < numFrames && owed > 0;)
    {
        const int k = std::min (numFrames - done, kScratch);
        if (numChannels == 1)
            std::copy_n (channels[0] + done, k, input.begin());
        else
            for (int i = 0; i < k; ++i)
                input[(size_t) i] = (channels[0][done + i] + channels[1][done + i]) * 0.5f;
        resampleScratch ((unsigned) k);
        done += k;
    }
}

void AnalysisCopyBuilder::addSilence (int numFrames)
{
    for (int done = 0; done < numFrames && owed > 0;)
    {
        const int k = std::min (numFrames - done, kScratch);
        std::fill (input.begin(), input.begin() + k, 0.0f);
        resampleScratch ((unsigned) k);
        done += k;
    }
}

std::shared_ptr<std::vector<double>> AnalysisCopyBuilder::finish()
{
    // Zeros push the filter's tail out (and stand for whatever was never added).
    while (owed > 0)
    {
        std::fill (input.begin(), input.begin() + 1024, 0.0f);
        const auto before = owed;
        resampleScratch (1024);
        if (owed == before)
            break;
    }

    double lo = 0, hi = 0;
    for (auto v : *result)
    {
        lo = std::min (lo, v);
        hi = std::max (hi, v);
    }
    // The gain stops at +40 dB: a silent recording's noise floor (dither, hiss, a few LSB)
    // raised to full scale is loud noise the analysis would take for music.
    const double peak = std::max (std::abs (lo), hi);
    if (peak > 0.0)
    {
        const double gain = std::min (0.99 / peak, kMaxGain);
        for (auto& v : *result)
            v *= gain;
    }
    return std::move (result);
}
