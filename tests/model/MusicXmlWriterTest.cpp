/*
 * Checks the MusicXML export by writing small songs to text, parsing that text back with JUCE and
 * comparing the resulting elements with tables of expected values. A SongSpec becomes timeline
 * models through makeSong, createDocument turns these and the parts into text, and small helpers
 * walk the parsed tree. Durations are in divisions, 96 to a quarter, so a full 4/4 measure is 384.
 * Other tests call the staff choice and the chord kind lookup directly, or write real files in a
 * temporary folder. The last two put an exact beat grid on the song, which has to happen before
 * the document is made.
 */
#include "model/MusicXmlWriter.h"

#include "model/SongTimelineModels.h"
#include "support/TempFolder.h"
#include "support/TimelineSongs.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

namespace
{
using testing_support::makeSong;
using testing_support::SongSpec;

/** Bars of 2 s: 4/4 (quarter = 0.5 s, 120 BPM), with a 7/8 bar from 4 s (eighth = 2/7 s). */
SongSpec songWithSevenEight()
{
    // The sixth bar time only closes the fifth bar, so this song has five measures. The last
    // number of each signature is the index of the bar it starts at: 4.0 s is bar 2 and 6.0 s is
    // bar 3.
    SongSpec s;
    s.bars = { 0.0, 2.0, 4.0, 6.0, 8.0, 10.0 };
    s.signatures = { { 0.0, 4, 4, 0 }, { 4.0, 7, 8, 2 }, { 6.0, 4, 4, 3 } };
    s.chords = { { 0.0, "C" }, { 1.0, "A:min7" }, { 2.0, "D:maj7/3" }, { 4.0, "N" }, { 6.0, "Bb:7/b7" } };
    s.sections = { { 0.0, "Intro" }, { 4.0, "Verse" }, { 8.0, "Chorus" } };
    s.key = "F";
    return s;
}

// The result of one export. It owns the parsed tree, and the element pointers that the helpers
// return point into it, so a Score has to outlive them. The root is null when the text does not
// parse, which is why tests assert on it first and print the text.
struct Score
{
    std::unique_ptr<juce::XmlElement> root;
    std::string text;
    juce::StringArray problems;
};

// Runs the whole path from spec to parsed tree. An empty list of parts asks for the chord sheet.
// The models live only for this call, so a test that must change them first, such as by setting an
// exact grid, calls createDocument itself.
Score write (const SongSpec& spec, const std::vector<MusicXmlPart>& parts, MusicXmlExportSettings settings = {})
{
    SongTimelineModels song (makeSong (spec));
    Score score;
    score.text = MusicXmlWriter::createDocument ({ song.beats, song.timeSignatures, song.chords, song.sections }, parts,
                                                 settings, &score.problems);
    score.root = juce::parseXML (juce::String::fromUTF8 (score.text.c_str()));
    return score;
}

// Collects direct children only, in document order; deeper elements with the same tag are not
// found. The pointers are still owned by the tree.
std::vector<juce::XmlElement*> children (const juce::XmlElement& e, const char* tag)
{
    std::vector<juce::XmlElement*> out;
    for (auto* c : e.getChildWithTagNameIterator (tag))
        out.push_back (c);
    return out;
}

// Follows a path such as "clef/sign", taking the first child of each name. A missing element gives
// an empty string just as an empty element does, so the tables use "" for "not there", and
// getIntValue turns it into 0.
juce::String textOf (const juce::XmlElement* e, const char* path)
{
    for (const auto& name : juce::StringArray::fromTokens (path, "/", {}))
    {
        if (e == nullptr)
            return {};
        e = e->getChildByName (name);
    }
    return e != nullptr ? e->getAllSubText() : juce::String();
}

/** "staff:voice" -> the sum of the durations written in one measure (chord notes counted once). */
std::map<std::string, int> voiceLengths (const juce::XmlElement& measure)
{
    // A chord note sounds together with the note before it, so adding its duration would count the
    // same time twice. Only note elements are summed, and rests are among them, so a gap that is
    // not filled with a rest makes the sum too short.
    std::map<std::string, int> lengths;
    for (auto* e : measure.getChildIterator())
        if (e->hasTagName ("note") && e->getChildByName ("chord") == nullptr)
            lengths[(textOf (e, "staff") + ":" + textOf (e, "voice")).toStdString()] += textOf (e, "duration").getIntValue();
    return lengths;
}

/** Every voice of every measure fills the measure exactly; returns the measure lengths of part 1. */
std::vector<int> checkMeasuresAreFull (const juce::XmlElement& root)
{
    std::vector<int> firstPart;
    // Both values carry over from measure to measure, because a time element need not stand in
    // each one. 4/4 holds until the first is read.
    int beats = 4, beatType = 4;
    for (auto* part : children (root, "part"))
    {
        for (auto* measure : children (*part, "measure"))
        {
            if (auto* time = measure->getChildByName ("attributes") != nullptr ? measure->getChildByName ("attributes")->getChildByName ("time") : nullptr)
            {
                beats = textOf (time, "beats").getIntValue();
                beatType = textOf (time, "beat-type").getIntValue();
            }
            // Multiplying before dividing keeps the integer result exact: 7/8 gives 7 * 4 * 96 / 8
            // = 336. The length comes from the signature alone; the implicit attribute of a
            // pick-up bar is not looked at.
            const int length = beats * 4 * MusicXmlWriter::kDivisionsPerQuarter / beatType;
            // A measure without notes has no voices and passes here, so tests that care also
            // compare the returned lengths or the notes themselves.
            for (const auto& [voice, sum] : voiceLengths (*measure))
                EXPECT_EQ (sum, length) << "part " << part->getStringAttribute ("id") << " measure "
                                        << measure->getStringAttribute ("number") << " voice " << voice;
            if (part == root.getChildByName ("part"))
                firstPart.push_back (length);
        }
    }
    return firstPart;
}

// With no parts given, the writer makes a single part named "Chords" that carries the harmonies,
// section marks and tempos over rests.
TEST (MusicXmlWriter, ChordSheetHasTheBarsSignaturesChordsAndSections)
{
    const auto score = write (songWithSevenEight(), {});
    ASSERT_NE (score.root, nullptr) << score.text;
    EXPECT_EQ (score.root->getTagName(), "score-partwise");
    EXPECT_EQ (score.root->getStringAttribute ("version"), "4.0");
    EXPECT_EQ (checkMeasuresAreFull (*score.root), (std::vector<int> { 384, 384, 336, 384, 384 }));

    auto* part = score.root->getChildByName ("part");
    ASSERT_NE (part, nullptr);
    EXPECT_EQ (textOf (score.root.get(), "part-list/score-part/part-name"), "Chords");
    auto measures = children (*part, "measure");
    ASSERT_EQ (measures.size(), 5u);
    // F major has one flat, which MusicXML counts as -1 on the circle of fifths.
    EXPECT_EQ (textOf (measures[0], "attributes/key/fifths"), "-1");

    // One expected harmony. The measure counts from 0, and empty strings stand for elements that
    // must be absent or empty. A bass given as a degree is spelled as a note: the third of D is F
    // sharp (F, 1), and the flat seventh of B flat is A flat (A, -1).
    struct Expected
    {
        int measure;
        const char* rootStep;
        const char* rootAlter;
        const char* kind;
        const char* bassStep;
        const char* bassAlter;
        int offset;
    };
    // The chord sheet's rests are cut at the chord changes, so no harmony needs an offset.
    // The no-chord of the 7/8 bar is written, so the D chord does not seem to go on through it.
    const Expected expected[] = {
        { 0, "C", "", "major", "", "", 0 },          { 0, "A", "", "minor-seventh", "", "", 0 },
        { 1, "D", "", "major-seventh", "F", "1", 0 }, { 2, "C", "", "none", "", "", 0 },
        { 3, "B", "-1", "dominant", "A", "-1", 0 },
    };
    // Each harmony is kept with the index of its measure, so the comparison also catches a chord
    // that lands in the wrong bar.
    std::vector<std::pair<int, juce::XmlElement*>> harmonies;
    for (size_t m = 0; m < measures.size(); ++m)
        for (auto* h : children (*measures[m], "harmony"))
            harmonies.push_back ({ (int) m, h });
    // This has to stop the test, since the loop below uses the same index for both lists.
    ASSERT_EQ (harmonies.size(), std::size (expected));
    for (size_t i = 0; i < harmonies.size(); ++i)
    {
        SCOPED_TRACE (i);
        const auto& e = expected[i];
        auto* h = harmonies[i].second;
        EXPECT_EQ (harmonies[i].first, e.measure);
        EXPECT_EQ (textOf (h, "root/root-step"), e.rootStep);
        EXPECT_EQ (textOf (h, "root/root-alter"), e.rootAlter);
        EXPECT_EQ (textOf (h, "kind"), e.kind);
        EXPECT_EQ (textOf (h, "bass/bass-step"), e.bassStep);
        EXPECT_EQ (textOf (h, "bass/bass-alter"), e.bassAlter);
        EXPECT_EQ (textOf (h, "offset").getIntValue(), e.offset);
        // A harmony of kind "none" still has a root, here C. The text attributes say what a reader
        // should show instead, so the root must carry one or the C could appear as if it were a
        // chord.
        if (juce::String (e.kind) == "none")
        {
            EXPECT_EQ (h->getChildByName ("kind")->getStringAttribute ("text"), "N.C.");
            EXPECT_TRUE (h->getChildByName ("root")->getChildByName ("root-step")->hasAttribute ("text"));
        }
    }

    // Directions also carry the tempos. Those have no rehearsal element, give an empty text and
    // are skipped.
    std::vector<std::pair<int, juce::String>> marks;
    for (size_t m = 0; m < measures.size(); ++m)
        for (auto* d : children (*measures[m], "direction"))
            if (auto text = textOf (d, "direction-type/rehearsal"); text.isNotEmpty())
                marks.push_back ({ (int) m, text });
    // Sections start at 0, 4 and 8 s, which are the starts of bars 0, 2 and 4.
    EXPECT_EQ (marks, (std::vector<std::pair<int, juce::String>> { { 0, "Intro" }, { 2, "Verse" }, { 4, "Chorus" } }));

    // The tempo: 120 at the start; the 7/8 bar's eighths are 2/7 s, a quarter of 105 BPM.
    std::vector<std::pair<int, juce::String>> tempos;
    for (size_t m = 0; m < measures.size(); ++m)
        for (auto* d : children (*measures[m], "direction"))
            if (auto* sound = d->getChildByName ("sound"))
                tempos.push_back ({ (int) m, sound->getStringAttribute ("tempo") });
    // A tempo is written only where it changes: bars 1 and 4 keep the 120 of the bar before them
    // and have none. For the 7/8 bar, a quarter lasts 4/7 s, and 60 / (4/7) = 105.
    EXPECT_EQ (tempos, (std::vector<std::pair<int, juce::String>> { { 0, "120.00" }, { 2, "105.00" }, { 3, "120.00" } }));
}

// Follows five played notes through snapping, splitting at the bar line, ties and filling up with
// rests, and compares each written note in order.
TEST (MusicXmlWriter, NotesAreSnappedToStraightOrTripletBeatsAndTiedAcrossBarLines)
{
    SongSpec s;
    s.bars = { 0.0, 2.0, 4.0 };
    s.signatures = { { 0.0, 4, 4, 0 } };
    MusicXmlPart part;
    part.name = "Lead";
    // Beat 1: a quarter (slightly early); beat 2: eighth triplets; beat 3 and 4: a half note that
    // lasts a quarter into the next bar.
    part.notes = { { -0.01, 0.49, 60 }, { 0.5, 0.6667, 62 }, { 0.6667, 0.8333, 64 }, { 0.8333, 1.0, 65 },
                   { 1.0, 2.5, 67 } };
    const auto score = write (s, { part });
    ASSERT_NE (score.root, nullptr) << score.text;
    checkMeasuresAreFull (*score.root);

    // One written note or rest. A rest has an empty step, as it has no pitch element.
    struct Expected
    {
        const char* step;
        int duration;
        const char* type;
        bool triplet;
        const char* tie; // "start", "stop" or ""
    };
    // A quarter lasts 0.5 s, or 96 divisions, so a triplet eighth is 96 / 3 = 32. The G from 1.0
    // to 2.5 s crosses the bar line at 2.0 s and becomes 192 + 96, tied. The second bar then still
    // needs 288, written as a quarter rest and a half rest so that the half starts on beat 3.
    const Expected expected[] = {
        { "C", 96, "quarter", false, "" },  { "D", 32, "eighth", true, "" },  { "E", 32, "eighth", true, "" },
        { "F", 32, "eighth", true, "" },    { "G", 192, "half", false, "start" }, { "G", 96, "quarter", false, "stop" },
        { "", 96, "quarter", false, "" },   { "", 192, "half", false, "" },
    };
    // Rests are note elements too, so they are in this list and count towards its size.
    std::vector<juce::XmlElement*> notes;
    for (auto* m : children (*score.root->getChildByName ("part"), "measure"))
        for (auto* n : children (*m, "note"))
            notes.push_back (n);
    ASSERT_EQ (notes.size(), std::size (expected));
    for (size_t i = 0; i < notes.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (textOf (notes[i], "pitch/step"), expected[i].step);
        EXPECT_EQ (textOf (notes[i], "duration").getIntValue(), expected[i].duration);
        EXPECT_EQ (textOf (notes[i], "type"), expected[i].type);
        // A triplet is marked by time-modification. Its type stays "eighth" although it lasts 32
        // and not 48, so type and duration have to be checked separately.
        EXPECT_EQ (notes[i]->getChildByName ("time-modification") != nullptr, expected[i].triplet);
        // Only the first tie element is read. That is enough here because the G is split once, so
        // neither half is tied on both sides.
        auto* tie = notes[i]->getChildByName ("tie");
        EXPECT_EQ (tie != nullptr ? tie->getStringAttribute ("type") : juce::String(), expected[i].tie);
    }
    // The triplet bracket opens on the first triplet note and closes on the last.
    ASSERT_NE (notes[1]->getChildByName ("notations"), nullptr);
    EXPECT_NE (notes[1]->getChildByName ("notations")->getChildByName ("tuplet"), nullptr);
    EXPECT_EQ (notes[3]->getChildByName ("notations")->getChildByName ("tuplet")->getStringAttribute ("type"), "stop");
}

// Writes the same two short notes at each snap setting, and shows that a coarse grid moves and
// lengthens notes but does not drop or merge them.
TEST (MusicXmlWriter, SnapResolutionDecidesWhatSurvives)
{
    SongSpec s;
    s.bars = { 0.0, 2.0 };
    // A sixteenth at 0.125 s (the second sixteenth of beat 1) after a sixteenth at 0.
    struct Case
    {
        MusicXmlSnapResolution snap;
        std::vector<int> durations;
    };
    // At 0.5 s a quarter, 0.125 s is 24 divisions. On the eighth grid of 48, the second note moves
    // from 24 to 48 and both last 48. On the finer grids both keep 24, and a rest of 48 completes
    // the beat. Each row adds up to 384.
    const Case cases[] = {
        // Both notes take an eighth; the rests fall on their beats.
        { MusicXmlSnapResolution::eighths, { 48, 48, 96, 192 } },
        // A sixteenth each, then rests.
        { MusicXmlSnapResolution::sixteenths, { 24, 24, 48, 96, 192 } },
        { MusicXmlSnapResolution::finest, { 24, 24, 48, 96, 192 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.snap);
        MusicXmlPart part;
        part.notes = { { 0.0, 0.125, 60 }, { 0.125, 0.25, 62 } };
        MusicXmlExportSettings settings;
        settings.snap = c.snap;
        const auto score = write (s, { part }, settings);
        ASSERT_NE (score.root, nullptr);
        checkMeasuresAreFull (*score.root);
        std::vector<int> durations;
        for (auto* n : children (*score.root->getChildByName ("part")->getChildByName ("measure"), "note"))
            durations.push_back (textOf (n, "duration").getIntValue());
        EXPECT_EQ (durations, c.durations);
    }
}

// A part's range picks its staff: a bass line reads on the bass clef, a wide part on both staves.
TEST (MusicXmlWriter, TheRangeOfAPartPicksItsStaff)
{
    // The layout numbers are 0 for treble, 1 for bass and 2 for both staves.
    struct Case
    {
        const char* name;
        std::vector<int> pitches;
        int layout;
    };
    // The limits are the pitches 55 (G3) and 64 (E4), both inclusive. With nothing below 55 the
    // part is treble, which is also the answer for no notes and wins when both clefs fit.
    // Otherwise, with nothing above 64, it is bass. The pair 54 and 65 breaks both limits and
    // needs two staves.
    const Case cases[] = {
        { "no notes", {}, 0 },
        { "a melody down to G3", { 55, 72, 79 }, 0 },
        { "a bass line up to E4", { 28, 40, 64 }, 1 },
        { "one note below G3 and above E4 spans both staves", { 54, 65 }, 2 },
        { "a low bass", { 23, 36 }, 1 },
        { "between E4 and G3 both fit: treble", { 57, 62 }, 0 },
    };
    for (const auto& c : cases)
    {
        std::vector<MusicXmlNote> notes;
        for (int p : c.pitches)
            notes.push_back ({ 0.0, 0.5, p });
        EXPECT_EQ (MusicXmlWriter::staffLayoutForRange (notes), c.layout) << c.name;
    }
}

// Writes one note per case and checks how the layout, the octave shift and the drum flag together
// decide the clef and the written pitch.
TEST (MusicXmlWriter, StaffLayoutsTranspositionAndDrums)
{
    SongSpec s;
    s.bars = { 0.0, 2.0 };
    struct Case
    {
        const char* name;
        int layout, octaves;
        bool drums;
        int pitch;
        const char* clef;    // sign of the first clef
        int staves;
        const char* written; // step and octave, or display step and octave for drums
    };
    // Pitch 60 is C4. A shift of 25 is held at 12 octaves, giving 60 + 144 = 204, and whole
    // octaves are taken off until it fits below 128: 120, or C9. In the same way, -40 ends at 0,
    // or C-1. Staying on a C shows that the pitch is moved by octaves and not cut off at the
    // limit. Drum pitches select a place on the staff, so the shift of 3 leaves 38 at C5.
    const Case cases[] = {
        { "treble", 0, 0, false, 64, "G", 1, "E4" },
        { "bass", 1, -1, false, 64, "F", 1, "E3" },
        { "grand staff puts low notes below", 2, 0, false, 48, "G", 2, "C3" },
        { "a transposition beyond 12 octaves is held at 12 and kept in range", 0, 25, false, 60, "G", 1, "C9" },
        { "a transposition below -12 octaves is held and kept in range", 0, -40, false, 60, "G", 1, "C-1" },
        { "drum sounds sit on a percussion staff, never moved", 0, 3, true, 38, "percussion", 1, "C5" },
        { "the drum layout makes drums of any track", 3, 0, false, 36, "percussion", 1, "F4" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MusicXmlPart part;
        part.staffLayout = c.layout;
        part.transposeOctaves = c.octaves;
        part.drumTrack = c.drums;
        part.notes = { { 0.0, 0.5, c.pitch } };
        const auto score = write (s, { part });
        ASSERT_NE (score.root, nullptr);
        checkMeasuresAreFull (*score.root);
        auto* measure = score.root->getChildByName ("part")->getChildByName ("measure");
        auto* attributes = measure->getChildByName ("attributes");
        EXPECT_EQ (textOf (attributes, "clef/sign"), c.clef);
        // The staves element is expected only for more than one staff; textOf gives "" for a
        // missing one, which reads as 0.
        EXPECT_EQ (textOf (attributes, "staves").getIntValue(), c.staves == 1 ? 0 : c.staves);
        // The part has one note of a single beat, so once the rests are passed over there is just
        // one element to read. Drums use unpitched with a display position, and other notes use
        // pitch.
        juce::String written;
        for (auto* n : children (*measure, "note"))
            if (n->getChildByName ("rest") == nullptr)
                written = c.drums || c.layout == 3 ? textOf (n, "unpitched/display-step") + textOf (n, "unpitched/display-octave")
                                                   : textOf (n, "pitch/step") + textOf (n, "pitch/octave");
        EXPECT_EQ (written, c.written);
    }
}

// Checks that the range settings choose whole bars and that switching chord names off removes the
// harmonies but leaves the measures.
TEST (MusicXmlWriter, RangesAndChordNamesChooseWhatIsWritten)
{
    struct Case
    {
        const char* name;
        double start, end;
        bool chords;
        size_t measures, harmonies;
    };
    // An end of -1 means up to the end of the song. The range from 3.0 to 6.5 s starts inside bar
    // 1 and ends inside bar 3, so bars 1 to 3 are written in full, from 2 to 8 s.
    const Case cases[] = {
        { "the whole song", 0.0, -1.0, true, 5, 5 },
        { "a range writes the bars it touches", 3.0, 6.5, true, 3, 3 }, // the chord in force at 2 s, no chord, Bb7
        { "no chord names", 0.0, -1.0, false, 5, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MusicXmlExportSettings settings;
        settings.rangeStart = c.start;
        settings.rangeEnd = c.end;
        settings.chordNames = c.chords;
        const auto score = write (songWithSevenEight(), {}, settings);
        ASSERT_NE (score.root, nullptr);
        checkMeasuresAreFull (*score.root);
        auto measures = children (*score.root->getChildByName ("part"), "measure");
        EXPECT_EQ (measures.size(), c.measures);
        size_t harmonies = 0;
        for (auto* m : measures)
            harmonies += children (*m, "harmony").size();
        EXPECT_EQ (harmonies, c.harmonies);
    }
}

// With no bar times the writer falls back to one empty 4/4 measure and reports this through the
// problems list, so the caller gets both a readable score and a reason.
TEST (MusicXmlWriter, ASongWithoutBarsStillGivesAReadableScore)
{
    SongSpec s;
    const auto score = write (s, {});
    ASSERT_NE (score.root, nullptr);
    EXPECT_EQ (checkMeasuresAreFull (*score.root), (std::vector<int> { 384 }));
    // The size is asserted because the next line reads the first entry.
    ASSERT_EQ (score.problems.size(), 1);
    EXPECT_TRUE (score.problems[0].contains ("no bars"));
}

// Characters with a meaning in XML must come back unchanged after writing and parsing. Title, part
// name and section text are each tried, since they end up in different elements.
TEST (MusicXmlWriter, NamesAreEscaped)
{
    SongSpec s;
    s.bars = { 0.0, 2.0 };
    s.sections = { { 0.0, "Verse <1> & \"more\"" } };
    MusicXmlPart part;
    part.name = "Bass & Keys";
    MusicXmlExportSettings settings;
    settings.title = "Rock & Roll <live>";
    const auto score = write (s, { part }, settings);
    ASSERT_NE (score.root, nullptr) << score.text;
    EXPECT_EQ (textOf (score.root.get(), "work/work-title"), "Rock & Roll <live>");
    EXPECT_EQ (textOf (score.root.get(), "part-list/score-part/part-name"), "Bass & Keys");
    EXPECT_EQ (textOf (score.root.get(), "part/measure/direction/direction-type/rehearsal"), "Verse <1> & \"more\"");
}

// XML 1.0 forbids these anywhere in a document, even as character references: a title from a
// tag or a pasted text made the score unreadable to every XML reader.
TEST (MusicXmlWriter, CharactersXmlForbidsAreLeftOut)
{
    SongSpec s;
    s.bars = { 0.0, 2.0 };
    // The space after \x1b also ends the escape: a hex escape takes in as many hex digits as
    // follow, so a 1 directly behind it would become part of the same character.
    s.sections = { { 0.0, "Verse\x01\x1b 1" } };
    MusicXmlPart part;
    part.name = juce::String::fromUTF8 ("Bass\xef\xbf\xbf");
    MusicXmlExportSettings settings;
    // Only the first sequence after "Title" is forbidden. The four-byte and three-byte characters
    // behind it are legal and must survive, so dropping everything outside ASCII would fail the
    // test.
    settings.title = juce::String::fromUTF8 ("Title\xef\xbf\xbe \xf0\x9f\x8e\xb8 \xe2\x99\xab");
    const auto score = write (s, { part }, settings);
    ASSERT_NE (score.root, nullptr) << score.text;
    EXPECT_EQ (textOf (score.root.get(), "work/work-title"), juce::String::fromUTF8 ("Title \xf0\x9f\x8e\xb8 \xe2\x99\xab"));
    EXPECT_EQ (textOf (score.root.get(), "part-list/score-part/part-name"), "Bass");
    EXPECT_EQ (textOf (score.root.get(), "part/measure/direction/direction-type/rehearsal"), "Verse 1");
    // The raw text is searched as well, because the parsed tree alone cannot tell whether the
    // writer or the parser left the character out.
    EXPECT_EQ (score.text.find ("\xef\xbf\xbe"), std::string::npos);
}

// An empty quality means a major chord, and an unknown one gives "other" instead of failing.
// EXPECT_STREQ compares the characters; a plain comparison of C strings would compare pointers.
TEST (MusicXmlWriter, HarmonyKinds)
{
    const std::pair<const char*, const char*> cases[] = {
        { "", "major" },          { "maj", "major" },           { "min", "minor" },   { "min7", "minor-seventh" },
        { "7", "dominant" },      { "maj7", "major-seventh" },  { "dim7", "diminished-seventh" },
        { "hdim7", "half-diminished" }, { "sus4", "suspended-fourth" }, { "5", "power" }, { "weird", "other" },
    };
    for (const auto& [quality, kind] : cases)
        EXPECT_STREQ (MusicXmlWriter::harmonyKind (quality), kind) << quality;
}

// A write either replaces the full content or reports failure, and no helper files may stay behind
// in the folder.
TEST (MusicXmlWriter, FilesAreReplacedWholeOrNotAtAll)
{
    testing_support::TempFolder temp;
    const auto file = temp / "score.musicxml";
    // The old content is 4000 characters and the new one 4, so any old text left behind the new
    // would show in the comparison.
    ASSERT_TRUE (file.replaceWithText (juce::String::repeatedString ("old ", 1000)));
    ASSERT_TRUE (MusicXmlWriter::writeFile (file, "<x/>").wasOk());
    EXPECT_EQ (file.loadFileAsString(), "<x/>");

    // A folder at the target path must give a failed result and not be replaced.
    const auto folder = temp / "folder.musicxml";
    ASSERT_TRUE (folder.createDirectory());
    EXPECT_TRUE (MusicXmlWriter::writeFile (folder, "<x/>").failed());
    const auto noFolder = MusicXmlWriter::writeFile (temp / "missing/score.musicxml", "<x/>");
    EXPECT_TRUE (noFolder.failed());
    EXPECT_TRUE (noFolder.getErrorMessage().contains ("the folder " + (temp / "missing").getFullPathName() + " does not exist"))
        << noFolder.getErrorMessage();
    // Only files are counted, not the folder made above. The single one is score.musicxml, so
    // neither the successful write nor the two failed ones left a temporary file.
    EXPECT_EQ (temp.get().getNumberOfChildFiles (juce::File::findFiles), 1);
}

// Covers targets that are not regular files. Replacing the path itself would turn a link into a
// plain file or remove a FIFO, so both are checked for their kind after the write.
TEST (MusicXmlWriter, ALinkIsWrittenThroughAndAFifoIsLeftAlone)
{
    testing_support::TempFolder temp;
    const auto file = temp / "score.musicxml";
    ASSERT_TRUE (file.replaceWithText ("old"));
    const auto link = temp / "link.musicxml";
    ASSERT_TRUE (file.createSymbolicLink (link, false));
    ASSERT_TRUE (MusicXmlWriter::writeFile (link, "<x/>").wasOk());
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_EQ (file.loadFileAsString(), "<x/>");

    const auto fifo = temp / "pipe.musicxml";
    // Opening a FIFO for writing normally waits until someone reads from it, and nobody does here,
    // so the writer has to refuse it before such an open or the test would hang.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto written = MusicXmlWriter::writeFile (fifo, "<x/>");
    EXPECT_TRUE (written.failed());
    EXPECT_TRUE (written.getErrorMessage().contains ("FIFO")) << written.getErrorMessage();
    struct stat info {};
    // lstat describes the path itself and does not follow links, so this shows that the FIFO is
    // still in place.
    ASSERT_EQ (::lstat (fifo.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISFIFO (info.st_mode));
}
} // namespace

namespace
{
// An exact grid takes the place of the plain bar times: the spec alone would give one 4/4 measure,
// while the grid gives three of 3/4, each with its own tempo.
TEST (MusicXmlWriter, AnExactBeatGridGivesTheMeasuresAndItsBeatsPlaceTheNotes)
{
    // Three bars of 3/4 whose beats speed up (0.6 s, then 0.5 s, then 0.4 s).
    std::vector<double> times;
    double t = 0.0;
    // The step is 0.6 s in the first bar, 0.5 s in the second and 0.4 s in the third, so the bars
    // start at 0, 1.8 and 3.3 s.
    for (int bar = 0; bar < 3; ++bar)
        for (int beat = 0; beat < 3; ++beat, t += 0.6 - 0.1 * bar)
            times.push_back (t);
    // The tenth time closes the last beat. The bar starts need the same closing entry: 9 is the
    // end of the third bar, so there are four starts for three meters.
    times.push_back (t);
    auto grid = ExactBeatGrid::create (ExactBeatTimes::create (times, 0, times.size()), { 0, 3, 6, 9 },
                                       std::vector<BarMeter> (3, { 3, 4, 0 }));
    ASSERT_NE (grid, nullptr);
    SongSpec s;
    s.bars = { 0.0, 2.0 };
    SongTimelineModels song (makeSong (s));
    ASSERT_TRUE (song.beats.setExactGrid (grid, nullptr));

    // A quarter on the second beat of each bar.
    MusicXmlPart part;
    // Bar b starts at beat 3b, so its second beat runs from index 3b + 1 to 3b + 2. The seconds
    // differ from bar to bar, yet each note must come out as one quarter.
    for (int bar = 0; bar < 3; ++bar)
        part.notes.push_back ({ times[(size_t) bar * 3 + 1], times[(size_t) bar * 3 + 2], 67 });
    const auto text = MusicXmlWriter::createDocument ({ song.beats, song.timeSignatures, song.chords, song.sections }, { part }, {});
    const auto root = juce::parseXML (juce::String::fromUTF8 (text.c_str()));
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (checkMeasuresAreFull (*root), (std::vector<int> { 288, 288, 288 }));
    auto measures = children (*root->getChildByName ("part"), "measure");
    std::vector<juce::String> tempos, firstNotes;
    for (auto* m : measures)
    {
        for (auto* d : children (*m, "direction"))
            if (auto* sound = d->getChildByName ("sound"))
                tempos.push_back (sound->getStringAttribute ("tempo"));
        auto notes = children (*m, "note");
        firstNotes.push_back (textOf (notes[0], "duration") + (notes[0]->getChildByName ("rest") != nullptr ? " rest" : " note")
                              + " " + textOf (notes[1], "pitch/step"));
    }
    // The tempo is 60 divided by the beat length: 60 / 0.6 = 100, 60 / 0.5 = 120 and 60 / 0.4 =
    // 150.
    EXPECT_EQ (tempos, (std::vector<juce::String> { "100.00", "120.00", "150.00" }));
    EXPECT_EQ (firstNotes, (std::vector<juce::String> { "96 rest G", "96 rest G", "96 rest G" }));
    EXPECT_EQ (textOf (measures[0], "attributes/time/beats"), "3");
}

// Bars shorter than their signature must be marked implicit, in the middle of the song as well as
// at its start, so that they are not taken for full measures.
TEST (MusicXmlWriter, PickUpBarsAreImplicitMeasuresWhereverTheyStand)
{
    // 4/4 at 0.5 s a beat: a two-beat pick-up, two whole bars, a one-beat-short bar that leads
    // into the next section, and a whole bar.
    const std::vector<unsigned> barBeats { 2, 4, 4, 3, 4 };
    std::vector<double> times;
    std::vector<uint32_t> starts { 0 };
    std::vector<BarMeter> meters;
    // The beat times continue across bars, so beat i is at 0.5 * i. The starts become 0, 2, 6, 10,
    // 13 and 17. The third meter value is the number of beats missing from the bar: 2, 0, 0, 1 and
    // 0.
    for (unsigned beats : barBeats)
    {
        for (unsigned k = 0; k < beats; ++k)
            times.push_back (0.5 * (double) times.size());
        starts.push_back ((uint32_t) times.size());
        meters.push_back ({ 4, 4, 4 - beats });
    }
    times.push_back (0.5 * (double) times.size());
    auto grid = ExactBeatGrid::create (ExactBeatTimes::create (times, 0, times.size()), starts, meters);
    ASSERT_NE (grid, nullptr);
    SongSpec s;
    s.bars = { 0.0, 2.0 };
    SongTimelineModels song (makeSong (s));
    ASSERT_TRUE (song.beats.setExactGrid (grid, nullptr));

    const auto text = MusicXmlWriter::createDocument ({ song.beats, song.timeSignatures, song.chords, song.sections }, {}, {});
    const auto root = juce::parseXML (juce::String::fromUTF8 (text.c_str()));
    ASSERT_NE (root, nullptr);
    std::vector<juce::String> implicit;
    // The default "-" shows that the attribute is absent, which full bars require; a written "no"
    // would fail.
    for (auto* m : children (*root->getChildByName ("part"), "measure"))
        implicit.push_back (m->getStringAttribute ("implicit", "-"));
    EXPECT_EQ (implicit, (std::vector<juce::String> { "yes", "-", "-", "yes", "-" }));
}
} // namespace
