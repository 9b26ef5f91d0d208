/*
 * Turns a song's samples into grids of constant-Q magnitudes. The float and double entry points
 * for the harmonic part share one template, which builds a log-frequency scale and its analyser,
 * renders frames x bands, then takes out the percussive part, asking the progress callback at
 * three checkpoints whether to stop. Rendering goes band by band straight into the result grid, so
 * the samples are read in their own type and no second grid is needed. The dB variant takes
 * another route, through the log-frequency spectrogram, and turns exceptions into an empty
 * pointer.
 */
#include "analysis/sections/SectionConstantQ.h"

#include "analysis/beats/LogFrequencySpectrogram.h"
#include "analysis/sections/SectionAnalysisHelpers.h"
#include "analysis/sections/SectionAudioFeatures.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <stdexcept>

namespace
{
constexpr int kBandsPerOctave = 36;
// Seven octaves of 36 bands, so the kept range runs from C1 to just below C8.
constexpr int kMaxBands = 252;
// The median-filter separation: frames along time, bands across frequency, soft masks.
constexpr int kHarmonicWidth = 9;
constexpr int kPercussiveWidth = 41;
constexpr float kHarmonicMargin = 8.0f;
constexpr float kPercussiveMargin = 1.0f;

float lowestFrequencyHz() { return midiToHz (24, 440.0f); } // C1

// Rounds down to a power of two: 512 gives 9, but 300 gives 8, so frames would then lie 256
// samples apart and not 300.
int log2Of (int hop)
{
    int shift = 0;
    while ((1 << (shift + 1)) <= hop)
        ++shift;
    return shift;
}
} // namespace

// 256 samples at 11025 Hz last as long as 512 at 22050 Hz, about 23 ms, so both rates give about
// 43 frames a second. At 44100 Hz the hop stays 512 and frames come twice as often.
int sectionFeatureHop (int sampleRate)
{
    return sampleRate == 11025 ? 256 : 512;
}

// The three listed rates all come to about 23 ms per frame; any other rate falls to 256 samples,
// which at 48000 Hz is only about 5 ms.
int hopSizeForRate (int sampleRate)
{
    switch (sampleRate)
    {
        case 22050: return 512;
        case 44100: return 1024;
        default: return 256;
    }
}

namespace
{
template <typename Sample>
std::shared_ptr<Block2d<float>> renderMagnitudes (const ConstantQAnalyzer& analysis, const Sample* samples, int sampleCount,
                                                  int hop, bool transpose, int maxBands)
{
    // A null pointer or a negative count is treated as no samples, which leads to a grid of zero
    // frames.
    sampleCount = samples != nullptr ? std::max (0, sampleCount) : 0;
    const int shift = log2Of (std::max (1, hop));
    // Only whole hops count: 1000 samples at hop 256 give 3 frames, and the last 232 samples get
    // no frame of their own.
    const int frames = sampleCount >> shift;
    const int bands = analysis.getNumBands();

    // Band by band: the coefficients of every band at once would take several times the song.
    if (! transpose)
    {
        auto grid = std::make_shared<Block2d<float>> (bands, frames);
        if (! grid->isEmpty())
            analysis.analyzeAndRenderEach (samples, sampleCount, frames, shift, 0, bands,
                                           [&grid, frames] (int band, const float* row)
                                           { std::copy (row, row + frames, grid->rowPointer (band)); });
        return grid;
    }

    // Each band goes straight into its column: no bands x frames grid beside the result, and
    // the bands above the kept ones are not made.
    const int kept = maxBands > 0 ? std::min (maxBands, bands) : bands;
    // The analyser numbers bands from the highest down, so the lowest ones sit at the end of its
    // range and the analysis starts at bands - kept.
    auto result = std::make_shared<Block2d<float>> (frames, kept);
    if (! result->isEmpty())
        analysis.analyzeAndRenderEach (samples, sampleCount, frames, shift, bands - kept, kept,
                                       [&result, bands, frames] (int band, const float* row)
                                       {
                                           // Turns the order round so that column 0 is the lowest
                                           // band. With 300 bands and 252 kept, band 299 goes to
                                           // column 0 and band 48, the first one analysed, to
                                           // column 251.
                                           const int column = bands - 1 - band;
                                           for (int t = 0; t < frames; ++t)
                                               result->at (t, column) = row[t];
                                       });
    return result;
}

template <typename Sample>
std::shared_ptr<Block2d<float>> harmonicConstantQ (const Sample* samples, int sampleCount, int sampleRate,
                                                   const std::string& debugFolder, const std::function<bool (int)>& progress,
                                                   int& progressPercent)
{
    // Returns true when the caller wants to stop. Without a callback progressPercent is not raised
    // either, so the caller's count stays where it was.
    auto checkpoint = [&] (int step)
    {
        if (! progress)
            return false;
        progressPercent += step;
        return progress (progressPercent);
    };

    const double rate = (double) sampleRate;
    // The scale takes frequencies as fractions of the sample rate, hence the divisions; C1 at
    // 11025 Hz is about 0.003.
    auto scale = std::make_shared<const LogFrequencyScale> ((double) kBandsPerOctave,
                                                            (double) lowestFrequencyHz() / rate, 440.0 / rate);
    const ConstantQAnalyzer analyzer (ConstantQSettings (scale, 0.7, 1e-5));
    if (checkpoint (10))
        return {};

    auto magnitudes = renderMagnitudes (analyzer, samples, sampleCount, sectionFeatureHop (sampleRate), true, kMaxBands);
    if (! debugFolder.empty())
        writeBlockFile (debugFolder + "/power.mat", *magnitudes);
    if (checkpoint (10))
        return {};

    // The in-place separation keeps no whole medians or masks; the diagnostics want those.
    auto harmonic = magnitudes;
    if (debugFolder.empty())
    {
        // harmonic still points at the magnitudes grid, so the separation overwrites it and the
        // raw magnitudes are gone afterwards.
        keepHarmonicPart (*harmonic, kHarmonicWidth, kPercussiveWidth, kHarmonicMargin, kPercussiveMargin);
    }
    else
    {
        // This separation reads magnitudes while it writes its results, so harmonic needs a grid
        // of its own instead of the shared pointer.
        harmonic = std::make_shared<Block2d<float>>();
        Block2d<float> percussive;
        magnitudes->harmonicPercussiveSeparation ({ .hardMasks = false,
                                                    .applyMasks = true,
                                                    .harmonicWidth = kHarmonicWidth,
                                                    .percussiveWidth = kPercussiveWidth,
                                                    .harmonicMargin = kHarmonicMargin,
                                                    .percussiveMargin = kPercussiveMargin,
                                                    .applyToSquareRoot = false,
                                                    .debugFolder = debugFolder },
                                                  *harmonic, percussive);
    }
    // The separation is already done here; a stop at this point throws the finished result away.
    if (checkpoint (20))
        return {};
    return harmonic;
}

} // namespace

