// Frame features of SongSections_LSD.

#include "analysis/sections/SongSections_LSD.h"

#include "analysis/sections/SectionAudioFeatures.h"
#include "analysis/sections/SectionConstantQ.h"

namespace
{
std::shared_ptr<Block2d<float>> frameMatrix (const std::vector<std::vector<float>>& coefficients)
{
    auto result = std::make_shared<Block2d<float>>();
    if (coefficients.empty())
        return result;
    result->resize ((int) coefficients.size(), (int) coefficients.front().size());
    for (int t = 0; t < result->rows; ++t)
        std::copy (coefficients[(size_t) t].begin(), coefficients[(size_t) t].end(), result->rowPointer (t));
    return result;
}
} // namespace

std::shared_ptr<Block2d<float>> SongSections_LSD::computeMfcc (const std::vector<float>& samples, int sampleRate) const
{
    const int nFft = sampleRate == 11025 ? 1024 : 2048;
    return frameMatrix (mfcc (samples, sampleRate, nFft, sectionFeatureHop (sampleRate), "hann", true, "reflect", 2.0f,
                              params.numMelBands, 0, sampleRate / 2, params.numMfcc, true, 2));
}

std::shared_ptr<Block2d<float>> SongSections_LSD::computeMfcc (const std::vector<double>& samples, int sampleRate) const
{
    const int nFft = sampleRate == 11025 ? 1024 : 2048;
    return frameMatrix (mfcc (samples, sampleRate, nFft, sectionFeatureHop (sampleRate), "hann", true, "reflect", 2.0f,
                              params.numMelBands, 0, sampleRate / 2, params.numMfcc, true, 2));
}
