/*
 * Covers the text files written from beats and markers: beat lists, and lab files with one "start
 * end label" line per marker. Beat times go straight from vectors to disk. Markers travel as
 * ValueTree children through formatLab, and writeLabFile puts the same text into a file, while
 * chordLabelForLab rewrites chord names on the way. Both writers must replace old contents fully,
 * and report failure without leaving stray files.
 */
#include <gtest/gtest.h>

#include "app/Identifiers.h"
#include "model/MarkerFileFormats.h"

namespace
{
// Times are stored as float; the values used here, such as 3.25, are exact in float, so the five
// printed decimals show no rounding.
juce::ValueTree makeMarker (double start, double end, const juce::String& text)
{
    juce::ValueTree m (IDs::Marker);
    m.setProperty (IDs::startTime, (float) start, nullptr);
    m.setProperty (IDs::endTime, (float) end, nullptr);
    m.setProperty (IDs::markerText, text, nullptr);
    return m;
}

/** A fresh folder removed again at the end of the test. */
struct TempFolder
{
    // createTempFile just picks an unused name, so the constructor still has to create the folder.
    juce::File dir = juce::File::createTempFile ("markerfiles");
    TempFolder() { dir.createDirectory(); }
    ~TempFolder() { dir.deleteRecursively(); }
};
} // namespace

TEST (MarkerFileFormatsTest, BeatsFileHoldsOneLinePerBeatAndReplacesTheOldText)
{
    TempFolder temp;
    const auto withNumbers = temp.dir.getChildFile ("song.bars.txt");
    const std::vector<double> times { 0.0, 0.5, 12.3456789 };
    const std::vector<int> numbers { 1, 2, 3 };
    ASSERT_TRUE (MarkerFileFormats::writeBeatsFile (withNumbers, times, &numbers));
    // With beat numbers each line is the time to three decimals, a tab and the number: 12.3456789
    // becomes 12.346.
    EXPECT_EQ (withNumbers.loadFileAsString(), "0.000\t1\n0.500\t2\n12.346\t3\n");

    const auto plain = temp.dir.getChildFile ("song.beats");
    // The old text is longer than the new one, so a write that failed to truncate would leave a
    // visible tail.
    plain.replaceWithText ("something much longer that was there before\n");
    ASSERT_TRUE (MarkerFileFormats::writeBeatsFile (plain, times, nullptr));
    // Without numbers the time stands alone, with up to six significant digits and no padding:
    // 12.3457, and plain 0.
    EXPECT_EQ (plain.loadFileAsString(), "0\n0.5\n12.3457\n");

    EXPECT_FALSE (MarkerFileFormats::writeBeatsFile (temp.dir.getChildFile ("missing").getChildFile ("x.beats"), times, nullptr));
    EXPECT_EQ (temp.dir.getNumberOfChildFiles (juce::File::findFiles), 2); // no temporary left behind
}

TEST (MarkerFileFormatsTest, ChordLabelsTakeTheLabNotation)
{
    struct Row
    {
        const char* in;
        const char* out;
    };
    // A bass of /1 is the root itself and is dropped, while /5 and /3 stay. Bracketed extensions
    // go, a bare 6 gains "maj", and "mm7" is a minor chord with a major seventh.
    for (auto r : { Row { "E:mm7/5", "E:minmaj7/5" }, Row { "A:min/1", "A:min" }, Row { "N", "N" }, Row { "C:m", "C:min" },
                    Row { "D:m7", "D:min7" }, Row { "G:6", "G:maj6" }, Row { "F:maj7", "F:maj7" },
                    Row { "Bb:7(b9)/3", "Bb:7/3" } })
        EXPECT_EQ (MarkerFileFormats::chordLabelForLab (r.in), juce::String (r.out)) << r.in;
}

TEST (MarkerFileFormatsTest, LabFileGolden)
{
    juce::ValueTree chords ("Chords");
    chords.appendChild (makeMarker (0.0, 1.5, "N"), nullptr);
    chords.appendChild (makeMarker (1.5, 3.25, "E:mm7/5"), nullptr);
    chords.appendChild (makeMarker (3.25, 3.25, "C"), nullptr); // empty: left out
    chords.appendChild (makeMarker (5.0, 4.0, "D"), nullptr);   // reversed: left out
    chords.appendChild (makeMarker (3.25, 6.0, "A:min/1"), nullptr);
    // The flag asks for chord notation; with false, as for the sections below, the text is written
    // unchanged.
    EXPECT_EQ (MarkerFileFormats::formatLab (chords, true),
               "0.00000 1.50000 N\n1.50000 3.25000 E:minmaj7/5\n3.25000 6.00000 A:min\n");

    juce::ValueTree sections ("Sections");
    sections.appendChild (makeMarker (1.5, 3.25, "Verse"), nullptr);
    EXPECT_EQ (MarkerFileFormats::formatLab (sections, false), "1.50000 3.25000 Verse\n");

    TempFolder temp;
    const auto file = temp.dir.getChildFile ("song.lab");
    file.replaceWithText ("old contents\n");
    juce::String error;
    ASSERT_TRUE (MarkerFileFormats::writeLabFile (file, sections, false, error)) << error;
    EXPECT_EQ (file.loadFileAsString(), "1.50000 3.25000 Verse\n");

    // A write that fails says why and leaves nothing behind.
    EXPECT_FALSE (MarkerFileFormats::writeLabFile (temp.dir.getChildFile ("no").getChildFile ("x.lab"), sections, false, error));
    EXPECT_TRUE (error.isNotEmpty());
    // The one file is song.lab from the successful write.
    EXPECT_EQ (temp.dir.getNumberOfChildFiles (juce::File::findFiles), 1);
}
