/*
 * Fills the model sets, feature settings and HMM log tables that chord recognition reads, and
 * stores matrices as binary block files. The bundle loaders parse into a local list and move it
 * into modelSets only once it proved non-empty. Transition tables come either from a state count
 * and a diagonal value or from a block file, and both routes end in logarithms taken after adding
 * the floor. Order matters: loadTransitionMatrix compares a file with the state count that
 * setUniformTransitions set earlier, and never sets that count itself.
 */
#include "ChordRecognitionModelData.h"

#include "app/AtomicFileWrite.h"
#include "ChordModelFiles.h"
#include "app/UserFiles.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>

static_assert (std::endian::native == std::endian::little, "block files are stored little-endian");

namespace
{
constexpr char kBlockTag[4] = { 'b', 'l', 'o', 'k' };
constexpr char kDoubleType = '3';

void setError (std::string* error, const std::string& text)
{
    if (error != nullptr)
        *error = text;
}

/** A bundle of version 0 or below reads without error but holds nothing to classify with. */
bool holdsModels (const std::vector<GmmModelSet>& sets, std::string* error)
{
    if (! sets.empty())
        return true;
    setError (error, "Chord Model file holds no model sets");
    return false;
}

// Copies raw bytes, so T must be trivially copyable. At the end of the file the count falls short
// and the result is false, with value possibly half overwritten.
template <typename T>
bool readValue (std::istream& in, T& value)
{
    in.read (reinterpret_cast<char*> (&value), sizeof (T));
    return in.gcount() == static_cast<std::streamsize> (sizeof (T));
}

template <typename T>
void writeValue (std::ostream& out, const T& value)
{
    out.write (reinterpret_cast<const char*> (&value), sizeof (T));
}
} // namespace

// ---- loading -----------------------------------------------------------------------------------------

bool ChordRecognitionModelData::loadFromMemory (const void* data, int32_t size, std::string* error)
{
    // Cleared before the size test, so even a negative size leaves no earlier models behind.
    modelSets.clear();
    if (size < 0)
    {
        setError (error, "negative model data size");
        return false;
    }
    std::vector<GmmModelSet> sets;
    // The settings go straight into the member, so a bundle that reads but holds no sets can leave
    // new settings beside empty model sets.
    if (! ReadChordModelsFromMemory (data, static_cast<size_t> (size), sets, featureSettings, error)
        || ! holdsModels (sets, error))
        return false;
    modelSets = std::move (sets);
    return true;
}

bool ChordRecognitionModelData::loadFromBinaryFile (const std::string& fileName, std::string* error)
{
    modelSets.clear();
    std::vector<GmmModelSet> sets;
    if (! ReadChordModelsFromBinaryFile (std::filesystem::path (fileName).string(), sets, featureSettings, error)
        || ! holdsModels (sets, error))
        return false;
    modelSets = std::move (sets);
    return true;
}

bool ChordRecognitionModelData::loadFromTextFile (const std::string& fileName, int32_t count, std::string* error)
{
    if (! std::filesystem::path (fileName).has_extension())
    {
        setError (error, "model file name has no extension: " + fileName);
        return false;
    }
    std::vector<GmmModelSet> sets;
    const bool ok = ReadChordModelsFromTextFile (fileName, count, sets, error);
    // Moved whether or not reading succeeded, so after a failure modelSets holds whatever the
    // reader left in the local list.
    modelSets = std::move (sets);
    return ok;
}

bool ChordRecognitionModelData::loadFromBinaryFileWithDiagonal (const std::string& fileName, double d)
{
    if (! loadFromBinaryFile (fileName))
        return false;

    // Every model counts for 12 roots, then "X" gives back 11 of its 12. With 25 models including
    // "X" this is 300 - 11 = 289, the same as 24 * 12 + 1.
    int n = 12 * firstSetModelCount();
    if (! modelSets.empty() && modelSets.front() != nullptr)
        for (const auto& m : *modelSets.front())
            if (m->name == "X")
            {
                n -= 11;
                break;
            }
    setUniformTransitions (n, d);
    return true;
}

bool ChordRecognitionModelData::loadFromBinaryFileWithTransitions (const std::string& fileName,
                                                                   const std::string& transitionFileName)
{
    // The matrix file is not opened when the bundle fails. When only the matrix fails, the result
    // is false but the newly loaded model sets stay.
    return loadFromBinaryFile (fileName) && loadTransitionMatrix (transitionFileName);
}

int ChordRecognitionModelData::firstSetModelCount() const
{
    if (modelSets.empty() || modelSets.front() == nullptr)
        return 0;
    return static_cast<int> (modelSets.front()->size());
}

// ---- HMM tables ----------------------------------------------------------------------------------------

void ChordRecognitionModelData::resetInitialProbabilities()
{
    // Needs numStates above 0 because of the division. Four states give log (0.25), about -1.386,
    // in each entry.
    const int n = hmm.numStates;
    hmm.initialLogProbabilities.assign (static_cast<size_t> (n), std::log (1.0 / n + hmm.probabilityFloor));
}

