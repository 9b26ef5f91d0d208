/*
 * Checks reading a delimited text table into a matrix and round-tripping a column of numbers,
 * using real files in a temporary folder. The table test runs its cases over one path, so each
 * case overwrites the text of the case before. The column test writes values, reads them back,
 * then replaces the file by hand to show how odd lines are treated.
 */
#include "analysis/files/TextMatrixFiles.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
std::string pathOf (const juce::File& file)
{
    return file.getFullPathName().toStdString();
}
} // namespace

TEST (TextMatrixFilesTest, TablesReadWithAndWithoutHeader)
{
    struct Case
    {
        const char* name;
        const char* text;
        char delimiter;
        bool header;
        bool ok;
        int rows, cols;
        std::vector<double> values;
    };
    const Case cases[] {
        { "header", "a,b,c\n1,2,3\n4,5,6\n", ',', true, true, 2, 3, { 1, 2, 3, 4, 5, 6 } },
        { "tabs", "0.1\t-2e3\n", '\t', false, true, 1, 2, { 0.1, -2000 } },
        { "shortRowLeavesZero", "1,2,3\n7,8\n", ',', false, true, 2, 3, { 1, 2, 3, 7, 8, 0 } },
        { "longRowIsCut", "1,2,3\n1,2,3,4\n", ',', false, true, 2, 3, { 1, 2, 3, 1, 2, 3 } },
        { "crlfAndTrailingBlank", "1,2\r\n3,4\r\n\r\n", ',', false, true, 2, 2, { 1, 2, 3, 4 } },
        { "headerOnly", "a,b,c\n", ',', true, false, 0, 0, {} },
        { "headerReadAsData", "a,b,c\n1,2,3\n", ',', false, false, 0, 0, {} },
        { "emptyCell", "1,,3\n", ',', false, false, 0, 0, {} },
        { "outOfRange", "1e999,1\n", ',', false, false, 0, 0, {} },
        { "emptyFile", "", ',', false, false, 0, 0, {} },
    };
    testing_support::TempFolder temp;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto path = pathOf (temp / "t.csv");
        // The null line ending writes the text unchanged, so the \r\n case really reaches the
        // reader with its carriage returns.
        ASSERT_TRUE (juce::File (path).replaceWithText (c.text, false, false, nullptr));
        Block2d<double> m (1, 1);
        // One cell holding 42 marks the matrix, so a failed read that cleared, resized or partly
        // filled it would be noticed below.
        m.data[0] = 42.0;
        std::string error;
        EXPECT_EQ (ReadTextMatrix (path, m, c.delimiter, c.header, &error), c.ok);
        if (c.ok)
        {
            EXPECT_EQ (m.rows, c.rows);
            EXPECT_EQ (m.cols, c.cols);
            EXPECT_EQ (m.data, c.values);
        }
        else
        {
            EXPECT_FALSE (error.empty());
            EXPECT_EQ (m.data, std::vector<double> { 42.0 }); // untouched
        }
    }
}

TEST (TextMatrixFilesTest, ColumnsRoundTripExactly)
{
    testing_support::TempFolder temp;
    const auto path = pathOf (temp / "v.txt");
    // Comparison is exact, so the text needs enough digits to restore each double: 0.1 and
    // 12345678.901234567 would differ if it were written with few digits.
    const std::vector<double> values { 0.123456789, 1.0e-300, -42.0, 12345678.901234567, 0.1 };
    ASSERT_TRUE (writeTextVector (path, values));
    const auto back = readTextVector (path);
    ASSERT_NE (back, nullptr);
    EXPECT_EQ (*back, values);

    // Blank lines and lines without a number are skipped, and text after a number is ignored, so
    // four lines give 1.0 and 2.5.
    ASSERT_TRUE (juce::File (path).replaceWithText ("1\n\nnot a number\n  2.5 trailing\n"));
    EXPECT_EQ (*readTextVector (path), (std::vector<double> { 1.0, 2.5 }));

    EXPECT_EQ (readTextVector (pathOf (temp / "absent.txt")), nullptr);
    EXPECT_TRUE (readTextLines (pathOf (temp / "absent.txt")).empty());
    EXPECT_FALSE (writeTextVector (pathOf (temp / "no/such/folder/v.txt"), values));
}
