/*
 * Supplies the number work behind the section analysis: running medians, harmonic/percussive
 * separation, level and norm scaling, spectrum conversion and diagnostic matrix files. Some of it
 * is defined here as Block2d<float> members, the rest as free functions. Both separation routes,
 * the one that fills two matrices and the one that works in place, use the same masks and the same
 * window rule, so a change to either rule reaches both. The file writers all end in one function
 * that fixes the byte layout. No state is kept between calls.
 */
#include "analysis/sections/SectionAnalysisHelpers.h"

#include "app/AtomicFileWrite.h"
#include "signal/PaddedSignal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <numeric>

namespace
{
// Writes 19 bytes of header and then the raw values, so a 2 x 3 matrix takes 19 + 24 = 43 bytes.
// The header fields go out one at a time, since a struct could contain padding. values must point
// to rows x cols values of 4 bytes each; their type is not checked.
void writeBlok (const std::string& path, int rows, int cols, const void* values)
{
    writeFileAtomically (path, std::ios::binary, [&] (std::ostream& out)
    {
        const char header[4] = { 'b', 'l', 'o', 'k' };
        const std::uint16_t version = 1;
        const std::uint8_t typeFloat = 50;
        const std::int32_t shape[3] = { rows, cols, cols };
        // The file is little-endian; so is every machine we build for.
        out.write (header, 4);
        out.write (reinterpret_cast<const char*> (&version), 2);
        out.write (reinterpret_cast<const char*> (&typeFloat), 1);
        out.write (reinterpret_cast<const char*> (shape), sizeof (shape));
        out.write (static_cast<const char*> (values), (std::streamsize) ((size_t) rows * (size_t) cols * 4));
        return out.good();
    });
}

// Window rule of the running median: width / 2 values before, (width - 1) / 2 after.
float medianOfWindow (std::vector<float>& scratch)
{
    // nth_element reorders scratch, so callers must refill it for each window, and it must not be
    // empty. Four values give index 2, the upper of the two middle ones.
    const auto middle = scratch.begin() + (std::ptrdiff_t) (scratch.size() / 2);
    std::nth_element (scratch.begin(), middle, scratch.end());
    return *middle;
}

/** The masks of the median-filter separation from a cell's harmonic (h) and percussive (p)
    medians; one definition for the whole-matrix and the in-place separation. */
class SeparationMasks
{
public:
    // Margins of exactly 1 select the plain formula; the squares are taken once here because the
    // masks are evaluated for every cell.
    SeparationMasks (bool hardToUse, float harmonicMargin, float percussiveMargin)
        : hard (hardToUse), withMargins (harmonicMargin != 1.0f || percussiveMargin != 1.0f),
          hm2 (harmonicMargin * harmonicMargin), pm2 (percussiveMargin * percussiveMargin)
    {
    }

    // The soft mask is the harmonic share of the energy: h = 3 and p = 1 give 9 / 10 = 0.9. A
    // harmonic margin of 2 makes the percussive median count four times, 9 / 13 or about 0.69. In
    // the plain formula the small constants turn a silent cell into 0.5 instead of 0 / 0; with
    // margins such a cell gives 0.
    float harmonic (float h, float p) const
    {
        if (hard)
            return h >= p ? 1.0f : 0.0f;
        if (withMargins)
            return std::max (h, p) >= 1e-10f ? (h * h + 5e-10f) / (hm2 * p * p + h * h + 1e-9f) : 0.0f;
        return (h * h + 5e-10f) / (h * h + p * p + 1e-9f);
    }

    // Mirror image of harmonic, with its own margin applied to h. Without margins the two soft
    // masks add up to 1 (0.9 and 0.1 for h = 3, p = 1); with margins above 1 they add up to less,
    // and the rest belongs to neither part. In hard mode a tie goes to the harmonic side alone.
    float percussive (float h, float p) const
    {
        if (hard)
            return p > h ? 1.0f : 0.0f;
        if (withMargins)
            return std::max (h, p) >= 1e-10f ? (p * p + 5e-10f) / (pm2 * h * h + p * p + 1e-9f) : 0.0f;
        return (p * p + 5e-10f) / (h * h + p * p + 1e-9f);
    }

private:
    bool hard, withMargins;
    float hm2, pm2;
};
} // namespace

