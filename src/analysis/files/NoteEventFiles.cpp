#include "analysis/files/NoteEventFiles.h"

#include "analysis/FeatureFileWriters.h"
#include "app/AtomicFileWrite.h"
#include "app/UserFiles.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>

namespace
{
constexpr char kNoteEventType = '9';
constexpr char kFloatType = '2';
constexpr int16_t kAllNotesVersion = 3;
constexpr int16_t kSpectrumVersion = 2;
constexpr int kEventBytes = 17; // startTime, endTime, pitch byte, velocity, score
constexpr const char* kSpecMarker = "SPECBYTES";

void setError (std::string* error, const std::string& text)
{
    if (error != nullptr)
        *error = text;
}

template <typename T>
void put (std::ostream& out, T value)
{
    out.write (reinterpret_cast<const char*> (&value), sizeof (T));
}

/** Bounds-checked little-endian reads over a file held in memory. */
struct ByteReader
{
    const std::vector<char>& bytes;
    size_t at = 0;

    size_t left() const { return bytes.size() - at; }

    template <typename T>
    bool get (T& value)
    {
        if (left() < sizeof (T))
            return false;
        std::memcpy (&value, bytes.data() + at, sizeof (T));
        at += sizeof (T);
        return true;
    }
};

// A list's events replaced by new ones, then sorted and indexed, under its lock.
void install (NoteEventList& list, std::vector<std::unique_ptr<NoteEvent>> events)
{
    {
        const NoteEventList::ScopedLock hold (list);
        list.events = std::move (events);
    }
    list.sortAndIndex();
}

bool enough (juce::InputStream& in, juce::int64 bytes)
{
    const auto remaining = in.getNumBytesRemaining();
    return remaining < 0 || remaining >= bytes; // streams of unknown length are read and checked as they go
}

uint8_t quantise (float v)
{
    if (std::isnan (v))
        return 255;
    return static_cast<uint8_t> (std::trunc (std::max (std::min (v, 1.0f), 0.0f) * 255.0f));
}

// Writes through a temporary file and moves it over the target; the parent folder is made first.
template <typename Body>
bool writeFrameworkFile (const juce::File& file, const char* writer, Body body)
{
    const auto parent = file.getParentDirectory();
    if (! parent.isDirectory() && ! parent.createDirectory())
    {
        juce::Logger::writeToLog ("Error creating directory: " + file.getFullPathName());
        return false;
    }
    if (const auto written = AtomicFileWrite::write (file, body); written.failed())
    {
        juce::Logger::writeToLog (juce::String ("Error ") + writer + " failed to write file: " + written.getErrorMessage());
        return false;
    }
    return true;
}
} // namespace

//==================================================================================================
bool WriteNoteEvents (const std::string& path, const NoteEventList& list)
{
    const NoteEventList::ScopedLock hold (list);
    return writeFeatureFile (path, "WriteNoteEvents", [&list] (std::ostream& out)
    {
        WriteFeatureHeader (out, "noet", 1);
        put<char> (out, kNoteEventType);
        put<int32_t> (out, static_cast<int32_t> (list.events.size()));
        for (const auto& e : list.events)
        {
            put<int32_t> (out, e->startFrame);
            put<int32_t> (out, e->endFrame);
            put<int32_t> (out, e->pitch);
            put<float> (out, e->velocity);
            put<int32_t> (out, static_cast<int32_t> (e->data.size()));
            out.write (reinterpret_cast<const char*> (e->data.data()), static_cast<std::streamsize> (e->data.size()));
        }
    });
}

