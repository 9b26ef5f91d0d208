/*
 * Tests the writing and reading of chord lab files, whose lines hold a start, an end and a label.
 * The stream writer turns one label index per frame into segments, taking times from a hop or from
 * a list of frame times, and checks its input before it writes. The file writer puts the same text
 * on disk, and a rejected write must leave the old file alone. The reader is tried on untidy text
 * and on what the entry writer produced, which rounds times to five decimals.
 */
#include "analysis/files/ChordLabFiles.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace
{
std::string pathOf (const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

// Writes in lab form, not as a listing, and returns the text. A failed write is reported with its
// error here, so callers need only compare the result.
std::string labOf (const std::vector<std::string>& names, const std::vector<int>& labels, const std::vector<int>& bass,
                   double hop, const std::vector<double>& times = {})
{
    std::ostringstream out;
    std::string error;
    EXPECT_TRUE (WriteChordLab (out, true, names, labels, bass, times, hop, &error)) << error;
    return out.str();
}
} // namespace

TEST (ChordLabFilesTest, ChordNamesBecomeLabSymbols)
{
    // Besides the spelling of qualities, two endings go: "/1" names the root as bass and adds
    // nothing, and the "~2" of "Bb:7~2" has no place in the symbol.
    const std::pair<const char*, const char*> cases[] {
        { "G:m", "G:min" },       { "G:mm7", "G:minmaj7" }, { "G:m7", "G:min7" }, { "G:6", "G:maj6" },
        { "G:maj7", "G:maj7" },   { "N", "N" },             { "G:maj/1", "G:maj" }, { "G:maj/3", "G:maj/3" },
        { "G:M7", "G:maj7" },     { "Bb:7~2", "Bb:7" },
    };
    for (const auto& [name, symbol] : cases)
        EXPECT_EQ (chordNameToLabSymbol (name), symbol) << name;
}

TEST (ChordLabFilesTest, SegmentsCoverEveryFrameUpToTheEndOfTheLast)
{
    const std::vector<std::string> names { "C:maj", "A:m", "G:7" };
    // Earlier lab writers dropped a one-frame last chord and ended the last segment at the start
    // of the last frame; both lose music.
    EXPECT_EQ (labOf (names, { 0, 0, 1, 1, 1, 2 }, { 0, 0, 0, 0, 0, 0 }, 0.5), "0 1 C:maj\n1 2.5 A:min\n2.5 3 G:7\n");
    // An empty bass list is allowed and leaves the labels without a bass. Two frames of 0.5 s end
    // the first segment at 1.
    EXPECT_EQ (labOf (names, { 0, 0, 1, 1 }, {}, 0.5), "0 1 C:maj\n1 2 A:min\n");
    EXPECT_EQ (labOf (names, { 2 }, {}, 0.25), "0 0.25 G:7\n");
    EXPECT_EQ (labOf (names, {}, {}, 0.5), "");
}

TEST (ChordLabFilesTest, FrameTimesServeWhenThereIsNoHop)
{
    const std::vector<std::string> names { "C", "F" };
    // No time follows the last frame, so it gets the length of the step before it: 0.9 + (0.9 -
    // 0.4) = 1.4.
    EXPECT_EQ (labOf (names, { 0, 1, 1 }, {}, 0.0, { 0.0, 0.4, 0.9 }), "0 0.4 C\n0.4 1.4 F\n");
    // With one time more than there are frames, the extra one is the end of the last segment.
    EXPECT_EQ (labOf (names, { 0, 1, 1 }, {}, 0.0, { 0.0, 0.4, 0.9, 1.2 }), "0 0.4 C\n0.4 1.2 F\n");
}

TEST (ChordLabFilesTest, BassChangesSplitSegmentsAndNameTheirDegree)
{
    const std::vector<std::string> names { "G:maj" };
    // Bass 5 is pitch class 4 (E): nine semitones above G is the 6. Bass 8 is G itself.
    EXPECT_EQ (labOf (names, { 0, 0, 0 }, { 5, 5, 8 }, 1.0), "0 2 G:maj/6\n2 3 G:maj\n");
}

TEST (ChordLabFilesTest, ListingNamesEveryFrame)
{
    std::ostringstream out;
    ASSERT_TRUE (WriteChordLab (out, false, { "C:maj", "A:m" }, { 0, 1 }, { 1, 0 }, {}, 0.1));
    // The number after PC is the label index plus one. Bass values run one above the pitch class,
    // so 1 prints as C, and 0, no bass, prints as N.
    EXPECT_EQ (out.str(), "0) PC=1, C:maj/C\n1) PC=2, A:min/N\n");
}

TEST (ChordLabFilesTest, InconsistentInputIsRejectedBeforeWriting)
{
    struct Case
    {
        const char* name;
        std::vector<int> labels;
        std::vector<int> bass;
        std::vector<double> times;
        double hop;
    };
    // Two names are passed below, so the valid label indices are 0 and 1. Bass values end at 12,
    // and with a hop of zero each frame needs a time no earlier than the one before.
    const Case cases[] {
        { "indexPastNames", { 0, 2 }, {}, {}, 0.5 },
        { "negativeIndex", { -1 }, {}, {}, 0.5 },
        { "shortBassList", { 0, 1 }, { 0 }, {}, 0.5 },
        { "bassOutOfRange", { 0 }, { 13 }, {}, 0.5 },
        { "tooFewTimes", { 0, 1 }, {}, { 0.0 }, 0.0 },
        { "timesBackwards", { 0, 1 }, {}, { 1.0, 0.5 }, 0.0 },
        { "negativeHop", { 0 }, {}, {}, -0.5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::ostringstream out;
        std::string error;
        EXPECT_FALSE (WriteChordLab (out, true, { "C", "F" }, c.labels, c.bass, c.times, c.hop, &error));
        // Nothing may reach the stream, not even the segments ahead of the faulty frame.
        EXPECT_TRUE (out.str().empty());
        EXPECT_FALSE (error.empty());
    }
}

TEST (ChordLabFilesTest, FileWriterReplacesWholeFilesOnly)
{
    testing_support::TempFolder temp;
    // The test does not make the "labs" folder, so a successful write shows that the writer does.
    const auto path = pathOf (temp / "labs/song.lab");
    ASSERT_TRUE (WriteChordLabFile (path.c_str(), true, { "C", "F" }, { 0, 1 }, {}, {}, 1.0));
    EXPECT_EQ (juce::File (path).loadFileAsString().toStdString(), "0 1 C\n1 2 F\n");

    // Rejected input leaves the old file as it was.
    EXPECT_FALSE (WriteChordLabFile (path.c_str(), true, { "C" }, { 0, 5 }, {}, {}, 1.0));
    EXPECT_EQ (juce::File (path).loadFileAsString().toStdString(), "0 1 C\n1 2 F\n");
    // No partial file may stay beside the target after a rejected write.
    EXPECT_FALSE (juce::File (path + ".part").exists());

    // A bare file name has no folder part; that case throws instead of returning false.
    EXPECT_THROW (WriteChordLabFile ("lyrovant-bare.lab", true, { "C" }, { 0 }, {}, {}, 1.0),
                  std::filesystem::filesystem_error);
}

TEST (ChordLabFilesTest, ReadingKeepsLabelsAndFullPrecision)
{
    testing_support::TempFolder temp;
    const auto path = pathOf (temp / "ref.lab");
    ASSERT_TRUE (juce::File (path).replaceWithText ("0 1.5 Verse 1\r\n"
                                                    "\n"
                                                    "# a comment\n"
                                                    "1.5 123.456789 N  \n"
                                                    "123.456789 130 N\n"
                                                    "130 131\n"
                                                    "131 140 Chorus\n"));
    // The stale entry shows that a read replaces the list and does not append to it.
    std::vector<LabEntry> entries { { 9, 9, "stale" } };
    ASSERT_TRUE (ReadLabFile (path, false, entries));
    // Seven lines less the blank one and the comment leave five entries; the line with times but
    // no label still counts.
    ASSERT_EQ (entries.size(), 5u);
    EXPECT_EQ (entries[0].label, "Verse 1");
    EXPECT_EQ (entries[1].end, 123.456789);
    EXPECT_EQ (entries[1].label, "N");
    EXPECT_EQ (entries[3].label, "");

    // With the flag set, the two N entries that touch at 123.456789 become one from 1.5 to 130,
    // and the entry without a label is dropped: five entries become three.
    ASSERT_TRUE (ReadLabFile (path, true, entries));
    ASSERT_EQ (entries.size(), 3u);
    EXPECT_EQ (entries[1].label, "N");
    EXPECT_EQ (entries[1].start, 1.5);
    EXPECT_EQ (entries[1].end, 130.0);
    EXPECT_EQ (entries[2].label, "Chorus");

    EXPECT_FALSE (ReadLabFile (pathOf (temp / "absent.lab"), false, entries));
    // A failed read empties the list, which held three entries until now.
    EXPECT_TRUE (entries.empty());
}

TEST (ChordLabFilesTest, EntriesRoundTripInFixedNotation)
{
    testing_support::TempFolder temp;
    const auto path = pathOf (temp / "out/entries.lab");
    const std::vector<LabEntry> entries { { 0.0, 2.5, "G:maj" }, { 2.5, 4.123456, "E:min7" } };
    ASSERT_TRUE (writeLabEntries (path, entries));
    EXPECT_EQ (juce::File (path).loadFileAsString().toStdString(), "0.00000 2.50000 G:maj\n2.50000 4.12346 E:min7\n");

    std::vector<LabEntry> back;
    ASSERT_TRUE (ReadLabFile (path, false, back));
    ASSERT_EQ (back.size(), 2u);
    // The file holds 4.123456 rounded to five decimals, so the rounded value comes back, not the
    // original.
    EXPECT_EQ (back[1].end, 4.12346);

    // A folder in the way: reported, not claimed as written.
    ASSERT_TRUE ((temp / "taken.lab").createDirectory());
    EXPECT_FALSE (writeLabEntries (pathOf (temp / "taken.lab"), entries));
}
