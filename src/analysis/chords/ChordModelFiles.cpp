/*
 * Reads and writes Gaussian mixture models in nested binary forms, where a bundle holds feature
 * settings and one block per sub-band, a block holds a set of named mixtures, and a mixture holds
 * weights, means and variances; a text form holds a single set. Reading descends from readBundle
 * through loadBlock to loadMixture on one stream, so each level must consume exactly its own bytes
 * for the next to start in the right place. The readers pass one ReadFailure down, which keeps the
 * first error, and the stream entry points turn exceptions into the same kind of failure. Writers
 * test the models with canStore before the save functions, which do no checks themselves.
 */
#include "ChordModelFiles.h"

#include "app/AtomicFileWrite.h"
#include "app/UserFiles.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <limits>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>

#include <unistd.h>

// The read and write helpers copy numbers between memory and file without swapping bytes, so the
// host's byte order must be the file's. The bytes 01 00 are a count of 1 here but would be 256 on
// a big-endian machine.
static_assert (std::endian::native == std::endian::little, "model files are stored little-endian");

namespace
{
constexpr char kBundleMagic[] = "ChordModels"; // 11 characters and the NUL: 12 bytes
constexpr char kBlockMagic[] = "GMM Models";   // 10 characters and the NUL: 11 bytes
constexpr char kMixtureTag[] = "GMM";          // 3 characters and the NUL: 4 bytes
// A name may fill all 15 bytes without a NUL, because textUpToNul stops at the field size. The
// limit canStore applies, kMaxModelNameLength, must never exceed this value, since saveMixture
// copies the name without a length check of its own.
constexpr int kNameFieldSize = 15;

/** The first failure of a read, reported once on the console and handed to the caller. */
struct ReadFailure
{
    // Points to the caller's string, which must outlive the read; null when the caller wants no
    // text.
    std::string* error = nullptr;
    bool failed = false;

    // Always returns false, so a reader can report and leave in one statement. Functions that
    // return a set use it in a comma expression, which reports first and then yields nullptr.
    bool fail (const std::string& message)
    {
        if (! failed)
        {
            // Set before anything is printed, and later calls skip this block, so a general
            // message from an outer level cannot replace the specific one from deeper down.
            failed = true;
            std::cout << "ERROR: " << message << std::endl;
            if (error != nullptr)
                *error = message;
        }
        return false;
    }

