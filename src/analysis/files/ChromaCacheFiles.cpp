#include "analysis/files/ChromaCacheFiles.h"

#include "analysis/FeatureFileWriters.h"

#include <filesystem>
#include <stdexcept>

namespace
{
namespace fs = std::filesystem;

std::string stemBase (const std::string& path)
{
    const fs::path p (path);
    return (p.parent_path() / p.stem()).string();
}

std::string stemOf (const std::string& path)
{
    return fs::path (path).stem().string();
}

[[noreturn]] void notFound (const std::string& name)
{
    throw std::runtime_error ("Failed to find model file: " + name);
}

template <typename Read>
std::vector<std::unique_ptr<ChromaRecord>> loadSeries (const std::string& path, int count, const char* extension,
                                                       Read read)
{
    std::vector<std::unique_ptr<ChromaRecord>> records;
    if (count <= 0)
        return records;
    const auto base = stemBase (path);
    records.resize (static_cast<size_t> (count));
    for (int i = 0; i < count; ++i)
    {
        auto record = std::make_unique<ChromaRecord>();
        if (! read (base + "_" + std::to_string (i) + extension, *record))
            notFound (stemOf (path));
        records[static_cast<size_t> (i)] = std::move (record);
    }
    return records;
}
} // namespace

bool loadChromaCache (const std::string& path, ChromaRecord& record, bool beatSynchronous)
{
    const auto base = stemBase (path);
    if (beatSynchronous)
    {
        const auto beatFile = base + ".beatchroma";
        if (fs::exists (fs::path (beatFile))) // a failing test throws the file-system error
        {
            if (! ReadBeatSyncChroma (beatFile, record.chroma, record.beatTimes))
                notFound (stemOf (path));
            return true;
        }
    }
    const auto frameFile = base + ".chroma";
    if (! ReadChroma (frameFile, record.chroma, record.timeStep))
        notFound (frameFile);
    return true;
}

std::vector<std::unique_ptr<ChromaRecord>> loadChromaCacheSeries (const std::string& path, int count)
{
    return loadSeries (path, count, ".chroma", [] (const std::string& file, ChromaRecord& r)
                       { return ReadChroma (file, r.chroma, r.timeStep); });
}

std::vector<std::unique_ptr<ChromaRecord>> loadBeatChromaCacheSeries (const std::string& path, int count)
{
    return loadSeries (path, count, ".beatchroma", [] (const std::string& file, ChromaRecord& r)
                       { return ReadBeatSyncChroma (file, r.chroma, r.beatTimes); });
}
