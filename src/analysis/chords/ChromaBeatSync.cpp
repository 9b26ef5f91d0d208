// Beat-synchronous chroma: the beat list helpers and the extractor's beat step. The interval
// arithmetic itself is the section analysis' beatSynchronize, shared.

#include "analysis/chords/ChromaFeatureExtractor.h"

#include "analysis/FeatureFileWriters.h"
#include "analysis/beats/MathFunction.h"
#include "analysis/sections/BeatSynchronize.h"

#include <algorithm>
#include <filesystem>
#include <iostream>

// The median ignores a few odd gaps: beats at 0, 0.5, 1.0 and 3.0 s have gaps 0.5, 0.5 and 2.0, so
// the result is 60 / 0.5 = 120. Fewer than two beats give 0.
double tempoFromBeatTimes (const std::vector<double>& beatTimes)
{
    if (beatTimes.size() < 2)
        return 0.0;
    std::vector<double> differences;
    differences.reserve (beatTimes.size() - 1);
    for (size_t i = 1; i < beatTimes.size(); ++i)
        differences.push_back (beatTimes[i] - beatTimes[i - 1]);
    return 60.0 / math_function::median (differences.data(), 0, differences.size() - 1, differences.size());
}

// Beats 0, 1, 2 become 0, 0.5, 1, 1.5, 2. The empty case must leave before the reserve, where 2 *
// 0 - 1 would wrap to a huge size.
void subdivideBeatsInHalves (const std::vector<double>& beatTimes, std::vector<double>& out)
{
    out.clear();
    if (beatTimes.empty())
        return;
    out.reserve (2 * beatTimes.size() - 1);
    out.push_back (beatTimes.front());
    for (size_t i = 1; i < beatTimes.size(); ++i)
    {
        out.push_back (0.5 * (beatTimes[i - 1] + beatTimes[i]));
        out.push_back (beatTimes[i]);
    }
}

void subdivideBeatsInQuarters (const std::vector<double>& beatTimes, std::vector<double>& out)
{
    if (beatTimes.empty())
        return;
    out.push_back (beatTimes.front());
    for (size_t i = 1; i < beatTimes.size(); ++i)
    {
        const double a = beatTimes[i - 1];
        // Each point is computed from the left beat, so rounding does not build up; beats 0 and 1
        // get 0.25, 0.5 and 0.75 between them.
        for (int j = 1; j <= 3; ++j)
            out.push_back (a + (beatTimes[i] - a) * j / 4.0);
        out.push_back (beatTimes[i]);
    }
}

void beatSynchronize (const Block2d<float>& in, Block2d<float>& out, const std::vector<int>& index, bool useAverage,
                      float neighbourhood, NormalizationType normalize, int trimA, int trimB)
{
    if (normalize == NormalizationType::None)
    {
        beatSynchronize (in, out, index, useAverage, neighbourhood, trimA, trimB);
        return;
    }
    // Normalisation runs as a callback on the finished rows and touches at most their first 12
    // values.
    beatSynchronize (in, out, index, useAverage, neighbourhood, trimA, trimB, [normalize] (float* row, int count) {
        normalizeVector (row, std::min (12, count), normalize, 0.001f, false, 0.0f);
    });
}

// Turns beat times into frame boundaries, then pools the frames of each band between neighbouring
// boundaries. Returns false when progress asks to stop.
bool ChromaFeatureExtractor::synchronizeToBeats (const std::vector<double>& beats,
                                                 const std::function<bool (int)>& progress)
{
    // Each run starts afresh, so the rows' times never mix two runs.
    keptBeatTimes.clear();
    std::vector<int> indices;
    beatTimesToFrameIndices (beats, frameRate, indices, keptBeatTimes);

    const int numFrames = ! frameBands.empty() && frameBands[0] != nullptr ? frameBands[0]->rows : 0;
    // n boundaries enclose n - 1 intervals, so the last beat needs a closing one. Indices 0, 10,
    // 20 with 25 frames become 0, 10, 20, 25: three intervals for three beat times.
    if (! indices.empty() && indices.back() < numFrames)
        indices.push_back (numFrames);
    // When the last beat already lies at the end, no boundary was added and its time has no
    // interval. Indices 0, 10, 25 with 25 frames give two intervals, so the third time is dropped.
    if (! keptBeatTimes.empty() && (int) indices.size() - 1 < (int) keptBeatTimes.size())
        keptBeatTimes.pop_back();

    // All bands are cleared first, so a stopped run leaves null pointers for the bands not reached
    // instead of an earlier run's data.
    for (auto& band : beatBands)
        band.reset();

    static const FeatureMatrix noFrames;
    const int numBands = (int) beatBands.size();
    for (int b = 0; b < numBands; ++b)
    {
        const auto& frames = frameBands[(size_t) b] != nullptr ? *frameBands[(size_t) b] : noFrames;
        auto band = std::make_unique<FeatureMatrix>();
        band->frameTimes = keptBeatTimes;
        beatSynchronize (frames, *band, indices, settings.beatsyncUseAverage, settings.beatsync_neighborhood,
                         settings.chromaNormalize, 0, 0);
        // Each beat's loudness: the mean of its frames'.
        if (frames.frameEnergy.size() == (size_t) frames.rows)
        {
            band->frameEnergy.assign ((size_t) band->rows, 0.0f);
            for (int r = 0; r < band->rows && (size_t) r + 1 < indices.size(); ++r)
            {
                // Clamping keeps both ends inside the frames and the end at or after the start; an
                // empty interval gets loudness 0.
                const int from = std::clamp (indices[(size_t) r], 0, frames.rows);
                const int to = std::clamp (indices[(size_t) r + 1], from, frames.rows);
                double sum = 0.0;
                for (int f = from; f < to; ++f)
                    sum += frames.frameEnergy[(size_t) f];
                band->frameEnergy[(size_t) r] = to > from ? (float) (sum / (to - from)) : 0.0f;
            }
        }
        beatBands[(size_t) b] = std::move (band);

        // This step covers 30 to 40 percent: three bands report 33, 36 and 40. A stop here keeps
        // the band just stored but skips its file.
        if (progress && progress (30 + 10 * (b + 1) / numBands))
            return false;

        if (settings.writeFeatures)
        {
            const auto path = settings.featureOutputDirectory + "/" + featureName + "_" + std::to_string (b) + ".beatchroma";
            try
            {
                WriteBeatSyncChroma (path, *beatBands[(size_t) b], keptBeatTimes);
            }
            catch (const std::filesystem::filesystem_error& e)
            {
                std::cout << "ERROR: " << e.what() << std::endl;
            }
        }
    }
    return true;
}