void ChordRecognitionModelData::setUniformTransitions (int32_t n, double d)
{
    // A negative count is treated as 0, which gives an empty matrix. The initial table is then
    // left as it was, since 1 / n has no value.
    n = n > 0 ? n : 0;
    hmm.numStates = n;
    if (n != 0)
        resetInitialProbabilities();
    hmm.selfTransitionProbability = d;

    // Plain probabilities are filled in first and turned into logarithms last. For n = 5 and d =
    // 0.6 each other state gets 0.4 / 4 = 0.1, so a row sums to 1.
    hmm.transitionLogMatrix.resize (n, n);
    // one state has no other state to move to
    hmm.transitionLogMatrix.fill (n > 1 ? (1.0 - d) / (n - 1) : 0.0);
    for (int i = 0; i < n; ++i)
        hmm.transitionLogMatrix.at (i, i) = d;
    // With d = 1 the other cells are 0 here; the floor turns them into about -708.4 instead of
    // minus infinity.
    for (auto& v : hmm.transitionLogMatrix.data)
        v = std::log (v + hmm.probabilityFloor);
}

bool ChordRecognitionModelData::loadTransitionMatrix (const std::string& fileName, std::string* error)
{
    Block2d<double> matrix;
    if (! ReadBlockMatrix (fileName, matrix, error))
        return false;
    if (matrix.rows != matrix.cols)
    {
        setError (error, "transition matrix is not square: " + fileName);
        return false;
    }
    // A state count of 0 means none was set yet, and then any square size is accepted.
    if (hmm.numStates != 0 && matrix.rows != hmm.numStates)
    {
        setError (error, "transition matrix has " + std::to_string (matrix.rows) + " states instead of "
                             + std::to_string (hmm.numStates) + ": " + fileName);
        return false;
    }
    for (auto& v : matrix.data)
        v = std::log (v + hmm.probabilityFloor);
    hmm.transitionLogMatrix = std::move (matrix);
    hmm.selfTransitionProbability = 0.0;
    return true;
}

// ---- block files -----------------------------------------------------------------------------------------

bool WriteBlockMatrix (const std::string& fileName, const Block2d<double>& matrix)
{
    return writeFileAtomically (fileName, std::ios::binary, [&] (std::ostream& out)
    {
        // The header takes 4 + 2 + 1 + 3 * 4 = 19 bytes without padding, so a 2 x 3 matrix makes a
        // file of 19 + 48 = 67 bytes. ReadBlockMatrix reads the fields in this same order.
        out.write (kBlockTag, sizeof kBlockTag);
        writeValue (out, static_cast<int16_t> (1));
        writeValue (out, kDoubleType);
        writeValue (out, static_cast<int32_t> (matrix.rows));
        writeValue (out, static_cast<int32_t> (matrix.cols));
        writeValue (out, static_cast<int32_t> (matrix.cols));
        out.write (reinterpret_cast<const char*> (matrix.data.data()),
                   static_cast<std::streamsize> (matrix.data.size() * sizeof (double)));
        return true;
    });
}

bool ReadBlockMatrix (const std::string& fileName, Block2d<double>& matrix, std::string* error)
{
    try
    {
        std::ifstream in;
        std::string reason;
        if (! UserFiles::openForReading (fileName, in, std::ios::binary, reason))
        {
            setError (error, "block file not found: " + fileName + " (" + reason + ")");
            return false;
        }

        char tag[4] {};
        int16_t version = 0; // read, not compared
        in.read (tag, sizeof tag);
        if (in.gcount() != sizeof tag || std::memcmp (tag, kBlockTag, sizeof tag) != 0 || ! readValue (in, version))
        {
            setError (error, "not a block file: " + fileName);
            return false;
        }

        char type = 0;
        int32_t rows = 0, cols = 0, cols2 = 0;
        if (! readValue (in, type) || ! readValue (in, rows) || ! readValue (in, cols) || ! readValue (in, cols2))
        {
            setError (error, "block file is truncated: " + fileName);
            return false;
        }
        if (type != kDoubleType)
        {
            setError (error, "data in file is not same as for block!");
            return false;
        }
        // Tested before the casts to unsigned below, where -1 would become a huge count.
        if (rows < 0 || cols < 0)
        {
            setError (error, "block file has negative sizes: " + fileName);
            return false;
        }

        // the sizes must fit the bytes that are there before anything is allocated
        const auto here = in.tellg();
        in.seekg (0, std::ios::end);
        const auto end = in.tellg();
        in.seekg (here);
        // Widened before multiplying, so two 32-bit sizes cannot overflow. Dividing the bytes
        // left, rather than multiplying the cells, avoids overflow as well: a 3 x 3 matrix with 71
        // bytes left has room for 71 / 8 = 8 cells and is refused. Extra bytes at the end are
        // accepted.
        const auto cells = static_cast<uint64_t> (rows) * static_cast<uint64_t> (cols);
        if (here < 0 || end < here || cells > static_cast<uint64_t> (end - here) / sizeof (double))
        {
            setError (error, "block file is truncated: " + fileName);
            return false;
        }

        // Read into a local matrix, so the caller's one is replaced only after the last byte
        // arrived.
        Block2d<double> read (rows, cols);
        in.read (reinterpret_cast<char*> (read.data.data()), static_cast<std::streamsize> (cells * sizeof (double)));
        if (static_cast<uint64_t> (in.gcount()) != cells * sizeof (double))
        {
            setError (error, "block file is truncated: " + fileName);
            return false;
        }
        matrix = std::move (read);
        return true;
    }
    catch (const std::exception& e)
    {
        setError (error, std::string ("block file could not be read: ") + e.what());
        return false;
    }
}
