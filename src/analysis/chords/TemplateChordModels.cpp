/*
 * Provides the chord models for recognition from one of three sources: a bundle on disk, the
 * bundle embedded in the program, or models computed here from chord templates. loadChordModels
 * asks findChordModelBundle for a file and turns to loadBuiltInChordModels when there is none. The
 * template models are written to a bundle in memory and read back, so they pass through the same
 * holder, ChordRecognitionModelData, as the other two.
 */
#include "TemplateChordModels.h"

#include "ChordModelFiles.h"
#include "ChordModelQualities.h"
#include "ChordModelData.h" // generated: the built-in chord models

#include <cmath>
#include <filesystem>
#include <iostream>
#include <limits>
#include <sstream>
#include <system_error>

namespace
{
/** How much more the bass note weighs than the other chord tones, per sub-band (lowest first). */
double bassEmphasis (int band)
{
    return band == 0 ? 2.0 : band == 1 ? 1.5 : 1.0;
}

constexpr double kRootPositionWeight = 1.0;
constexpr double kSlashWeight = 0.5;
} // namespace

ChordFeatureSettings templateModelFeatureSettings()
{
    ChordFeatureSettings s;
    // MIDI note 108 lies 39 semitones above A4 (note 69, 440 Hz): 440 * 2^3.25 is about 4186 Hz.
    s.cq_maxFreq = static_cast<float> (440.0 * std::pow (2.0, (108 - 69) / 12.0)); // C8
    // buildTemplateChordModelBundle builds as many model sets as this says, so the stored settings
    // and the sets agree.
    s.numSubBands = 5;
    s.beatsyncDoubleBpmIfLessThan = 0;
    s.beatsync_neighborhood = 1.0f;
    s.verbose = false;
    s.writeFeatures = true;
    return s;
}

std::vector<GmmModelSet> buildTemplateChordModels (int numSubBands)
{
    std::vector<GmmModelSet> sets;
    for (int band = 0; band < numSubBands; ++band)
    {
        auto set = makeGmmModelSet();
        for (const auto& q : chordModelQualities())
        {
            DiagonalGaussian c (kModelDimension);
            // The semitones index the mean directly, so each has to lie between 0 and
            // kModelDimension - 1.
            for (int s : q.semitones)
                c.mean[static_cast<size_t> (s)] = 1.0;
            // Replaces the 1.0 of the bass tone, so it has to follow the loop. A root-position
            // major triad in band 0 becomes 2, 1, 1, and after division by sqrt(6) about 0.82,
            // 0.41, 0.41.
            c.mean[static_cast<size_t> (q.bass)] = bassEmphasis (band);
            double sum = 0.0;
            for (double v : c.mean)
                sum += v * v;
            for (double& v : c.mean)
                v /= std::sqrt (sum);
            c.variance.assign (static_cast<size_t> (kModelDimension), kTemplateModelVariance);
            // Called once mean and variance are final; a change to either belongs before this
            // line.
            c.computeDerived();

            auto gmm = std::make_unique<GaussianMixtureDiagonal> (q.name, 1);
            gmm->weights = { q.bass == 0 ? kRootPositionWeight : kSlashWeight };
            // c is moved from here and must not be used afterwards. The coefficients are computed
            // after weight and component are in place.
            gmm->components.push_back (std::move (c));
            gmm->computeCoefficients();
            set->push_back (std::move (gmm));
        }
        sets.push_back (std::move (set));
    }
    return sets;
}

std::vector<char> buildTemplateChordModelBundle()
{
    const auto settings = templateModelFeatureSettings();
    std::ostringstream out;
    // An empty result is the failure signal that loadTemplateChordModels tests for.
    if (! WriteChordModelsToStream (out, buildTemplateChordModels (settings.numSubBands), featureSettingsImage (settings)))
        return {};
    const auto bytes = out.str();
    return { bytes.begin(), bytes.end() };
}

bool loadTemplateChordModels (ChordRecognitionModelData& data, std::string* error)
{
    const auto bundle = buildTemplateChordModelBundle();
    if (bundle.empty())
    {
        if (error != nullptr)
            *error = "the template chord models could not be stored";
        return false;
    }
    return data.loadFromMemory (bundle.data(), static_cast<int32_t> (bundle.size()), error);
}

bool loadBuiltInChordModels (ChordRecognitionModelData& data, const void* bytes, size_t size, std::string* fallbackReason)
{
    // The reason doubles as the status: empty means the bundle was loaded. A failing
    // loadFromMemory therefore has to leave a text in it.
    std::string reason;
    if (bytes == nullptr || size == 0)
        reason = "no built-in chord models";
    else if (size > static_cast<size_t> (std::numeric_limits<int32_t>::max()))
        reason = "built-in chord models too large";
    else if (data.loadFromMemory (bytes, static_cast<int32_t> (size), &reason))
        reason.clear();
    // Also written on success, as an empty string; loadChordModels prints its console line when
    // the text is not empty.
    if (fallbackReason != nullptr)
        *fallbackReason = reason;
    if (reason.empty())
        return true;
    return loadTemplateChordModels (data);
}

const void* builtInChordModelData()
{
    return ChordModelData::chordmodels_bin;
}

GmmModelSet builtInBassNoteModels()
{
    std::vector<GmmModelSet> sets;
    ChordFeatureSettings settings;
    // The bundle has to hold exactly one set. The settings read with it are not used.
    if (! ReadChordModelsFromMemory (ChordModelData::bassmodels_bin, static_cast<size_t> (ChordModelData::bassmodels_binSize),
                                     sets, settings)
        || sets.size() != 1)
        return nullptr;
    return sets.front();
}

size_t builtInChordModelSize()
{
    return static_cast<size_t> (ChordModelData::chordmodels_binSize);
}

std::string findChordModelBundle (const std::string& modelPath)
{
    namespace fs = std::filesystem;
    if (modelPath.empty())
        return {};
    // With an error code the filesystem queries report failure instead of throwing, so a path that
    // cannot be examined counts as not found.
    std::error_code ec;
    const fs::path path (modelPath);
    // Anything but a folder is the bundle itself: a FIFO or device is then refused by the
    // reader with its reason, never passed over for the built-in models.
    if (fs::exists (path, ec) && ! fs::is_directory (path, ec))
        return path.string();
    const auto inFolder = path / kChordModelBundleFileName;
    if (fs::is_directory (path, ec) && fs::is_regular_file (inFolder, ec))
        return inFolder.string();
    // A path that does not exist ends here too, and loadChordModels then takes the built-in
    // models.
    return {};
}

bool loadChordModels (ChordRecognitionModelData& data, const std::string& modelPath, std::string* error)
{
    const auto file = findChordModelBundle (modelPath);
    if (file.empty())
    {
        std::string fallback;
        const bool loaded = loadBuiltInChordModels (data, builtInChordModelData(), builtInChordModelSize(), &fallback);
        if (! fallback.empty())
            std::cout << "ERROR: built-in chord models could not be read (" << fallback << "); using the template models"
                      << std::endl;
        // A successful fallback leaves error untouched; the console line above is its only trace.
        if (! loaded && error != nullptr)
            *error = "neither the built-in nor the template chord models could be read";
        return loaded;
    }

    std::string reason;
    if (data.loadFromBinaryFile (file, &reason))
        return true;
    // The file name goes in front of the reader's reason, so the message shows which bundle
    // failed.
    if (error != nullptr)
        *error = "chord models " + file + ": " + reason;
    return false;
}
