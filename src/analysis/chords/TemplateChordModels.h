#pragma once

#include "ChordRecognitionModelData.h"

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

/*  The chord models built into the program.

    The program embeds a bundle trained on the synthesized corpus (tools/training/
    build_chord_models.sh writes src/resources/models/chordmodels.bin). Beside it stand the
    template models, derived from chord templates rather than trained: per sub-band one
    single-component mixture for each quality of chordModelQualities(), whose mean is the
    quality's tone template scaled to unit length (the chroma is L2-normalised) and whose variance
    is a floor, since a template has no spread of its own. The bass note weighs more in the two
    lowest sub-bands, so that inversions differ from root position there, and slash qualities get
    half the weight of root-position ones as a prior. They are built in code and stand in when the
    embedded bundle cannot be read; `lyrovant-write-chord-models FILE` writes them as a bundle.
*/

/** Variance of every dimension of a template model. */
constexpr double kTemplateModelVariance = 0.02;

/** File name of a chord-model bundle in a models folder. */
inline constexpr const char* kChordModelBundleFileName = "chordmodels.bin";

/** The feature settings stored with the built-in models: five sub-bands, L2 chroma from C1 to C8. */
ChordFeatureSettings templateModelFeatureSettings();

/** One model set per sub-band of the template models (numSubBands from 1 to kMaxSubBands). */
std::vector<GmmModelSet> buildTemplateChordModels (int numSubBands);

/** The complete bundle of the template models, as it is embedded. */
std::vector<char> buildTemplateChordModelBundle();

/** The template models in a holder (their bundle, read back as any bundle is read). */
bool loadTemplateChordModels (ChordRecognitionModelData& data, std::string* error = nullptr);

/** Fills `data` from the bytes of a built-in bundle; when they cannot be read, from the template
    models, with the reason in `fallbackReason` (when given; emptied otherwise). False only when
    neither can be read. Any thread, for its own holder. */
bool loadBuiltInChordModels (ChordRecognitionModelData& data, const void* bytes, size_t size,
                             std::string* fallbackReason = nullptr);

/** The trained bundle built into the program: its bytes (static, never freed) and size. */
const void* builtInChordModelData();
size_t builtInChordModelSize();

/** The bass-note models built into the program (one set on the lowest sub-band: "N" and "1",
    the band turned to its bass note); null when they cannot be read. Any thread. */
GmmModelSet builtInBassNoteModels();

/** The bundle file that replaces the built-in models: modelPath itself when it names a file, else
    kChordModelBundleFileName inside the folder modelPath when that file exists; empty (use the
    built-in bundle) otherwise. Any thread. */
std::string findChordModelBundle (const std::string& modelPath);

/** Fills `data` from the bundle findChordModelBundle picks, or from the built-in bundle (the
    template models when that cannot be read, with a console line). A bundle on disk that cannot
    be read is an error (false, with the reason in `error`): the built-in models do not silently
    stand in for a model the user chose. Any thread, for its own holder. */
bool loadChordModels (ChordRecognitionModelData& data, const std::string& modelPath, std::string* error = nullptr);