// Pads the input so that each output has a full window, then slides that window along. The padded
// copy holds length + width - 1 values, and output i is the median of values[i] to values[i +
// width - 1]. Reading from the copy is what lets output be the input array.
void medianFilter1d (const float* input, int length, int width, float* output, int padMode)
{
    if (length <= 0)
        return;
    if (width < 1)
    {
        std::copy (input, input + length, output);
        return;
    }
    const auto padded = makePaddedSignal (input, length, width / 2, (width - 1) / 2, padMode);
    const auto& values = padded.samples;
    if (std::any_of (values.begin(), values.end(), [] (float v) { return std::isnan (v); }))
    {
        // NaN has no place in a sorted window: select from a fresh copy of every window instead.
        std::vector<float> scratch ((size_t) width);
        for (int i = 0; i < length; ++i)
        {
            std::copy_n (values.begin() + i, width, scratch.begin());
            output[i] = medianOfWindow (scratch);
        }
        return;
    }
    // The window is kept sorted as it slides: each step takes out the value leaving it and puts in
    // the value entering it. Selecting the median from a fresh copy of every window made this the
    // hottest loop of the whole analysis (the section analysis's constant-Q separation).
    std::vector<float> window (values.begin(), values.begin() + width);
    std::sort (window.begin(), window.end());
    const auto middle = (size_t) width / 2;
    for (int i = 0;; ++i)
    {
        output[i] = window[middle];
        // Leaves before sliding past the last window, where values[i + width] would be one beyond
        // the padded samples.
        if (i + 1 == length)
            break;
        // The leaving value is certain to be in the window, so the search finds it or an equal
        // one, and either may go. Both searches rely on the window being sorted, which is why NaN
        // input was handled above.
        window.erase (std::lower_bound (window.begin(), window.end(), values[(size_t) i]));
        const float entering = values[(size_t) (i + width)];
        window.insert (std::upper_bound (window.begin(), window.end(), entering), entering);
    }
}

// Filters each row across its columns, in place.
template <>
void Block2d<float>::medianFilterRows (int width)
{
    for (int r = 0; r < rows; ++r)
        medianFilter1d (rowPointer (r), cols, width, rowPointer (r), 1);
}

// Filters each column down the rows. The values are gathered into a contiguous buffer first,
// because medianFilter1d reads neighbouring memory.
template <>
void Block2d<float>::medianFilterColumns (int width)
{
    std::vector<float> column ((size_t) rows);
    for (int c = 0; c < cols; ++c)
    {
        for (int r = 0; r < rows; ++r)
            column[(size_t) r] = at (r, c);
        medianFilter1d (column.data(), rows, width, column.data(), 1);
        for (int r = 0; r < rows; ++r)
            at (r, c) = column[(size_t) r];
    }
}

