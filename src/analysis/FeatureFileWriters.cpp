/*
 * Turns matrices, vectors and their descriptors into tagged binary files and back.
 * WriteScoreMatrix hands its copy to WriteBlockMatrix; the other file writers pass a body to
 * writeFeatureFile, which runs it on the stream of an atomic write. A reader goes through
 * openFeatureFile for the tag, then takes the fields in exactly the order its writer put them,
 * because nothing in the file names them. Sizes are checked before memory is allocated, and
 * everything is collected in locals that are moved to the caller's outputs only after the last
 * read has succeeded.
 */
#include "analysis/FeatureFileWriters.h"

#include "analysis/chords/ChordRecognitionModelData.h"
#include "app/AtomicFileWrite.h"
#include "app/UserFiles.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>

namespace
{
constexpr char kFloatType = '2';
constexpr char kDoubleType = '3';
constexpr const char* kWrongBlockType = "data in file is not same as for block!";

// Lets the readers treat error as optional: a null pointer drops the text.
void setError (std::string* error, const std::string& text)
{
    if (error != nullptr)
        *error = text;
}

// Every machine we build for is little-endian, like the files.
template <typename T>
void put (std::ostream& out, T value)
{
    // Copies the value's bytes as they lie in memory, so T must be a plain number type. Callers
    // name T explicitly to fix the width in the file: put<int32_t> writes 4 bytes whatever type
    // the argument has.
    out.write (reinterpret_cast<const char*> (&value), sizeof (T));
}

// Reads one number into a local first, so value keeps its old content when the stream ends in the
// middle. On a stream that has already failed, read() extracts nothing and gcount() is 0, so
// chained calls keep returning false.
template <typename T>
bool get (std::istream& in, T& value)
{
    T read {};
    in.read (reinterpret_cast<char*> (&read), sizeof (T));
    if (in.gcount() != static_cast<std::streamsize> (sizeof (T)))
        return false;
    value = read;
    return true;
}

// Writes the elements as one run without a count; the caller has to write the count or the sizes
// before it, or getElements cannot know how much to read.
template <typename T>
void putElements (std::ostream& out, const std::vector<T>& values)
{
    out.write (reinterpret_cast<const char*> (values.data()), static_cast<std::streamsize> (values.size() * sizeof (T)));
}

// The block header takes 1 + 3 * 4 = 13 bytes, so a 2 x 3 matrix fills 13 + 6 * 4 = 37. The data
// must hold rows * cols values, since the reader computes the element count from the two sizes.
void putMatrix (std::ostream& out, const Block2d<float>& matrix)
{
    put<char> (out, kFloatType);
    put<int32_t> (out, matrix.rows);
    put<int32_t> (out, matrix.cols);
    put<int32_t> (out, matrix.cols);
    putElements (out, matrix.data);
}

// Bytes left in the stream, or -1 when it cannot tell (not seekable).
std::streamoff bytesLeft (std::istream& in)
{
    // Measures by jumping to the end and back, so the read position is the same afterwards.
    // tellg() gives -1 on a failed stream, which ends the attempt before anything moves.
    const auto here = in.tellg();
    if (here < 0)
        return -1;
    in.seekg (0, std::ios::end);
    const auto end = in.tellg();
    in.seekg (here);
    if (end < here || ! in)
    {
        // A failed seek leaves the fail bit set, which would make every later read fail. Clearing
        // it and seeking again lets the caller go on reading without a known length.
        in.clear();
        in.seekg (here);
        return -1;
    }
    return end - here;
}

// Reads count elements of T, refusing counts larger than the stream holds before allocating.
template <typename T>
bool getElements (std::istream& in, uint64_t count, std::vector<T>& values)
{
    // A stream that cannot tell its length still must not make us allocate gigabytes for a
    // corrupt count: such counts are refused outright.
    constexpr uint64_t kBlindLimit = uint64_t { 1 } << 28;
    const auto left = bytesLeft (in);
    // Divides the bytes left instead of multiplying the count, because count * sizeof (T) can wrap
    // round for huge counts. With 10 bytes left and 4-byte floats, 10 / 4 = 2, so a count of 2
    // passes and 3 is refused.
    if (left >= 0 ? count > static_cast<uint64_t> (left) / sizeof (T) : count > kBlindLimit)
        return false;
    std::vector<T> read (static_cast<size_t> (count));
    in.read (reinterpret_cast<char*> (read.data()), static_cast<std::streamsize> (count * sizeof (T)));
    // The length check alone is not enough: the length may be unknown, or the read may still fail.
    // A short read drops the local vector and leaves values as it was.
    if (static_cast<uint64_t> (in.gcount()) != count * sizeof (T))
        return false;
    values = std::move (read);
    return true;
}

} // namespace

