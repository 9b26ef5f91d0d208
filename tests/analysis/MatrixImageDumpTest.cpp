/*
 * Tests how matrices turn into grey images, from the mapping of a single value to complete PNG and
 * PGM files. The file tests dump a matrix, read the file back and compare its pixels with
 * greyLevel or with fixed numbers, so the mapping tests at the top are the base for the rest.
 * Refused input must give an error text that names the cause and must leave the folder as it was.
 * The last fixture limits the file size of the whole process, so that a dump breaks off partway
 * and the earlier file can be checked for survival.
 */
#include "analysis/MatrixImageDump.h"

#include "support/TempFolder.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cmath>
#include <limits>
#include <random>
#include <sys/resource.h>

namespace
{
using MatrixImageDump::greyLevel;
using MatrixImageDump::greyLevelOfDouble;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

Block2d<float> randomMatrix (int rows, int cols, unsigned seed)
{
    Block2d<float> m (rows, cols);
    std::mt19937 rng (seed);
    // The range reaches below 0 and above 1 on purpose, so that the matrices also contain values
    // that turn black or clamp to white. The fixed seed makes the values repeatable.
    std::uniform_real_distribution<float> dist (-0.2f, 1.3f);

    for (auto& v : m.data)
        v = dist (rng);

    return m;
}

juce::MemoryBlock readAll (const juce::File& f)
{
    juce::MemoryBlock bytes;
    f.loadFileAsData (bytes);
    return bytes;
}

juce::String pathOf (const juce::File& f) { return f.getFullPathName(); }

/** The folder must hold exactly these names: a leftover temporary file is a fault. */
void expectFolderHoldsOnly (const juce::File& folder, juce::StringArray names)
{
    // Lists files and folders, but does not look inside subfolders. Both lists are sorted because
    // the order of a directory listing is not fixed.
    juce::StringArray found;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        found.add (f.getFileName());

    found.sort (false);
    names.sort (false);
    EXPECT_EQ (found.joinIntoString (","), names.joinIntoString (","));
}
} // namespace

//==============================================================================
TEST (MatrixImageDumpTest, GreyLevelFollowsSquareRootWithThresholdAndClamp)
{
    struct Case { const char* name; float value; int expected; };
    // The level is 255 times the square root, cut to an integer: 0.25 gives 127.5 and so 127, 0.5
    // gives 180.3 and so 180, 0.0001 gives 2.55 and so 2. At 2^-16 the root is 1/256, and 255/256
    // is cut to 0.
    static const Case kCases[] = {
        { "quarter is half of 255, truncated", 0.25f, 127 },
        { "one is white", 1.0f, 255 },
        { "above one clamps", 3.5f, 255 },
        { "infinity clamps", kInf, 255 },
        { "half", 0.5f, 180 },
        { "below 2^-16 is black", 0.00001f, 0 },
        { "2^-16 itself rounds down to 0", 1.0f / 65536.0f, 0 },
        { "just above threshold scale", 0.0001f, 2 },
        { "negative is black", -0.5f, 0 },
        { "minus infinity is black", -kInf, 0 },
        { "NaN is black", kNaN, 0 },
    };

    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ ((int) greyLevel (c.value), c.expected);
    }
}

TEST (MatrixImageDumpTest, DoubleGreyLevelScalesByFifteenFirst)
{
    struct Case { const char* name; double value; int expected; };
    // The factor 15 is applied before the root: 0.01 becomes 0.15, its root is about 0.387, and
    // 255 times that is 98.8, cut to 98. 1.0e-6 becomes 1.5e-5, just below 2^-16, which is about
    // 1.53e-5.
    static const Case kCases[] = {
        { "0.01 becomes 0.15", 0.01, 98 },
        { "a fifteenth is white", 1.0 / 15.0, 255 },
        { "0.1 clamps", 0.1, 255 },
        { "below threshold after scaling", 1.0e-6, 0 },
        { "negative", -0.01, 0 },
        { "NaN", std::numeric_limits<double>::quiet_NaN(), 0 },
    };

    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ ((int) greyLevelOfDouble (c.value), c.expected);
    }
}

//==============================================================================
class MatrixImageDumpFileTest : public ::testing::Test
{
protected:
    testing_support::TempFolder temp;
};

