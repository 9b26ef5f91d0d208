#pragma once

#include "ChordRecognitionSettings.h"
#include "GaussianMixtureDiagonal.h"

#include <cstddef>
#include <istream>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

/*  Chord model files.

    - The "ChordModels" bundle: magic "ChordModels\0", int16 version (2; 1 is read too), for
      version 2 an int16 settings size and that many bytes of the feature-settings image, then one
      "GMM Models" block per sub-band; version 1 has an int16 block count instead of settings.
    - The "GMM Models" block: magic "GMM Models\0", int16 version 1, int16 mixture count, then per
      mixture "GMM\0", a 15-byte NUL-terminated name, int16 K, int16 1, K double weights and K
      components of int16 D, D double means and D double variances.
    - The text form (".gmmtext"): a skipped first line, a skipped word, the mixture count, then per
      mixture a name word ("gmm:min7" names "min7"), K, K weights and K components of D, one
      skipped integer, D means and D variances.

    All numbers little-endian. Every reader checks what it reads: a truncated file, a count out of
    range, a dimension other than kModelDimension, a variance that is not positive, a weight sum of
    zero or a duplicate name rejects the whole file with an "ERROR: ..." line on the console and
    the reason in `error` (when given); nothing is appended and the settings stay as they were.
    No reader throws. Readers and writers keep no state and may run on any thread.
*/

/** Dimension of every model component: one value per pitch class. */
constexpr int kModelDimension = 12;

/** Characters a model name may have (the name field holds 15 bytes with the terminator). */
constexpr int kMaxModelNameLength = 14;

/** A read-only stream buffer over a caller's memory; nothing is copied and seeking fails. */
class membuf : public std::streambuf
{
public:
    membuf (const char* data, size_t size);
};

/** A read-only input stream over a caller's memory block, which must outlive the stream. */
class memstream : public std::istream
{
public:
    memstream (const char* data, size_t size);

private:
    membuf buffer;
};

// ---- reading ---------------------------------------------------------------------------------------

/** Reads a bundle from memory: appends one set per sub-band to `sets` and fills `settings` from the
    bundle's settings section. */
bool ReadChordModelsFromMemory (const void* data, size_t size, std::vector<GmmModelSet>& sets,
                                ChordFeatureSettings& settings, std::string* error = nullptr);

/** Reads a bundle file. */
bool ReadChordModelsFromBinaryFile (const std::string& path, std::vector<GmmModelSet>& sets,
                                    ChordFeatureSettings& settings, std::string* error = nullptr);

/** Reads a bundle from a stream. A bundle of version 0 or below holds no sets and leaves the
    settings unchanged. */
bool ReadChordModelsFromStream (std::istream& in, ChordFeatureSettings& settings, std::vector<GmmModelSet>& sets,
                                std::string* error = nullptr);

/** Reads one "GMM Models" block; null on failure. A mixture with an empty name is named "N". */
GmmModelSet LoadBinaryModels (std::istream& in, std::string* error = nullptr);

/** Reads one mixture record into `gmm` and completes its derived values. */
bool LoadBinaryGmm (std::istream& in, GaussianMixtureDiagonal& gmm, std::string* error = nullptr);

/** A file holding one "GMM Models" block; null on failure. */
GmmModelSet ReadGmmModelsFromBinaryFile (const std::string& path, std::string* error = nullptr);

/** One set from a ".gmmtext" file; null on failure. */
GmmModelSet ReadGmmModelsFromTextFile (const std::string& path, std::string* error = nullptr);

/** Reads base + i + ".gmmtext" for i = 0 .. count - 1 and appends the sets. When one fails the
    list is emptied and the result is false. True for count 0. */
bool ReadChordModelsFromTextFile (const std::string& basePath, int count, std::vector<GmmModelSet>& sets,
                                  std::string* error = nullptr);

// ---- writing ---------------------------------------------------------------------------------------

/** Writes one "GMM Models" block. False, with nothing written, when a mixture cannot be stored
    (a name longer than kMaxModelNameLength, counts beyond 16 bits, vectors shorter than their
    counts); true otherwise. */
bool SaveBinaryModels (std::ostream& out, const std::vector<std::unique_ptr<GaussianMixtureDiagonal>>& models);

/** Writes one mixture record; false, with nothing written, when it cannot be stored. */
bool SaveBinaryGmm (std::ostream& out, const GaussianMixtureDiagonal& gmm);

/** Writes a bundle of version 2 with the given settings image; false, with nothing written, when
    the number of sets differs from the image's numSubBands or a set cannot be stored. */
bool WriteChordModelsToStream (std::ostream& out, const std::vector<GmmModelSet>& sets,
                               const FeatureSettingsImage& settingsImage);

/** Writes a file holding one "GMM Models" block. Writes through a temporary file that replaces
    the target only when complete; false when the file cannot be written. */
bool WriteGmmModelsToBinaryFile (const std::string& path,
                                 const std::vector<std::unique_ptr<GaussianMixtureDiagonal>>& models);

/** Writes a bundle file (version 2) through a temporary file; false when it cannot be written or
    WriteChordModelsToStream refuses the sets. */
bool WriteChordModelsToBinaryFile (const std::string& path, const std::vector<GmmModelSet>& sets,
                                   const FeatureSettingsImage& settingsImage);

/** Writes one set in the text form that ReadGmmModelsFromTextFile reads, through a temporary file. */
bool WriteGmmModelsToTextFile (const std::string& path,
                               const std::vector<std::unique_ptr<GaussianMixtureDiagonal>>& models);
