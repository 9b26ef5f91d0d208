#pragma once

#include "analysis/beats/Block2d.h"

#include <memory>
#include <string>
#include <vector>

/* Small text forms of analysis data: delimited tables of numbers (optionally under a header
   line) and columns of numbers, one per line. Numbers are read and written in double precision;
   a written column reads back exactly. Any thread; no shared state. */

/** The lines of a text file without their line ends (a trailing carriage return is dropped
    too); empty when the file cannot be opened or is empty. */
std::vector<std::string> readTextLines (const std::string& path);

/** Reads a delimited table into matrix: one row per line (after the header line when hasHeader),
    cols = 1 + the number of delimiters in the first line. A row with fewer cells leaves the rest
    of its row 0; cells beyond cols are ignored; blank lines after the first are skipped.
    False, with matrix unchanged and the reason in error (when given), when the file cannot be
    opened, holds no data row, or a cell is not a number or out of double range. */
bool ReadTextMatrix (const std::string& path, Block2d<double>& matrix, char delimiter, bool hasHeader,
                     std::string* error = nullptr);

/** The numbers of a column file, one per line (lines that hold no number are skipped); null when
    the file cannot be opened. */
std::shared_ptr<std::vector<double>> readTextVector (const std::string& path);

/** Writes one number per line in the shortest form that reads back exactly, through a temporary
    file renamed over path (no folders are created). False when it cannot be written; an old file
    is then left as it was. */
bool writeTextVector (const std::string& path, const std::vector<double>& values);
