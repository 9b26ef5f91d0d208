/*
 * Builds small, fully computed mixtures from made-up numbers and turns them into model sets and
 * bundle bytes, so that loader tests need no model file at hand.
 */
#pragma once

#include "analysis/chords/ChordModelFiles.h"
#include "analysis/chords/GaussianMixtureDiagonal.h"

#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace chord_model_test
{
/** A complete mixture of `count` 12-dimensional components with distinct, recognisable values. */
inline std::unique_ptr<GaussianMixtureDiagonal> makeMixture (const std::string& name, int count, double seed = 0.0)
{
    auto gmm = std::make_unique<GaussianMixtureDiagonal> (name, count);
    for (int i = 0; i < count; ++i)
    {
        // The term in i keeps components apart: with count 2 the weights are 0.5 and 0.51, so a
        // swapped order would show.
        gmm->weights.push_back (1.0 / count + 0.01 * i);
        DiagonalGaussian c (12);
        for (int d = 0; d < 12; ++d)
        {
            c.mean[(size_t) d] = seed + 0.1 * d - 0.03 * i;
            c.variance[(size_t) d] = 0.05 + 0.01 * d + 0.002 * i;
        }
        c.computeDerived();
        gmm->components.push_back (std::move (c));
    }
    gmm->computeCoefficients();
    return gmm;
}

// Raises the seed before each mixture is made: two names from seed 0 give first means starting at
// 0.25 and 0.5, so the models of one set differ.
inline GmmModelSet makeSet (std::initializer_list<const char*> names, int count, double seed = 0.0)
{
    auto set = makeGmmModelSet();
    for (const char* n : names)
        set->push_back (makeMixture (n, count, seed += 0.25));
    return set;
}

/** The bytes of a bundle of `sets` with settings whose numSubBands equals the set count. */
inline std::string bundleBytes (const std::vector<GmmModelSet>& sets, ChordFeatureSettings settings = {})
{
    settings.numSubBands = (int) sets.size();
    std::ostringstream out;
    WriteChordModelsToStream (out, sets, featureSettingsImage (settings));
    return out.str();
}
} // namespace chord_model_test
