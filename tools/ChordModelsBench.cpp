// Chord-model figures: parsing a bundle of the built-in size (5 sub-bands x 34 mixtures x 140
// components) from memory, and scoring chroma frames against one sub-band's 409 labels, with
// those full-size mixtures and with the template models built into the program.

#include "analysis/chords/ChordModelFiles.h"
#include "analysis/chords/ChordModelQualities.h"
#include "analysis/chords/GmmClassifier.h"
#include "analysis/chords/TemplateChordModels.h"

#include <chrono>
#include <iostream>
#include <random>
#include <sstream>

namespace
{
using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

// Builds five sets with one mixture per chord quality. The parameters are random because only the
// sizes have to be realistic; the variances start at 0.01, which keeps them clear of zero.
std::vector<GmmModelSet> fullSizeModels (std::mt19937& random)
{
    std::uniform_real_distribution<double> mean (0.0, 0.6), variance (0.01, 0.1);
    std::vector<GmmModelSet> sets;
    for (int band = 0; band < 5; ++band)
    {
        auto set = makeGmmModelSet();
        for (const auto& q : chordModelQualities())
        {
            // Converting to std::string compares the text rather than pointers. This one quality
            // gets 127 components instead of 140.
            const int count = std::string (q.name) == "#11" ? 127 : 140;
            auto gmm = std::make_unique<GaussianMixtureDiagonal> (q.name, count);
            for (int i = 0; i < count; ++i)
            {
                // Equal weights, so each mixture's weights sum to 1.
                gmm->weights.push_back (1.0 / count);
                DiagonalGaussian c (12);
                for (int d = 0; d < 12; ++d)
                {
                    c.mean[(size_t) d] = mean (random);
                    c.variance[(size_t) d] = variance (random);
                }
                // Has to follow the loop that fills all twelve means and variances, and come
                // before the component is moved away.
                c.computeDerived();
                gmm->components.push_back (std::move (c));
            }
            // Runs once per mixture, after every weight and component has been added.
            gmm->computeCoefficients();
            set->push_back (std::move (gmm));
        }
        sets.push_back (std::move (set));
    }
    return sets;
}

FeatureMatrix randomChroma (int frames, std::mt19937& random)
{
    std::uniform_real_distribution<float> value (0.0f, 0.5f);
    FeatureMatrix m (frames, 12);
    for (auto& v : m.data)
        v = value (random);
    return m;
}

// Times classify alone: the classifier is built and given its models before the clock starts. The
// throughput is frames divided by seconds, so 1940 frames in 0.5 s would print 3880 frames/s.
void scoreFigures (const char* what, const GmmModelSet& set, const FeatureMatrix& chroma)
{
    GmmClassifier classifier;
    classifier.setModels (set);
    const auto start = Clock::now();
    // 0.0929 is the length of one hop in seconds, 1024 / 11025.
    classifier.classify (chroma, 0.0929, "bench");
    const double seconds = secondsSince (start);
    std::cout << what << ": " << chroma.rows << " frames x " << classifier.getNumLabels() << " labels in "
              << seconds * 1000.0 << " ms, " << chroma.rows / seconds << " frames/s per sub-band" << std::endl;
}
} // namespace

int main()
{
    // The fixed seed repeats the same draws on each run. The models and the chroma share this
    // generator, so changing how many values the models draw also changes the chroma.
    std::mt19937 random (1);
    const auto sets = fullSizeModels (random);
    auto settings = templateModelFeatureSettings();
    std::ostringstream out;
    if (! WriteChordModelsToStream (out, sets, featureSettingsImage (settings)))
        return 1;
    // Taken once, before the clock starts, so that each pass parses the same bytes without file
    // access.
    const auto bundle = out.str();

    const int runs = 5;
    const auto start = Clock::now();
    for (int i = 0; i < runs; ++i)
    {
        // Fresh outputs on each pass, so the time includes allocating the models and freeing them
        // again.
        std::vector<GmmModelSet> read;
        ChordFeatureSettings s;
        if (! ReadChordModelsFromMemory (bundle.data(), bundle.size(), read, s))
            return 1;
    }
    std::cout << "parse a " << bundle.size() << "-byte bundle from memory: " << secondsSince (start) / runs * 1000.0
              << " ms" << std::endl;

    // a 3-minute song at 11025 Hz with a hop of 1024 samples has about 1940 frames
    const auto chroma = randomChroma (1940, random);
    scoreFigures ("full-size mixtures", sets[0], chroma);
    // The temporary models live until the end of this full expression, which covers the whole call
    // that refers to their first set.
    scoreFigures ("built-in template models", buildTemplateChordModels (1)[0], chroma);
    return 0;
}
