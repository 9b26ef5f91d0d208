/*
 * Turns matrices into grey-scale PNG or PGM files. Each writer runs the same path: checkTarget
 * resolves the file, the sizes are checked, every value is mapped to one byte, and writeAtomically
 * stores the finished bytes. The checks have to come first because the pixel loops and the PNG
 * encoder rely on the sizes without testing them again.
 */
#include "analysis/MatrixImageDump.h"

#include "app/AtomicFileWrite.h"
#include <stb_image_write.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>

// The stb header declares the in-memory PNG encoder only in its implementation section;
// Debian's libstb exports it with C linkage, so it is declared here to match.
extern "C" unsigned char* stbi_write_png_to_mem (const unsigned char* pixels, int strideBytes,
                                                 int x, int y, int n, int* outLength);

namespace MatrixImageDump
{
namespace
{
constexpr double kZeroThreshold = 1.0 / 65536.0; // 2^-16
constexpr double kDoubleScale = 15.0;

// stb's encoder sizes its buffers with int arithmetic: keep (width + 1) * height well clear
// of the int range so that nothing inside it can overflow.
constexpr long long kMaxPngFilterBytes = INT_MAX / 4;

// Gives every failure the same opening words, so callers pass only the rest of the sentence.
juce::Result fail (const juce::String& what)
{
    return juce::Result::fail ("Cannot write matrix image: " + what);
}

/** Checks a caller's path and turns it into a file; the path is never altered or joined. */
juce::Result checkTarget (const char* path, juce::File& target)
{
    // Null and empty are caught before the text is decoded, and the absolute test precedes
    // juce::File, which expects a full path.
    if (path == nullptr || *path == 0)
        return fail ("no file path given.");

    const auto text = juce::String::fromUTF8 (path);

    if (! juce::File::isAbsolutePath (text))
        return fail ("the path \"" + text + "\" is not absolute.");

    target = juce::File (text);

    if (target.isDirectory())
        return fail ("\"" + target.getFullPathName() + "\" is a folder.");

    if (! target.getParentDirectory().isDirectory())
        return fail ("the folder of \"" + target.getFullPathName() + "\" does not exist.");

    return juce::Result::ok();
}

juce::Result checkBlock (const Block2d<float>& matrix)
{
    if (matrix.rows <= 0 || matrix.cols <= 0)
        return fail ("the matrix is empty (" + juce::String (matrix.rows) + " rows, "
                     + juce::String (matrix.cols) + " columns).");

    // The encoder reads rows * cols bytes whatever the vector's length, so both must agree. The
    // factors are widened before multiplying because the product may not fit an int.
    if (matrix.data.size() != (size_t) matrix.rows * (size_t) matrix.cols)
        return fail ("the matrix holds " + juce::String ((juce::int64) matrix.data.size())
                     + " values for " + juce::String (matrix.rows) + " x "
                     + juce::String (matrix.cols) + ".");

    return juce::Result::ok();
}

// A 640 x 480 picture gets 3 + 8 + 4 = 15 header bytes. The byte count leaves out the string's
// terminator, so the pixels can follow directly after the last newline.
juce::MemoryBlock pgmHeader (int width, int height)
{
    const auto header = "P5\n" + juce::String (width) + " " + juce::String (height) + "\n255\n";
    return juce::MemoryBlock (header.toRawUTF8(), header.getNumBytesAsUTF8());
}

/** Writes the bytes whole or not at all (the target is then left as it was). */
juce::Result writeAtomically (const juce::File& target, const juce::MemoryBlock& bytes)
{
    if (const auto written = AtomicFileWrite::writeBytes (target, bytes.getData(), bytes.getSize()); written.failed())
        return fail (written.getErrorMessage() + ".");
    return juce::Result::ok();
}
} // namespace

std::uint8_t greyLevel (float value) noexcept
{
    // NaN fails every comparison, so test for "not at least the threshold".
    if (! (value >= (float) kZeroThreshold))
        return 0;

    if (value > 1.0f)
        value = 1.0f;

    // The square root lifts dark values: 0.25 becomes 0.5 * 255 = 127.5, stored as 127. The range
    // was limited to 0..1 above, so the cast cannot overflow a byte.
    return (std::uint8_t) (std::sqrt (value) * 255.0f);
}

std::uint8_t greyLevelOfDouble (double value) noexcept
{
    // An input of 0.01 scales to 0.15 and gives 98; from 1/15 upwards everything is white. The
    // negated comparison below catches NaN, as in greyLevel.
    auto scaled = value * kDoubleScale;

    if (! (scaled >= kZeroThreshold))
        return 0;

    if (scaled > 1.0)
        scaled = 1.0;

    return (std::uint8_t) (std::sqrt ((float) scaled) * 255.0f);
}

juce::Result savePng (const Block2d<float>& matrix, const std::string& path)
{
    juce::File target;

    if (auto r = checkTarget (path.c_str(), target); r.failed())
        return r;

    if (auto r = checkBlock (matrix); r.failed())
        return r;

    // The extra column stands for the filter byte that PNG puts before each row. A 10000 x 10000
    // matrix needs 100,010,000 bytes and passes; 30000 x 30000 needs 900,030,000 and is refused,
    // as the limit is 536,870,911.
    if ((long long) (matrix.cols + 1) * (long long) matrix.rows > kMaxPngFilterBytes)
        return fail ("the matrix (" + juce::String (matrix.rows) + " x "
                     + juce::String (matrix.cols) + ") is too large for a PNG dump.");

    std::vector<unsigned char> pixels (matrix.data.size());

    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = greyLevel (matrix.data[i]);

    int length = 0;
    // The encoder returns a malloc'ed buffer that the caller owns, so the pointer frees it with
    // std::free on every way out. With one byte per pixel the stride equals the column count.
    std::unique_ptr<unsigned char, decltype (&std::free)> png (
        stbi_write_png_to_mem (pixels.data(), matrix.cols, matrix.cols, matrix.rows, 1, &length),
        &std::free);

    if (png == nullptr || length <= 0)
        return fail ("the PNG encoder failed for \"" + target.getFullPathName() + "\".");

    return writeAtomically (target, juce::MemoryBlock (png.get(), (size_t) length));
}

juce::Result writeBlockPgm (const char* path, const Block2d<float>& matrix)
{
    juce::File target;

    if (auto r = checkTarget (path, target); r.failed())
        return r;

    if (auto r = checkBlock (matrix); r.failed())
        return r;

    auto bytes = pgmHeader (matrix.cols, matrix.rows);
    const auto headerSize = bytes.getSize();
    bytes.setSize (headerSize + matrix.data.size());
    // Taken only after setSize, which may move the block. The header bytes survive the resize, and
    // the loop fills every byte behind them.
    auto* pixels = static_cast<std::uint8_t*> (bytes.getData()) + headerSize;

    for (size_t i = 0; i < matrix.data.size(); ++i)
        pixels[i] = greyLevel (matrix.data[i]);

    return writeAtomically (target, bytes);
}

juce::Result writeDoublesPgm (const char* path, const double* values, int width, int height)
{
    juce::File target;

    if (auto r = checkTarget (path, target); r.failed())
        return r;

    if (width <= 0 || height <= 0)
        return fail ("the size " + juce::String (width) + " x " + juce::String (height)
                     + " is empty.");

    // Only null can be detected here: the array carries no length, so the caller must supply at
    // least width * height values.
    if (values == nullptr)
        return fail ("no values given.");

    const auto count = (size_t) width * (size_t) height;
    auto bytes = pgmHeader (width, height);
    const auto headerSize = bytes.getSize();
    bytes.setSize (headerSize + count);
    auto* pixels = static_cast<std::uint8_t*> (bytes.getData()) + headerSize;

    for (size_t i = 0; i < count; ++i)
        pixels[i] = greyLevelOfDouble (values[i]);

    return writeAtomically (target, bytes);
}
} // namespace MatrixImageDump