    /** Says where the failure happened: "where: reason". */
    bool within (const std::string& where)
    {
        // Changes only the caller's text, since the console line has already been printed. A
        // cut-off third block gives "Chord Model block 2: model file is truncated", with blocks
        // counted from 0.
        if (error != nullptr)
            *error = where + ": " + *error;
        return false;
    }
};

bool readBytes (std::istream& in, void* into, size_t count)
{
    in.read (static_cast<char*> (into), static_cast<std::streamsize> (count));
    // Compares the bytes actually delivered, so a short read is a failure. The buffer may then be
    // partly filled and must not be used.
    return static_cast<size_t> (in.gcount()) == count;
}

bool readInt16 (std::istream& in, int16_t& value) { return readBytes (in, &value, sizeof value); }

bool readDoubles (std::istream& in, std::vector<double>& values)
{
    // The vector's size decides how much is read, so callers size it first. An empty one counts as
    // success without touching the stream.
    return values.empty() || readBytes (in, values.data(), values.size() * sizeof (double));
}

std::string textUpToNul (const char* bytes, size_t size)
{
    // The length is bounded by size, so a field with no NUL is taken whole instead of being read
    // past its end. Bytes after the first NUL are ignored.
    return std::string (bytes, strnlen (bytes, size));
}

bool allFinite (const std::vector<double>& values)
{
    for (double v : values)
        if (! std::isfinite (v))
            return false;
    return true;
}

/** The checks every mixture passes, whichever form it came from. */
bool validateMixture (const GaussianMixtureDiagonal& gmm, ReadFailure& failure)
{
    const std::string what = "model \"" + gmm.name + "\": ";
    if (gmm.numComponents < 1 || gmm.numComponents > kMaxGmmComponents)
        return failure.fail (what + "component count " + std::to_string (gmm.numComponents)
                             + " is outside 1 to " + std::to_string (kMaxGmmComponents));
    if (! allFinite (gmm.weights))
        return failure.fail (what + "a weight is not a finite number");

    // The weights need not add up to 1: 0.5 and 0.2 pass. They must only be non-negative with a
    // sum above zero.
    double weightSum = 0.0;
    for (double w : gmm.weights)
    {
        if (w < 0.0)
            return failure.fail (what + "a weight is negative");
        weightSum += w;
    }
    if (! (weightSum > 0.0))
        return failure.fail (what + "the weights sum to zero");

    for (const auto& c : gmm.components)
    {
        if (c.dim != kModelDimension)
            return failure.fail (what + "component dimension " + std::to_string (c.dim) + " is not "
                                 + std::to_string (kModelDimension));
        if (! allFinite (c.mean))
            return failure.fail (what + "a mean is not a finite number");
        // The test is written as "not above zero" because comparisons with NaN are false, so NaN
        // is refused here together with zero and negative values.
        for (double v : c.variance)
            if (! (v > 0.0) || ! std::isfinite (v))
                return failure.fail (what + "a variance is not a positive finite number");
    }
    return true;
}

bool checkUniqueNames (const std::vector<std::unique_ptr<GaussianMixtureDiagonal>>& models, ReadFailure& failure)
{
    // Both set readers replace an empty name with "N" before calling this, so two unnamed models,
    // or an unnamed one next to an "N", count as duplicates. The entries must not be null.
    std::set<std::string> names;
    for (const auto& m : models)
        if (! names.insert (m->name).second)
            return failure.fail ("model \"" + m->name + "\" appears twice in one set");
    return true;
}

bool loadMixture (std::istream& in, GaussianMixtureDiagonal& gmm, ReadFailure& failure)
{
    // Layout: 4-byte tag, 15-byte name, two 16-bit integers, the weights, then for each component
    // a 16-bit dimension, its means and its variances. With 2 components the part before the first
    // component takes 4 + 15 + 2 + 2 + 16 = 39 bytes. On failure gmm may be left partly filled.
    char tag[4];
    if (! readBytes (in, tag, sizeof tag))
        return failure.fail ("model file is truncated");
    if (textUpToNul (tag, sizeof tag) != kMixtureTag)
        return failure.fail ("File is not a GMM file");

    char nameField[kNameFieldSize];
    if (! readBytes (in, nameField, sizeof nameField))
        return failure.fail ("model file is truncated");
    gmm.name = textUpToNul (nameField, sizeof nameField);

    // The second integer is read only to move past it; saveMixture writes 1 there.
    int16_t count = 0, unused = 0;
    if (! readInt16 (in, count) || ! readInt16 (in, unused))
        return failure.fail ("model file is truncated");
    gmm.numComponents = count;
    // checked before anything is sized by it
    if (count < 1 || count > kMaxGmmComponents)
        return failure.fail ("model \"" + gmm.name + "\": component count " + std::to_string (count)
                             + " is outside 1 to " + std::to_string (kMaxGmmComponents));

    gmm.weights.assign (static_cast<size_t> (count), 0.0);
    if (! readDoubles (in, gmm.weights))
        return failure.fail ("model file is truncated");

    gmm.components.clear();
    // The component count was limited above, so a damaged file cannot cause a huge reservation
    // here.
    gmm.components.reserve (static_cast<size_t> (count));
    for (int i = 0; i < count; ++i)
    {
        int16_t dim = 0;
        if (! readInt16 (in, dim))
            return failure.fail ("model file is truncated");
        // Must come before the component is built, because the dimension sets the length of the
        // mean and variance vectors and so how many bytes are read next.
        if (dim != kModelDimension)
            return failure.fail ("model \"" + gmm.name + "\": component dimension " + std::to_string (dim)
                                 + " is not " + std::to_string (kModelDimension));
        DiagonalGaussian c (dim);
        if (! readDoubles (in, c.mean) || ! readDoubles (in, c.variance))
            return failure.fail ("model file is truncated");
        c.computeDerived();
        gmm.components.push_back (std::move (c));
    }
    // Runs before computeCoefficients, so the mixture's coefficients are derived only from finite
    // weights with a positive sum and from positive variances.
    if (! validateMixture (gmm, failure))
        return false;
    gmm.computeCoefficients();
    return true;
}

GmmModelSet loadBlock (std::istream& in, ReadFailure& failure)
{
    // Layout: 11-byte magic, 16-bit version, 16-bit model count, then the mixtures back to back.
    // Returns null on failure; on success the stream stands just after the last mixture, where
    // readBundle expects the next block.
    char magic[11];
    if (! readBytes (in, magic, sizeof magic))
        return failure.fail ("model file is truncated"), nullptr;
    if (textUpToNul (magic, sizeof magic) != kBlockMagic)
        return failure.fail ("File is not a GMM file"), nullptr;

    int16_t version = 0, count = 0;
    if (! readInt16 (in, version))
        return failure.fail ("model file is truncated"), nullptr;
    if (version != 1)
        return failure.fail ("GMM Model file has unrecognized file format"), nullptr;
    if (! readInt16 (in, count))
        return failure.fail ("model file is truncated"), nullptr;
    // An empty set is refused here, so a set that is returned has at least one model.
    if (count < 1)
        return failure.fail ("model count " + std::to_string (count) + " is not positive"), nullptr;

    auto set = makeGmmModelSet();
    for (int i = 0; i < count; ++i)
    {
        auto gmm = std::make_unique<GaussianMixtureDiagonal> (std::string(), 0);
        if (! loadMixture (in, *gmm, failure))
        {
            // Printed in addition to the line from ReadFailure; the caller's error text keeps the
            // specific reason.
            std::cout << std::endl << "ERROR: LoadBinaryModels reading Gmm" << std::endl << std::endl;
            return nullptr;
        }
        // "N" is the label for no chord. The name is filled in here, after loadMixture, so
        // LoadBinaryGmm hands back an empty name unchanged.
        if (gmm->name.empty())
            gmm->name = "N";
        set->push_back (std::move (gmm));
    }
    if (! checkUniqueNames (*set, failure))
        return nullptr;
    return set;
}

bool readBundle (std::istream& in, ChordFeatureSettings& settings, std::vector<GmmModelSet>& sets, ReadFailure& failure)
{
    // Layout: 12-byte magic and 16-bit version, then a block count in version 1 or a sized
    // settings image in version 2, then the blocks. The settings and sets parameters are assigned
    // only at the end, so a bundle that fails in the middle leaves both as they were.
    char magic[12];
    if (! readBytes (in, magic, sizeof magic) || textUpToNul (magic, sizeof magic) != kBundleMagic)
        return failure.fail ("File is not a Chord Model file");

    int16_t version = 0;
    if (! readInt16 (in, version))
        return failure.fail ("Chord Model file is truncated");
    if (version >= 3)
        return failure.fail ("Chord Model file has unrecognized file format");

    // A working copy that starts from the caller's settings. Version 1 stores no settings, so the
    // caller's values stay in force for it.
    auto newSettings = settings;
    int blockCount = 0;
    if (version == 1)
    {
        int16_t count = 0;
        if (! readInt16 (in, count))
            return failure.fail ("Chord Model file is truncated");
        blockCount = count;
    }
    else if (version == 2)
    {
        int16_t size = 0;
        if (! readInt16 (in, size))
            return failure.fail ("Chord Model file is truncated");
        // Tested before the buffer is allocated, since a negative size would become enormous when
        // converted to size_t. An image shorter than the full size is accepted, and its real
        // length is passed on to applyFeatureSettingsImage.
        if (size < 0 || size > kFeatureSettingsImageSize)
            return failure.fail ("Chord Model settings size " + std::to_string (size) + " is outside 0 to "
                                 + std::to_string (kFeatureSettingsImageSize));
        std::vector<uint8_t> image (static_cast<size_t> (size));
        if (! image.empty() && ! readBytes (in, image.data(), image.size()))
            return failure.fail ("Chord Model file is truncated");
        applyFeatureSettingsImage (image.data(), size, newSettings);
        // the block count is the low 16 bits of numSubBands
        blockCount = static_cast<int16_t> (newSettings.numSubBands & 0xffff);
        // The comparison catches counts that do not survive the cut to 16 bits: 65537 becomes 1,
        // which looks valid alone but differs from the stored value. The upper limit is tested
        // further down, for both versions.
        if (blockCount < 1 || newSettings.numSubBands != blockCount)
            return failure.fail ("Chord Model sub-band count " + std::to_string (newSettings.numSubBands)
                                 + " is outside 1 to " + std::to_string (kMaxSubBands));
        // Checked before anything is sized from them.
        if (const auto problem = checkFeatureSettings (newSettings); ! problem.empty())
            return failure.fail ("Chord Model setting " + problem);
    }
    // a version of 0 or below holds no blocks and no settings

    if (blockCount < 0 || blockCount > kMaxSubBands)
        return failure.fail ("Chord Model sub-band count " + std::to_string (blockCount) + " is outside 0 to "
                             + std::to_string (kMaxSubBands));

    // Collects the blocks apart from the caller's vector, so that a failure in a later block does
    // not leave the earlier ones behind.
    std::vector<GmmModelSet> newSets;
    for (int b = 0; b < blockCount; ++b)
    {
        auto set = loadBlock (in, failure);
        if (set == nullptr)
            return failure.within ("Chord Model block " + std::to_string (b));
        newSets.push_back (std::move (set));
    }

    settings = newSettings;
    // Appends after whatever the caller's vector already holds, so a caller that wants only this
    // bundle must pass an empty one.
    sets.insert (sets.end(), newSets.begin(), newSets.end());
    return true;
}

// ---- writing ---------------------------------------------------------------------------------------

void writeBytes (std::ostream& out, const void* bytes, size_t count)
{
    out.write (static_cast<const char*> (bytes), static_cast<std::streamsize> (count));
}

void writeInt16 (std::ostream& out, int value)
{
    // The cast drops the high bits without notice, so counts and dimensions must have passed
    // fitsInt16 by way of canStore.
    const auto v = static_cast<int16_t> (value);
    writeBytes (out, &v, sizeof v);
}

void writeDoubles (std::ostream& out, const double* values, size_t count)
{
    writeBytes (out, values, count * sizeof (double));
}

// The largest storable count is 32767. A negative int turns into a huge size_t, which is why
// canStore tests for values below 0 separately.
bool fitsInt16 (size_t n) { return n <= static_cast<size_t> (std::numeric_limits<int16_t>::max()); }

bool canStore (const GaussianMixtureDiagonal& gmm)
{
    // saveMixture reads as many weights and components as numComponents says, so the vectors must
    // be at least that long. Extra entries are allowed and are not written.
    if (gmm.name.size() > static_cast<size_t> (kMaxModelNameLength) || gmm.numComponents < 0
        || ! fitsInt16 (static_cast<size_t> (gmm.numComponents))
        || gmm.weights.size() < static_cast<size_t> (gmm.numComponents)
        || gmm.components.size() < static_cast<size_t> (gmm.numComponents))
        return false;
    for (int i = 0; i < gmm.numComponents; ++i)
    {
        const auto& c = gmm.components[static_cast<size_t> (i)];
        // The same rule for a component: dim must fit the 16-bit field, and both vectors must hold
        // at least dim values.
        if (c.dim < 0 || ! fitsInt16 (static_cast<size_t> (c.dim)) || c.mean.size() < static_cast<size_t> (c.dim)
            || c.variance.size() < static_cast<size_t> (c.dim))
            return false;
    }
    return true;
}

bool canStore (const std::vector<std::unique_ptr<GaussianMixtureDiagonal>>& models)
{
    // The model count is a 16-bit field too. An empty set passes here; WriteChordModelsToStream
    // refuses it with a test of its own.
    if (! fitsInt16 (models.size()))
        return false;
    for (const auto& m : models)
        if (m == nullptr || ! canStore (*m))
            return false;
    return true;
}

void saveMixture (std::ostream& out, const GaussianMixtureDiagonal& gmm)
{
    // The order and widths must stay those loadMixture reads. The name copy and the loops rely on
    // canStore having accepted this mixture.
    writeBytes (out, kMixtureTag, sizeof kMixtureTag);
    char nameField[kNameFieldSize] {}; // zero tail: the bytes after the NUL are not significant
    std::memcpy (nameField, gmm.name.data(), gmm.name.size());
    writeBytes (out, nameField, sizeof nameField);
    writeInt16 (out, gmm.numComponents);
    // Fills the integer that loadMixture reads and ignores; leaving it out would shift everything
    // after it by two bytes.
    writeInt16 (out, 1);
    writeDoubles (out, gmm.weights.data(), static_cast<size_t> (gmm.numComponents));
    for (int i = 0; i < gmm.numComponents; ++i)
    {
        const auto& c = gmm.components[static_cast<size_t> (i)];
        writeInt16 (out, c.dim);
        writeDoubles (out, c.mean.data(), static_cast<size_t> (c.dim));
        writeDoubles (out, c.variance.data(), static_cast<size_t> (c.dim));
    }
}

void saveBlock (std::ostream& out, const std::vector<std::unique_ptr<GaussianMixtureDiagonal>>& models)
{
    writeBytes (out, kBlockMagic, sizeof kBlockMagic);
    // The block version, the one value loadBlock accepts. It is separate from the bundle version,
    // which WriteChordModelsToStream sets to 2.
    writeInt16 (out, 1);
    writeInt16 (out, static_cast<int> (models.size()));
    for (const auto& m : models)
        saveMixture (out, *m);
}

/** Writes through `path` + ".part", renamed over the target once complete. */
bool writeModelFile (const std::string& path, bool binary, const std::function<bool (std::ostream&)>& write)
{
    if (writeFileAtomically (path, binary ? std::ios::binary : std::ios::out, write))
        return true;
    std::cout << "ERROR: could not write model file: " << path << std::endl;
    return false;
}
} // namespace

