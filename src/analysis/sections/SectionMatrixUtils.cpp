/*
 * Holds the numeric helpers of the section analysis and the writer for section lists. The distance
 * matrix compares stacked windows of rows, the two lag functions rotate matrix columns in place
 * and back again, and the rest are plain vector measures. None of them keeps state between calls.
 */
#include "analysis/sections/SectionMatrixUtils.h"

#include "app/AtomicFileWrite.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

void embeddedDistanceMatrix (const Block2d<float>& source, int m, bool useCosine, Block2d<float>& result)
{
    const int n = source.rows;
    const int d = source.cols;
    result.resize (0, 0);
    result.resize (n, n);
    // This value stays wherever no distance is written, as on the diagonal, because k starts past
    // i.
    result.fill (1e11f);
    // Besides too short a source, this keeps out the case where row m, which is copied at the end,
    // would not exist.
    if (m < 1 || n <= m)
        return;

    // A window is read as one run of values, which relies on the rows of a Block2d lying back to
    // back: with m = 3 and d = 12 it is 36 values from row i - 2 on.
    const int windowLength = m * d;
    for (int i = m - 1; i < n; ++i)
    {
        const float* a = source.rowPointer (i - m + 1);
        for (int k = i + 1; k < n; ++k)
        {
            const float* b = source.rowPointer (k - m + 1);
            float distance = 0.0f;
            if (useCosine)
            {
                distance = cosineDistance (a, b, windowLength);
            }
            else
            {
                for (int v = 0; v < windowLength; ++v)
                {
                    const float diff = a[v] - b[v];
                    distance += diff * diff;
                }
            }
            result.at (i, k) = distance;
            result.at (k, i) = distance;
        }
    }

    // The first m - 1 frames have no full window: they borrow row m.
    for (int i = 0; i < m - 1; ++i)
        std::copy (result.rowPointer (m), result.rowPointer (m) + n, result.rowPointer (i));
    // Mirrors the borrowed rows into the columns. Row m has no distances to the first m - 1
    // columns, so with m = 3 cells (0, 0) and (0, 1) stay at 1e11, while (0, 4) and (4, 0) take
    // the value of (3, 4).
    for (int i = 0; i < m - 1; ++i)
        for (int j = i; j < n; ++j)
            result.at (j, i) = result.at (i, j);
}

float euclideanNorm (const float* values, int count)
{
    float sum = 0.0f;
    for (int i = 0; i < count; ++i)
        sum += values[i] * values[i];
    return std::sqrt (sum);
}

float dotProduct (const float* a, const float* b, int count)
{
    float sum = 0.0f;
    for (int i = 0; i < count; ++i)
        sum += a[i] * b[i];
    return sum;
}

float cosineDistance (const float* a, const float* b, int count)
{
    const float s = dotProduct (a, b, count);
    // Perpendicular vectors give 2 and opposite ones 3, which the limit below brings back to 2, so
    // the two cases look the same to callers.
    const float value = 2.0f - s / (euclideanNorm (a, count) * euclideanNorm (b, count));
    // A zero vector divides to NaN, which fails the test and gives 0.
    return value >= 0.0f ? std::min (value, 2.0f) : 0.0f;
}

void toCircularLagMatrix (Block2d<float>& matrix)
{
    const int n = matrix.rows;
    // The rotated column is built aside, because writing in place would overwrite cells still to
    // be read. With four rows, column 1 goes from a b c d to b c d a; column 0 would rotate by
    // nothing and is skipped.
    std::vector<float> column ((size_t) n);
    for (int c = 1; c < matrix.cols; ++c)
    {
        for (int l = 0; l < n; ++l)
            column[(size_t) l] = matrix.at ((l + c) % n, c);
        for (int l = 0; l < n; ++l)
            matrix.at (l, c) = column[(size_t) l];
    }
}

void fromCircularLagMatrix (Block2d<float>& matrix)
{
    const int n = matrix.rows;
    std::vector<float> column ((size_t) n);
    for (int c = 1; c < matrix.cols; ++c)
    {
        for (int l = 0; l < n; ++l)
            column[(size_t) ((l + c) % n)] = matrix.at (l, c);
        for (int l = 0; l < n; ++l)
            matrix.at (l, c) = column[(size_t) l];
    }
}

float vectorMean (const std::vector<float>& values)
{
    if (values.empty())
        return std::numeric_limits<float>::quiet_NaN();
    double sum = 0.0;
    for (float v : values)
        sum += v;
    return (float) (sum / (double) values.size());
}

double sampleVariance (const std::vector<float>& values)
{
    if (values.size() < 2)
        return std::numeric_limits<double>::quiet_NaN();
    const double mean = vectorMean (values);
    double sum = 0.0;
    for (float v : values)
        sum += ((double) v - mean) * ((double) v - mean);
    return sum / (double) (values.size() - 1);
}

void writeSectionList (const std::string& path, const std::vector<SectionSegment>& records)
{
    const std::filesystem::path target (path);
    // A bare file name has no parent, so there is no folder to create.
    if (target.has_parent_path())
        std::filesystem::create_directories (target.parent_path());

    writeFileAtomically (target, std::ios::out, [&] (std::ostream& out)
    {
        out.setf (std::ios::fixed);
        out.precision (5);
        for (const auto& record : records)
            out << record.start << ' ' << record.end << ' ' << record.label << '\n';
        return true;
    });
}
