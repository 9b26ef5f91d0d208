/*
 * Checks how reference annotations on disk, meaning chord, section and beat files, are read and
 * shown. The readers turn text into marker trees or beat lists, and the load functions put such
 * content into an extra lane, which an ExtraLaneRecorder captures for inspection. The recorder has
 * to exist before the load, or no lane comes back. Other tests cover meters and bar lines worked
 * out from beat numbers, fitting markers to a song's length, and finding the annotation that
 * belongs to a song by its file name.
 */
#include "analysis/Analyzers.h"
#include "analysis/ExtraLane.h"
#include "app/Identifiers.h"
#include "support/RecordingExtraLane.h"
#include "support/TempFolder.h"
#include "support/TestCoreServices.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
// One expected marker. Times are float because the markers are compared in single precision, and
// the label is a pointer that owns nothing, so it has to refer to text that outlives the check,
// such as a literal.
struct Segment
{
    float start, end;
    const char* label;
};

// Times must match exactly, without a tolerance. The fatal size check leaves only this helper, not
// the calling test, and keeps the loop from reading children that are not there.
void expectSegments (const juce::ValueTree& markers, const std::vector<Segment>& expected)
{
    ASSERT_EQ ((size_t) markers.getNumChildren(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE (i);
        const auto m = markers.getChild ((int) i);
        EXPECT_EQ ((float) m[IDs::startTime], expected[i].start);
        EXPECT_EQ ((float) m[IDs::endTime], expected[i].end);
        EXPECT_EQ (m[IDs::markerText].toString(), juce::String (expected[i].label));
    }
}

// GoogleTest builds a new fixture object for each test, so the services and the folder are
// constructed anew and lanes from one test do not reach the next.
class ReferenceAnnotationsTest : public ::testing::Test
{
protected:
    // Creates the parent folders first, so nested paths work, and replaces earlier text, so a loop
    // can reuse one name for all its cases.
    juce::File write (const juce::String& relativePath, const juce::String& text)
    {
        auto file = folder.get().getChildFile (relativePath);
        EXPECT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        EXPECT_TRUE (file.replaceWithText (text));
        return file;
    }

    testing_support::TestCoreServices core;
    testing_support::TempFolder folder;
};

// Two touching D lines and a G: read as chords they give two markers, read as sections three, so
// the count alone tells which way the file was read.
const char* const kThreeLines = "0.0 1.0 D\n1.0 2.0 D\n2.0 3.5 G\n";
} // namespace