// ---- memory stream -----------------------------------------------------------------------------------

membuf::membuf (const char* data, size_t size)
{
    auto* begin = const_cast<char*> (data); // read-only: the get area is never written through
    // Sets start, read position and end of the readable range. The bytes are neither copied nor
    // owned, so they must outlive the stream.
    setg (begin, begin, begin + size);
}

memstream::memstream (const char* data, size_t size)
    : std::istream (nullptr), buffer (data, size)
{
    // The istream base is constructed before the buffer member, so it starts with a null buffer
    // and is attached here. Attaching also clears the bad state that a null buffer sets; without
    // this call each read would fail.
    rdbuf (&buffer);
}

// ---- reading -------------------------------------------------------------------------------------------

bool ReadChordModelsFromMemory (const void* data, size_t size, std::vector<GmmModelSet>& sets,
                                ChordFeatureSettings& settings, std::string* error)
{
    // Null with a size of 0 is let through as an empty stream, which then fails at the bundle
    // magic with the same message.
    if (data == nullptr && size > 0)
    {
        ReadFailure failure { error };
        return failure.fail ("File is not a Chord Model file");
    }
    memstream in (static_cast<const char*> (data), size);
    return ReadChordModelsFromStream (in, settings, sets, error);
}

namespace
{
// The shipped bundle takes about 0.5 MB; a file many times that is no bundle and is not read.
constexpr juce::int64 kMaxBundleBytes = 16 * 1024 * 1024;

/** Why a file cannot be a bundle, from its size and its first bytes alone: the whole file is
    read only after these pass. */
std::optional<std::string> checkBundleHeader (const juce::File& file)
{
    UserFiles::OpenedFile opened;
    if (const auto open = opened.open (file); open.failed())
        return "Chord Model file could not be read: " + open.getErrorMessage().toStdString();
    // The size is tested before any content is read; 16 MiB is 16777216 bytes.
    if (opened.getSize() > kMaxBundleBytes)
        return "Chord Model file is too large (" + std::to_string (opened.getSize()) + " bytes; a bundle holds at most "
               + std::to_string (kMaxBundleBytes / (1024 * 1024)) + " MiB)";
    char magic[sizeof kBundleMagic] {};
    // Reads at offset 0 without moving the descriptor's position. An error gives -1 and a short
    // file gives fewer than 12, and both are refused by the comparison below.
    const auto n = ::pread (opened.getDescriptor(), magic, sizeof magic, 0);
    if (n != static_cast<ssize_t> (sizeof magic) || textUpToNul (magic, sizeof magic) != kBundleMagic)
        return "File is not a Chord Model file";
    return std::nullopt;
}
} // namespace

