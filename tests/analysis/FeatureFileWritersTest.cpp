/*
 * Pins down the binary layout of the feature files and checks that readers and writers agree on
 * it. The first tests compare sizes and fields at fixed byte offsets, so a layout change that
 * writer and reader share is still noticed. A parameterised suite then runs the same checks on
 * four file kinds: each kind brings a function that writes a fixed sample and one that reads into
 * outputs preset to sentinels, which shows whether a failed read left them alone. Further tests
 * cover empty data, other versions, paths that cannot be used and the double-valued matrix files.
 */
#include "analysis/FeatureFileWriters.h"

#include "analysis/chords/ChordRecognitionModelData.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

namespace
{
juce::MemoryBlock bytesOf (const juce::File& file)
{
    // The load result is not checked here; callers compare the block's size first, so a failed
    // load shows up there.
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

// Copies the bytes out because fields are packed without padding: a 32-bit count can start at
// offset 7, where a direct typed read would be misaligned. The caller must make sure that offset
// plus sizeof (T) stays inside the block.
template <typename T>
T valueAt (const juce::MemoryBlock& block, size_t offset)
{
    T value {};
    std::memcpy (&value, static_cast<const char*> (block.getData()) + offset, sizeof (T));
    return value;
}
} // namespace

TEST (FeatureFileWritersTest, VectorPitchSpectrumAndChromaLayouts)
{
    testing_support::TempFolder temp;
    // The folders a and b do not exist yet, so this also requires the writer to create missing
    // parents.
    const auto vectorFile = temp.get().getChildFile ("a/b/beats.vec");
    WriteVector (vectorFile.getFullPathName().toStdString(), { 0.5f, 2.0f });
    const auto v = bytesOf (vectorFile);
    // Tag, 16-bit version, type byte, 32-bit count, then two floats: 19 bytes. The values start at
    // 4 + 2 + 1 + 4 = 11, so the second one is at 15. Type byte 50 is the character '2', used for
    // floats; 51, or '3', marks doubles.
    ASSERT_EQ (v.getSize(), 4u + 2 + 1 + 4 + 8);
    EXPECT_EQ (std::string (static_cast<const char*> (v.getData()), 4), "vect");
    EXPECT_EQ (valueAt<std::uint16_t> (v, 4), 1);
    EXPECT_EQ (valueAt<std::uint8_t> (v, 6), 50);
    EXPECT_EQ (valueAt<std::int32_t> (v, 7), 2);
    EXPECT_EQ (valueAt<float> (v, 15), 2.0f);

    Block2d<float> m (2, 3);
    m.data = { 1, 2, 3, 4, 5, 6 };
    const auto spectrum = temp / "q.pspec";
    WritePitchSpectrum (spectrum.getFullPathName().toStdString(), m, 0.25f, 32.7f, 252.0f, 36);
    const auto p = bytesOf (spectrum);
    // After the 6-byte header come 16 bytes of parameters, with the step at 6 and the bin count at
    // 18. The matrix block starts at 22 with a type byte and 12 bytes of sizes, so its floats
    // start at 35 and the sixth is at 35 + 5 * 4 = 55, ending the 59-byte file.
    ASSERT_EQ (p.getSize(), 6u + 16 + 13 + 24);
    EXPECT_EQ (std::string (static_cast<const char*> (p.getData()), 4), "pspc");
    EXPECT_EQ (valueAt<float> (p, 6), 0.25f);
    EXPECT_EQ (valueAt<std::int32_t> (p, 18), 36);
    EXPECT_EQ (valueAt<std::uint8_t> (p, 22), 50);
    EXPECT_EQ (valueAt<std::int32_t> (p, 23), 2);
    EXPECT_EQ (valueAt<std::int32_t> (p, 31), 3);
    EXPECT_EQ (valueAt<float> (p, 35 + 5 * 4), 6.0f);

    const auto frameChroma = temp / "c_0.chroma";
    WriteChroma (frameChroma.getFullPathName().toStdString(), m, 0.0929f);
    const auto f = bytesOf (frameChroma);
    // The same header tag and matrix block as the pitch spectrum, but with the step as sole
    // parameter: the block moves up to 10 and its floats to 23. Tag alone therefore does not tell
    // the two kinds apart.
    ASSERT_EQ (f.getSize(), 6u + 4 + 13 + 24);
    EXPECT_EQ (std::string (static_cast<const char*> (f.getData()), 4), "pspc");
    EXPECT_EQ (valueAt<float> (f, 6), 0.0929f);
    EXPECT_EQ (valueAt<std::uint8_t> (f, 10), 50);
    EXPECT_EQ (valueAt<std::int32_t> (f, 11), 2);
    EXPECT_EQ (valueAt<float> (f, 23 + 5 * 4), 6.0f);

    const auto chroma = temp / "c.beatchroma";
    WriteBeatSyncChroma (chroma.getFullPathName().toStdString(), m, { 0.0, 1.5, 3.0 });
    const auto c = bytesOf (chroma);
    // The beats come before the matrix, with their own type byte at 6 and count at 7. Three
    // doubles from 11 to 34 put the matrix block at 35, and the second beat is at 11 + 8 = 19.
    ASSERT_EQ (c.getSize(), 6u + 1 + 4 + 24 + 13 + 24);
    EXPECT_EQ (std::string (static_cast<const char*> (c.getData()), 4), "bchr");
    EXPECT_EQ (valueAt<std::uint8_t> (c, 6), 51);
    EXPECT_EQ (valueAt<std::int32_t> (c, 7), 3);
    EXPECT_EQ (valueAt<double> (c, 11 + 8), 1.5);
}

TEST (FeatureFileWritersTest, FolderThatCannotBeMadeThrows)
{
    testing_support::TempFolder temp;
    // A plain file stands where a folder is needed, so creating "file/sub" has to fail. That
    // failure arrives as an exception, not as a false return value.
    const auto blocker = temp / "file";
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    EXPECT_THROW (WriteVector (blocker.getChildFile ("sub/v.vec").getFullPathName().toStdString(), { 1.0f }),
                  std::filesystem::filesystem_error);
}

namespace
{
std::string pathOf (const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

Block2d<float> sampleMatrix()
{
    // Shape 2 by 3 is not square, so swapped rows and columns would be noticed. The values include
    // a negative, a zero and a very small number, and no NaN, which would fail the exact
    // comparison in sameMatrix.
    Block2d<float> m (2, 3);
    m.data = { 1.5f, -2.0f, 3.25f, 4.0f, 0.0f, 1.0e-7f };
    return m;
}

// One writer/reader pair: write the sample, read it back into outputs that start as sentinels.
struct FileKind
{
    const char* name;
    std::function<bool (const std::string&)> write;
    /** Reads into sentinel-filled outputs; returns whether it read, and whether the outputs are
        still the sentinels (untouched) or equal the sample (read back). */
    std::function<bool (const std::string&, bool& untouched, bool& matches, std::string& error)> read;
};

// Must differ from the values in the samples, or an output that was overwritten could pass as
// untouched.
constexpr float kSentinel = 99.0f;

bool isSentinelMatrix (const Block2d<float>& m)
{
    // Shape is tested as well as value, so a reader that only resized the matrix before failing is
    // caught too.
    return m.rows == 1 && m.cols == 1 && m.data.size() == 1 && m.data[0] == kSentinel;
}

Block2d<float> sentinelMatrix()
{
    Block2d<float> m (1, 1);
    m.data[0] = kSentinel;
    return m;
}

bool sameMatrix (const Block2d<float>& a, const Block2d<float>& b)
{
    // Exact float comparison is right here: the bytes are stored and loaded without any
    // arithmetic.
    return a.rows == b.rows && a.cols == b.cols && a.data == b.data;
}

const std::vector<double> kBeats { 0.5, 1.0, 1.75 };
const std::vector<float> kValues { 0.5f, 2.0f, -3.0f };

std::vector<FileKind> fileKinds()
{
    // To add a kind, give it a write and a read function, and also its block offset in the corrupt
    // header test, where an unlisted name falls through to 6.
    return {
        { "spectrum",
          [] (const std::string& p) { return WritePitchSpectrum (p, sampleMatrix(), 0.25f, 32.7f, 252.0f, 36); },
          [] (const std::string& p, bool& untouched, bool& matches, std::string& error)
          {
              auto m = sentinelMatrix();
              float step = kSentinel, low = kSentinel, high = kSentinel;
              int bins = -1;
              // The read function only records what happened to the outputs. The tests decide
              // whether the call should have worked, so the same function serves good, cut and
              // damaged files.
              const bool ok = ReadPitchSpectrum (p, m, step, low, high, bins, &error);
              untouched = isSentinelMatrix (m) && step == kSentinel && low == kSentinel && high == kSentinel && bins == -1;
              matches = sameMatrix (m, sampleMatrix()) && step == 0.25f && low == 32.7f && high == 252.0f && bins == 36;
              return ok;
          } },
        { "chroma",
          [] (const std::string& p) { return WriteChroma (p, sampleMatrix(), 0.0929f); },
          [] (const std::string& p, bool& untouched, bool& matches, std::string& error)
          {
              auto m = sentinelMatrix();
              float step = kSentinel;
              const bool ok = ReadChroma (p, m, step, &error);
              untouched = isSentinelMatrix (m) && step == kSentinel;
              matches = sameMatrix (m, sampleMatrix()) && step == 0.0929f;
              return ok;
          } },
        { "beatChroma",
          [] (const std::string& p) { return WriteBeatSyncChroma (p, sampleMatrix(), kBeats); },
          [] (const std::string& p, bool& untouched, bool& matches, std::string& error)
          {
              auto m = sentinelMatrix();
              std::vector<double> beats { -1.0 };
              const bool ok = ReadBeatSyncChroma (p, m, beats, &error);
              untouched = isSentinelMatrix (m) && beats == std::vector<double> { -1.0 };
              matches = sameMatrix (m, sampleMatrix()) && beats == kBeats;
              return ok;
          } },
        { "vector",
          [] (const std::string& p) { return WriteVector (p, kValues); },
          [] (const std::string& p, bool& untouched, bool& matches, std::string& error)
          {
              std::vector<float> values { kSentinel };
              const bool ok = ReadVector (p, values, &error);
              untouched = values == std::vector<float> { kSentinel };
              matches = values == kValues;
              return ok;
          } },
    };
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FileKind. Without it, failures would print the parameter as raw bytes.
void PrintTo (const FileKind& kind, std::ostream* os)
{
    *os << kind.name;
}

std::string nameOf (const ::testing::TestParamInfo<FileKind>& info)
{
    // Becomes the suffix of the test name, so kind names must be unique and made of letters,
    // digits and underscores only.
    return info.param.name;
}

class FeatureFileRoundTrip : public ::testing::TestWithParam<FileKind>
{
protected:
    testing_support::TempFolder temp;
};
} // namespace

TEST_P (FeatureFileRoundTrip, ReadsBackWhatWasWritten)
{
    const auto path = pathOf (temp / "f.bin");
    ASSERT_TRUE (GetParam().write (path));
    bool untouched = false, matches = false;
    std::string error;
    EXPECT_TRUE (GetParam().read (path, untouched, matches, error)) << error;
    EXPECT_TRUE (matches);
    // The finished file must have replaced its temporary ".part" neighbour.
    EXPECT_FALSE (juce::File (path + ".part").exists());
}

TEST_P (FeatureFileRoundTrip, EveryTruncationIsRejectedAndChangesNothing)
{
    const auto path = pathOf (temp / "f.bin");
    ASSERT_TRUE (GetParam().write (path));
    juce::MemoryBlock whole;
    ASSERT_TRUE (juce::File (path).loadFileAsData (whole));

    // Stops one byte short of the full size. The vector sample takes 11 + 3 * 4 = 23 bytes, so it
    // is tried at lengths 0 to 22; cuts fall inside the tag, the counts and single values alike.
    for (size_t length = 0; length < whole.getSize(); ++length)
    {
        SCOPED_TRACE (length);
        const auto cut = pathOf (temp / "cut.bin");
        ASSERT_TRUE (juce::File (cut).replaceWithData (whole.getData(), length));
        bool untouched = false, matches = false;
        std::string error;
        EXPECT_FALSE (GetParam().read (cut, untouched, matches, error));
        EXPECT_TRUE (untouched);
        EXPECT_FALSE (error.empty());
    }
}

TEST_P (FeatureFileRoundTrip, CorruptHeadersAreRejectedWithTheirReason)
{
    const auto path = pathOf (temp / "f.bin");
    ASSERT_TRUE (GetParam().write (path));
    juce::MemoryBlock whole;
    ASSERT_TRUE (juce::File (path).loadFileAsData (whole));
    const std::string kind = GetParam().name;
    // Offset of the matrix block (or of the vector's type byte).
    const size_t block = kind == "spectrum" ? 22 : kind == "chroma" ? 10 : kind == "beatChroma" ? 11 + 8 * kBeats.size() : 6;

    struct Damage
    {
        const char* name;
        size_t offset;
        std::vector<uint8_t> bytes;
        const char* reason; // part of the error text
    };
    // The samples hold floats, type '2', so writing '3' makes the type wrong. Four 0xff bytes read
    // as -1. The huge case puts 0x40000000, about a billion, into the first two size fields, and
    // expects the reader to report a truncated file.
    const std::vector<Damage> damages {
        { "wrongTag", 0, { 'x' }, "not a" },
        { "wrongElementType", block, { '3' }, "not same as for block" },
        { "negativeRows", block + 1, { 0xff, 0xff, 0xff, 0xff }, "negative" },
        { "hugeSizes", block + 1, { 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x40 }, "truncated" },
    };
    for (const auto& d : damages)
    {
        // In a vector, the eight bytes of hugeSizes would cover the count and then run on into the
        // first value.
        if (kind == "vector" && d.offset == block + 1 && d.bytes.size() > 4)
            continue; // a vector has one count, covered by negativeRows and the truncations
        SCOPED_TRACE (d.name);
        // Each damage starts from a fresh copy, so the faults do not add up and the reason belongs
        // to one change.
        juce::MemoryBlock copy (whole);
        for (size_t i = 0; i < d.bytes.size(); ++i)
            static_cast<uint8_t*> (copy.getData())[d.offset + i] = d.bytes[i];
        const auto damaged = pathOf (temp / "damaged.bin");
        ASSERT_TRUE (juce::File (damaged).replaceWithData (copy.getData(), copy.getSize()));
        bool untouched = false, matches = false;
        std::string error;
        EXPECT_FALSE (GetParam().read (damaged, untouched, matches, error));
        EXPECT_TRUE (untouched);
        EXPECT_NE (error.find (d.reason), std::string::npos) << error;
    }
}

TEST_P (FeatureFileRoundTrip, MissingFileNamesReaderAndPath)
{
    const auto path = pathOf (temp / "absent.bin");
    bool untouched = false, matches = false;
    std::string error;
    EXPECT_FALSE (GetParam().read (path, untouched, matches, error));
    EXPECT_TRUE (untouched);
    EXPECT_NE (error.find ("failed to read file: " + path), std::string::npos) << error;
}

TEST_P (FeatureFileRoundTrip, FailedWriteLeavesNoPartialFile)
{
    // A folder where the file should go: the rename fails, the folder stays, no temp file is left.
    const auto target = temp / "taken";
    // Creating the child also creates the folder "taken" and keeps it from being empty, so it
    // cannot simply be removed to make room for the file.
    ASSERT_TRUE (target.getChildFile ("inside").create());
    EXPECT_FALSE (GetParam().write (pathOf (target)));
    EXPECT_TRUE (target.isDirectory());
    EXPECT_FALSE (juce::File (pathOf (target) + ".part").exists());
}

INSTANTIATE_TEST_SUITE_P (Kinds, FeatureFileRoundTrip, ::testing::ValuesIn (fileKinds()), nameOf);

TEST (FeatureFileWritersTest, EmptyShapesAndOtherVersionsReadBack)
{
    testing_support::TempFolder temp;
    const auto vectorPath = pathOf (temp / "empty.vec");
    ASSERT_TRUE (WriteVector (vectorPath, {}));
    // Just the header, type byte and count: 4 + 2 + 1 + 4 = 11 bytes. The vector read next starts
    // with one value, so an empty file has to clear it.
    EXPECT_EQ ((temp / "empty.vec").getSize(), 11);
    std::vector<float> values { 1.0f };
    EXPECT_TRUE (ReadVector (vectorPath, values));
    EXPECT_TRUE (values.empty());

    const auto chromaPath = pathOf (temp / "empty.chroma");
    ASSERT_TRUE (WriteChroma (chromaPath, Block2d<float>(), 0.1f));
    EXPECT_EQ ((temp / "empty.chroma").getSize(), 6 + 4 + 13);

    // Readers ignore the version field.
    juce::MemoryBlock bytes;
    ASSERT_TRUE ((temp / "empty.chroma").loadFileAsData (bytes));
    // Byte 4 is the first of the two version bytes, right after the tag.
    static_cast<char*> (bytes.getData())[4] = 7;
    ASSERT_TRUE ((temp / "v7.chroma").replaceWithData (bytes.getData(), bytes.getSize()));
    // Starts filled with 2 by 3 values, so the 0 by 0 result can only come from the read.
    auto m = sampleMatrix();
    float step = 0;
    EXPECT_TRUE (ReadChroma (pathOf (temp / "v7.chroma"), m, step));
    EXPECT_EQ (m.rows, 0);
    EXPECT_EQ (m.cols, 0);
    EXPECT_FLOAT_EQ (step, 0.1f);

    // A beat-chroma file whose first type byte is not '3' still reads.
    ASSERT_TRUE (WriteBeatSyncChroma (pathOf (temp / "b.beatchroma"), sampleMatrix(), kBeats));
    bytes.reset(); // loading appends
    ASSERT_TRUE ((temp / "b.beatchroma").loadFileAsData (bytes));
    // Byte 6 is the type byte of the beat list. The matrix block has its own at 35, which stays as
    // written.
    static_cast<char*> (bytes.getData())[6] = '2';
    ASSERT_TRUE ((temp / "b2.beatchroma").replaceWithData (bytes.getData(), bytes.getSize()));
    std::vector<double> beats;
    EXPECT_TRUE (ReadBeatSyncChroma (pathOf (temp / "b2.beatchroma"), m, beats));
    EXPECT_EQ (beats, kBeats);
}

TEST (FeatureFileWritersTest, BareFileNameThrowsAndWritesNothing)
{
    // The name has no folder part, and the error must come before anything is created in the
    // working directory.
    EXPECT_THROW (WriteVector ("lyrovant-bare-name.vec", { 1.0f }), std::filesystem::filesystem_error);
    EXPECT_FALSE (std::filesystem::exists ("lyrovant-bare-name.vec"));
}

TEST (FeatureFileWritersTest, ScoreMatrixGoesToScorematAsDoubles)
{
    testing_support::TempFolder temp;
    const auto base = pathOf (temp / "song");
    // The writer adds the ".scoremat" suffix to the base path itself. Each inner list is one row,
    // and the flat data below shows the rows stored one after another.
    ASSERT_TRUE (WriteScoreMatrix (base, { { 1.0, 2.0 }, { 3.0, 4.5 }, { -1.0, 0.25 } }));
    Block2d<double> back;
    std::string error;
    ASSERT_TRUE (ReadBlockMatrix (base + ".scoremat", back, &error)) << error;
    EXPECT_EQ (back.rows, 3);
    EXPECT_EQ (back.cols, 2);
    EXPECT_EQ (back.data, (std::vector<double> { 1.0, 2.0, 3.0, 4.5, -1.0, 0.25 }));

    // Rows of unequal length and an empty list are refused with false, not with an exception.
    EXPECT_FALSE (WriteScoreMatrix (pathOf (temp / "ragged"), { { 1.0, 2.0 }, { 3.0 } }));
    EXPECT_FALSE (WriteScoreMatrix (pathOf (temp / "none"), {}));
    EXPECT_FALSE ((temp / "ragged.scoremat").exists());
}

TEST (FeatureFileWritersTest, ReaderOfFloatBlocksRejectsDoubleBlocks)
{
    testing_support::TempFolder temp;
    const auto path = pathOf (temp / "d.blok");
    ASSERT_TRUE (WriteBlockMatrix (path, Block2d<double> (2, 2)));
    std::ifstream in (path, std::ios::binary);
    int16_t version = 0;
    // The header has to be read first: checkFeatureDataType goes on from the stream position,
    // which must then be at the type byte.
    ASSERT_TRUE (ReadFeatureHeader (in, "blok", version));
    auto m = sentinelMatrix();
    std::string error;
    EXPECT_FALSE (checkFeatureDataType (in, m, &error));
    EXPECT_EQ (error, "data in file is not same as for block!");
    EXPECT_TRUE (isSentinelMatrix (m));
}
