#include "analysis/FeatureFileWriters.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace
{
std::ofstream openFeatureFile (const std::string& path, const char* writer)
{
    const std::filesystem::path target (path);
    if (target.has_parent_path())
        std::filesystem::create_directories (target.parent_path());
    std::ofstream out (target, std::ios::binary | std::ios::trunc);
    if (! out)
        std::cout << "ERROR: " << writer << " failed to write file: " << path << std::endl;
    return out;
}

template <typename T>
void put (std::ofstream& out, T value)
{
    // Every machine we build for is little-endian, like the files.
    out.write (reinterpret_cast<const char*> (&value), sizeof (T));
}

void putHeader (std::ofstream& out, const char* tag)
{
    out.write (tag, 4);
    put<std::uint16_t> (out, 1);
}

void putMatrix (std::ofstream& out, const Block2d<float>& matrix)
{
    put<std::uint8_t> (out, 50);
    put<std::int32_t> (out, matrix.rows);
    put<std::int32_t> (out, matrix.cols);
    put<std::int32_t> (out, matrix.cols);
    out.write (reinterpret_cast<const char*> (matrix.data.data()), (std::streamsize) (matrix.data.size() * sizeof (float)));
}
} // namespace

void WritePitchSpectrum (const std::string& path, const Block2d<float>& matrix, float framePeriodSeconds,
                         float lowestFrequencyHz, float third, int fourth)
{
    auto out = openFeatureFile (path, "WritePitchSpectrum");
    if (! out)
        return;
    putHeader (out, "pspc");
    put<float> (out, framePeriodSeconds);
    put<float> (out, lowestFrequencyHz);
    put<float> (out, third);
    put<std::int32_t> (out, fourth);
    putMatrix (out, matrix);
}

void WriteChroma (const std::string& path, const Block2d<float>& matrix, float timeStepSeconds)
{
    auto out = openFeatureFile (path, "WriteChroma");
    if (! out)
        return;
    putHeader (out, "pspc");
    put<float> (out, timeStepSeconds);
    putMatrix (out, matrix);
}

void WriteBeatSyncChroma (const std::string& path, const Block2d<float>& matrix, const std::vector<double>& times)
{
    auto out = openFeatureFile (path, "WriteChroma");
    if (! out)
        return;
    putHeader (out, "bchr");
    put<std::uint8_t> (out, 51);
    put<std::int32_t> (out, (std::int32_t) times.size());
    out.write (reinterpret_cast<const char*> (times.data()), (std::streamsize) (times.size() * sizeof (double)));
    putMatrix (out, matrix);
}

void WriteVector (const std::string& path, const std::vector<float>& values)
{
    auto out = openFeatureFile (path, "WriteVector");
    if (! out)
        return;
    putHeader (out, "vect");
    put<std::uint8_t> (out, 50);
    put<std::int32_t> (out, (std::int32_t) values.size());
    out.write (reinterpret_cast<const char*> (values.data()), (std::streamsize) (values.size() * sizeof (float)));
}