bool ReadChordModelsFromBinaryFile (const std::string& path, std::vector<GmmModelSet>& sets,
                                    ChordFeatureSettings& settings, std::string* error)
{
    // Read whole without blocking: a FIFO or device named as the bundle is refused, not waited on.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (path.c_str()));
    juce::MemoryBlock bytes;
    if (! file.exists())
    {
        std::cout << std::endl << "ERROR: ReadChordModelsFromBinaryFile file not found: " << path << std::endl << std::endl;
        if (error != nullptr)
            *error = "ReadChordModelsFromBinaryFile file not found: " + path;
        return false;
    }
    // A cheap refusal first: a large or unrelated file is turned away after its size and 12 bytes,
    // before its content is loaded into memory.
    if (auto refused = checkBundleHeader (file))
        return ReadFailure { error }.fail (*refused);
    // The limit is given again because this read starts from the path, and the file may have grown
    // since the header was looked at.
    if (const auto read = UserFiles::readRegularFile (file, bytes, kMaxBundleBytes); read.failed())
        return ReadFailure { error }.fail ("Chord Model file could not be read: " + read.getErrorMessage().toStdString());
    return ReadChordModelsFromMemory (bytes.getData(), bytes.getSize(), sets, settings, error);
}

bool ReadChordModelsFromStream (std::istream& in, ChordFeatureSettings& settings, std::vector<GmmModelSet>& sets,
                                std::string* error)
{
    // Settings come before sets in this function's parameters, while the memory and file variants
    // take sets first.
    ReadFailure failure { error };
    try
    {
        return readBundle (in, settings, sets, failure);
    }
    catch (const std::exception& e) // allocation failure or a stream set to throw
    {
        return failure.fail (std::string ("Chord Model file could not be read: ") + e.what());
    }
}