// Rows are time frames: a median down the columns keeps what lasts in time, a median along a row
// keeps what spreads across the bins. The two outputs hold first the medians, then the masks, and
// with applyMasks the masked magnitudes. They must be separate from each other and from this
// matrix, whose values are read again at the end. The return value is always true.
template <>
bool Block2d<float>::harmonicPercussiveSeparation (const MedianSeparationSettings& settings, Block2d& harmonic,
                                                   Block2d& percussive) const
{
    const auto& debugFolder = settings.debugFolder;
    harmonic = *this;
    harmonic.medianFilterColumns (settings.harmonicWidth);
    percussive = *this;
    percussive.medianFilterRows (settings.percussiveWidth);

    const SeparationMasks masks (settings.hardMasks, settings.harmonicMargin, settings.percussiveMargin);
    for (size_t i = 0; i < data.size(); ++i)
    {
        // Both medians are read before either is replaced, since each mask needs the pair.
        const float h = harmonic.data[i];
        const float p = percussive.data[i];
        harmonic.data[i] = masks.harmonic (h, p);
        percussive.data[i] = masks.percussive (h, p);
    }

    // The masks have to be written out here, before applyMasks multiplies them away.
    if (! debugFolder.empty())
    {
        writeBlockFile (debugFolder + "/origPower.mat", *this);
        writeBlockFile (debugFolder + "/harmMask.mat", harmonic);
        writeBlockFile (debugFolder + "/percMask.mat", percussive);
    }

    if (settings.applyMasks)
    {
        for (size_t i = 0; i < data.size(); ++i)
        {
            // The masks still come from the unrooted values; applyToSquareRoot changes just what
            // they are multiplied with, for example 9 to 3.
            const float magnitude = settings.applyToSquareRoot ? std::sqrt (data[i]) : data[i];
            harmonic.data[i] *= magnitude;
            percussive.data[i] *= magnitude;
        }
        if (! debugFolder.empty())
        {
            writeBlockFile (debugFolder + "/harmMag.mat", harmonic);
            writeBlockFile (debugFolder + "/percMag.mat", percussive);
        }
    }
    return true;
}

void keepHarmonicPart (Block2d<float>& magnitudes, int harmonicWidth, int percussiveWidth, float harmonicMargin,
                       float percussiveMargin)
{
    const int rows = magnitudes.rows;
    const int cols = magnitudes.cols;
    if (rows <= 0 || cols <= 0)
        return;

    // Frame t is replaced once its output is known. The running median along time needs the
    // frames from t - before on as they were, so the last `before` originals are kept aside.
    const int before = harmonicWidth >= 1 ? harmonicWidth / 2 : 0;
    const int after = harmonicWidth >= 1 ? (harmonicWidth - 1) / 2 : 0;
    const int width = before + after + 1;
    // At least one row, because the slot is found by row % keptRows, even when no earlier frames
    // are needed.
    const int keptRows = std::max (1, before);
    std::vector<float> kept ((size_t) keptRows * (size_t) cols);
    const auto original = [&] (int row, int t) -> const float*
    {
        // With harmonicWidth 5, frame 7 needs frames 5 to 9: 5 and 6 come from slots 1 and 0 of
        // the kept rows, 7 to 9 are still untouched in the matrix.
        return row >= t ? magnitudes.rowPointer (row) : kept.data() + (size_t) (row % keptRows) * (size_t) cols;
    };

    const SeparationMasks masks (false, harmonicMargin, percussiveMargin);
    std::vector<const float*> windowRows ((size_t) width);
    std::vector<float> window ((size_t) width), percussive ((size_t) cols), output ((size_t) cols);
    for (int t = 0; t < rows; ++t)
    {
        for (int k = 0; k < width; ++k)
            windowRows[(size_t) k] = original (symmetricIndex (t - before + k, rows), t);
        float* row = magnitudes.rowPointer (t);
        // The median across the row goes to its own buffer, because the original row is still
        // needed for the median along time and for the product.
        medianFilter1d (row, cols, percussiveWidth, percussive.data(), 1);
        for (int j = 0; j < cols; ++j)
        {
            // The median of a window is its value whatever the order of selection: the same
            // as the sliding window of medianFilterColumns.
            for (int k = 0; k < width; ++k)
                window[(size_t) k] = windowRows[(size_t) k][j];
            const float h = medianOfWindow (window);
            output[(size_t) j] = masks.harmonic (h, percussive[(size_t) j]) * row[j];
        }
        // The original must be kept before the output replaces it. The slot it takes held frame t
        // - keptRows, which is too old for the window of the next frame.
        std::copy (row, row + cols, kept.data() + (size_t) (t % keptRows) * (size_t) cols);
        std::copy (output.begin(), output.end(), row);
    }
}