bool writeFeatureFile (const std::string& path, const char* writer, const std::function<void (std::ostream&)>& body)
{
    namespace fs = std::filesystem;
    const fs::path target (path);
    fs::create_directories (target.parent_path()); // an empty parent (bare name) throws too

    const bool written = writeFileAtomically (target, std::ios::binary, [&] (std::ostream& out)
    {
        body (out);
        // The body has no return value, so this only says that it ran to the end; a write error
        // shows in the stream's state.
        return true;
    });
    if (! written)
        std::cerr << "ERROR: " << writer << " failed to write file: " << path << std::endl;
    return written;
}

namespace
{

// Opens a feature file for reading and checks its header. On failure prints what the format
// prints (open failures), stores the reason and returns false.
bool openFeatureFile (std::ifstream& in, const std::string& path, const char* tag, const char* reader,
                      std::string* error)
{
    std::string reason;
    // The reason filled in here ends up in brackets after the path, both on stderr and in error.
    if (! UserFiles::openForReading (path, in, std::ios::binary, reason))
    {
        const auto message = std::string ("ERROR: ") + reader + " failed to read file: " + path + " (" + reason + ")";
        std::cerr << message << std::endl;
        setError (error, message);
        return false;
    }
    int16_t version = 0;
    if (! ReadFeatureHeader (in, tag, version))
    {
        // The tag has no guaranteed terminator, so exactly 4 characters are taken from it. A file
        // that ends inside the tag or the version gets this message as well.
        setError (error, "not a \"" + std::string (tag, 4) + "\" file: " + path);
        return false;
    }
    return true;
}

// Reports a file that opened with the right tag but has bad content. It always returns false, so a
// reader can report and leave in one statement.
bool corrupt (const char* reader, const std::string& path, const std::string& reason, std::string* error)
{
    const auto message = std::string ("ERROR: ") + reader + ": " + reason + ": " + path;
    std::cerr << message << std::endl;
    setError (error, message);
    return false;
}

// Adds the reader's name and the path to the bare reason from checkFeatureDataType, which prints
// nothing itself.
bool readFloatBlock (std::istream& in, Block2d<float>& matrix, const char* reader, const std::string& path,
                     std::string* error)
{
    std::string reason;
    if (! checkFeatureDataType (in, matrix, &reason))
        return corrupt (reader, path, reason, error);
    return true;
}
} // namespace

//==================================================================================================
void WriteFeatureHeader (std::ostream& out, const char* tag, int16_t version)
{
    out.write (tag, 4);
    put<int16_t> (out, version);
}

bool ReadFeatureHeader (std::istream& in, const char* tag, int16_t& version)
{
    for (int i = 0; i < 4; ++i)
    {
        char c = 0;
        // Stops at the first byte that differs, so after a mismatch the stream stands somewhere
        // inside the first 4 bytes and has to be rewound before another tag is tried.
        if (! get (in, c) || c != tag[i])
            return false;
    }
    return get (in, version);
}