GmmModelSet LoadBinaryModels (std::istream& in, std::string* error)
{
    // Reads one block from the stream's current position. Null means failure, whether from the
    // data or from an exception.
    ReadFailure failure { error };
    try
    {
        return loadBlock (in, failure);
    }
    catch (const std::exception& e)
    {
        failure.fail (std::string ("GMM Model file could not be read: ") + e.what());
        return nullptr;
    }
}

bool LoadBinaryGmm (std::istream& in, GaussianMixtureDiagonal& gmm, std::string* error)
{
    // Reads a single mixture into the caller's object, which may hold part of the data when the
    // result is false.
    ReadFailure failure { error };
    try
    {
        return loadMixture (in, gmm, failure);
    }
    catch (const std::exception& e)
    {
        return failure.fail (std::string ("GMM could not be read: ") + e.what());
    }
}

GmmModelSet ReadGmmModelsFromBinaryFile (const std::string& path, std::string* error)
{
    std::ifstream in;
    std::string reason;
    if (! UserFiles::openForReading (path, in, std::ios::binary, reason))
    {
        std::cout << std::endl << "ERROR: ReadGmmModelsFromBinaryFile file not found: " << path << std::endl << std::endl;
        if (error != nullptr)
            *error = "ReadGmmModelsFromBinaryFile cannot read the file: " + reason;
        // The console line says "not found" for whatever stopped the opening; the actual reason
        // goes only into the error text.
        return nullptr;
    }
    return LoadBinaryModels (in, error);
}

