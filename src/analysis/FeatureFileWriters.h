#pragma once

#include "analysis/beats/Block2d.h"

#include <string>
#include <vector>

/* Writers of the binary feature files that analyses dump for inspection (little-endian,
   each starting with a four-letter tag and a 16-bit version 1, matrices as a block of type
   byte 50, rows, cols, cols and row-major floats).

   Each creates the missing parent folders of its path and throws
   std::filesystem::filesystem_error when that fails; a file that cannot be opened is
   reported as an "ERROR: ..." line on the console and otherwise ignored. Any thread. */

/** "pspc": frame period (s), lowest frequency (Hz), a third float and an int (for the section
    analysis 252.0 and 36), then the matrix. */
void WritePitchSpectrum (const std::string& path, const Block2d<float>& matrix, float framePeriodSeconds,
                         float lowestFrequencyHz, float third, int fourth);

/** "pspc" in its chroma layout: the seconds per row, then the matrix. */
void WriteChroma (const std::string& path, const Block2d<float>& matrix, float timeStepSeconds);

/** "bchr": type byte 51, the count and the beat boundary times as doubles, then the matrix. */
void WriteBeatSyncChroma (const std::string& path, const Block2d<float>& matrix, const std::vector<double>& times);

/** "vect": type byte 50, the count and the floats. */
void WriteVector (const std::string& path, const std::vector<float>& values);
