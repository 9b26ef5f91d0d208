/*
 * Turns small text files into numbers and back. Both number readers share one parser, so a cell or
 * line counts as a number when it merely starts with one. The table reader loads all lines, fills
 * a local block and hands it over only after the last cell has parsed; the column reader streams
 * its file and skips what does not parse.
 */
#include "analysis/files/TextMatrixFiles.h"

#include "app/AtomicFileWrite.h"
#include "app/UserFiles.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace
{
void setError (std::string* error, const std::string& text)
{
    if (error != nullptr)
        *error = text;
}

// Reads a number at the start of text (leading white space skipped, trailing text ignored).
bool parseNumber (const std::string& text, double& value, bool& outOfRange)
{
    const char* start = text.c_str();
    char* after = nullptr;
    // strtod sets errno but does not clear it, so an ERANGE left by earlier code would be taken
    // for its own.
    errno = 0;
    const double v = std::strtod (start, &after);
    // ERANGE can also report underflow; the infinity test refuses 1e999 but lets 1e-400 through as
    // a value at or near zero.
    outOfRange = errno == ERANGE && std::isinf (v);
    if (after == start || outOfRange || std::isnan (v))
        return false;
    value = v;
    return true;
}
} // namespace

std::vector<std::string> readTextLines (const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in;
    std::string reason;
    // The reason is dropped here, so callers cannot tell a file that did not open from an empty
    // one.
    UserFiles::openForReading (path, in, std::ios::in, reason);
    std::string line;
    while (in.is_open() && std::getline (in, line))
    {
        if (! line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back (std::move (line));
    }
    return lines;
}

bool ReadTextMatrix (const std::string& path, Block2d<double>& matrix, char delimiter, bool hasHeader,
                     std::string* error)
{
    auto lines = readTextLines (path);
    if (lines.empty())
    {
        setError (error, "no table in " + path);
        return false;
    }
    // The first line sets the width even when it is a header: "a;b;c" with ';' holds two
    // delimiters, giving three columns.
    const int cols = 1 + static_cast<int> (std::count (lines.front().begin(), lines.front().end(), delimiter));
    const size_t firstData = hasHeader ? 1 : 0;
    // These point into lines, which must not change while rows is in use.
    std::vector<const std::string*> rows;
    for (size_t i = firstData; i < lines.size(); ++i)
        if (i == 0 || lines[i].find_first_not_of (" \t") != std::string::npos)
            rows.push_back (&lines[i]);
    if (rows.empty())
    {
        setError (error, "no data rows in " + path);
        return false;
    }

    Block2d<double> read (static_cast<int> (rows.size()), cols);
    for (size_t r = 0; r < rows.size(); ++r)
    {
        const std::string& line = *rows[r];
        size_t from = 0;
        for (int c = 0; c < cols; ++c)
        {
            const auto to = line.find (delimiter, from);
            // With three columns, "1;2" stops after its second cell, but "1;2;" has an empty third
            // cell, which fails as not a number.
            const std::string cell = line.substr (from, to == std::string::npos ? std::string::npos : to - from);
            double value = 0.0;
            bool outOfRange = false;
            if (! parseNumber (cell, value, outOfRange))
            {
                // The row number counts the kept data rows from 1, not the lines of the file.
                setError (error, std::string (outOfRange ? "number out of range" : "not a number") + " \"" + cell
                                     + "\" in row " + std::to_string (r + 1) + ", column " + std::to_string (c + 1)
                                     + " of " + path);
                return false;
            }
            read.at (static_cast<int> (r), c) = value;
            if (to == std::string::npos)
                break;
            from = to + 1;
        }
    }
    matrix = std::move (read);
    return true;
}

std::shared_ptr<std::vector<double>> readTextVector (const std::string& path)
{
    std::ifstream in;
    std::string reason;
    if (! UserFiles::openForReading (path, in, std::ios::in, reason))
        return nullptr;
    auto values = std::make_shared<std::vector<double>>();
    std::string line;
    while (std::getline (in, line))
    {
        double value = 0.0;
        bool outOfRange = false;
        if (parseNumber (line, value, outOfRange))
            values->push_back (value);
    }
    return values;
}

bool writeTextVector (const std::string& path, const std::vector<double>& values)
{
    return writeFileAtomically (path, std::ios::out, [&] (std::ostream& out)
    {
        // The longest shortest form of a double, such as -2.2250738585072014e-308, takes 24
        // characters, so to_chars has room.
        char buffer[32];
        for (double v : values)
        {
            const auto result = std::to_chars (buffer, buffer + sizeof buffer, v);
            out.write (buffer, result.ptr - buffer);
            out.put ('\n');
        }
        return true;
    });
}