GmmModelSet ReadGmmModelsFromTextFile (const std::string& path, std::string* error)
{
    std::ifstream in;
    std::string reason;
    if (! UserFiles::openForReading (path, in, std::ios::in, reason))
    {
        std::cout << std::endl << "ERROR: Model file not file: " << path << std::endl << std::endl;
        if (error != nullptr)
            *error = "Model file cannot be read: " + reason;
        return nullptr;
    }

    ReadFailure failure { error };
    // Reports and returns an empty set pointer, so callers see null. It serves numbers that do not
    // parse as well as a file that ends early.
    const auto truncated = [&] { failure.fail ("model file is truncated or malformed: " + path); return GmmModelSet(); };
    try
    {
        std::string line, word;
        int count = 0;
        // The first line is skipped whatever it contains; WriteGmmModelsToTextFile puts a comment
        // line there. The word before the count is read but not compared with anything.
        std::getline (in, line);
        if (! (in >> word >> count))
            return truncated();
        // The same upper limit as the 16-bit count of the binary form.
        if (count < 1 || count > std::numeric_limits<int16_t>::max())
            return failure.fail ("model count " + std::to_string (count) + " is outside 1 to 32767"), nullptr;

        auto set = makeGmmModelSet();
        for (int m = 0; m < count; ++m)
        {
            std::string nameWord;
            int components = 0;
            if (! (in >> nameWord >> components))
                return truncated();
            // Only the first colon separates the prefix, so "gmm:Eb:m" gives "Eb:m". A word
            // without a colon is the name as a whole, and "gmm:" gives an empty name that becomes
            // "N" below.
            const auto colon = nameWord.find (':');
            auto gmm = std::make_unique<GaussianMixtureDiagonal> (colon == std::string::npos ? nameWord : nameWord.substr (colon + 1), 0);
            gmm->numComponents = components;
            // Tested before the weights and components are sized by it.
            if (components < 1 || components > kMaxGmmComponents)
                return failure.fail ("model \"" + gmm->name + "\": component count " + std::to_string (components)
                                     + " is outside 1 to " + std::to_string (kMaxGmmComponents)), nullptr;

            gmm->weights.assign (static_cast<size_t> (components), 0.0);
            for (auto& w : gmm->weights)
                if (! (in >> w))
                    return truncated();

            gmm->components.resize (static_cast<size_t> (components));
            for (auto& c : gmm->components)
            {
                // The second number on the dimension line is read to move past it; the writer puts
                // 0 there.
                int skipped = 0;
                if (! (in >> c.dim >> skipped))
                    return truncated();
                // Comes before the two assign calls, so a negative or huge dimension never reaches
                // an allocation.
                if (c.dim != kModelDimension)
                    return failure.fail ("model \"" + gmm->name + "\": component dimension " + std::to_string (c.dim)
                                         + " is not " + std::to_string (kModelDimension)), nullptr;
                c.mean.assign (static_cast<size_t> (c.dim), 0.0);
                c.variance.assign (static_cast<size_t> (c.dim), 0.0);
                for (auto& v : c.mean)
                    if (! (in >> v))
                        return truncated();
                for (auto& v : c.variance)
                    if (! (in >> v))
                        return truncated();
                c.computeDerived();
            }
            // Done before validation and the duplicate test, so messages and the uniqueness rule
            // see the final name.
            if (gmm->name.empty())
                gmm->name = "N";
            if (! validateMixture (*gmm, failure))
                return nullptr;
            gmm->computeCoefficients();
            set->push_back (std::move (gmm));
        }
        if (! checkUniqueNames (*set, failure))
            return nullptr;
        return set;
    }
    catch (const std::exception& e)
    {
        failure.fail (std::string ("model file could not be read: ") + e.what());
        return nullptr;
    }
}