bool ReadNoteEvents (const std::string& path, NoteEventList& list, std::string* error)
{
    std::ifstream in;
    std::string openError;
    if (! UserFiles::openForReading (path, in, std::ios::binary, openError))
    {
        const auto message = "ERROR: ReadNoteEvents failed to read file: " + path + " (" + openError + ")";
        std::cerr << message << std::endl;
        setError (error, message);
        return false;
    }
    const std::vector<char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    ByteReader r { bytes };
    auto fail = [&] (const std::string& reason)
    {
        const auto message = "ERROR: ReadNoteEvents: " + reason + ": " + path;
        std::cerr << message << std::endl;
        setError (error, message);
        return false;
    };

    if (bytes.size() < 4 || std::memcmp (bytes.data(), "noet", 4) != 0)
    {
        setError (error, "not a \"noet\" file: " + path);
        return false;
    }
    r.at = 4;
    int16_t version = 0;
    char type = 0;
    int32_t count = 0;
    if (! r.get (version) || ! r.get (type) || ! r.get (count))
        return fail ("the header is truncated");
    if (type != kNoteEventType)
        return fail ("data in file is not note events");
    // Every event takes at least 20 bytes: a count the file cannot hold is damage, not memory to ask for.
    if (count < 0 || static_cast<size_t> (count) > r.left() / 20)
        return fail ("the event count " + std::to_string (count) + " does not fit the file");

    std::vector<std::unique_ptr<NoteEvent>> events;
    events.reserve (static_cast<size_t> (count));
    for (int32_t i = 0; i < count; ++i)
    {
        auto e = std::make_unique<NoteEvent>();
        int32_t length = 0;
        if (! r.get (e->startFrame) || ! r.get (e->endFrame) || ! r.get (e->pitch) || ! r.get (e->velocity)
            || ! r.get (length))
            return fail ("event " + std::to_string (i) + " is truncated");
        if (length < 0 || static_cast<size_t> (length) > r.left())
            return fail ("event " + std::to_string (i) + " has a data block that does not fit the file");
        e->data.assign (bytes.begin() + static_cast<std::ptrdiff_t> (r.at),
                        bytes.begin() + static_cast<std::ptrdiff_t> (r.at + static_cast<size_t> (length)));
        r.at += static_cast<size_t> (length);
        e->startTime = static_cast<float> (e->startFrame / kNoteEventFramesPerSecond);
        e->endTime = static_cast<float> (e->endFrame / kNoteEventFramesPerSecond);
        events.push_back (std::move (e));
    }
    // Whatever the version, the end index must match the new events.
    install (list, std::move (events));
    return true;
}

//==================================================================================================
bool writeStreamHeader (juce::OutputStream& out, const char* tag, int16_t version)
{
    out.write (tag, 4);
    return out.writeShort (version);
}

bool readStreamHeader (juce::InputStream& in, const char* tag, int16_t& version)
{
    char read[4] {};
    if (in.read (read, 4) != 4 || std::memcmp (read, tag, 4) != 0 || ! enough (in, 2))
        return false;
    version = in.readShort();
    return true;
}

uint8_t readStreamByte (juce::InputStream& in)
{
    return in.isExhausted() ? 0 : static_cast<uint8_t> (in.readByte());
}

bool writeSpecBytes (juce::OutputStream& out, const Block2d<float>& matrix)
{
    if (! out.writeString (kSpecMarker) || ! out.writeInt (matrix.rows) || ! out.writeInt (matrix.cols))
        return false;
    std::vector<uint8_t> row (static_cast<size_t> (matrix.cols));
    bool ok = true;
    for (int r = 0; r < matrix.rows; ++r)
    {
        for (int c = 0; c < matrix.cols; ++c)
            row[static_cast<size_t> (c)] = quantise (matrix.at (r, c));
        ok = out.write (row.data(), row.size()) && ok;
    }
    return ok;
}

bool readSpecBytes (juce::InputStream& in, Block2d<float>& matrix)
{
    if (in.readString() != kSpecMarker || ! enough (in, 8))
        return false;
    const int rows = in.readInt();
    const int cols = in.readInt();
    const auto cells = static_cast<juce::int64> (rows) * cols;
    if (rows < 0 || cols < 0 || ! enough (in, cells))
    {
        juce::Logger::writeToLog ("ERROR Reading ARA saved pitch data!");
        return false;
    }
    Block2d<float> read (rows, cols);
    std::vector<uint8_t> row (static_cast<size_t> (cols));
    for (int r = 0; r < rows; ++r)
    {
        if (in.read (row.data(), cols) != cols)
        {
            juce::Logger::writeToLog ("ERROR Reading ARA saved pitch data!");
            return false;
        }
        for (int c = 0; c < cols; ++c)
            read.at (r, c) = row[static_cast<size_t> (c)] * 0.003921569f;
    }
    matrix = std::move (read);
    return true;
}

