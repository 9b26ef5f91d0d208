#include "analysis/FeatureFileWriters.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace
{
juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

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
    const auto vectorFile = temp.get().getChildFile ("a/b/beats.vec");
    WriteVector (vectorFile.getFullPathName().toStdString(), { 0.5f, 2.0f });
    const auto v = bytesOf (vectorFile);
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
    ASSERT_EQ (f.getSize(), 6u + 4 + 13 + 24);
    EXPECT_EQ (std::string (static_cast<const char*> (f.getData()), 4), "pspc");
    EXPECT_EQ (valueAt<float> (f, 6), 0.0929f);
    EXPECT_EQ (valueAt<std::uint8_t> (f, 10), 50);
    EXPECT_EQ (valueAt<std::int32_t> (f, 11), 2);
    EXPECT_EQ (valueAt<float> (f, 23 + 5 * 4), 6.0f);

    const auto chroma = temp / "c.beatchroma";
    WriteBeatSyncChroma (chroma.getFullPathName().toStdString(), m, { 0.0, 1.5, 3.0 });
    const auto c = bytesOf (chroma);
    ASSERT_EQ (c.getSize(), 6u + 1 + 4 + 24 + 13 + 24);
    EXPECT_EQ (std::string (static_cast<const char*> (c.getData()), 4), "bchr");
    EXPECT_EQ (valueAt<std::uint8_t> (c, 6), 51);
    EXPECT_EQ (valueAt<std::int32_t> (c, 7), 3);
    EXPECT_EQ (valueAt<double> (c, 11 + 8), 1.5);
}

TEST (FeatureFileWritersTest, FolderThatCannotBeMadeThrows)
{
    testing_support::TempFolder temp;
    const auto blocker = temp / "file";
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    EXPECT_THROW (WriteVector (blocker.getChildFile ("sub/v.vec").getFullPathName().toStdString(), { 1.0f }),
                  std::filesystem::filesystem_error);
}