bool ReadChordModelsFromTextFile (const std::string& basePath, int count, std::vector<GmmModelSet>& sets, std::string* error)
{
    for (int i = 0; i < count; ++i)
    {
        // Files are numbered from 0: a base path "chords" and a count of 2 read "chords0.gmmtext"
        // and "chords1.gmmtext". A count of 0 or less reads nothing and returns true.
        auto set = ReadGmmModelsFromTextFile (basePath + std::to_string (i) + ".gmmtext", error);
        if (set == nullptr)
        {
            // Empties the whole vector, including sets that were in it before the call, unlike
            // readBundle, which leaves the caller's sets alone on failure.
            sets.clear();
            return false;
        }
        sets.push_back (std::move (set));
    }
    return true;
}

// ---- writing ---------------------------------------------------------------------------------------------

bool SaveBinaryModels (std::ostream& out, const std::vector<std::unique_ptr<GaussianMixtureDiagonal>>& models)
{
    // Refuses before the first byte, so the stream is untouched when a model cannot be stored.
    // True does not cover the state of the stream, which remains the caller's to test.
    if (! canStore (models))
        return false;
    saveBlock (out, models);
    return true;
}

bool SaveBinaryGmm (std::ostream& out, const GaussianMixtureDiagonal& gmm)
{
    if (! canStore (gmm))
        return false;
    saveMixture (out, gmm);
    return true;
}

