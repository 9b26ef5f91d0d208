#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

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

    /** Sets every cell to one value; the shape stays. */
    void fill (T value) { std::fill (data.begin(), data.end(), value); }

    T& at (int r, int c) noexcept { return data[(size_t) r * (size_t) cols + (size_t) c]; }
    const T& at (int r, int c) const noexcept { return data[(size_t) r * (size_t) cols + (size_t) c]; }

    T* rowPointer (int r) noexcept { return data.data() + (size_t) r * (size_t) cols; }
    const T* rowPointer (int r) const noexcept { return data.data() + (size_t) r * (size_t) cols; }

    bool isEmpty() const noexcept { return rows == 0 || cols == 0; }

    int rows = 0;
    int cols = 0;
    std::vector<T> data;
};