bool WritePitchSpectrum (const juce::File& file, const Block2d<float>& matrix, float timeStep, float lowFrequency,
                         float highFrequency, int32_t resolution)
{
    return writeFrameworkFile (file, "WritePitchSpectrum", [&] (juce::OutputStream& out)
    {
        return writeStreamHeader (out, "pspc", kSpectrumVersion) && out.writeFloat (timeStep)
               && out.writeFloat (lowFrequency) && out.writeFloat (highFrequency) && out.writeInt (resolution)
               && writeSpecBytes (out, matrix);
    });
}

bool ReadPitchSpectrum (const juce::File& file, Block2d<float>& matrix, float& timeStep, float& lowFrequency,
                        float& highFrequency, int32_t& resolution, bool* newerVersion)
{
    if (newerVersion != nullptr)
        *newerVersion = false;
    juce::String reason;
    const auto opened = UserFiles::openForReading (file, reason);
    if (opened == nullptr)
    {
        juce::Logger::writeToLog ("Error: ReadPitchSpectrum failed to read file: " + file.getFullPathName() + " (" + reason + ")");
        return false;
    }
    auto& in = *opened;
    int16_t version = 0;
    if (! readStreamHeader (in, "pspc", version))
        return false;
    if (newerVersion != nullptr)
        *newerVersion = version > kSpectrumVersion;
    if (version != 1 && version != 2)
        return false;
    if (! enough (in, 16))
        return false;
    const float step = in.readFloat(), low = in.readFloat(), high = in.readFloat();
    const int32_t bins = in.readInt();

    Block2d<float> read;
    if (version == 1)
    {
        if (! enough (in, 13))
            return false;
        const char type = in.readByte();
        const int rows = in.readInt(), cols = in.readInt();
        in.readInt(); // the repeated column count
        const auto cells = static_cast<juce::int64> (rows) * cols;
        if (type != kFloatType || rows < 0 || cols < 0 || ! enough (in, cells * 4))
        {
            juce::Logger::writeToLog ("Error: ReadPitchSpectrum: damaged matrix block in " + file.getFullPathName());
            return false;
        }
        read.resize (rows, cols);
        for (auto& v : read.data)
            v = in.readFloat();
    }
    else if (! readSpecBytes (in, read))
    {
        return false;
    }
    matrix = std::move (read);
    timeStep = step;
    lowFrequency = low;
    highFrequency = high;
    resolution = bins;
    return true;
}

//==================================================================================================
bool writeNoteEvents (juce::OutputStream& out, const NoteEventList* list)
{
    if (! out.writeByte (kNoteEventType))
        return false;
    if (list == nullptr)
        return out.writeInt64 (0);
    const NoteEventList::ScopedLock hold (*list);
    if (! out.writeInt64 (static_cast<juce::int64> (list->events.size())))
        return false;
    for (const auto& e : list->events)
    {
        if (e->pitch < 0 || e->pitch > 255)
            return false; // one byte holds the pitch: anything else would come back as another note
        if (! out.writeFloat (e->startTime) || ! out.writeFloat (e->endTime)
            || ! out.writeByte (static_cast<char> (static_cast<uint8_t> (e->pitch))) || ! out.writeFloat (e->velocity)
            || ! out.writeFloat (e->score))
            return false;
    }
    return true;
}