bool WriteChordModelsToStream (std::ostream& out, const std::vector<GmmModelSet>& sets, const FeatureSettingsImage& settingsImage)
{
    int32_t numSubBands = 0;
    // Takes the sub-band count from byte 80 of the image; memcpy avoids reading an int32_t through
    // a byte pointer that may not be aligned for it.
    std::memcpy (&numSubBands, settingsImage.data() + 80, sizeof numSubBands);
    // Version 2 has no block count of its own: readBundle takes it from these settings. A mismatch
    // with the number of sets would make it stop early or run past the last block.
    if (numSubBands < 1 || numSubBands > kMaxSubBands || sets.size() != static_cast<size_t> (numSubBands))
        return false;
    // All sets are tested before anything is written, so a bad last set does not leave half a
    // bundle in the stream.
    for (const auto& set : sets)
        if (set == nullptr || set->empty() || ! canStore (*set))
            return false;

    writeBytes (out, kBundleMagic, sizeof kBundleMagic);
    writeInt16 (out, 2);
    writeInt16 (out, kFeatureSettingsImageSize);
    writeBytes (out, settingsImage.data(), settingsImage.size());
    for (const auto& set : sets)
        saveBlock (out, *set);
    // Reports the stream state, so a write that failed along the way gives false.
    return static_cast<bool> (out);
}

bool WriteGmmModelsToBinaryFile (const std::string& path, const std::vector<std::unique_ptr<GaussianMixtureDiagonal>>& models)
{
    // Tested before writeModelFile, so an unsuitable set returns false without starting a file or
    // printing a message.
    if (! canStore (models))
        return false;
    return writeModelFile (path, true, [&] (std::ostream& out) { saveBlock (out, models); return true; });
}

bool WriteChordModelsToBinaryFile (const std::string& path, const std::vector<GmmModelSet>& sets,
                                   const FeatureSettingsImage& settingsImage)
{
    // The checks of WriteChordModelsToStream run inside the callback, and its result tells the
    // file writer whether the content is complete.
    return writeModelFile (path, true, [&] (std::ostream& out) { return WriteChordModelsToStream (out, sets, settingsImage); });
}

bool WriteGmmModelsToTextFile (const std::string& path, const std::vector<std::unique_ptr<GaussianMixtureDiagonal>>& models)
{
    if (! canStore (models))
        return false;
    return writeModelFile (path, false, [&] (std::ostream& out)
    {
        // Must stay exactly one line, because the reader discards one line and then expects a word
        // and the model count.
        out << "# Gaussian mixture models, diagonal covariance\n";
        out << "models " << models.size() << '\n';
        // 17 significant digits are enough for a double to read back as the same value.
        out << std::setprecision (17);
        for (const auto& m : models)
        {
            // The reader splits at whitespace, so the name has to follow the prefix directly, with
            // the component count as the next word.
            out << "gmm:" << m->name << '\n' << m->numComponents << '\n';
            for (int i = 0; i < m->numComponents; ++i)
                out << m->weights[static_cast<size_t> (i)] << (i + 1 < m->numComponents ? ' ' : '\n');
            for (int i = 0; i < m->numComponents; ++i)
            {
                const auto& c = m->components[static_cast<size_t> (i)];
                // The 0 is the second number the reader skips; without it the first mean would be
                // consumed in its place.
                out << c.dim << " 0\n";
                for (int d = 0; d < c.dim; ++d)
                    out << c.mean[static_cast<size_t> (d)] << (d + 1 < c.dim ? ' ' : '\n');
                for (int d = 0; d < c.dim; ++d)
                    out << c.variance[static_cast<size_t> (d)] << (d + 1 < c.dim ? ' ' : '\n');
            }
        }
        return true;
    });
}