bool checkFeatureDataType (std::istream& in, Block2d<float>& matrix, std::string* error)
{
    char type = 0;
    int32_t rows = 0, cols = 0, repeatedCols = 0;
    // The second column count is read only to move past its 4 bytes; it is not compared with the
    // first.
    if (! get (in, type) || ! get (in, rows) || ! get (in, cols) || ! get (in, repeatedCols))
    {
        setError (error, "the matrix block is truncated");
        return false;
    }
    if (type != kFloatType)
    {
        setError (error, kWrongBlockType);
        return false;
    }
    // Must come before the conversion to uint64_t below, where -1 would turn into an enormous
    // count.
    if (rows < 0 || cols < 0)
    {
        setError (error, "the matrix block has negative sizes");
        return false;
    }
    std::vector<float> values;
    // Widening both factors before multiplying keeps the product exact: two int32 sizes give less
    // than 2^62. A size of 0 is valid and yields an empty matrix.
    if (! getElements (in, static_cast<uint64_t> (rows) * static_cast<uint64_t> (cols), values))
    {
        setError (error, "the matrix block is truncated");
        return false;
    }
    // Sizes and data change together and only here, so the matrix never has sizes that disagree
    // with its elements.
    matrix.rows = rows;
    matrix.cols = cols;
    matrix.data = std::move (values);
    return true;
}

//==================================================================================================
bool WritePitchSpectrum (const std::string& path, const Block2d<float>& matrix, float timeStep, float lowFrequency,
                         float highFrequency, int resolution)
{
    return writeFeatureFile (path, "WritePitchSpectrum", [&] (std::ostream& out)
    {
        WriteFeatureHeader (out, "pspc", 1);
        put<float> (out, timeStep);
        put<float> (out, lowFrequency);
        put<float> (out, highFrequency);
        put<int32_t> (out, resolution);
        putMatrix (out, matrix);
    });
}

bool ReadPitchSpectrum (const std::string& path, Block2d<float>& matrix, float& timeStep, float& lowFrequency,
                        float& highFrequency, int& resolution, std::string* error)
{
    constexpr const char* reader = "ReadPitchSpectrum";
    std::ifstream in;
    if (! openFeatureFile (in, path, "pspc", reader, error))
        return false;
    // Locals hold the descriptors until the matrix has been read too; a file cut off inside the
    // matrix must not leave the caller with new frequencies beside an old matrix.
    float step = 0, low = 0, high = 0;
    int32_t bins = 0;
    if (! get (in, step) || ! get (in, low) || ! get (in, high) || ! get (in, bins))
        return corrupt (reader, path, "the descriptors are truncated", error);
    Block2d<float> read;
    if (! readFloatBlock (in, read, reader, path, error))
        return false;
    matrix = std::move (read);
    timeStep = step;
    lowFrequency = low;
    highFrequency = high;
    resolution = bins;
    return true;
}

bool WriteChroma (const std::string& path, const Block2d<float>& matrix, float timeStep)
{
    return writeFeatureFile (path, "WriteChroma", [&] (std::ostream& out)
    {
        // The matrix block starts at byte 4 + 2 + 4 = 10 here but at byte 22 in a spectrum file,
        // so the reader of the other layout would look for the element type in the wrong place.
        WriteFeatureHeader (out, "pspc", 1);
        put<float> (out, timeStep);
        putMatrix (out, matrix);
    });
}

bool ReadChroma (const std::string& path, Block2d<float>& matrix, float& timeStep, std::string* error)
{
    constexpr const char* reader = "ReadChroma";
    std::ifstream in;
    if (! openFeatureFile (in, path, "pspc", reader, error))
        return false;
    float step = 0;
    if (! get (in, step))
        return corrupt (reader, path, "the time step is truncated", error);
    Block2d<float> read;
    if (! readFloatBlock (in, read, reader, path, error))
        return false;
    matrix = std::move (read);
    timeStep = step;
    return true;
}