bool readNoteEvents (juce::InputStream& in, NoteEventList& list, int version)
{
    juce::ignoreUnused (version);
    if (in.isExhausted() || in.readByte() != kNoteEventType || ! enough (in, 8))
    {
        juce::Logger::writeToLog ("Error: readNoteEvents invalid note data.");
        return false;
    }
    const auto count = in.readInt64();
    if (count < 0 || count > std::numeric_limits<int32_t>::max() || ! enough (in, count * kEventBytes))
    {
        juce::Logger::writeToLog ("Error: readNoteEvents invalid note data.");
        return false;
    }
    std::vector<std::unique_ptr<NoteEvent>> events;
    for (juce::int64 i = 0; i < count; ++i)
    {
        if (in.getNumBytesRemaining() >= 0 && in.getNumBytesRemaining() < kEventBytes)
        {
            juce::Logger::writeToLog ("Error: readNoteEvents invalid note data.");
            return false;
        }
        auto e = std::make_unique<NoteEvent>();
        e->startTime = in.readFloat();
        e->endTime = in.readFloat();
        e->pitch = static_cast<uint8_t> (in.readByte()); // MIDI notes are never negative
        e->velocity = in.readFloat();
        e->score = in.readFloat();
        events.push_back (std::move (e));
    }
    {
        const NoteEventList::ScopedLock hold (list);
        for (auto& e : events)
            list.events.push_back (std::move (e));
    }
    list.sortAndIndex();
    return true;
}

bool writeAllNoteEvents (juce::OutputStream& out, const AllNoteEvents& all)
{
    return out.writeByte (':') && writeNoteEvents (out, all.notes.get())
           && writeNoteEvents (out, all.belowThreshold.get()) && out.writeFloat (all.threshold);
}

bool ReadAllNoteEvents (juce::InputStream& in, AllNoteEvents& all, int version)
{
    if (in.isExhausted() || in.readByte() != ':')
    {
        juce::Logger::writeToLog ("Error: ReadAllNoteEvents invalid note file.");
        return false;
    }
    auto notes = makeNoteEventList();
    if (! readNoteEvents (in, *notes, version))
        return false;

    auto below = makeNoteEventList();
    float threshold = all.threshold;
    bool savedFlag = all.savedFlag;
    if (version == 1 && in.isExhausted())
    {
        // The first version ended after the notes; the threshold stays.
    }
    else
    {
        if (! readNoteEvents (in, *below, version) || ! enough (in, 4 + (version == 2 ? 1 : 0)))
            return false;
        threshold = in.readFloat();
        if (version == 2)
            savedFlag = in.readBool();
    }
    all.notes = std::move (notes);
    all.belowThreshold = std::move (below);
    all.threshold = threshold;
    all.savedFlag = savedFlag;
    return true;
}

bool WriteNoteEvents (const juce::File& file, const AllNoteEvents& all)
{
    return writeFrameworkFile (file, "WriteNoteEvents", [&all] (juce::OutputStream& out)
    {
        return writeStreamHeader (out, "anot", kAllNotesVersion) && out.writeBool (all.savedFlag)
               && writeAllNoteEvents (out, all);
    });
}

bool ReadNoteEvents (const juce::File& file, AllNoteEvents& all, bool* newerVersion)
{
    if (newerVersion != nullptr)
        *newerVersion = false;
    juce::String reason;
    const auto opened = UserFiles::openForReading (file, reason);
    if (opened == nullptr)
    {
        juce::Logger::writeToLog ("Error: ReadNoteEvents failed to read file: " + file.getFullPathName() + " (" + reason + ")");
        return false;
    }
    auto& in = *opened;
    int16_t version = 0;
    if (! readStreamHeader (in, "anot", version))
        return false;
    if (newerVersion != nullptr)
        *newerVersion = version > kAllNotesVersion;
    if (version < 1 || version > kAllNotesVersion)
        return false;

    bool savedFlag = false;
    if (version == 3)
    {
        if (in.isExhausted())
            return false;
        savedFlag = in.readBool();
    }
    AllNoteEvents read;
    read.threshold = all.threshold;
    read.savedFlag = savedFlag;
    if (! ReadAllNoteEvents (in, read, version))
        return false;
    all.notes = std::move (read.notes);
    all.belowThreshold = std::move (read.belowThreshold);
    all.threshold = read.threshold;
    all.savedFlag = read.savedFlag;
    return true;
}
