#pragma once

#include "analysis/beats/Block2d.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

/* The binary feature files that analyses dump for inspection and cache, with their readers.

   Format: little-endian; a four-letter tag and an int16 version (writers write 1, readers
   ignore it); every matrix as a block of element-type byte ('2' float32, '3' float64), int32
   rows, int32 cols, int32 cols again, then the elements row by row.

   Writers create the missing parent folders of their path and throw
   std::filesystem::filesystem_error ("create_directories") when that fails, also for a bare
   file name without a folder part. They write a temporary file beside the target and rename it
   over the target, so a failed write never leaves a half-written file or destroys the old one;
   a file that cannot be written is reported as an "ERROR: ..." line on stderr and false.

   Readers never throw. A missing file prints "ERROR: <reader> failed to read file: <path>";
   another tag fails silently (the caller may be probing); a wrong element type ("data in file
   is not same as for block!"), negative sizes and files shorter than their sizes say are
   reported on stderr. Every failure returns false with the reason in `error` (when given) and
   leaves the caller's outputs unchanged. Any thread; no shared state besides stderr. */

/** The writers' common step: creates the missing parent folders of path (throws like the
    writers), runs body on a temporary file beside path and renames it over path. On failure
    removes the temporary file, prints "ERROR: <writer> failed to write file: <path>" on stderr
    and returns false. body reports a failure by setting the stream's fail bit. */
bool writeFeatureFile (const std::string& path, const char* writer, const std::function<void (std::ostream&)>& body);

/** Writes tag (4 bytes, no terminator) then version. */
void WriteFeatureHeader (std::ostream& out, const char* tag, int16_t version);

/** Reads and compares the 4-byte tag, then the version. False, with the version unread, when
    the bytes differ from tag or the stream ends early. */
bool ReadFeatureHeader (std::istream& in, const char* tag, int16_t& version);

/** Reads one float matrix block (element type '2') into matrix. False, with matrix unchanged and
    the reason in error, for another element type, negative sizes or a stream that ends before
    the elements do. */
bool checkFeatureDataType (std::istream& in, Block2d<float>& matrix, std::string* error = nullptr);

/** "pspc", spectrum layout: seconds per frame, lowest frequency (Hz), the upper bound of the
    range and the bins per octave or semitone (stored as given, never interpreted), then the
    matrix. */
bool WritePitchSpectrum (const std::string& path, const Block2d<float>& matrix, float timeStep, float lowFrequency,
                         float highFrequency, int resolution);

/** Reads a file of WritePitchSpectrum. */
bool ReadPitchSpectrum (const std::string& path, Block2d<float>& matrix, float& timeStep, float& lowFrequency,
                        float& highFrequency, int& resolution, std::string* error = nullptr);

/** "pspc" in its chroma layout: the seconds per row, then the matrix. Nothing in the file tells
    the two "pspc" layouts apart: read it back with ReadChroma only. */
bool WriteChroma (const std::string& path, const Block2d<float>& matrix, float timeStep);

/** Reads a file of WriteChroma. */
bool ReadChroma (const std::string& path, Block2d<float>& matrix, float& timeStep, std::string* error = nullptr);

/** "bchr": type byte '3', the count and the beat times (seconds) as doubles, then the matrix
    (one row per beat interval). Reports a failed open with WriteChroma's text. */
bool WriteBeatSyncChroma (const std::string& path, const Block2d<float>& matrix, const std::vector<double>& beatTimes);

/** Reads a file of WriteBeatSyncChroma (the type byte before the beat times is not checked). */
bool ReadBeatSyncChroma (const std::string& path, Block2d<float>& matrix, std::vector<double>& beatTimes,
                         std::string* error = nullptr);

/** "vect": type byte '2', the count and the floats. */
bool WriteVector (const std::string& path, const std::vector<float>& values);

/** Reads a file of WriteVector. */
bool ReadVector (const std::string& path, std::vector<float>& values, std::string* error = nullptr);

/** Copies equally long score rows into a double matrix and writes it as a "blok" file (see
    WriteBlockMatrix) to path + ".scoremat". False, writing nothing, for no rows or rows of
    different lengths. */
bool WriteScoreMatrix (const std::string& path, const std::vector<std::vector<double>>& rows);