bool WriteBeatSyncChroma (const std::string& path, const Block2d<float>& matrix, const std::vector<double>& beatTimes)
{
    return writeFeatureFile (path, "WriteChroma", [&] (std::ostream& out)
    {
        WriteFeatureHeader (out, "bchr", 1);
        put<char> (out, kDoubleType);
        // The number of beat times is stored separately from the matrix rows, and neither this
        // writer nor its reader compares the two. With 3 beat times the matrix block starts at
        // byte 4 + 2 + 1 + 4 + 24 = 35.
        put<int32_t> (out, static_cast<int32_t> (beatTimes.size()));
        putElements (out, beatTimes);
        putMatrix (out, matrix);
    });
}

bool ReadBeatSyncChroma (const std::string& path, Block2d<float>& matrix, std::vector<double>& beatTimes,
                         std::string* error)
{
    constexpr const char* reader = "ReadBeatSyncChroma";
    std::ifstream in;
    if (! openFeatureFile (in, path, "bchr", reader, error))
        return false;
    // The byte still has to be consumed, or the count would be read one byte too early.
    char ignoredType = 0;
    int32_t count = 0;
    if (! get (in, ignoredType) || ! get (in, count))
        return corrupt (reader, path, "the beat times are truncated", error);
    if (count < 0)
        return corrupt (reader, path, "the beat count is negative", error);
    std::vector<double> times;
    if (! getElements (in, static_cast<uint64_t> (count), times))
        return corrupt (reader, path, "the beat times are truncated", error);
    Block2d<float> read;
    if (! readFloatBlock (in, read, reader, path, error))
        return false;
    matrix = std::move (read);
    beatTimes = std::move (times);
    return true;
}

bool WriteVector (const std::string& path, const std::vector<float>& values)
{
    return writeFeatureFile (path, "WriteVector", [&] (std::ostream& out)
    {
        WriteFeatureHeader (out, "vect", 1);
        put<char> (out, kFloatType);
        put<int32_t> (out, static_cast<int32_t> (values.size()));
        putElements (out, values);
    });
}

bool ReadVector (const std::string& path, std::vector<float>& values, std::string* error)
{
    constexpr const char* reader = "ReadVector";
    std::ifstream in;
    if (! openFeatureFile (in, path, "vect", reader, error))
        return false;
    char type = 0;
    int32_t count = 0;
    if (! get (in, type) || ! get (in, count))
        return corrupt (reader, path, "the count is truncated", error);
    // Checked before the count is used, because the elements are read as 4-byte floats and another
    // type would have a different size.
    if (type != kFloatType)
        return corrupt (reader, path, kWrongBlockType, error);
    if (count < 0)
        return corrupt (reader, path, "the count is negative", error);
    std::vector<float> read;
    if (! getElements (in, static_cast<uint64_t> (count), read))
        return corrupt (reader, path, "the values are truncated", error);
    values = std::move (read);
    return true;
}

bool WriteScoreMatrix (const std::string& path, const std::vector<std::vector<double>>& rows)
{
    // The empty test comes first because front() needs a row. The two limits keep the casts to int
    // below exact.
    if (rows.empty() || rows.size() > static_cast<size_t> (std::numeric_limits<int32_t>::max())
        || rows.front().size() > static_cast<size_t> (std::numeric_limits<int32_t>::max()))
        return false;
    const auto cols = rows.front().size();
    Block2d<double> matrix (static_cast<int> (rows.size()), static_cast<int> (cols));
    for (size_t r = 0; r < rows.size(); ++r)
    {
        // Each row is copied into a slot of cols values: a longer row would run into the next one,
        // or past the end of the matrix for the last.
        if (rows[r].size() != cols)
            return false;
        std::copy (rows[r].begin(), rows[r].end(), matrix.rowPointer (static_cast<int> (r)));
    }
    return WriteBlockMatrix (path + ".scoremat", matrix);
}