std::shared_ptr<Block2d<float>> renderConstantQMagnitudes (const ConstantQAnalyzer& analysis, const float* samples,
                                                           int sampleCount, int hop, bool transpose, int maxBands)
{
    return renderMagnitudes (analysis, samples, sampleCount, hop, transpose, maxBands);
}

std::shared_ptr<Block2d<float>> renderConstantQMagnitudes (const ConstantQAnalyzer& analysis, const double* samples,
                                                           int sampleCount, int hop, bool transpose, int maxBands)
{
    return renderMagnitudes (analysis, samples, sampleCount, hop, transpose, maxBands);
}

std::shared_ptr<Block2d<float>> computeHarmonicConstantQ (const float* samples, int sampleCount, int sampleRate,
                                                          const std::string& debugFolder,
                                                          const std::function<bool (int)>& progress,
                                                          int& progressPercent)
{
    return harmonicConstantQ (samples, sampleCount, sampleRate, debugFolder, progress, progressPercent);
}

std::shared_ptr<Block2d<float>> computeHarmonicConstantQ (const double* samples, int sampleCount, int sampleRate,
                                                          const std::string& debugFolder,
                                                          const std::function<bool (int)>& progress,
                                                          int& progressPercent)
{
    return harmonicConstantQ (samples, sampleCount, sampleRate, debugFolder, progress, progressPercent);
}

// Callers have to test for an empty pointer, since every exception ends up there. The harmonic
// functions above have no such catch and let exceptions through.
std::shared_ptr<Block2d<float>> computeConstantQDb (const float* samples, int sampleCount, int sampleRate,
                                                    const std::function<bool (int)>& /*progress*/)
{
    try
    {
        // The hop comes from hopSizeForRate, not sectionFeatureHop: at 44100 Hz these frames lie
        // 1024 samples apart against 512 for the harmonic grid, so frame numbers of the two do not
        // match.
        auto spectrogram = computeLogFrequencySpectrogram (samples, sampleCount,
                                                           { .sampleRate = (double) sampleRate,
                                                             .hop = hopSizeForRate (sampleRate),
                                                             .bandsPerOctave = kBandsPerOctave,
                                                             .referenceHz = 440.0,
                                                             .minimumHz = (double) lowestFrequencyHz(),
                                                             .maxBands = kMaxBands,
                                                             .logCompression = false });
        amplitudeToDb (spectrogram->data.data(), (int) spectrogram->data.size(), true);
        return spectrogram;
    }
    catch (const std::exception& e)
    {
        std::cout << "ERROR: " << e.what() << std::endl;
    }
    catch (...)
    {
        std::cout << "ERROR: Unknown exception" << std::endl;
    }
    return {};
}
