// Frame features of SongSections_LSD.

#include "analysis/sections/SongSections_LSD.h"

#include "analysis/sections/SectionAudioFeatures.h"
#include "analysis/sections/SectionConstantQ.h"

namespace
{
// Turns audio samples into an MFCC matrix with one row per frame. Both computeMfcc overloads build
// their settings from the current params and the sample rate, then pack the nested vectors that
// mfcc returns into one Block2d, so params must be set before either is called.
std::shared_ptr<Block2d<float>> frameMatrix (const std::vector<std::vector<float>>& coefficients)
{
    auto result = std::make_shared<Block2d<float>>();
    // Without frames the result is an empty matrix, not a null pointer, and front() below is never
    // reached.
    if (coefficients.empty())
        return result;
    // The first frame sets the width, so every frame must have the same number of coefficients.
    result->resize ((int) coefficients.size(), (int) coefficients.front().size());
    for (int t = 0; t < result->rows; ++t)
        std::copy (coefficients[(size_t) t].begin(), coefficients[(size_t) t].end(), result->rowPointer (t));
    return result;
}
} // namespace

namespace
{
MfccSettings sectionMfccSettings (const LsdParameters& params, int sampleRate)
{
    return { .mel = { .sampleRate = sampleRate,
                      .nFft = sampleRate == 11025 ? 1024 : 2048,
                      .hop = sectionFeatureHop (sampleRate),
                      .nMels = params.numMelBands,
                      .fmaxHz = sampleRate / 2 },
             .nMfcc = params.numMfcc };
}
} // namespace

std::shared_ptr<Block2d<float>> SongSections_LSD::computeMfcc (const std::vector<float>& samples, int sampleRate) const
{
    return frameMatrix (mfcc (samples, sectionMfccSettings (params, sampleRate)));
}

std::shared_ptr<Block2d<float>> SongSections_LSD::computeMfcc (const std::vector<double>& samples, int sampleRate) const
{
    return frameMatrix (mfcc (samples, sectionMfccSettings (params, sampleRate)));
}