TEST_F (MatrixImageDumpFileTest, PngHasMatrixShapeAndMappedGreyPixelsTopRowFirst)
{
    // Three rows by five columns, so swapped sides would show in the image size. The three fixed
    // cells are checked again at the end against plain numbers, independently of greyLevel.
    auto m = randomMatrix (3, 5, 17);
    m.at (0, 0) = 1.0f;   // white top-left shows row 0 is the top row
    m.at (2, 4) = 0.25f;
    m.at (1, 2) = kNaN;

    const auto file = temp / "matrix.png";
    const auto result = MatrixImageDump::savePng (m, pathOf (file).toStdString());
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    const auto image = juce::PNGImageFormat::loadFrom (file);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 5);
    EXPECT_EQ (image.getHeight(), 3);

    for (int r = 0; r < m.rows; ++r)
        for (int c = 0; c < m.cols; ++c)
        {
            SCOPED_TRACE ("row " + std::to_string (r) + " col " + std::to_string (c));
            // Pixels are addressed as x, y, which means column first, while the matrix takes the
            // row first.
            const auto px = image.getPixelAt (c, r);
            EXPECT_EQ ((int) px.getRed(), (int) greyLevel (m.at (r, c)));
            EXPECT_EQ (px.getRed(), px.getGreen());
            EXPECT_EQ (px.getRed(), px.getBlue());
        }

    EXPECT_EQ ((int) image.getPixelAt (0, 0).getRed(), 255);
    // Pixel x 4, y 2 is the cell at row 2, column 4, set to 0.25 above.
    EXPECT_EQ ((int) image.getPixelAt (4, 2).getRed(), 127);
    EXPECT_EQ ((int) image.getPixelAt (2, 1).getRed(), 0);
}

TEST_F (MatrixImageDumpFileTest, PngOfOneByOneAndSingleRowMatricesKeepTheirShape)
{
    struct Case { const char* name; int rows; int cols; };
    // One-pixel sides are where a mix-up of width and height, or a wrong row stride, shows most
    // clearly.
    static const Case kCases[] = { { "1x1", 1, 1 }, { "1x7", 1, 7 }, { "6x1", 6, 1 } };

    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        const auto m = randomMatrix (c.rows, c.cols, 3);
        const auto file = temp / (juce::String (c.name) + ".png");
        ASSERT_TRUE (MatrixImageDump::savePng (m, pathOf (file).toStdString()).wasOk());

        const auto image = juce::PNGImageFormat::loadFrom (file);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), c.cols);
        EXPECT_EQ (image.getHeight(), c.rows);
        // The last pixel is the one furthest from the start, so it is wrong if rows or columns are
        // shifted.
        EXPECT_EQ ((int) image.getPixelAt (c.cols - 1, c.rows - 1).getRed(),
                   (int) greyLevel (m.at (c.rows - 1, c.cols - 1)));
    }
}

TEST_F (MatrixImageDumpFileTest, BlockPgmIsHeaderThenMappedBytesRowByRow)
{
    auto m = randomMatrix (3, 5, 5);
    m.at (0, 1) = 0.25f;

    const auto file = temp / "matrix.pgm";
    // The pointer from toRawUTF8 belongs to a temporary string that lives until the end of this
    // statement, long enough for the call. Do not store it in a variable of its own.
    const auto result = MatrixImageDump::writeBlockPgm (pathOf (file).toRawUTF8(), m);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    const auto bytes = readAll (file);
    // PGM gives the width before the height, so 3 rows by 5 columns reads "5 3". The header takes
    // 11 bytes and the pixels 3 * 5 = 15, one byte per cell without row padding.
    const std::string header = "P5\n5 3\n255\n";
    ASSERT_EQ (bytes.getSize(), header.size() + 15);
    EXPECT_EQ (std::string (static_cast<const char*> (bytes.getData()), header.size()), header);

    const auto* pixels = static_cast<const std::uint8_t*> (bytes.getData()) + header.size();
    for (size_t i = 0; i < 15; ++i)
        EXPECT_EQ ((int) pixels[i], (int) greyLevel (m.data[i])) << "byte " << i;

    // Byte 1 is row 0, column 1, the cell set to 0.25.
    EXPECT_EQ ((int) pixels[1], 127);
}

TEST_F (MatrixImageDumpFileTest, DoublesPgmScalesValuesAndUsesWidthThenHeight)
{
    // Four values to a row, two rows. 0.5 times 15 is 7.5 and clamps to 255, 1.0e-7 stays below
    // the threshold even after scaling, and the negative value and the NaN turn black.
    const double values[] = { 0.01, 0.0, 1.0, -1.0,
                              1.0e-7, 0.5, 0.01, std::numeric_limits<double>::quiet_NaN() };
    const auto file = temp / "values.pgm";
    const auto result = MatrixImageDump::writeDoublesPgm (pathOf (file).toRawUTF8(), values, 4, 2);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    const auto bytes = readAll (file);
    const std::string header = "P5\n4 2\n255\n";
    ASSERT_EQ (bytes.getSize(), header.size() + 8);
    EXPECT_EQ (std::string (static_cast<const char*> (bytes.getData()), header.size()), header);

    const auto* pixels = static_cast<const std::uint8_t*> (bytes.getData()) + header.size();
    const int expected[] = { 98, 0, 255, 0, 0, 255, 98, 0 };
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ ((int) pixels[i], expected[i]) << "byte " << i;
}