TEST_F (ReferenceAnnotationsTest, SectionFilesAreToldByExtensionOrFolder)
{
    struct Case
    {
        const char* path;
        bool sections;
    };
    // None of these files is created, so the answer comes from the path alone. A folder counts
    // whatever its case, further up than the direct parent (SECTIONS/deeper) and with text after
    // the word (seglab.v2), while chordlab does not.
    const Case cases[] {
        { "song.lab", false },
        { "song.seclab", true },
        { "Segments/song.lab", true },
        { "SECTIONS/deeper/song.lab", true },
        { "seglab.v2/song.lab", true },
        { "chordlab/song.lab", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        EXPECT_EQ (Analyzers::isSectionLabFile (folder.get().getChildFile (c.path)), c.sections);
    }
}

TEST_F (ReferenceAnnotationsTest, LabFilesReadAsChordRunsOrSectionLines)
{
    struct Case
    {
        const char* name;
        const char* text;
        bool mergeRuns;
        std::vector<Segment> expected;
    };
    // A blank line acts as a repeat of the line before it: sections then hold A twice with the
    // same times, while a chord run simply absorbs it. A line with times but no label makes no
    // marker yet still ends the run, so the C chords at 0 to 1 and 2 to 3 stay apart. 1234.5678
    // comes back as the nearest float, 1234.5677490234375.
    const Case cases[] {
        { "chordRunsMerge", kThreeLines, true, { { 0.0f, 2.0f, "D" }, { 2.0f, 3.5f, "G" } } },
        { "sectionsKeepEveryLine", kThreeLines, false, { { 0.0f, 1.0f, "D" }, { 1.0f, 2.0f, "D" }, { 2.0f, 3.5f, "G" } } },
        { "labelKeepsInnerSpaces", "0 4.5   Verse one \t\n", false, { { 0.0f, 4.5f, "Verse one" } } },
        { "blankLineRepeatsASection", "0 2 A\n\n2 4 B\n", false, { { 0, 2, "A" }, { 0, 2, "A" }, { 2, 4, "B" } } },
        { "blankLineContinuesAChordRun", "0 2 C\n\n2 4 F\n", true, { { 0, 2, "C" }, { 2, 4, "F" } } },
        { "noChordLabelsAreKept", "0 1 N\n1 2 C:maj\n", true, { { 0, 1, "N" }, { 1, 2, "C:maj" } } },
        { "emptyLabelsMakeNoChord", "0 1 C\n1 2\n2 3 C\n", true, { { 0, 1, "C" }, { 2, 3, "C" } } },
        { "crLineEnds", "0 1 A:min\r\n1 2 E\r\n", true, { { 0, 1, "A:min" }, { 1, 2, "E" } } },
        { "singlePrecisionTimes", "1234.5678 1240 C\n", true, { { 1234.5677490234375f, 1240.0f, "C" } } },
        { "empty", "", true, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new tree for each case keeps earlier markers out of the comparison.
        juce::ValueTree markers (IDs::Chords);
        EXPECT_TRUE (Analyzers::readLabFile (write ("case.lab", c.text), c.mergeRuns, markers));
        expectSegments (markers, c.expected);
    }
    juce::ValueTree none (IDs::Chords);
    // A missing file is no error to the reader: it returns true and adds nothing, so the result
    // looks the same as for an empty file.
    EXPECT_TRUE (Analyzers::readLabFile (folder.get().getChildFile ("missing.lab"), true, none));
    EXPECT_EQ (none.getNumChildren(), 0);
}

TEST_F (ReferenceAnnotationsTest, LoadingALabFileShowsItInALaneOfItsOwn)
{
    // Has to be alive while the files are loaded. Its list follows the order of the loads, which
    // the indexes below depend on.
    testing_support::ExtraLaneRecorder lanes (core);
    const auto chordFile = write ("song.lab", kThreeLines);
    // The text is the same as in the chord file; only the folder name makes this a section file.
    const auto sectionFile = write ("segments/song.lab", kThreeLines);

    auto chords = Analyzers::loadReferenceLabFile (chordFile);
    auto sections = Analyzers::loadReferenceLabFile (sectionFile);
    auto again = Analyzers::loadReferenceLabFile (chordFile);
    ASSERT_EQ (lanes.made.size(), 3u) << "each load adds a lane";
    EXPECT_EQ (chords, lanes.made[0]);
    EXPECT_EQ (lanes.made[0]->kind, ExtraLane::Kind::chords);
    EXPECT_EQ (lanes.made[0]->name, "chords");
    EXPECT_EQ (lanes.made[1]->kind, ExtraLane::Kind::sections);
    EXPECT_EQ (lanes.made[1]->name, "sections");

    const auto& chordMarkers = lanes.made[0]->markers;
    EXPECT_TRUE (chordMarkers.hasType (IDs::Chords));
    // The two D lines have merged into one chord here, while the section lane below keeps all
    // three lines.
    EXPECT_EQ (chordMarkers.getNumChildren(), 2);
    EXPECT_EQ (chordMarkers[IDs::LabFilename].toString(), chordFile.getFullPathName());
    const auto& sectionMarkers = lanes.made[1]->markers;
    EXPECT_TRUE (sectionMarkers.hasType (IDs::SectionTimings));
    EXPECT_EQ (sectionMarkers.getNumChildren(), 3);
    for (const auto& m : sectionMarkers)
        EXPECT_EQ (m[IDs::markerColor].toString(), "fff5f5dc");

    // A missing file still gets its (empty) lane, with the file named.
    Analyzers::loadReferenceLabFile (folder.get().getChildFile ("gone.lab"));
    ASSERT_EQ (lanes.made.size(), 4u);
    EXPECT_EQ (lanes.made[3]->markers.getNumChildren(), 0);
    EXPECT_TRUE (lanes.made[3]->markers[IDs::LabFilename].toString().endsWith ("gone.lab"));
}

TEST_F (ReferenceAnnotationsTest, WithoutExtraLanesNothingIsShown)
{
    // No recorder exists in this test, so nothing supplies a lane and the load returns null
    // although the file can be read.
    EXPECT_EQ (Analyzers::loadReferenceLabFile (write ("song.lab", kThreeLines)), nullptr);
}

TEST_F (ReferenceAnnotationsTest, BeatFilesGiveTimesAndOptionalBeatNumbers)
{
    struct Case
    {
        const char* name;
        const char* text;
        std::vector<double> times;
        std::vector<int> numbers; // empty: none
    };
    // Numbers depend on the first beat: if it has none, the whole file gives none, even when later
    // lines do. A later gap repeats the number before it, so 1, nothing, 3 reads as 1, 1, 3. Lines
    // out of order are sorted with their numbers attached: "0.5 1" moves ahead of "1.0 2".
    const Case cases[] {
        { "numbered", "0.5 3\n1.0 4\n1.5 1\n", { 0.5, 1.0, 1.5 }, { 3, 4, 1 } },
        { "missingNumberRepeatsTheOneBefore", "0.5 1\n1.0\n1.5 3\n", { 0.5, 1.0, 1.5 }, { 1, 1, 3 } },
        { "firstLineWithoutNumber", "0.5\n1.0 2\n", { 0.5, 1.0 }, {} },
        { "blankAndHeaderLinesSkipped", "time beat\n\n0.25 1\n\n0.75 2\n", { 0.25, 0.75 }, { 1, 2 } },
        { "singlePrecision", "1234.5678\n", { 1234.5677490234375 }, {} },
        { "empty", "", {}, {} },
        { "outOfOrderTakenInTimeOrderWithTheirNumbers", "1.0 2\n0.5 1\n2.0 4\n1.5 3\n", { 0.5, 1.0, 1.5, 2.0 }, { 1, 2, 3, 4 } },
        { "negativeTimesSkipped", "-1.0 4\n0.5 1\n", { 0.5 }, { 1 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto [times, numbers] = Analyzers::readBeatsFile (write ("case.beats", c.text));
        ASSERT_NE (times, nullptr);
        // The list holds doubles, but the values pass through single precision, so 1234.5678 is
        // expected as 1234.5677490234375.
        EXPECT_EQ (*times, c.times);
        // Null, not an empty list, stands for a file without beat numbers, so callers have to test
        // the pointer before using it.
        if (c.numbers.empty())
            EXPECT_EQ (numbers, nullptr);
        else
            EXPECT_EQ (numbers != nullptr ? *numbers : std::vector<int>(), c.numbers);
    }
}

TEST_F (ReferenceAnnotationsTest, ABeatFileThatIsNoRegularFileGivesNoBeatsWithoutWaiting)
{
    const auto fifo = folder.get().getChildFile ("song.beats");
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
    // reader that simply opened it would hang this test instead of failing it.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto [times, numbers] = Analyzers::readBeatsFile (fifo);
    ASSERT_NE (times, nullptr);
    EXPECT_TRUE (times->empty());
    EXPECT_EQ (numbers, nullptr);
}

TEST_F (ReferenceAnnotationsTest, BeatNumbersGiveMetersAndBarLines)
{
    // A pick-up of two beats, then 4/4 bars.
    const std::vector<double> times { 0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5 };
    // The number returns to 1 at 1.5 s and again four beats later, hence 4/4. The meter starts at
    // 0.0 and not at the first beat, 0.5, so it covers the pick-up too.
    const auto signatures = Analyzers::timeSignaturesFromBeatNumbers (times, { 3, 4, 1, 2, 3, 4, 1 });
    ASSERT_EQ (signatures.size(), 1u);
    EXPECT_EQ (signatures[0].startTime, 0.0);
    EXPECT_EQ (signatures[0].numerator, 4);
    EXPECT_EQ (signatures[0].denominator, 4);

    // The third argument is the number of the first beat. Counting 3, 4, 1 puts the first bar line
    // at 1.5 s, and four beats on comes the next at 3.5 s.
    const auto bars = Analyzers::buildBarTimings (times, signatures, 3, true);
    ASSERT_EQ (bars.size(), 2u);
    EXPECT_EQ (bars[0].time, 1.5f);
    EXPECT_EQ (bars[1].time, 3.5f);
    EXPECT_EQ (bars[0].beat, 1);

    // Starting on a downbeat, a 3/4 bar among 4/4 ones: a meter at each change, none for the last bar.
    const std::vector<double> mixed { 0.0, 0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0, 4.5 };
    // Bars start at 0.0, 2.0 and 3.5 s. The bar at 3.5 s adds no entry, so the 3/4 set at 2.0 s
    // stays in force.
    const auto changes = Analyzers::timeSignaturesFromBeatNumbers (mixed, { 1, 2, 3, 4, 1, 2, 3, 1, 2, 3 });
    ASSERT_EQ (changes.size(), 2u);
    EXPECT_EQ (changes[0].startTime, 0.0);
    EXPECT_EQ (changes[0].numerator, 4);
    EXPECT_EQ (changes[1].startTime, 2.0);
    EXPECT_EQ (changes[1].numerator, 3);
    // Counting from 1, four beats lead from 0.0 to 2.0 s; the meter changes there, and three beats
    // lead on to 3.5 s.
    const auto downbeats = Analyzers::buildBarTimings (mixed, changes, 1, true);
    std::vector<float> at;
    for (const auto& e : downbeats)
        at.push_back (e.time);
    EXPECT_EQ (at, (std::vector<float> { 0.0f, 2.0f, 3.5f }));
    EXPECT_EQ (Analyzers::buildBarTimings (mixed, changes, 1, false).size(), mixed.size()) << "every beat without barsOnly";
}

TEST_F (ReferenceAnnotationsTest, LoadingABeatFileShowsItsBarsInALaneOfItsOwn)
{
    testing_support::ExtraLaneRecorder lanes (core);
    // Blank lines hold no beats. Unlike a missing chord file, which still gets an empty lane, this
    // gives null.
    EXPECT_EQ (Analyzers::loadReferenceBeatsFile (write ("none.beats", "\n\n")), nullptr);
    EXPECT_TRUE (lanes.made.empty()) << "a file without beats adds nothing";

    const auto file = write ("song.beats", "0.5 3\n1.0 4\n1.5 1\n2.0 2\n2.5 3\n3.0 4\n3.5 1\n");
    auto lane = Analyzers::loadReferenceBeatsFile (file);
    ASSERT_EQ (lanes.made.size(), 1u);
    EXPECT_EQ (lane, lanes.made[0]);
    EXPECT_EQ (lanes.made[0]->kind, ExtraLane::Kind::bars);
    EXPECT_EQ (lanes.made[0]->name, "bars");
    ASSERT_EQ (lanes.made[0]->timeSignatures.size(), 1u);
    ASSERT_NE (lanes.made[0]->bars, nullptr);
    // The bars start at 1.5 and 3.5 s; the pick-up beats 3 and 4 make no bar of their own.
    EXPECT_EQ (lanes.made[0]->bars->size(), 2u);
    EXPECT_EQ (lanes.made[0]->beatsFile, file.getFullPathName());

    // Without beat numbers the song's meters are taken (4/4 without a song here).
    Analyzers::loadReferenceBeatsFile (write ("plain.beats", "0.0\n0.5\n1.0\n1.5\n2.0\n"));
    ASSERT_EQ (lanes.made.size(), 2u);
    ASSERT_NE (lanes.made[1]->bars, nullptr);
    // Five beats are counted 1, 2, 3, 4, 1, so the fifth, at 2.0 s, opens the second bar.
    EXPECT_EQ (lanes.made[1]->bars->size(), 2u) << "downbeats at 0 and 2 s";
}

// Trimming changes the tree in place and returns how many markers are left, so a caller can see
// from 0 that nothing lies within the song.
TEST_F (ReferenceAnnotationsTest, TrimmingFitsMarkersToTheSongAndDropsColons)
{
    juce::ValueTree markers (IDs::Chords);
    Analyzers::readLabFile (write ("song.lab", "0.0 1.0 G:maj\n1.0 2.5 A:min\n2.5 4.0 C:7\n4.0 6.0 D\n"), true, markers);
    // The song ends inside the third chord: it is cut there, the fourth starts after the end.
    EXPECT_EQ (Analyzers::trimMarkersToLength (markers, 3.0), 3);
    // Major is dropped from the label altogether, G:maj becoming G, while A:min and C:7 lose just
    // the colon. The third chord ends at the song's 3.0 s instead of 4.0.
    expectSegments (markers, { { 0.0f, 1.0f, "G" }, { 1.0f, 2.5f, "Amin" }, { 2.5f, 3.0f, "C7" } });

    juce::ValueTree none (IDs::Chords);
    Analyzers::readLabFile (write ("late.lab", "5.0 6.0 N\n"), true, none);
    EXPECT_EQ (Analyzers::trimMarkersToLength (none, 5.0), 0) << "a marker starting at the end goes";
    EXPECT_EQ (none.getNumChildren(), 0);
}

TEST_F (ReferenceAnnotationsTest, TheLabFileOfASongIsFoundByItsCleanedTitle)
{
    // Lies two folders below the root with a track number in its name, so the search has to
    // descend and to clean the names of the files it finds as well as the song's.
    const auto wanted = write ("Beatles/Abbey Road/03 - Something.lab", "0 1 C\n");
    // A decoy with the right title but an extension that is not asked for; the next one has the
    // right extension but another title.
    write ("Beatles/Abbey Road/03 - Something.txt", "");
    write ("Beatles/Abbey Road/04 - Octopus.lab", "");
    const auto bare = write ("other/Come_Together", "");
    const auto root = folder.get().getFullPathName().toStdString();

    struct Case
    {
        const char* song;
        const char* extensions;
        std::string expected;
    };
    // The song paths need not exist, as only their names matter. "03 Something [Remastered]" and
    // "03 - Something" meet once track number, bracketed tag and punctuation are gone; case is
    // ignored, and a hyphen matches an underscore. Wanted extensions are separated by semicolons,
    // and no match gives an empty string.
    const Case cases[] {
        { "/music/03 Something [Remastered].mp3", ".lab", wanted.getFullPathName().toStdString() },
        { "/music/SOMETHING.flac", ".lab;.chords", wanted.getFullPathName().toStdString() },
        { "/music/Something.mp3", ".chords", {} }, // the extension is not wanted
        { "/music/Come-Together.wav", ".lab", bare.getFullPathName().toStdString() }, // no extension matches any
        { "/music/Because.mp3", ".lab", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.song);
        EXPECT_EQ (findLabFileFor (c.song, root, c.extensions), c.expected);
    }
    EXPECT_EQ (findLabFileFor ("Something.mp3", root + "/missing", ".lab"), "") << "a folder that is not there";
}
