/*
 * Sends chord labels through SimplifyChords, which rewrites a segment list in place, and compares
 * the list with what each level should leave. One helper lays labels end to end in two-second
 * segments; a second passes a single label through and returns the result as text for the table of
 * cases. The later tests pass several labels at once, since the joining of neighbours shows only
 * in the segment times.
 */
#include "analysis/chords/SimplifyChords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// One chord per two seconds, in the order given.
std::vector<ChordClassifier::LabeledSegment> chordsEveryTwoSeconds (const std::vector<std::string>& labels)
{
    std::vector<ChordClassifier::LabeledSegment> segments;
    double t = 0.0;
    for (const auto& label : labels)
    {
        segments.push_back ({ t, t + 2.0, label });
        t += 2.0;
    }
    return segments;
}

// Gives back the label when exactly one segment remains. Another count becomes text such as "<0
// segments>", which matches no expected label, so the case fails with the count in its message and
// front() is not called on an empty list.
std::string simplified (const std::string& label, Chords::SimplifyChordsTo level, bool showBass)
{
    auto segments = chordsEveryTwoSeconds ({ label });
    SimplifyChords (segments, level, showBass);
    return segments.size() == 1 ? segments.front().label : "<" + std::to_string (segments.size()) + " segments>";
}

struct LevelCase
{
    const char* label;
    Chords::SimplifyChordsTo level;
    bool showBass;
    const char* expected;
};

// Which tones survive depends on the level: at Sevenths "E:7(b9)" loses its added ninth, while
// "E:7(b5)" keeps the b5, which alters a tone of the seventh chord itself. Even at All, "C:7#9"
// changes when the bass is hidden, into the bracketed "C:7(#9)".
const LevelCase kLevelCases[] = {
    { "D:dim", Chords::MajorMinor, false, "D:m" },
    { "E:aug", Chords::MajorMinor, false, "E" },
    { "F:sus4", Chords::MajorMinor, false, "F" },
    { "N", Chords::MajorMinor, false, "N" },
    { "C:maj7/3", Chords::MajorMinor, true, "C/3" },
    { "A:hdim7", Chords::MajorMinor, false, "A:m" },
    { "D:sus4", Chords::Triads, false, "D:sus4" },
    { "B:dim7", Chords::Triads, false, "B:dim" },
    { "G:7", Chords::Triads, false, "G" },
    { "C:mM7", Chords::Triads, false, "C:m" },
    { "D:maj~add9", Chords::Triads, false, "D~add9" },
    { "G:9", Chords::Sevenths, false, "G:7" },
    { "C:maj13", Chords::Sevenths, false, "C:maj7" },
    { "A:min9", Chords::Sevenths, false, "A:m7" },
    { "F:69", Chords::Sevenths, false, "F:69" },
    { "E:7(b9)", Chords::Sevenths, false, "E:7" },
    { "E:7(b5)", Chords::Sevenths, false, "E:7(b5)" },
    { "B:dim7", Chords::Sevenths, false, "B:dim7" },
    { "B:m7b5", Chords::Sevenths, false, "B:m7b5" },
    { "C:maj/3", Chords::All, false, "C:maj" },
    { "C:b9", Chords::All, false, "C:7(b9)" },
    { "C:7#9", Chords::All, false, "C:7(#9)" },
    { "C:maj7/3", Chords::All, true, "C:maj7/3" },
    { "C:M7", Chords::All, true, "C:M7" },
    // A sus4 on a seventh chord is kept.
    { "D:7sus4", Chords::Triads, false, "D:sus4" },
    { "D:7sus4", Chords::Sevenths, false, "D:7sus4" },
    { "D:9sus4", Chords::Sevenths, false, "D:7sus4" },
    { "A:7sus2", Chords::Sevenths, false, "A:7sus2" },
    { "D:sus4", Chords::Sevenths, false, "D:sus4" },
    // A half-diminished chord is not turned into a diminished seventh.
    { "D:hdim7", Chords::Sevenths, false, "D:hdim7" },
    // The minor-major seventh keeps a name the quality table knows.
    { "C:mM7", Chords::Sevenths, false, "C:minmaj7" },
    { "C:minmaj9", Chords::Sevenths, false, "C:minmaj7" },
    // A capital M is major.
    { "C:M7", Chords::MajorMinor, false, "C" },
    { "C:M7", Chords::Sevenths, false, "C:maj7" },
};
} // namespace

TEST (SimplifyChordsTest, EachLevelRewritesQualities)
{
    for (const auto& c : kLevelCases)
        EXPECT_EQ (simplified (c.label, c.level, c.showBass), c.expected)
            << c.label << " level " << static_cast<int> (c.level) << (c.showBass ? " with bass" : "");
}

TEST (SimplifyChordsTest, NeighboursThatBecomeEqualMerge)
{
    // Both C labels reduce to "C" and both A labels to "A:m", so 0-2 joins 2-4 and 4-6 joins 6-8.
    auto segments = chordsEveryTwoSeconds ({ "C:maj7", "C:maj", "A:min7", "A:min/b3" });
    SimplifyChords (segments, Chords::MajorMinor, false);
    const std::vector<ChordClassifier::LabeledSegment> expected { { 0.0, 4.0, "C" }, { 4.0, 8.0, "A:m" } };
    EXPECT_EQ (segments, expected);
}

TEST (SimplifyChordsTest, AChordThatComesBackStartsANewSegment)
{
    // The labels become C, G, C, C. The G keeps the first C apart from the third segment, and only
    // the last two, 4-6 and 6-8, are joined.
    auto segments = chordsEveryTwoSeconds ({ "C:maj7", "G:7", "C:maj", "C:maj/5" });
    SimplifyChords (segments, Chords::Triads, false);
    const std::vector<ChordClassifier::LabeledSegment> expected { { 0.0, 2.0, "C" }, { 2.0, 4.0, "G" }, { 4.0, 8.0, "C" } };
    EXPECT_EQ (segments, expected);
}

TEST (SimplifyChordsTest, EverythingWithBassAndEmptyListsAreLeftAlone)
{
    // The two equal C:maj neighbours matter here: at All with the bass shown, not even they may be
    // joined.
    auto segments = chordsEveryTwoSeconds ({ "C:maj", "C:maj", "G:7(b9)/3" });
    const auto before = segments;
    SimplifyChords (segments, Chords::All, true);
    EXPECT_EQ (segments, before);

    std::vector<ChordClassifier::LabeledSegment> none;
    SimplifyChords (none, Chords::MajorMinor, false);
    EXPECT_TRUE (none.empty());
}