TEST_F (MatrixImageDumpFileTest, EmptyOrInconsistentMatricesAreRefusedAndWriteNothing)
{
    Block2d<float> inconsistent (2, 3);
    // The shape still claims 2 * 3 = 6 values while only 4 are held; a writer that trusted the
    // shape would read past the end.
    inconsistent.data.resize (4);

    struct Case { const char* name; Block2d<float> matrix; const char* mentions; };
    const Case kCases[] = {
        { "default", Block2d<float>(), "empty" },
        { "no rows", Block2d<float> (0, 5), "empty" },
        { "no columns", Block2d<float> (3, 0), "empty" },
        { "too few values", inconsistent, "holds 4 values" },
    };

    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        const auto png = temp / "out.png";
        const auto pgm = temp / "out.pgm";

        const auto r1 = MatrixImageDump::savePng (c.matrix, pathOf (png).toStdString());
        const auto r2 = MatrixImageDump::writeBlockPgm (pathOf (pgm).toRawUTF8(), c.matrix);

        EXPECT_TRUE (r1.failed());
        EXPECT_TRUE (r2.failed());
        EXPECT_TRUE (r1.getErrorMessage().contains (c.mentions)) << r1.getErrorMessage();
        EXPECT_TRUE (r2.getErrorMessage().contains (c.mentions)) << r2.getErrorMessage();
        expectFolderHoldsOnly (temp.get(), {});
    }
}

TEST_F (MatrixImageDumpFileTest, DoublesPgmRefusesBadSizeOrMissingValuesAndWritesNothing)
{
    const double values[] = { 0.1, 0.2 };
    struct Case { const char* name; const double* values; int width; int height; const char* mentions; };
    // The null case has a valid 2 by 1 size, so the refusal must come from the pointer and not
    // from the size check.
    const Case kCases[] = {
        { "zero width", values, 0, 2, "empty" },
        { "negative height", values, 2, -1, "empty" },
        { "null values", nullptr, 2, 1, "no values" },
    };

    const auto file = temp / "out.pgm";
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        const auto r = MatrixImageDump::writeDoublesPgm (pathOf (file).toRawUTF8(), c.values,
                                                         c.width, c.height);
        EXPECT_TRUE (r.failed());
        EXPECT_TRUE (r.getErrorMessage().contains (c.mentions)) << r.getErrorMessage();
        expectFolderHoldsOnly (temp.get(), {});
    }
}

TEST_F (MatrixImageDumpFileTest, BadTargetPathsAreRefusedAndCreateNothing)
{
    const auto m = randomMatrix (2, 2, 1);
    const double values[] = { 0.1, 0.2, 0.3, 0.4 };
    ASSERT_TRUE ((temp / "sub").createDirectory().wasOk());

    const auto relative = juce::String ("relative-dump.pgm");
    const auto relativeInCwd = juce::File::getCurrentWorkingDirectory().getChildFile (relative);
    // If such a file were already there, the later check that no dump landed in the working
    // directory would prove nothing.
    ASSERT_FALSE (relativeInCwd.exists());

    struct Case { const char* name; juce::String path; const char* mentions; };
    const Case kCases[] = {
        { "empty", "", "no file path" },
        { "relative", relative, "not absolute" },
        { "a folder", pathOf (temp / "sub"), "is a folder" },
        { "missing folder", pathOf ((temp / "missing").getChildFile ("x.pgm")), "does not exist" },
    };

    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        // All three writers get the same bad path and must give the same kind of message. The
        // braces form an initializer list whose results live as long as the variable itself.
        const auto results = { MatrixImageDump::savePng (m, c.path.toStdString()),
                               MatrixImageDump::writeBlockPgm (c.path.toRawUTF8(), m),
                               MatrixImageDump::writeDoublesPgm (c.path.toRawUTF8(), values, 2, 2) };
        for (const auto& r : results)
        {
            EXPECT_TRUE (r.failed());
            EXPECT_TRUE (r.getErrorMessage().contains (c.mentions)) << r.getErrorMessage();
        }
        // "sub" was made by the test, so it is the one entry allowed to be there.
        expectFolderHoldsOnly (temp.get(), { "sub" });
        EXPECT_FALSE (relativeInCwd.exists());
    }

    // Null paths stand outside the table because its path field is a juce::String, which cannot
    // carry a null pointer through.
    EXPECT_TRUE (MatrixImageDump::writeBlockPgm (nullptr, m).failed());
    EXPECT_TRUE (MatrixImageDump::writeDoublesPgm (nullptr, values, 2, 2).failed());
    EXPECT_TRUE ((temp / "sub").isDirectory());
}

