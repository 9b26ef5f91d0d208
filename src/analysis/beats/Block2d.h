#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

/** Settings of Block2d::harmonicPercussiveSeparation. */
struct MedianSeparationSettings
{
    bool hardMasks = false;         ///< 0/1 masks; else soft masks
    bool applyMasks = false;        ///< the outputs hold masked magnitudes, not the masks
    int harmonicWidth = 1;          ///< frames of the median along time
    int percussiveWidth = 1;        ///< bands of the median along frequency
    /** Soft masks only: the other part's median weighs this many times more against the
        harmonic (percussive) mask; 1 is no margin. */
    float harmonicMargin = 1.0f;
    float percussiveMargin = 1.0f;
    bool applyToSquareRoot = false; ///< masks applied to the square roots of the values
    std::string debugFolder = {};   ///< not empty: the matrices are dumped below it
};

/** A dense row-major matrix in which spectrograms, chroma and feature matrices pass
    between analysis stages. Element (r, c) lives at data[r * cols + c]; which axis is
    time and which is frequency is the producer's choice and is documented there.

    Plain value type without locking: hand it on (usually as std::shared_ptr) to one
    consumer at a time.
*/
template <typename T>
class Block2d
{
public:
    Block2d() = default;
    Block2d (int numRows, int numCols) { resize (numRows, numCols); }

    /** Sets the shape. Values already stored keep their positions in data (they are only
        reinterpreted under the new shape); values added at the end are zero.
        Negative sizes count as 0. */
    void resize (int numRows, int numCols)
    {
        rows = numRows > 0 ? numRows : 0;
        cols = numCols > 0 ? numCols : 0;
        data.resize ((size_t) rows * (size_t) cols, T {});
    }

    T& at (int r, int c) noexcept { return data[(size_t) r * (size_t) cols + (size_t) c]; }
    const T& at (int r, int c) const noexcept { return data[(size_t) r * (size_t) cols + (size_t) c]; }

    T* rowPointer (int r) noexcept { return data.data() + (size_t) r * (size_t) cols; }
    const T* rowPointer (int r) const noexcept { return data.data() + (size_t) r * (size_t) cols; }

    bool isEmpty() const noexcept { return rows == 0 || cols == 0; }

    /** Sets every cell to value. */
    void fill (T value) { std::fill (data.begin(), data.end(), value); }

    /** Running median of the given odd width along every row, in place; the edges are
        mirrored with the edge value repeated. Float matrices only (section analysis). */
    void medianFilterRows (int width);

    /** Running median along every column, in place, with the same window and edges as
        medianFilterRows. Float matrices only (section analysis). */
    void medianFilterColumns (int width);

    /** Median-filter harmonic/percussive separation of this magnitude matrix (rows are
        frames, columns frequency bands): the harmonic part is smooth along each column
        (time), the percussive part along each row (frequency). Fills harmonic and
        percussive with masks, or with masked magnitudes when settings.applyMasks is set.
        Dumps its matrices below settings.debugFolder when that is not empty. Always returns
        true. Float matrices only (section analysis). */
    bool harmonicPercussiveSeparation (const MedianSeparationSettings& settings, Block2d& harmonic,
                                       Block2d& percussive) const;

    int rows = 0;
    int cols = 0;
    std::vector<T> data;
};

// Defined with the section analysis helpers (analysis/sections).
template <>
void Block2d<float>::medianFilterRows (int width);
template <>
void Block2d<float>::medianFilterColumns (int width);
template <>
bool Block2d<float>::harmonicPercussiveSeparation (const MedianSeparationSettings& settings, Block2d& harmonic,
                                                   Block2d& percussive) const;
