#pragma once

#include "analysis/beats/Block2d.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>

/** Grey-scale picture dumps of analysis matrices (spectrograms, feature and similarity
    matrices), written for inspection while debugging the analysis code.

    Every writer maps values the same way (see greyLevel), checks its input and the target
    path first, builds the whole file in memory and then replaces the target through a
    temporary file in the same folder: a failed dump reports why and leaves an existing
    file as it was. The path is used as given by the caller; it must be absolute and its
    folder must exist (no folders are created).

    Free of shared state: may be called on any thread.
*/
namespace MatrixImageDump
{
/** Grey byte of one matrix value: values below 2^-16 and NaN count as 0, values above 1
    as 1; the byte is sqrt (value) * 255, truncated toward zero. */
std::uint8_t greyLevel (float value) noexcept;

/** Grey byte of one value of a plain double array: the value is multiplied by 15, the
    threshold and clamping are applied in double, the square root in float. */
std::uint8_t greyLevelOfDouble (double value) noexcept;

/** Writes the matrix as an 8-bit, one-channel PNG: width = columns, height = rows, rows top
    to bottom as stored. Fails (writing nothing) on an empty or inconsistent matrix, a
    matrix too large for the encoder, a bad path, or an encoder or file error. */
juce::Result savePng (const Block2d<float>& matrix, const std::string& path);

/** Writes the matrix as a raw PGM ("P5") file: width = columns, height = rows.
    Fails (writing nothing) on an empty or inconsistent matrix, a bad path or a file error. */
juce::Result writeBlockPgm (const char* path, const Block2d<float>& matrix);

/** Writes width x height doubles (row by row, each multiplied by 15 before mapping) as a raw
    PGM ("P5") file. Fails (writing nothing) on a null array, a non-positive size, a bad path
    or a file error. */
juce::Result writeDoublesPgm (const char* path, const double* values, int width, int height);
} // namespace MatrixImageDump