// Squaring first makes the sign irrelevant: 0.1 and -0.1 both give -20 dB.
void amplitudeToDb (float* values, int count, bool relativeToMax)
{
    if (count <= 0)
        return;
    for (int i = 0; i < count; ++i)
    {
        const float square = values[i] * values[i];
        values[i] = (float) (10.0 * std::log10 ((double) square + 1e-10));
    }
    if (relativeToMax)
    {
        // Needs a pass of its own, since the largest level is known only after all values are
        // converted. Levels of 0 and -20 dB stay as they are; 6 and -6 dB become 0 and -12.
        const float largest = *std::max_element (values, values + count);
        for (int i = 0; i < count; ++i)
            values[i] -= largest;
    }
}

// A matrix whose data does not match its rows and cols is skipped silently, as the writer would
// otherwise read the wrong number of values.
void writeBlockFile (const std::string& path, const Block2d<float>& matrix)
{
    if (matrix.data.size() == (size_t) matrix.rows * (size_t) matrix.cols)
        writeBlok (path, matrix.rows, matrix.cols, matrix.data.data());
}

void writeBlockFile (const std::string& path, const Block2d<int>& matrix)
{
    static_assert (sizeof (int) == 4, "label files store 32-bit values");
    if (matrix.data.size() == (size_t) matrix.rows * (size_t) matrix.cols)
        writeBlok (path, matrix.rows, matrix.cols, matrix.data.data());
}

void writeEigenMatrixFile (const std::string& path, const Eigen::MatrixXf& matrix)
{
    writeBlok (path, (int) matrix.rows(), (int) matrix.cols(), matrix.data());
}

namespace
{
/** Divides by the largest value, or by the square root of l2Scale times the sum of squares. */
void divideByMaxOrL2 (float* begin, float* end, bool byMax, float l2Scale)
{
    // An empty range has no largest value to read.
    if (begin == end)
        return;
    // The maximum is signed, not the largest magnitude: {-4, 2} is divided by 2 and gives {-2, 1}.
    // By length, {3, 4} is divided by 5, or by sqrt (50), about 7.07, when l2Scale is 2.
    const float divisor = byMax ? *std::max_element (begin, end)
                                : std::sqrt (l2Scale * std::inner_product (begin, end, begin, 0.0f));
    for (auto* v = begin; v != end; ++v)
        *v /= divisor;
}
} // namespace

void normalizeByMaxOrL2 (float* begin, float* end, bool byMax)
{
    divideByMaxOrL2 (begin, end, byMax, 1.0f);
}

void normalizeByMaxOrScaledL2 (float* begin, float* end, bool byMax)
{
    divideByMaxOrL2 (begin, end, byMax, 2.0f);
}

// The first result rounds down with p0 and the second rounds up with p1, although p1 comes first
// in the parameter list. t = 1, p1 = 0.3, p0 = 0.4 and both limits 0 give {2, 4}. Neither divisor
// may be 0, because an infinite quotient does not fit an int.
std::pair<int, int> frameRangeFromTime (float t, float p1, float p0, int lo0, int lo1)
{
    return { std::max (lo0, (int) std::floor (t / p0)), std::max (lo1, (int) std::ceil (t / p1)) };
}

// Powers 1 and 2 are compared exactly and bypass std::pow, which is slower. The special first
// value is element 0 of the whole array, not of each row.
Block2d<float> spectrumMagnitude (const std::complex<float>* spectrum, int rows, int cols, float x)
{
    Block2d<float> result (rows, cols);
    auto transform = [x] (float magnitude)
    {
        if (x == 1.0f)
            return magnitude;
        if (x == 2.0f)
            return magnitude * magnitude;
        return std::pow (magnitude, x);
    };
    for (size_t i = 0; i < result.data.size(); ++i)
        result.data[i] = transform (i == 0 ? std::abs (spectrum[0].real()) : std::abs (spectrum[i]));
    return result;
}

// Angles lie between -pi and pi. atan2 takes both parts separately, so a zero real part needs no
// special case.
Block2d<float> spectrumPhase (const std::complex<float>* spectrum, int rows, int cols)
{
    Block2d<float> result (rows, cols);
    for (size_t i = 0; i < result.data.size(); ++i)
        result.data[i] = std::atan2 (spectrum[i].imag(), spectrum[i].real());
    return result;
}