TEST_F (MatrixImageDumpFileTest, SuccessfulDumpReplacesExistingFileAndLeavesNoTemporary)
{
    const auto file = temp / "dump.pgm";
    // The new file is only 11 + 2 = 13 bytes, shorter than this text. Writing over the old file
    // without cutting it off would leave a tail, and the size check would show it.
    ASSERT_TRUE (file.replaceWithText ("previous dump with a longer body than the new one"));

    const auto m = randomMatrix (1, 2, 9);
    ASSERT_TRUE (MatrixImageDump::writeBlockPgm (pathOf (file).toRawUTF8(), m).wasOk());

    EXPECT_EQ (file.getSize(), (juce::int64) (std::string ("P5\n2 1\n255\n").size() + 2));
    expectFolderHoldsOnly (temp.get(), { "dump.pgm" });
}

TEST_F (MatrixImageDumpFileTest, RefusedDumpLeavesExistingFileIntact)
{
    const auto file = temp / "dump.png";
    ASSERT_TRUE (file.replaceWithText ("keep me"));

    // The empty matrix has to be refused before the target is touched.
    EXPECT_TRUE (MatrixImageDump::savePng (Block2d<float> (0, 4), pathOf (file).toStdString()).failed());
    EXPECT_EQ (file.loadFileAsString(), "keep me");
}

//==============================================================================
/** Makes file writes beyond a small size fail with EFBIG (also for root, unlike file
    permissions), so that a write can be made to fail halfway. */
class MatrixImageDumpFileSizeLimitTest : public MatrixImageDumpFileTest
{
protected:
    // Well above the short texts that the test itself writes, and well below the 262144 pixel
    // bytes of a 512 by 512 image.
    static constexpr rlim_t kLimitBytes = 64 * 1024;

    void SetUp() override
    {
        ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &saved), 0);
        // By default SIGXFSZ ends the process when a write passes the limit. It has to be ignored
        // before the limit is set, so that the write returns an error instead.
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);

        rlimit limited = saved;
        // Lowers only the soft limit. A process without privileges could not raise the hard limit
        // again, and TearDown would then be unable to restore the old state.
        limited.rlim_cur = kLimitBytes;
        ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &limited), 0);
        limitSet = true;
    }

    void TearDown() override
    {
        // GoogleTest calls TearDown even after a fatal failure in SetUp. The flag keeps the
        // zero-initialised limits from being applied if getrlimit failed. The limit holds for the
        // whole process, so later tests depend on this restore.
        if (limitSet)
            setrlimit (RLIMIT_FSIZE, &saved);

        // Comes after the limit is lifted, so the default action cannot strike while the limit
        // still holds.
        std::signal (SIGXFSZ, previousHandler);
    }

    rlimit saved {};
    void (*previousHandler) (int) = SIG_DFL;
    bool limitSet = false;
};

TEST_F (MatrixImageDumpFileSizeLimitTest, WriteFailingHalfwayReportsErrorAndKeepsExistingFile)
{
    // Random values barely compress, so the PNG also exceeds the limit.
    const auto m = randomMatrix (512, 512, 42);
    // Equal values are enough here because PGM is not compressed: the file needs 512 * 512 pixel
    // bytes, four times the limit, whatever they contain.
    std::vector<double> values (512 * 512, 0.03);

    struct Case { const char* name; const char* fileName; };
    static const Case kCases[] = { { "png", "dump.png" }, { "block pgm", "dump.pgm" },
                                   { "doubles pgm", "values.pgm" } };

    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        const auto file = temp / c.fileName;
        // At 13 bytes this is written in full despite the limit, so the setup cannot fail for the
        // reason under test.
        ASSERT_TRUE (file.replaceWithText ("previous dump"));

        juce::Result r = juce::Result::ok();
        if (juce::String (c.name) == "png")
            r = MatrixImageDump::savePng (m, pathOf (file).toStdString());
        else if (juce::String (c.name) == "block pgm")
            r = MatrixImageDump::writeBlockPgm (pathOf (file).toRawUTF8(), m);
        else
            r = MatrixImageDump::writeDoublesPgm (pathOf (file).toRawUTF8(), values.data(), 512, 512);

        EXPECT_TRUE (r.failed());
        EXPECT_TRUE (r.getErrorMessage().contains ("the file is too large")) << r.getErrorMessage();
        EXPECT_EQ (file.loadFileAsString(), "previous dump");
    }

    // Only the three earlier files may remain; a half-written temporary file would appear here as
    // a fourth name.
    expectFolderHoldsOnly (temp.get(), { "dump.png", "dump.pgm", "values.pgm" });
}
